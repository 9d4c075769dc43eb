// What .dump does with a value an SQL literal cannot give back exactly: a time with a
// fraction of a second is cut to the second with a warning. And the base64 text of BLOB
// literals.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/vexsql/ShellTestDb.h"
#include "tools/vexsql/Shell.h"
#include "tools/vexsql/SqlLiteral.h"

namespace {

TEST(SqlLiteralTest, Base64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\x00\x01\x02\xff", 4), "AAEC/w=="},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text);
}

class DumpValuesTest : public ::testing::Test {
 protected:
  // A table T (ID INTEGER, V type) with one row whose V is set by set.
  void MakeDb(TVexDataType type, int32_t length, const std::function<void(TVexField&)>& set) {
    const std::string name = VexUniqueName("DumpValues");
    TVexDatabase db(name);
    db.SetDatabaseName(name);
    db.SetDatabaseFileName(File());
    db.CreateDatabase();
    db.Open();
    TVexTable table;
    table.SetDatabaseName(name);
    table.SetTableName("T");
    TVexFieldDef& id = table.FieldDefs.AddFieldDef();
    id.Name = "ID";
    id.SetDataType(vdtInteger, 0);
    TVexFieldDef& value = table.FieldDefs.AddFieldDef();
    value.Name = "V";
    value.SetDataType(type, length);
    table.CreateTable();
    table.Open();
    table.Insert();
    table.FieldByName("ID").SetAsInteger(1);
    set(table.FieldByName("V"));
    table.Post();
  }
  std::string File() const { return dir_.Path + "/d.vex"; }
  int Dump() {
    TShellOptions options;
    options.Database = File();
    TShell shell(options, out_, err_);
    shell.Open();
    shell.RunText(".dump");
    return shell.ExitCode();
  }

  TShellTempDir dir_;
  std::ostringstream out_, err_;
};

TEST_F(DumpValuesTest, TimeFractionsAreCutWithAWarning) {
  // 13:14:15.250 on 29 February 2024 (day 45351).
  MakeDb(vdtTimeStamp, 0, [](TVexField& f) { f.SetAsDateTime(45351 + 47655.25 / 86400); });
  EXPECT_EQ(Dump(), 0);
  EXPECT_NE(out_.str().find("VALUES (1, TIMESTAMP '2024-02-29 13:14:15');\n"), std::string::npos)
      << out_.str();
  EXPECT_EQ(err_.str(),
            "Warning: table T: times with fractions of a second are written to the whole "
            "second\n");
}

}  // namespace

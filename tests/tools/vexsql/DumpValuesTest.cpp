// What .dump does with values a plain SQL literal cannot give back as it is: a time keeps its
// milliseconds; BYTES go as MIMETOBIN; a MEMO whose line breaks are not CR LF goes as
// MIMETOBIN, another text with such breaks with a warning. And the base64 text of BLOB
// literals.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/base/values/VexVariant.h"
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

// A BYTES or VARBYTES field's whole slot.
void SetBytes(TVexField& field, TVexStorageType type, const std::string& bytes) {
  TVexVariant value(type);
  value.SetFromBuffer(bytes.data(), int32_t(bytes.size()), true, type);
  field.SetValue(value);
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
  std::string File() const { return file_; }
  int Dump() {
    TShellOptions options;
    options.Database = File();
    TShell shell(options, out_, err_);
    shell.Open();
    shell.RunText(".dump");
    return shell.ExitCode();
  }

  TShellTempDir dir_;
  std::string file_ = dir_.Path + "/d.vex";
  std::ostringstream out_, err_;
};

TEST_F(DumpValuesTest, ValuesALiteralCannotHoldAsTheyAre) {
  struct Case {
    TVexDataType Type;
    int32_t Length;
    std::function<void(TVexField&)> Set;
    std::string Values;   // what the row's INSERT gives
    std::string Warning;  // the whole of standard error
  };
  const Case cases[] = {
      // 13:14:15.250 on 29 February 2024 (day 45351): the milliseconds go along.
      {vdtTimeStamp, 0, [](TVexField& f) { f.SetAsDateTime(45351 + 47655.25 / 86400); },
       "(1, TIMESTAMP '2024-02-29 13:14:15.250')", ""},
      {vdtTime, 0, [](TVexField& f) { f.SetAsDateTime(3599.001 / 86400); },
       "(1, TIME '00:59:59.001')", ""},
      // BYTES and VARBYTES values: the bytes of the whole field, as a BLOB value.
      {vdtBytes, 3, [](TVexField& f) { SetBytes(f, vstBytes, std::string("\x00\x01\xff\x02", 4)); },
       "(1, MIMETOBIN('AAH/Ag=='))", ""},
      {vdtVarBytes, 2, [](TVexField& f) { SetBytes(f, vstVarBytes, std::string("ab\0", 3)); },
       "(1, MIMETOBIN('YWIA'))", ""},
      // Every line break of a statement reaches the engine as CR LF: a MEMO keeps its bare
      // line feeds through MIMETOBIN, a STRING cannot, and says so.
      {vdtMemo, 0, [](TVexField& f) { f.SetAsString("a\nb"); }, "(1, MIMETOBIN('YQpi'))", ""},
      {vdtMemo, 0, [](TVexField& f) { f.SetAsString("a\r\nb"); }, "(1, 'a\r\nb')", ""},
      {vdtString, 10, [](TVexField& f) { f.SetAsString("a\nb"); }, "(1, 'a\nb')",
       "Warning: table T: line breaks other than CR LF in texts outside MEMO will read back as CR "
       "LF\n"},
      {vdtString, 10, [](TVexField& f) { f.SetAsString("a\r\nb"); }, "(1, 'a\r\nb')", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Values);
    file_ = dir_.Path + "/d" + std::to_string(++n) + ".vex";
    MakeDb(c.Type, c.Length, c.Set);
    out_.str("");
    err_.str("");
    EXPECT_EQ(Dump(), 0);
    EXPECT_NE(out_.str().find("INSERT INTO T (ID, V) VALUES " + c.Values + ";\n"),
              std::string::npos)
        << out_.str();
    EXPECT_EQ(err_.str(), c.Warning);
  }
}

}  // namespace

// Table definitions written back as CREATE statements.
#include <gtest/gtest.h>

#include "tools/vexsql/SchemaText.h"

namespace {

// A name stays bare when it has only letters, digits, "_" and "$", does not start with a digit and
// is not reserved; otherwise it is bracketed with any "]" doubled, so "a]b" gives "[a]]b]" and the
// empty name gives "[]".
TEST(SchemaTextTest, Names) {
  const std::pair<const char*, const char*> cases[] = {
      {"Notes", "Notes"},       {"f_1$", "f_1$"},  {"Order Lines", "[Order Lines]"},
      {"SELECT", "[SELECT]"},    // a reserved word
      {"absolute", "absolute"},  // position 0 of the word table is never reserved
      {"1st", "[1st]"},         {"a]b", "[a]]b]"}, {"", "[]"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(SqlName(name), expected) << name;
}

// The definitions are built by hand to give the first schema of the round-trip test.
TEST(SchemaTextTest, ColumnsOptionsAndIndexes) {
  TVexFieldDefs fields;
  const auto add = [&](const char* name, TVexDataType type, int32_t length) -> TVexFieldDef& {
    TVexFieldDef& f = fields.AddFieldDef();
    f.Name = name;
    f.SetDataType(type, length);
    return f;
  };
  add("ID", vdtAutoInc, 0).AutoIncInitial = 100;
  // The default is stored in double quotes and written back single-quoted with the inner quote
  // doubled.
  add("Code", vdtChar, 4).DefaultValue.SetAsString("\"it's\"");
  add("Qty", vdtInteger, 0).DefaultValue.SetAsString("5");
  add("At", vdtDateTime, 0).DefaultValue.SetAsString("NOW");
  TVexFieldDef& body = add("Body", vdtMemo, 0);
  // Algorithm 1 is written as ZLIB.
  body.BlobCompressionAlgorithm = 1;
  body.BlobCompressionMode = 6;
  add("Raw", vdtBytes, 16);
  TVexConstraintDefs constraints;
  auto notNull = TVexConstraintDef::Create(vctNotNull);
  notNull->References[2].Name = "Code";
  constraints.AddDef(std::move(notNull));
  auto check = TVexConstraintDef::Create(vctCheck);
  check->References[2].Name = "Qty";
  // The check's minimum shows up on the Qty column line as MINVALUE 0, ahead of DEFAULT.
  static_cast<TVexConstraintDefCheck&>(*check).MinValue.SetAsLargeInt(0);
  constraints.AddDef(std::move(check));
  TVexIndexDefs indexes;
  TVexIndexDef& pk = indexes.AddIndexDef();
  pk.Name = "PK";
  pk.SetColumns({"ID"}, {""}, {""});
  // The primary index is written inside CREATE TABLE as a PRIMARY KEY clause, not as its own
  // statement.
  pk.Primary = 1;
  TVexIndexDef& unique = indexes.AddIndexDef();
  unique.Name = "UX Code";
  // NO_CASE is written as NOCASE, and an empty direction adds nothing.
  unique.SetColumns({"Code", "Qty"}, {"DESC", ""}, {"NO_CASE", ""});
  unique.Unique = 1;
  TVexIndexDef& temporary = indexes.AddIndexDef();
  temporary.Name = "tmp";
  temporary.SetColumns({"Qty"}, {""}, {""});
  // An index with Temporary set to 255 is left out of the output.
  temporary.Temporary = 255;
  EXPECT_EQ(SchemaText("T", fields, indexes, constraints),
            "CREATE TABLE T (\n"
            "  ID AUTOINC(INITIALVALUE 100),\n"
            "  Code CHAR(4) NOT NULL DEFAULT 'it''s',\n"
            "  Qty INTEGER MINVALUE 0 DEFAULT 5,\n"
            "  [At] DATETIME DEFAULT NOW,\n"  // AT is a reserved word
            "  Body MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\n"
            "  Raw BYTES(16),\n"
            "  PRIMARY KEY PK (ID)\n"
            ");\n"
            "CREATE UNIQUE INDEX [UX Code] ON T (Code DESC NOCASE, Qty);\n");
}

}  // namespace

// The CREATE statements the shell writes for a table, run through a query on a new database,
// make a table whose statements read the same.
#include <gtest/gtest.h>

#include "engine/client/dataset/VexQuery.h"
#include "tests/tools/vexsql/ShellTestDb.h"
#include "tools/vexsql/SchemaText.h"

namespace {

// Each schema must already be in SchemaText's own form, since the text read back is compared to it
// character by character.
TEST(SchemaRoundTripTest, WrittenStatementsRecreateTheTable) {
  const char* const kSchemas[] = {
      "CREATE TABLE T (\n"
      "  ID AUTOINC(INITIALVALUE 100),\n"
      "  Code CHAR(4) NOT NULL DEFAULT 'it''s',\n"
      "  Qty INTEGER MINVALUE 0 DEFAULT 5,\n"
      "  [At] DATETIME DEFAULT NOW,\n"
      "  Body MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\n"
      "  Raw BYTES(16),\n"
      "  PRIMARY KEY PK (ID)\n"
      ");\n"
      "CREATE UNIQUE INDEX [UX Code] ON T (Code DESC NOCASE, Qty);\n",
      "CREATE TABLE T (\n"
      "  A WIDESTRING(12),\n"
      "  B LARGEINT MINVALUE -5 MAXVALUE 70\n"
      ");\n"
      "CREATE INDEX IX ON T (B);\n",
  };
  TShellTempDir dir;
  int n = 0;
  for (const char* schema : kSchemas) {
    SCOPED_TRACE(schema);
    const std::string name = VexUniqueName("RoundTrip");
    TVexDatabase db(name);
    db.SetDatabaseName(name);
    // Each schema gets its own file, r1.vex then r2.vex, in the one temporary folder.
    db.SetDatabaseFileName(dir.Path + "/r" + std::to_string(++n) + ".vex");
    db.CreateDatabase();
    db.Open();
    TVexQuery query;
    query.SetDatabaseName(name);
    query.SetSQLText(schema);
    // Stops this schema's checks at once, since without the table the steps below cannot run.
    ASSERT_NO_THROW(query.ExecSQL());
    // Closing and reopening makes the table's definitions come from the file rather than from the
    // session that created them.
    db.Close();
    db.Open();
    TVexTable table;
    table.SetDatabaseName(name);
    table.SetTableName("T");
    table.Open();
    EXPECT_EQ(SchemaText("T", table.FieldDefs, table.IndexDefs, table.ConstraintDefs), schema);
  }
}

}  // namespace

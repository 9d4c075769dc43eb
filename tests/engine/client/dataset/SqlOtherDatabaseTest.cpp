// Tables of another database in the statements of a query: a database file named before the
// table name ("file".table) in FROM, in INSERT, UPDATE and DELETE and in the structure
// statements, and a database named before the table of SELECT ... INTO.
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

#include "engine/base/core/VexExcept.h"

namespace {

class SqlOtherDatabase : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    other_ = dir_.File("other.vex");
    TVexDatabase maker("OtherMakerComponent");
    maker.SetDatabaseName("OtherMaker");
    maker.SetDatabaseFileName(other_);
    maker.CreateDatabase();
    maker.Open();
    MakeSqlTable("OtherMaker", "P", {{"ID", vdtInteger, 0}, {"CODE", vdtString, 10}}, "ID",
                 {{"2", "b"}, {"1", "a"}});
  }
  // The statement text with every "@" replaced by the other file's quoted name.
  std::string Sql(const std::string& text) const {
    std::string out;
    for (char c : text) out += c == '@' ? "\"" + other_ + "\"" : std::string(1, c);
    return out;
  }
  int32_t Exec(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    query.SetSQLText(Sql(sql));
    query.ExecSQL();
    return query.RowsAffected();
  }
  // Rows of the other file read through a database component of its own.
  std::vector<std::string> OtherRows(const std::string& sql) {
    TVexDatabase direct("OtherDirectComponent");
    direct.SetDatabaseName("OtherDirect");
    direct.SetDatabaseFileName(other_);
    direct.Open();
    TVexQuery query;
    query.SetDatabaseName("OtherDirect");
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int32_t i = 0; i < query.FieldCount(); ++i) row += (i ? "|" : "") + query.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }

  std::string other_;
};

TEST_F(SqlOtherDatabase, ReadsTablesOfAnotherFile) {
  const std::vector<TRowsCase> cases = {
      {"SELECT * FROM @.P ORDER BY ID", {"ID|CODE", "1|a", "2|b"}},
      {"SELECT T.NAME, X.CODE FROM T, @.P X WHERE T.ID = X.ID ORDER BY NAME",
       {"NAME|CODE", "ann|a", "bob|b"}},
      {"SELECT NAME FROM T WHERE ID IN (SELECT ID FROM @.P) ORDER BY NAME",
       {"NAME", "ann", "bob"}},
      {"SELECT COUNT(*) AS N FROM @.P WHERE CODE = 'b'", {"N", "1"}},
  };
  for (const TRowsCase& c : cases) {
    const std::string sql = Sql(c.Sql);
    try {
      EXPECT_EQ(Run(sql), c.Expected) << c.Sql;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.Sql << ": " << e.what();
    }
  }
  // A file that does not exist is an error of its own, not a crash or "not implemented".
  try {
    Run("SELECT * FROM \"" + dir_.File("missing.vex") + "\".P");
    ADD_FAILURE() << "a missing file was read";
  } catch (const EVexException& e) {
    EXPECT_NE(e.NativeError(), 30036) << e.what();
  } catch (const std::exception&) {
  }
}

TEST_F(SqlOtherDatabase, WritesTablesOfAnotherFile) {
  EXPECT_EQ(Exec("INSERT INTO @.P VALUES (3, 'c'), (4, 'd')"), 2);
  EXPECT_EQ(Exec("UPDATE @.P SET CODE = 'z' WHERE ID = 1"), 1);
  EXPECT_EQ(Exec("DELETE FROM @.P WHERE ID = 2"), 1);
  // Written from the query's own table, and read back in one script.
  EXPECT_EQ(Exec("INSERT INTO @.P SELECT ID + 10, NAME FROM T WHERE ID = 1"), 1);
  const std::vector<std::string> expected = {"1|z", "3|c", "4|d", "11|ann"};
  EXPECT_EQ(Run(Sql("SELECT * FROM @.P ORDER BY ID")),
            (std::vector<std::string>{"ID|CODE", "1|z", "3|c", "4|d", "11|ann"}));
  EXPECT_EQ(OtherRows("SELECT * FROM P ORDER BY ID"), expected);
  // The query's own table of the same name is another table.
  EXPECT_EQ(Run("SELECT COUNT(*) AS N FROM T"), (std::vector<std::string>{"N", "5"}));
}

TEST_F(SqlOtherDatabase, StructureStatementsOnAnotherFile) {
  Exec("CREATE TABLE @.Q (X INTEGER, Y STRING(5)); CREATE INDEX IQ ON @.Q (X); "
       "INSERT INTO @.Q VALUES (7, 'q')");
  EXPECT_EQ(OtherRows("SELECT * FROM Q"), (std::vector<std::string>{"7|q"}));
  Exec("ALTER TABLE @.Q ADD (Z INTEGER)");
  EXPECT_EQ(Run(Sql("SELECT * FROM @.Q")), (std::vector<std::string>{"X|Y|Z", "7|q|<null>"}));
  Exec("DROP TABLE @.Q");
  EXPECT_THROW(OtherRows("SELECT * FROM Q"), std::exception);
  // Not made in the query's own database.
  EXPECT_THROW(Run("SELECT * FROM Q"), std::exception);
}

// SELECT ... INTO names a database by its name: the built-in temporary one here, whose table
// of the same name as a source table is another table.
TEST_F(SqlOtherDatabase, SelectIntoATableOfANamedDatabase) {
  Exec("SELECT ID, NAME INTO TEMP.T FROM T WHERE ID < 3 ORDER BY ID");
  TVexTable table;
  table.SetDatabaseName("TEMP");
  table.SetTableName("T");
  table.Open();
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next())
    rows.push_back(table.FieldByName("ID").AsString() + "|" + table.FieldByName("NAME").AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"1|ann", "2|bob"}));
  table.Close();
  table.DeleteTable();
  // The query's own database by its name is the query's database.
  Exec("SELECT ID INTO SqlDb.T2 FROM T WHERE GRP = 2");
  EXPECT_EQ(Run("SELECT * FROM T2 ORDER BY ID"), (std::vector<std::string>{"ID", "2", "5"}));
}

// A statement that writes a file which an earlier statement of the query read: the file is
// opened again for writing. While another query of the process keeps a table of the file open
// for reading, the file stays read-only and the write is refused with the reason before any
// row changes; once that query is closed the write goes through.
TEST_F(SqlOtherDatabase, WritesAfterReadsOfTheSameFile) {
  struct TCase {
    const char* Script;
    int32_t Rows;  // rows the last statement changed
  };
  const TCase kCases[] = {
      {"SELECT COUNT(*) FROM @.P; INSERT INTO @.P VALUES (5, 'e')", 1},
      {"SELECT * FROM @.P; UPDATE @.P SET CODE = 'q' WHERE ID = 1", 1},
      {"INSERT INTO @.P SELECT ID + 20, CODE FROM @.P WHERE ID < 3", 2},
      {"SELECT ID INTO X FROM @.P; DELETE FROM @.P WHERE ID = 22", 1},
  };
  for (const TCase& c : kCases) {
    try {
      EXPECT_EQ(Exec(c.Script), c.Rows) << c.Script;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.Script << ": " << e.what();
    }
  }
  const std::vector<std::string> before = {"1|q", "2|b", "5|e", "21|q"};
  EXPECT_EQ(OtherRows("SELECT * FROM P ORDER BY ID"), before);

  auto reader = std::make_unique<TVexQuery>();
  reader->SetDatabaseName("SqlDb");
  reader->SetSQLText(Sql("SELECT * FROM @.P"));
  reader->Open();
  for (const char* sql : {"INSERT INTO @.P VALUES (33, 'z')", "UPDATE @.P SET CODE = 'z'",
                          "DELETE FROM @.P"}) {
    try {
      Exec(sql);
      ADD_FAILURE() << sql << ": written";
    } catch (const EVexException& e) {
      EXPECT_EQ(e.NativeError(), 30511) << sql << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
  }
  reader.reset();
  EXPECT_EQ(OtherRows("SELECT * FROM P ORDER BY ID"), before);
  EXPECT_EQ(Exec("INSERT INTO @.P VALUES (33, 'z')"), 1);
  EXPECT_EQ(OtherRows("SELECT COUNT(*) FROM P"), std::vector<std::string>{"5"});
}

}  // namespace

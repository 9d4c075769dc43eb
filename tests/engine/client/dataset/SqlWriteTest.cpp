// INSERT, UPDATE, DELETE and the transaction statements run through a query on the small
// database: the rows a table holds afterwards, the row counts, and the errors of statements
// that must not run (which leave the table as it was).
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

#include "engine/base/core/VexExcept.h"
#include "engine/client/VexEngineError.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DatabaseCheck.h"

namespace {

struct TWriteCase {
  const char* Script;  // statements separated by ";"
  const char* Check;   // a SELECT run afterwards
  std::vector<std::string> Expected;  // its header and rows
  int32_t RowsAffected;
};

// Code: the engine error's code, or kComponentError for the database component's own error.
struct TErrorCase {
  const char* Script;
  int32_t Code;
};
constexpr int32_t kComponentError = -100;

class SqlWrite : public SqlQueryTest {
 protected:
  int32_t Exec(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    query.SetSQLText(sql);
    for (const auto& [name, value] : Params)
      if (TVexParam* p = query.Params().FindParam(name)) p->SetAsInteger(int32_t(value));
    query.ExecSQL();
    return query.RowsAffected();
  }

  // Each case on a fresh copy of the fixture's tables.
  void ExpectWrites(const std::vector<TWriteCase>& cases) {
    for (const TWriteCase& c : cases) {
      TearDownTables();
      SetUp();
      try {
        EXPECT_EQ(Exec(c.Script), c.RowsAffected) << c.Script;
        EXPECT_EQ(Run(c.Check), c.Expected) << c.Script;
      } catch (const EVexException& e) {
        ADD_FAILURE() << c.Script << ": " << e.NativeError() << " " << e.what();
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.Script << ": " << e.what();
      }
    }
  }

  // Each script fails with its code, and table T is unchanged afterwards.
  void ExpectErrors(const std::vector<TErrorCase>& cases) {
    const std::vector<std::string> before = Run("SELECT * FROM T ORDER BY ID");
    for (const TErrorCase& c : cases) {
      try {
        Exec(c.Script);
        ADD_FAILURE() << c.Script << ": no error";
      } catch (const EVexException& e) {
        EXPECT_EQ(e.NativeError(), c.Code) << c.Script << ": " << e.what();
      } catch (const EVexEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), c.Code) << c.Script << ": " << e.what();
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(kComponentError, c.Code) << c.Script << ": " << e.what();
      }
      if (db_.InTransaction()) db_.Rollback();
      EXPECT_EQ(Run("SELECT * FROM T ORDER BY ID"), before) << c.Script;
    }
  }

  // The engine's code of the error running the script raises (a row refused by a constraint
  // reaches the caller as the record operation's error, whose text ends with that code); 0
  // when it runs.
  int32_t NativeErrorOf(const std::string& sql) {
    try {
      Exec(sql);
    } catch (const EVexException& e) {
      return e.NativeError();
    } catch (const std::exception& e) {
      const std::string text = e.what();
      const size_t at = text.rfind("Native error: ");
      return at == std::string::npos ? -1 : std::stoi(text.substr(at + 14));
    }
    return 0;
  }

  // The faults and leaked pages the database check finds in the committed file, read through
  // a catalogue of its own.
  std::vector<std::string> FileFaults() {
    TVexDiskDatabaseCatalog catalog;
    TVexPassword password;
    bool multiUser = false, readOnly = true;
    catalog.Open(file_, password, multiUser, false, readOnly);
    catalog.ConnectSession(false);
    TVexDatabaseCheck check = CheckDatabase(catalog, 0);
    for (int32_t page : check.LeakedPages)
      check.Faults.push_back("leaked page " + std::to_string(page));
    return check.Faults;
  }

  void TearDownTables() {
    db_.Close();
    db_.DeleteDatabase();
  }
};

TEST_F(SqlWrite, Insert) {
  ExpectWrites({
      {"INSERT INTO E VALUES (1, 'a'), (2, 'b')", "SELECT * FROM E", {"ID|NAME", "1|a", "2|b"}, 2},
      {"INSERT INTO E (NAME, ID) VALUES ('x', 7)", "SELECT * FROM E", {"ID|NAME", "7|x"}, 1},
      {"INSERT INTO E (ID) VALUES (3)", "SELECT * FROM E", {"ID|NAME", "3|<null>"}, 1},
      {"INSERT INTO E VALUES (NULL, 'n')", "SELECT * FROM E", {"ID|NAME", "<null>|n"}, 1},
      {"INSERT INTO E VALUES (2 * 3 + 1, 'a' || 'b')", "SELECT * FROM E", {"ID|NAME", "7|ab"}, 1},
      {"INSERT INTO E SELECT ID, NAME FROM T WHERE ID < 3", "SELECT * FROM E ORDER BY ID",
       {"ID|NAME", "1|ann", "2|bob"}, 2},
      {"INSERT INTO E (SELECT ID, NAME FROM T WHERE ID = 3)", "SELECT * FROM E",
       {"ID|NAME", "3|cy"}, 1},
      {"INSERT INTO E (NAME, ID) SELECT NAME, GRP FROM T WHERE ID = 1", "SELECT * FROM E",
       {"ID|NAME", "1|ann"}, 1},
      // Texts of a longer column go into a shorter one when they fit.
      {"CREATE TABLE S (NAME STRING(3)); INSERT INTO S SELECT NAME FROM T WHERE ID < 4",
       "SELECT * FROM S ORDER BY NAME", {"NAME", "ann", "bob", "cy"}, 3},
      // A table copied into itself reads the rows it had before the first insert.
      {"INSERT INTO E VALUES (1, 'a'); INSERT INTO E SELECT ID + 1, NAME FROM E",
       "SELECT * FROM E ORDER BY ID", {"ID|NAME", "1|a", "2|a"}, 2},
  });
}

// BYTES and VARBYTES columns take the bytes of a BLOB value (MIMETOBIN) as they are, by INSERT
// and by UPDATE, the rest of the field zero; a value longer than the field and a text are
// refused.
TEST_F(SqlWrite, BytesColumnsTakeBlobValues) {
  Exec("CREATE TABLE B (ID INTEGER, BT BYTES(3), VB VARBYTES(4))");
  Exec("INSERT INTO B VALUES (1, MIMETOBIN('AAEC/w=='), MIMETOBIN('YWI='))");
  Exec("INSERT INTO B VALUES (2, MIMETOBIN('AAEC/w=='), MIMETOBIN('YWI='))");
  EXPECT_EQ(Exec("UPDATE B SET VB = MIMETOBIN('eHl6') WHERE ID = 2"), 1);
  const auto bytesOf = [&](int id, const char* column) {
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    query.SetSQLText("SELECT " + std::string(column) + " FROM B WHERE ID = " + std::to_string(id));
    query.Open();
    const TVexVariant value = query.FieldByName(column).Value();
    return std::string(reinterpret_cast<const char*>(value.ValueData()),
                       size_t(value.ValueSize()));
  };
  EXPECT_EQ(bytesOf(1, "BT"), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(bytesOf(1, "VB"), std::string("ab\0\0\0", 5));
  EXPECT_EQ(bytesOf(2, "VB"), std::string("xyz\0\0", 5));
  EXPECT_EQ(NativeErrorOf("INSERT INTO B (ID, BT) VALUES (3, MIMETOBIN('AAECAwQ='))"), 20056);
  EXPECT_EQ(NativeErrorOf("INSERT INTO B (ID, BT) VALUES (3, 'abc')"), 30052);
  EXPECT_EQ(Run("SELECT COUNT(*) AS N FROM B"), (std::vector<std::string>{"N", "2"}));
}

// Text into MEMO and WIDEMEMO columns is stored whole, by INSERT and by UPDATE (a value that
// only reached the stream, not the row, read back as NULL).
TEST_F(SqlWrite, MemoValues) {
  ExpectWrites({
      {"CREATE TABLE M (ID INTEGER, BODY MEMO, WIDE WIDEMEMO); "
       "INSERT INTO M VALUES (1, 'caf\xE9 text', 'wide \xE9'), (2, NULL, NULL)",
       "SELECT * FROM M ORDER BY ID", {"ID|BODY|WIDE", "1|caf\xE9 text|wide \xE9", "2|<null>|<null>"},
       2},
      {"CREATE TABLE M (ID INTEGER, BODY MEMO); INSERT INTO M VALUES (1, 'old'); "
       "UPDATE M SET BODY = 'new ' || 'text' WHERE ID = 1",
       "SELECT * FROM M", {"ID|BODY", "1|new text"}, 2},
  });
}

TEST_F(SqlWrite, UpdateAndDelete) {
  ExpectWrites({
      {"UPDATE T SET GRP = 9 WHERE ID = 2", "SELECT ID, GRP FROM T WHERE GRP = 9", {"ID|GRP", "2|9"}, 1},
      {"UPDATE T SET T.GRP = 0", "SELECT COUNT(*) AS C FROM T WHERE GRP = 0", {"C", "5"}, 5},
      // The key of the index the WHERE clause searches moves ahead of the scan: each row once.
      {"UPDATE T SET ID = ID + 10 WHERE ID > 2", "SELECT ID FROM T ORDER BY ID",
       {"ID", "1", "2", "13", "14", "15"}, 3},
      {"UPDATE T SET ID = ID * 2 WHERE ID >= 1", "SELECT ID FROM T ORDER BY ID",
       {"ID", "2", "4", "6", "8", "10"}, 5},
      // Every right-hand side reads the row as it was.
      {"UPDATE T SET ID = GRP, GRP = ID WHERE ID = 3", "SELECT ID, GRP FROM T WHERE NAME = 'cy'",
       {"ID|GRP", "1|3"}, 1},
      {"UPDATE T SET NAME = NULL WHERE NAME = 'bob'", "SELECT COUNT(*) AS C FROM T WHERE NAME IS NULL",
       {"C", "2"}, 1},
      {"UPDATE T SET GRP = (SELECT MAX(OID) FROM U) WHERE ID = 1", "SELECT GRP FROM T WHERE ID = 1",
       {"GRP", "14"}, 1},
      {"UPDATE T SET (NAME, GRP) = (SELECT ITEM, OID FROM U WHERE OID = 12) WHERE ID < 3",
       "SELECT * FROM T WHERE GRP = 12 ORDER BY ID", {"ID|NAME|GRP", "1|cup|12", "2|cup|12"}, 2},
      {"UPDATE T SET (T.NAME) = (SELECT ITEM FROM U WHERE OID = 99) WHERE ID = 1",
       "SELECT NAME FROM T WHERE ID = 1", {"NAME", "<null>"}, 1},
      {"UPDATE T SET GRP = 1 WHERE ID > 100", "SELECT COUNT(*) AS C FROM T WHERE GRP = 1", {"C", "2"}, 0},
      {"DELETE FROM T WHERE GRP = 2", "SELECT ID FROM T ORDER BY ID", {"ID", "1", "3", "4"}, 2},
      {"DELETE FROM T WHERE ID BETWEEN 2 AND 4", "SELECT ID FROM T ORDER BY ID", {"ID", "1", "5"}, 3},
      {"DELETE FROM T", "SELECT ID FROM T", {"ID"}, 5},
      {"DELETE FROM T x WHERE x.NAME IS NULL", "SELECT COUNT(*) AS C FROM T", {"C", "4"}, 1},
      {"INSERT INTO E VALUES (1, 'a'); UPDATE E SET NAME = 'b'; DELETE FROM E WHERE NAME = 'b'",
       "SELECT * FROM E", {"ID|NAME"}, 3},
  });
}

TEST_F(SqlWrite, Transactions) {
  ExpectWrites({
      {"START TRANSACTION; DELETE FROM T; ROLLBACK", "SELECT COUNT(*) AS C FROM T", {"C", "5"}, 5},
      {"START TRANSACTION; DELETE FROM T WHERE ID = 1; INSERT INTO E VALUES (1, 'z'); COMMIT",
       "SELECT (SELECT COUNT(*) FROM T) AS C, NAME FROM E", {"C|NAME", "4|z"}, 2},
      {"START TRANSACTION; UPDATE T SET GRP = 7; COMMIT FLUSH",
       "SELECT COUNT(*) AS C FROM T WHERE GRP = 7", {"C", "5"}, 5},
  });
}

TEST_F(SqlWrite, ErrorsLeaveTheTableUnchanged) {
  ExpectErrors({
      {"INSERT INTO T (ID, NAME) VALUES (1)", 20259},
      // Every row is checked against the column list, not only the first.
      {"INSERT INTO T (ID, NAME) VALUES (8, 'a'), (9)", 20259},
      {"INSERT T VALUES (1)", 30206},
      {"INSERT INTO T VALUES 1", 30214},
      {"INSERT INTO T (ID NAME) VALUES (1, 2)", 30212},
      {"INSERT INTO T (ID, NOPE) VALUES (1, 2)", 20196},
      {"INSERT INTO T", 30209},
      {"UPDATE T GRP = 1", 30220},
      {"UPDATE T x SET x.GRP = 1", 30221},
      {"UPDATE T SET GRP = 1 ID = 2", 30222},
      {"UPDATE T SET GRP = 1,", 30223},
      {"UPDATE T SET NOPE = 1", 20196},
      {"UPDATE T SET (NAME GRP) = (SELECT ITEM, OID FROM U)", 30494},
      {"UPDATE T SET (NAME, GRP) (SELECT ITEM, OID FROM U)", 30495},
      {"UPDATE T SET (NAME, GRP) = (SELECT ITEM FROM U WHERE OID = 10)", 20259},
      {"UPDATE T SET (NAME, GRP) = (SELECT ITEM, OID FROM U)", 20247},
      {"DELETE T", 30184},
      {"DELETE", 30224},
      {"DELETE FROM T WHERE ID = 1 ID", 20260},
      {"COMMIT", 20229},
      {"ROLLBACK", 20229},
      {"START", 30459},
      {"START WORK", 30460},
      {"START TRANSACTION; DELETE FROM T; START TRANSACTION", kComponentError},
  });
}

// Parameters bound to the statement stay valid for a subquery in SET, which runs (and reads
// its tokens again) for every row long after the SET list was parsed.
TEST_F(SqlWrite, ParametersInSubqueriesOfSet) {
  Params = {{"tid", 1}, {"grp", 2}, {"id", 3}};
  EXPECT_EQ(Exec("UPDATE T SET GRP = (SELECT COUNT(*) FROM U WHERE TID = :tid) + :id "
                 "WHERE GRP = :grp"),
            2);
  Params.clear();
  EXPECT_EQ(Run("SELECT ID, GRP FROM T WHERE GRP = 5 ORDER BY ID"),
            (std::vector<std::string>{"ID|GRP", "2|5", "5|5"}));
  Params = {{"a", 8}};
  EXPECT_EQ(Exec("INSERT INTO E VALUES (:a, 'p'), (:a + 1, 'q'); DELETE FROM E WHERE ID = :a"), 3);
  Params.clear();
  EXPECT_EQ(Run("SELECT * FROM E"), (std::vector<std::string>{"ID|NAME", "9|q"}));
}

// NULL is no value that can repeat: a UNIQUE column or index holds any number of NULLs (also
// a key with one NULL column among others), while equal values and a primary key without a
// value are refused.
TEST_F(SqlWrite, UniqueKeysAllowManyNulls) {
  ExpectWrites({
      {"CREATE TABLE N (ID INTEGER, C INTEGER UNIQUE); "
       "INSERT INTO N VALUES (1, NULL), (2, NULL), (3, 7); INSERT INTO N (ID) VALUES (4)",
       "SELECT ID, C FROM N ORDER BY ID", {"ID|C", "1|<null>", "2|<null>", "3|7", "4|<null>"}, 4},
      // A new UNIQUE column starts as NULL in every row the table already holds.
      {"ALTER TABLE T ADD (C INTEGER UNIQUE); UPDATE T SET C = ID WHERE ID > 3",
       "SELECT ID, C FROM T ORDER BY ID", {"ID|C", "1|<null>", "2|<null>", "3|<null>", "4|4", "5|5"},
       2},
      {"CREATE TABLE N (A INTEGER, B STRING(4), UNIQUE INDEX ab (A, B)); "
       "INSERT INTO N VALUES (1, NULL), (1, NULL), (NULL, 'x'), (NULL, 'x'), (1, 'x')",
       "SELECT COUNT(*) AS C FROM N", {"C", "5"}, 5},
      {"CREATE TABLE N (A INTEGER UNIQUE, B INTEGER); INSERT INTO N VALUES (1, 1), (NULL, 2); "
       "UPDATE N SET A = NULL WHERE B = 1",
       "SELECT A, B FROM N ORDER BY B", {"A|B", "<null>|1", "<null>|2"}, 3},
  });
  struct TCase {
    const char* Script;
    int32_t Code;
  };
  const TCase kRefused[] = {
      {"CREATE TABLE N (C INTEGER UNIQUE); INSERT INTO N VALUES (NULL), (5), (5)", 30320},
      {"CREATE TABLE N (A INTEGER, B INTEGER, UNIQUE INDEX ab (A, B)); "
       "INSERT INTO N VALUES (1, 2), (1, 2)",
       30320},
      {"CREATE TABLE N (C INTEGER UNIQUE); INSERT INTO N VALUES (NULL), (5), (6); "
       "UPDATE N SET C = 6 WHERE C = 5",
       30320},
      {"CREATE TABLE N (C INTEGER, PRIMARY KEY (C)); INSERT INTO N VALUES (NULL)", 30330},
      {"CREATE TABLE N (C INTEGER, PRIMARY KEY (C)); INSERT INTO N VALUES (1), (1)", 30319},
  };
  for (const TCase& c : kRefused) {
    TearDownTables();
    SetUp();
    EXPECT_EQ(NativeErrorOf(c.Script), c.Code) << c.Script;
  }
}

// W: an autoincrement key, a unique code and a quantity with a default.
void MakeConstrainedTable() {
  TVexTable table;
  table.SetDatabaseName("SqlDb");
  table.SetTableName("W");
  auto add = [&](const char* name, TVexDataType type, int32_t length) -> TVexFieldDef& {
    TVexFieldDef& def = table.FieldDefs.AddFieldDef();
    def.Name = name;
    def.SetDataType(type, length);
    return def;
  };
  add("ID", vdtAutoInc, 0);
  add("CODE", vdtString, 10);
  add("QTY", vdtInteger, 0).DefaultValue.SetAsString("5");
  TVexIndexDef& index = table.IndexDefs.AddIndexDef();
  index.Name = "UX_CODE";
  index.SetColumns({"CODE"}, {""}, {""});
  index.Unique = 1;
  TVexConstraintDefUnique& unique = table.ConstraintDefs.AddUnique();
  unique.Name = "U_CODE";
  unique.References[2].Name = "UX_CODE";
  unique.Columns.push_back({"CODE", -1});
  table.CreateTable();
}

TEST_F(SqlWrite, ConstraintsDefaultsAndAutoinc) {
  MakeConstrainedTable();
  EXPECT_EQ(Exec("INSERT INTO W (CODE) VALUES ('a'), ('b')"), 2);
  const std::vector<std::string> rows = {"ID|CODE|QTY", "1|a|5", "2|b|5"};
  EXPECT_EQ(Run("SELECT * FROM W ORDER BY ID"), rows);
  // A duplicate key refuses the statement: an UPDATE of several rows that fails on its second
  // row leaves the first one unchanged too.
  for (const char* sql : {"INSERT INTO W (CODE) VALUES ('a')", "UPDATE W SET CODE = 'b' WHERE ID = 1",
                          "UPDATE W SET CODE = 'c'",
                          "INSERT INTO W (CODE) SELECT CASE WHEN ID = 4 THEN 'a' ELSE NAME END "
                          "FROM T"}) {
    EXPECT_THROW(Exec(sql), std::exception) << sql;
    EXPECT_EQ(Run("SELECT * FROM W ORDER BY ID"), rows) << sql;
  }
  // Inside a transaction a refused statement leaves the transaction usable.
  db_.StartTransaction();
  EXPECT_THROW(Exec("INSERT INTO W (CODE) VALUES ('a')"), std::exception);
  EXPECT_EQ(Exec("INSERT INTO W (CODE) VALUES ('e')"), 1);
  EXPECT_EQ(Exec("COMMIT"), 0);
  EXPECT_EQ(Exec("DELETE FROM W WHERE CODE = 'e'"), 1);
  EXPECT_EQ(Exec("INSERT INTO W (CODE, QTY) VALUES ('d', NULL)"), 1);
  EXPECT_EQ(Run("SELECT ID, QTY FROM W WHERE CODE = 'd'"),
            (std::vector<std::string>{"ID|QTY", "4|<null>"}));
}

// A statement that fails inside a transaction is undone alone: its rows, BLOB values, index
// keys and autoincrement steps go, the transaction's earlier statements stay and it remains
// open for more statements, its COMMIT or its ROLLBACK.
TEST_F(SqlWrite, AFailedStatementInATransactionIsUndoneAlone) {
  // Enough rows for new record pages, the last one refused.
  std::string manyRows = "INSERT INTO W (CODE) VALUES ('n0')";
  for (int i = 1; i < 600; ++i) manyRows += ", ('n" + std::to_string(i) + "')";
  manyRows += ", ('a')";
  struct TCase {
    std::string Before;   // run first; opens the transaction
    std::string Failing;  // refused by a constraint after changing rows
    std::string After;    // ends the transaction
    const char* Check;
    std::vector<std::string> Expected;
  };
  const std::string start = "INSERT INTO W (CODE) VALUES ('a'), ('b'); START TRANSACTION; ";
  const TCase kCases[] = {
      {start + "INSERT INTO W (CODE) VALUES ('c')",
       "INSERT INTO W (CODE) VALUES ('d'), ('e'), ('a'), ('f')",
       "INSERT INTO W (CODE) VALUES ('g'); COMMIT", "SELECT ID, CODE FROM W ORDER BY ID",
       {"ID|CODE", "1|a", "2|b", "3|c", "4|g"}},
      {start + "INSERT INTO W (CODE) VALUES ('c')",
       "INSERT INTO W (CODE) VALUES ('d'), ('e'), ('a'), ('f')", "ROLLBACK",
       "SELECT ID, CODE FROM W ORDER BY ID", {"ID|CODE", "1|a", "2|b"}},
      // The first row took 'z' before the second was refused: the key is free again.
      {start + "UPDATE W SET QTY = 9 WHERE ID = 1", "UPDATE W SET CODE = 'z'",
       "INSERT INTO W (CODE) VALUES ('z'); COMMIT", "SELECT * FROM W ORDER BY ID",
       {"ID|CODE|QTY", "1|a|9", "2|b|5", "3|z|5"}},
      // The unique index holds the keys as they were before: 'a' is free again (its row is
      // deleted), 'y' is not taken, 'b' is.
      {start + "DELETE FROM W WHERE ID = 1", "INSERT INTO W (CODE) VALUES ('y'), ('a'), ('b')",
       "INSERT INTO W (CODE) VALUES ('y'), ('a'); COMMIT", "SELECT ID, CODE FROM W ORDER BY ID",
       {"ID|CODE", "2|b", "3|y", "4|a"}},

      {start, manyRows, "INSERT INTO W (CODE) VALUES ('c'); COMMIT",
       "SELECT COUNT(*) AS N, MAX(ID) AS M FROM W", {"N|M", "3|3"}},
      {"CREATE TABLE M (ID INTEGER UNIQUE, BODY MEMO); INSERT INTO M VALUES (1, 'one'); "
       "START TRANSACTION; UPDATE M SET BODY = 'uno' WHERE ID = 1",
       "INSERT INTO M VALUES (2, 'two'), (3, 'three'), (1, 'dup')",
       "UPDATE M SET BODY = 'drei' WHERE ID = 3; INSERT INTO M VALUES (3, 'three'); COMMIT",
       "SELECT * FROM M ORDER BY ID", {"ID|BODY", "1|uno", "3|three"}},
      {"CREATE TABLE M (ID INTEGER UNIQUE, BODY MEMO); INSERT INTO M VALUES (1, 'one'); "
       "START TRANSACTION; INSERT INTO M VALUES (2, 'two'), (12, 'twelve')",
       "UPDATE M SET BODY = 'new', ID = ID + 10", "UPDATE M SET BODY = 'zwei' WHERE ID = 2; COMMIT",
       "SELECT * FROM M ORDER BY ID", {"ID|BODY", "1|one", "2|zwei", "12|twelve"}},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Failing.substr(0, 80));
    TearDownTables();
    SetUp();
    MakeConstrainedTable();
    ASSERT_NO_THROW(Exec(c.Before));
    ASSERT_TRUE(db_.InTransaction());
    EXPECT_NE(NativeErrorOf(c.Failing), 0);
    EXPECT_TRUE(db_.InTransaction());
    ASSERT_NO_THROW(Exec(c.After));
    EXPECT_FALSE(db_.InTransaction());
    EXPECT_EQ(Run(c.Check), c.Expected);
    EXPECT_EQ(FileFaults(), std::vector<std::string>{});
    db_.Close();
    db_.Open();
    EXPECT_EQ(Run(c.Check), c.Expected);
  }
}

}  // namespace

namespace {

// A MEMORY table writes each row at once, yet a statement refused half way leaves no trace
// there either, outside a transaction and inside one: rows, index keys and MEMO values are
// as before, and the keys the refused rows took are free again.
TEST_F(SqlWrite, AFailedStatementOnAMemoryTableLeavesNoTrace) {
  const std::vector<std::string> before = {"ID|N|BODY", "1|1|one", "2|2|two", "3|3|three"};
  struct TCase {
    const char* Failing;  // refused by the unique key after changing rows
    const char* After;    // must run now: the refused rows' keys are free
    std::vector<std::string> Expected;
  };
  const TCase kCases[] = {
      {"INSERT INTO MEMORY M VALUES (4, 4, 'four'), (5, 5, 'five'), (1, 9, 'dup')",
       "INSERT INTO MEMORY M VALUES (4, 4, 'vier'), (5, 5, 'fuenf')",
       {"ID|N|BODY", "1|1|one", "2|2|two", "3|3|three", "4|4|vier", "5|5|fuenf"}},
      // Rows 5 and 4 go in before 3 repeats a key.
      {"INSERT INTO MEMORY M SELECT ID + 2, N, BODY FROM MEMORY M ORDER BY ID DESC",
       "INSERT INTO MEMORY M VALUES (5, 5, 'five')",
       {"ID|N|BODY", "1|1|one", "2|2|two", "3|3|three", "5|5|five"}},
      // The first row takes 7 (and a new MEMO value) before the second repeats it.
      {"UPDATE MEMORY M SET BODY = 'changed', ID = 7",
       "UPDATE MEMORY M SET ID = 7 WHERE ID = 1",
       {"ID|N|BODY", "2|2|two", "3|3|three", "7|1|one"}},
      {"UPDATE MEMORY M SET BODY = 'x' || BODY, ID = 9 - ID * 3",
       "UPDATE MEMORY M SET ID = 6 WHERE ID = 3",
       {"ID|N|BODY", "1|1|one", "2|2|two", "6|3|three"}},
  };
  for (bool inTransaction : {false, true}) {
    for (const TCase& c : kCases) {
      SCOPED_TRACE(std::string(c.Failing) + (inTransaction ? " (in a transaction)" : ""));
      Exec("DROP TABLE MEMORY M");
      Exec("CREATE TABLE MEMORY M (ID INTEGER UNIQUE, N INTEGER, BODY MEMO); "
           "INSERT INTO MEMORY M VALUES (1, 1, 'one'), (2, 2, 'two'), (3, 3, 'three')");
      if (inTransaction) Exec("START TRANSACTION");
      EXPECT_NE(NativeErrorOf(c.Failing), 0);
      EXPECT_EQ(db_.InTransaction(), inTransaction);
      EXPECT_EQ(Run("SELECT * FROM MEMORY M ORDER BY ID"), before);
      // The index agrees with the rows: each key is found, and a search by key reads it.
      for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(Run("SELECT N FROM MEMORY M WHERE ID = " + std::to_string(id)),
                  (std::vector<std::string>{"N", std::to_string(id)}));
      ASSERT_NO_THROW(Exec(c.After));
      if (inTransaction) Exec("COMMIT");
      EXPECT_EQ(Run("SELECT * FROM MEMORY M ORDER BY ID"), c.Expected);
    }
  }
  Exec("DROP TABLE MEMORY M");
}

// One query executed again and again writes at every run the values its parameters hold then:
// also when a value turns NULL or changes type between runs (the statement is parsed again),
// when a value is an expression over a parameter, and after a run that failed.
TEST_F(SqlWrite, OneInsertRunWithChangingParameters) {
  enum TKind { kInteger, kText, kNull };
  struct TParamValue {
    TKind Kind = kNull;
    int64_t Integer = 0;
    const char* Text = "";
  };
  struct TRun {
    TParamValue Id, Name;
    int32_t Code = 0;  // 0: the row goes in
  };
  auto set = [](TVexParam& p, const TParamValue& v) {
    p.Value = TVexVariant();  // a value of another type, not one converted to the last type
    if (v.Kind == kInteger) p.SetAsInteger(v.Integer);
    if (v.Kind == kText) p.SetAsString(v.Text);
    if (v.Kind == kNull) p.Clear();
  };
  struct TScript {
    const char* Sql;
    std::vector<TRun> Runs;
  };
  const std::vector<TScript> scripts = {
      {"INSERT INTO E (NAME, ID) VALUES (:n, :i)",
       {{{kInteger, 1}, {kText, 0, "a"}, 0},
        {{kInteger, 2}, {kText, 0, "b"}, 0},
        {{kInteger, 3}, {kNull}, 0},
        {{kInteger, 4}, {kText, 0, "d"}, 0},
        {{kText, 0, "5"}, {kText, 0, "e"}, 0},
        {{kInteger, 6}, {kInteger, 42}, 0},
        {{kText, 0, "x"}, {kText, 0, "f"}, 1},  // not a number: refused
        {{kInteger, 7}, {kText, 0, "g"}, 0}}},
      {"INSERT INTO E VALUES (:i + 100, :n)",
       {{{kInteger, 1}, {kText, 0, "p"}, 0}, {{kInteger, 2}, {kText, 0, "q"}, 0}}},
  };
  for (const TScript& script : scripts) {
    TVexQuery insert;
    insert.SetDatabaseName("SqlDb");
    insert.SetSQLText(script.Sql);
    for (const TRun& run : script.Runs) {
      set(insert.ParamByName("i"), run.Id);
      set(insert.ParamByName("n"), run.Name);
      if (run.Code) {
        EXPECT_THROW(insert.ExecSQL(), Exception) << script.Sql << " " << run.Id.Text;
        continue;
      }
      insert.ExecSQL();
      EXPECT_EQ(insert.RowsAffected(), 1) << script.Sql;
    }
  }
  EXPECT_EQ(Run("SELECT * FROM E ORDER BY ID"),
            (std::vector<std::string>{"ID|NAME", "1|a", "2|b", "3|<null>", "4|d", "5|e", "6|42",
                                      "7|g", "101|p", "102|q"}));
}

}  // namespace

namespace {

// Row counts and autoincrement counters follow every statement of a transaction: the ones
// that change rows, one refused halfway (its rows and counter values go again), a rolled back
// transaction that had added record pages, and the commit, also after the file is reopened.
TEST_F(SqlWrite, CountsAndCountersFollowEachStatementOfATransaction) {
  MakeConstrainedTable();
  std::string manyRows = "INSERT INTO W (CODE) VALUES ('n0')";
  for (int i = 1; i < 600; ++i) manyRows += ", ('n" + std::to_string(i) + "')";
  struct TStep {
    std::string Sql;
    bool Refused;
    std::vector<std::string> Expected;  // of the check below, afterwards
  };
  const char* check = "SELECT COUNT(*) AS N, MAX(ID) AS M FROM W";
  const TStep kSteps[] = {
      {"START TRANSACTION; INSERT INTO W (CODE) VALUES ('a'), ('b')", false, {"N|M", "2|2"}},
      {"INSERT INTO W (CODE) VALUES ('c'), ('d'), ('a')", true, {"N|M", "2|2"}},
      {"INSERT INTO W (CODE) VALUES ('e')", false, {"N|M", "3|3"}},
      {"DELETE FROM W WHERE CODE = 'a'", false, {"N|M", "2|3"}},
      {"UPDATE W SET CODE = 'b' WHERE CODE = 'e'", true, {"N|M", "2|3"}},
      {"COMMIT", false, {"N|M", "2|3"}},
      {"START TRANSACTION; " + manyRows, false, {"N|M", "602|603"}},
      {"ROLLBACK", false, {"N|M", "2|3"}},
      {"INSERT INTO W (CODE) VALUES ('f')", false, {"N|M", "3|4"}},
      {"INSERT INTO W (CODE) VALUES ('p1'), ('p2'), ('b')", true, {"N|M", "3|4"}},
      {"INSERT INTO W (CODE) VALUES ('g')", false, {"N|M", "4|5"}},
  };
  for (const TStep& step : kSteps) {
    SCOPED_TRACE(step.Sql.substr(0, 70));
    if (step.Refused)
      EXPECT_NE(NativeErrorOf(step.Sql), 0);
    else
      ASSERT_NO_THROW(Exec(step.Sql));
    EXPECT_EQ(Run(check), step.Expected);
  }
  EXPECT_EQ(FileFaults(), std::vector<std::string>{});
  db_.Close();
  db_.Open();
  EXPECT_EQ(Run(check), (std::vector<std::string>{"N|M", "4|5"}));
  Exec("INSERT INTO W (CODE) VALUES ('h')");
  EXPECT_EQ(Run("SELECT ID, CODE FROM W ORDER BY ID"),
            (std::vector<std::string>{"ID|CODE", "2|b", "3|e", "4|f", "5|g", "6|h"}));
}

// UPDATE and DELETE reach every row an indexed range or a filter selects, on a table large
// enough that its rows are gathered in several runs, and no other row.
TEST_F(SqlWrite, ChangesReachEveryRowOfALargeSelection) {
  constexpr int32_t kRows = 10000;
  struct TCase {
    const char* Sql;
    int32_t RowsAffected;
    const char* Check;
    const char* Expected;  // the check's one row
  };
  const TCase kCases[] = {
      {"UPDATE R SET C = C + 10 WHERE K >= 1000 AND K < 9000", 8000,
       "SELECT COUNT(*) AS N, MIN(K) AS L, MAX(K) AS H FROM R WHERE C >= 10", "8000|1000|8999"},
      // The index gives the range, the rest of the condition picks a third of it.
      {"UPDATE R SET C = 100 WHERE K >= 1000 AND K < 9000 AND C = 1", 2667,
       "SELECT COUNT(*) AS N, MIN(K) AS L, MAX(K) AS H FROM R WHERE C = 100", "2667|1000|8998"},
      {"DELETE FROM R WHERE K > 4000 AND K <= 9999", 5999,
       "SELECT COUNT(*) AS N, MIN(K) AS L, MAX(K) AS H FROM R", "4001|0|4000"},
      {"DELETE FROM R WHERE C = 2", 3333, "SELECT COUNT(*) AS N, MIN(K) AS L, MAX(K) AS H FROM R",
       "6667|0|9999"},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Sql);
    TearDownTables();
    SetUp();
    Exec("CREATE TABLE R (K INTEGER, C INTEGER, INDEX IX_K (K))");
    db_.StartTransaction();
    {
      TVexQuery insert;
      insert.SetDatabaseName("SqlDb");
      insert.SetSQLText("INSERT INTO R VALUES (:k, :c)");
      for (int32_t k = 0; k < kRows; ++k) {
        insert.ParamByName("k").SetAsInteger(k);
        insert.ParamByName("c").SetAsInteger(k % 3);
        insert.ExecSQL();
      }
    }
    db_.Commit(false);
    EXPECT_EQ(Exec(c.Sql), c.RowsAffected);
    EXPECT_EQ(Run(c.Check), (std::vector<std::string>{"N|L|H", c.Expected}));
    EXPECT_EQ(FileFaults(), std::vector<std::string>{});
  }
}

// Row changes keep every index right whether the SET list moves an indexed key, sets an
// indexed column NULL (its slot bytes stay) or gives it a value again, leaves every indexed
// column alone, or writes the same values back: reads through each index find what a scan
// finds, every row deletes through its index entries, and the file checks clean.
TEST_F(SqlWrite, UpdatesKeepEveryIndexRight) {
  constexpr int32_t kRows = 1000;
  struct TCase {
    const char* Sql;
    int32_t RowsAffected;
  };
  const TCase kCases[] = {
      {"UPDATE R SET C = C + 1 WHERE K >= 100 AND K < 300", 200},
      {"UPDATE R SET K = K + 5000 WHERE K < 150", 150},
      {"UPDATE R SET S = NULL WHERE K >= 400 AND K < 450", 50},
      {"UPDATE R SET S = 'back' WHERE S IS NULL", 143},
      {"UPDATE R SET K = K, S = S WHERE K < 1000", 1000},
      {"UPDATE R SET K = C, C = K WHERE K >= 900", 100},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Sql);
    TearDownTables();
    SetUp();
    Exec("CREATE TABLE R (K INTEGER, C INTEGER, S VARCHAR(20), INDEX IX_K (K), INDEX IX_S (S))");
    db_.StartTransaction();
    {
      TVexQuery insert;
      insert.SetDatabaseName("SqlDb");
      insert.SetSQLText("INSERT INTO R VALUES (:k, :c, :s)");
      for (int32_t k = 0; k < kRows; ++k) {
        insert.ParamByName("k").SetAsInteger(k);
        insert.ParamByName("c").SetAsInteger(k % 3);
        if (k % 7 == 0)
          insert.ParamByName("s").Clear();
        else
          insert.ParamByName("s").SetAsString("s" + std::to_string(k));
        insert.ExecSQL();
      }
    }
    db_.Commit(false);
    EXPECT_EQ(Exec(c.Sql), c.RowsAffected);
    EXPECT_EQ(Run("SELECT COUNT(*) AS N, SUM(K) AS T FROM R WHERE K >= -100000"),
              Run("SELECT COUNT(*) AS N, SUM(K) AS T FROM R WHERE K + 0 >= -100000"));
    EXPECT_EQ(Run("SELECT COUNT(*) AS N, SUM(K) AS T FROM R WHERE S >= 'a'"),
              Run("SELECT COUNT(*) AS N, SUM(K) AS T FROM R WHERE LOWER(S) >= 'a'"));
    EXPECT_EQ(Run("SELECT COUNT(*) AS N FROM R WHERE K >= 5000"),
              Run("SELECT COUNT(*) AS N FROM R WHERE K + 0 >= 5000"));
    EXPECT_EQ(FileFaults(), std::vector<std::string>{});
    EXPECT_EQ(Exec("DELETE FROM R"), kRows);
  }
}

// Sums of INTEGER and LARGEINT columns and constants give what the general evaluation gives
// (a CASE around a term takes that path): wrap-around at each type's end, subtraction,
// NULL, a LARGEINT term; in a SELECT and as the value of an UPDATE.
TEST_F(SqlWrite, IntegerSumsMatchTheGeneralEvaluation) {
  Exec("CREATE TABLE N (ID INTEGER, A INTEGER, B INTEGER, L LARGEINT)");
  Exec("INSERT INTO N VALUES (1, 2147483647, 1, 9223372036854775807); "
       "INSERT INTO N VALUES (2, -2147483647, 2, -9223372036854775807); "
       "INSERT INTO N VALUES (3, 0, -1, 0); INSERT INTO N VALUES (4, NULL, 5, 6); "
       "INSERT INTO N VALUES (5, 7, NULL, NULL)");
  const char* kSums[][2] = {
      {"A + B", "CASE WHEN TRUE THEN A END + B"},
      {"A - B", "CASE WHEN TRUE THEN A END - B"},
      {"A + 1", "CASE WHEN TRUE THEN A END + 1"},
      {"-A + B", "-CASE WHEN TRUE THEN A END + B"},
      {"A - B - 3 + L", "CASE WHEN TRUE THEN A END - B - 3 + L"},
      {"L - A", "CASE WHEN TRUE THEN L END - A"},
      {"L + L", "CASE WHEN TRUE THEN L END + L"},
  };
  for (const auto& sum : kSums) {
    SCOPED_TRACE(sum[0]);
    const std::vector<std::string> plain =
        Run(std::string("SELECT ID, ") + sum[0] + " AS S FROM N ORDER BY ID");
    EXPECT_EQ(plain, Run(std::string("SELECT ID, ") + sum[1] + " AS S FROM N ORDER BY ID"));
    EXPECT_EQ(plain.size(), 6u);
  }
  EXPECT_EQ(Run("SELECT ID, A + B AS S FROM N WHERE ID <= 3 ORDER BY ID"),
            (std::vector<std::string>{"ID|S", "1|-2147483648", "2|-2147483645", "3|-1"}));
  // A - B wraps within INTEGER before the LARGEINT term joins (row 2), then the sum wraps
  // within LARGEINT (rows 1 and 2).
  EXPECT_EQ(Exec("UPDATE N SET L = A - B + L"), 5);
  EXPECT_EQ(Run("SELECT ID, L FROM N ORDER BY ID"),
            (std::vector<std::string>{"ID|L", "1|-9223372034707292163", "2|-9223372034707292160",
                                      "3|1", "4|<null>", "5|<null>"}));
}

}  // namespace

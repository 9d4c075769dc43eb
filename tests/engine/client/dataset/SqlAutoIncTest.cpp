// INSERT without a value for an autoincrement column: each row gets the next counter value,
// also when the column is the primary key (its NOT NULL holds for the filled value), in disk,
// TEMP and MEMORY tables, and across processes sharing a file in multi-user mode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexSession.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// One connection: its own session and database component on the file.
struct TConnection {
  TConnection(const std::string& file, const std::string& name, bool multiUser, bool create)
      : Session(name), Db(name + "Component", name) {
    Db.SetDatabaseName(name + "Db");
    Db.SetDatabaseFileName(file);
    Db.MultiUser = multiUser;
    Db.SilentMode = true;
    if (create) Db.CreateDatabase();
    Db.Open();
  }
  void Exec(const std::string& sql) {
    TVexQuery query;
    query.SetSessionName(Session.SessionName());
    query.SetDatabaseName(Db.DatabaseName());
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  std::vector<std::string> Rows(const std::string& sql) {
    TVexQuery query;
    query.SetSessionName(Session.SessionName());
    query.SetDatabaseName(Db.DatabaseName());
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int32_t i = 0; i < query.FieldCount(); ++i)
        row += (i ? "|" : "") + (query.Fields(i).IsNull() ? "<null>" : query.Fields(i).AsString());
      rows.push_back(row);
    }
    return rows;
  }
  TVexSession Session;
  TVexDatabase Db;
};

struct TAutoIncCase {
  const char* Table;    // the table as statements name it
  const char* Columns;  // its column list
  const char* Inserts;  // statements separated by ";"
  std::vector<std::string> Expected;  // SELECT * ... ORDER BY ID
};

TEST(SqlAutoInc, InsertWithoutAValueTakesTheNextCounterValue) {
  TempDir dir;
  TConnection c(dir.File("a.vex"), "AutoInc", false, true);
  const std::vector<TAutoIncCase> kCases = {
      {"T1", "(ID AUTOINC PRIMARY KEY, NAME STRING(10))",
       "INSERT INTO T1 (NAME) VALUES ('a'), ('b'); INSERT INTO T1 (NAME) VALUES ('c')",
       {"1|a", "2|b", "3|c"}},
      // A given value above the counter moves it; later rows go on from there.
      {"T2", "(ID AUTOINC PRIMARY KEY, NAME STRING(10))",
       "INSERT INTO T2 (NAME) VALUES ('a'); INSERT INTO T2 VALUES (10, 'b'); "
       "INSERT INTO T2 (NAME) VALUES ('c')",
       {"1|a", "10|b", "11|c"}},
      {"T3", "(ID AUTOINC(INCREMENT 5, INITIALVALUE 100), NAME STRING(10), PRIMARY KEY (ID))",
       "INSERT INTO T3 (NAME) VALUES ('a'), ('b')", {"105|a", "110|b"}},
      {"T4", "(ID AUTOINCSMALLINT NOT NULL, NAME STRING(10))",
       "INSERT INTO T4 (NAME) VALUES ('a'), ('b')", {"1|a", "2|b"}},
      // An explicit NULL is no value either.
      {"T5", "(ID AUTOINC PRIMARY KEY, NAME STRING(10))",
       "INSERT INTO T5 VALUES (NULL, 'a'), (NULL, 'b')", {"1|a", "2|b"}},
      {"MEMORY M1", "(ID AUTOINC PRIMARY KEY, NAME STRING(10))",
       "INSERT INTO MEMORY M1 (NAME) VALUES ('a'), ('b'), ('c')", {"1|a", "2|b", "3|c"}},
      {"MEMORY M2", "(ID AUTOINC, NAME STRING(10))",
       "INSERT INTO MEMORY M2 (NAME) VALUES ('a'); INSERT INTO MEMORY M2 VALUES (7, 'b'); "
       "INSERT INTO MEMORY M2 (NAME) VALUES ('c')",
       {"1|a", "7|b", "8|c"}},
      {"T6", "(ID AUTOINC PRIMARY KEY, NAME STRING(10) UNIQUE)",
       "INSERT INTO T6 (NAME) VALUES ('a'); !INSERT INTO T6 (NAME) VALUES ('a'); "
       "INSERT INTO T6 (NAME) VALUES ('b')",
       {"1|a", "2|b"}},
      {"MEMORY M3", "(ID AUTOINC PRIMARY KEY, NAME STRING(10) NOT NULL)",
       "INSERT INTO MEMORY M3 (NAME) VALUES ('a'); !INSERT INTO MEMORY M3 (NAME) VALUES (NULL); "
       "INSERT INTO MEMORY M3 (NAME) VALUES ('b')",
       {"1|a", "2|b"}},
  };
  for (const TAutoIncCase& k : kCases) {
    try {
      c.Exec(std::string("CREATE TABLE ") + k.Table + " " + k.Columns);
      // Statements run one by one; one marked "!" is refused and must leave the counter.
      std::string rest = k.Inserts;
      while (!rest.empty()) {
        const size_t end = rest.find(';');
        std::string sql = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        sql.erase(0, sql.find_first_not_of(' '));
        if (sql[0] == '!')
          EXPECT_THROW(c.Exec(sql.substr(1)), std::exception) << sql;
        else
          c.Exec(sql);
      }
      EXPECT_EQ(c.Rows(std::string("SELECT * FROM ") + k.Table + " ORDER BY ID"), k.Expected)
          << k.Table;
      c.Exec(std::string("DROP TABLE ") + k.Table);
    } catch (const std::exception& e) {
      ADD_FAILURE() << k.Table << ": " << e.what();
    }
  }
}

// A table of the built-in temporary database written through a table component fills its
// autoincrement column and moves its counter past given values; a query's result table keeps the NULL an outer join gives it.
TEST(SqlAutoInc, TempTablesFillTheirColumnAndResultTablesKeepNulls) {
  TempDir dir;
  TConnection c(dir.File("t.vex"), "Temp", false, true);
  TVexTable table;
  table.SetSessionName("Temp");
  table.SetDatabaseName("TEMP");
  table.SetTableName("AUTOINC_TEMP");
  for (auto [name, type, size] : {std::tuple{"ID", vdtAutoInc, 0}, {"NAME", vdtString, 10}}) {
    TVexFieldDef& def = table.FieldDefs.AddFieldDef();
    def.Name = name;
    def.SetDataType(type, size);
  }
  table.CreateTable();
  table.Open();
  // A given value above the counter moves it, as in a disk table; a lower one leaves it.
  for (auto [id, name] : {std::pair{0, "a"}, {0, "b"}, {10, "c"}, {0, "d"}, {5, "e"}, {0, "f"}}) {
    table.Insert();
    if (id != 0) table.FieldByName("ID").SetAsInteger(id);
    table.FieldByName("NAME").SetAsString(name);
    table.Post();
  }
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next())
    rows.push_back(table.FieldByName("ID").AsString() + "|" + table.FieldByName("NAME").AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"1|a", "2|b", "10|c", "11|d", "5|e", "12|f"}));
  table.Close();
  table.DeleteTable();

  c.Exec("CREATE TABLE A (K INTEGER); CREATE TABLE B (ID AUTOINCSMALLINT, K INTEGER); "
         "INSERT INTO A VALUES (1), (2); INSERT INTO B (K) VALUES (1)");
  EXPECT_EQ(c.Rows("SELECT A.K, B.ID FROM A LEFT OUTER JOIN B ON A.K = B.K ORDER BY A.K"),
            (std::vector<std::string>{"1|1", "2|<null>"}));
}

// The counter of a disk table survives closing the database.
TEST(SqlAutoInc, CounterGoesOnAfterReopening) {
  TempDir dir;
  const std::string file = dir.File("r.vex");
  {
    TConnection c(file, "Reopen1", false, true);
    c.Exec("CREATE TABLE T (ID AUTOINC PRIMARY KEY, NAME STRING(10))");
    c.Exec("INSERT INTO T (NAME) VALUES ('a'), ('b')");
  }
  TConnection c(file, "Reopen2", false, false);
  c.Exec("INSERT INTO T (NAME) VALUES ('c')");
  EXPECT_EQ(c.Rows("SELECT * FROM T ORDER BY ID"),
            (std::vector<std::string>{"1|a", "2|b", "3|c"}));
}

// Two processes insert into one table in multi-user mode, with a refused row (a duplicate K)
// now and then: every row gets its own value and the values are 1..n without a gap, which
// holds only when each process takes the counter from the file under the table's lock.
TEST(SqlAutoInc, ProcessesSharingAFileNeverTakeTheSameValue) {
  TempDir dir;
  const std::string file = dir.File("m.vex");
  {
    TConnection maker(file, "Maker", false, true);
    maker.Exec("CREATE TABLE T (ID AUTOINC PRIMARY KEY, WHO INTEGER, K INTEGER UNIQUE)");
  }
  constexpr int kRows = 100;
  std::vector<pid_t> children;
  for (int who = 1; who <= 2; ++who) {
    const pid_t pid = fork();
    if (pid == 0) {
      int code = 0;
      try {
        TConnection c(file, "Writer" + std::to_string(who), true, false);
        const auto insert = [&](int i) {
          return "INSERT INTO T (WHO, K) VALUES (" + std::to_string(who) + ", " +
                 std::to_string(who * 1000 + i) + ");";
        };
        for (int i = 0; i < kRows;) {
          c.Exec(insert(i++));
          if (i % 25 == 0) {
            try {
              c.Exec(insert(0));
              code = 3;  // a duplicate K was taken
            } catch (const std::exception&) {
            }
          }
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        code = 2;
      }
      _exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TConnection c(file, "Reader", true, false);
  const std::vector<std::string> ids = c.Rows("SELECT ID FROM T ORDER BY ID");
  ASSERT_EQ(ids.size(), size_t(2 * kRows));
  for (int i = 0; i < 2 * kRows; ++i) EXPECT_EQ(ids[size_t(i)], std::to_string(i + 1));
  EXPECT_EQ(c.Rows("SELECT COUNT(*) FROM T WHERE WHO = 1"),
            std::vector<std::string>{std::to_string(kRows)});
}

}  // namespace

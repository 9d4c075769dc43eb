// Many rows inserted in transactions that take new pages in runs from the free-space map:
// committed, rolled back, and cut short by a kill. Each reopen holds exactly the committed
// rows and the database check finds no fault and no leaked page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/client/dataset/VexQuery.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DatabaseCheck.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// Opens the file under the name RunsDb that every query below uses; only the first opening of a
// file passes create, since CreateDatabase makes the file before Open.
struct TRunsDb {
  explicit TRunsDb(const std::string& file, bool create = false) : Db("RunsComponent") {
    Db.SetDatabaseName("RunsDb");
    Db.SetDatabaseFileName(file);
    Db.Durability = TVexDurability::OrderOnly;
    Db.SilentMode = true;
    if (create) Db.CreateDatabase();
    Db.Open();
  }
  void Exec(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("RunsDb");
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  // Rows from..from+count-1 through one prepared statement.
  void Insert(int32_t from, int32_t count) {
    TVexQuery insert;
    insert.SetDatabaseName("RunsDb");
    insert.SetSQLText("INSERT INTO T VALUES (:a, :b)");
    for (int32_t i = from; i < from + count; ++i) {
      insert.ParamByName("a").SetAsInteger(i);
      // The longest value, at i = 5499, is "row 5499" (8 characters) plus 60 x's, giving 68
      // characters, within the column's 80.
      insert.ParamByName("B").SetAsString("row " + std::to_string(i) + std::string(60, 'x'));
      insert.ExecSQL();
    }
  }
  std::vector<std::string> Summary() {
    TVexQuery query;
    query.SetDatabaseName("RunsDb");
    query.SetSQLText("SELECT COUNT(*), MIN(A), MAX(A), SUM(A) FROM T");
    query.Open();
    std::vector<std::string> values;
    for (int32_t i = 0; i < query.FieldCount(); ++i) values.push_back(query.Fields(i).AsString());
    return values;
  }
  TVexDatabase Db;
};

// Opens the file read-only and single-user and appends each leaked page to the check's faults, so
// one comparison with an empty list covers both kinds of fault.
std::vector<std::string> FileFaults(const std::string& file) {
  TVexDiskDatabaseCatalog catalog;
  TVexPassword password;
  bool multiUser = false, readOnly = true;
  catalog.Open(file, password, multiUser, false, readOnly);
  catalog.ConnectSession(false);
  TVexDatabaseCheck check = CheckDatabase(catalog, 0);
  for (int32_t page : check.LeakedPages)
    check.Faults.push_back("leaked page " + std::to_string(page));
  return check.Faults;
}

TEST(SqlInsertPageRuns, CommittedRolledBackAndKilledTransactionsLeaveACleanFile) {
  TempDir dir;
  const std::string file = dir.File("runs.vex");
  {
    TRunsDb c(file, true);
    c.Exec("CREATE TABLE T (A INTEGER, B VARCHAR(80)); CREATE INDEX IX_A ON T (A)");
    c.Db.StartTransaction();
    c.Insert(0, 3000);
    c.Db.Commit(false);
    c.Db.StartTransaction();
    c.Insert(3000, 2000);
    // Rows 3000 to 4999 are undone, so the committed table still holds only rows 0 to 2999.
    c.Db.Rollback();
  }
  EXPECT_EQ(FileFaults(file), std::vector<std::string>{});
  const pid_t pid = fork();
  // In the child, rows 3000 to 3999 are committed, then rows 4000 to 6499 stay in an open
  // transaction; any exception exits with code 3, which makes the parent's WIFSIGNALED check fail.
  if (pid == 0) {
    try {
      TRunsDb c(file);
      c.Db.StartTransaction();
      c.Insert(3000, 1000);
      c.Db.Commit(false);
      c.Db.StartTransaction();
      c.Insert(4000, 2500);
    } catch (...) {
      _exit(3);
    }
    // SIGKILL ends the child at once with no destructor run, so the second transaction is neither
    // committed nor rolled back.
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  {
    // The first writer to open after the kill frees what the lost transaction took.
    TRunsDb c(file);
    // Rows 0 to 3999 survive: 4000 rows whose sum is 3999 * 4000 / 2 = 7998000.
    EXPECT_EQ(c.Summary(), (std::vector<std::string>{"4000", "0", "3999", "7998000"}));
  }
  EXPECT_EQ(FileFaults(file), std::vector<std::string>{});
  {
    TRunsDb c(file);
    c.Db.StartTransaction();
    // Reuses the IDs 4000 to 5499 that the killed transaction had taken.
    c.Insert(4000, 1500);
    c.Db.Commit(false);
    // Rows 0 to 5499 give 5500 rows and a sum of 5499 * 5500 / 2 = 15122250.
    EXPECT_EQ(c.Summary(), (std::vector<std::string>{"5500", "0", "5499", "15122250"}));
  }
  EXPECT_EQ(FileFaults(file), std::vector<std::string>{});
}

}  // namespace

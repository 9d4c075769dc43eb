// SQL writes from several processes on one database file: concurrent single-row UPDATE
// transactions lose no increment, and a writer killed at random moments leaves exactly its
// committed transactions behind, in a file that passes the database check. A SELECT on a
// table that another connection keeps write-locked fails rather than ending early, and an
// UPDATE or DELETE refused its locks ends with the lock error within one deadline counted from
// its start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/client/VexEngineError.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexLocalSession.h"
#include "engine/client/session/VexSession.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DatabaseCheck.h"
#include "engine/storage/table/DiskDatabaseData.h"
#include "engine/storage/table/DiskTableData.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// One connection of a process: its own session and database component on the file.
struct TConnection {
  TConnection(const std::string& file, const std::string& name, bool multiUser,
              bool create = false)
      : Session(name), Db(name + "Component", name) {
    Db.SetDatabaseName(name + "Db");
    Db.SetDatabaseFileName(file);
    Db.MultiUser = multiUser;
    Db.Durability = TVexDurability::OrderOnly;
    Db.SilentMode = true;
    if (create) Db.CreateDatabase();
    Db.Open();
  }
  int32_t Exec(const std::string& sql) {
    TVexQuery query;
    query.SetSessionName(Session.SessionName());
    query.SetDatabaseName(Db.DatabaseName());
    query.SetSQLText(sql);
    query.ExecSQL();
    return query.RowsAffected();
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
        row += (i ? "|" : "") + query.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  TVexSession Session;
  TVexDatabase Db;
};

// A file with table C (ID INTEGER indexed, N INTEGER) holding rows 1..rows, each N 0.
void MakeCounters(const std::string& file, int rows) {
  TConnection c(file, "Maker", false, true);
  TVexTable table;
  table.SetSessionName("Maker");
  table.SetDatabaseName("MakerDb");
  table.SetDatabaseName(c.Db.DatabaseName());
  table.SetTableName("C");
  for (const char* name : {"ID", "N"}) {
    TVexFieldDef& def = table.FieldDefs.AddFieldDef();
    def.Name = name;
    def.SetDataType(vdtInteger, 0);
  }
  TVexIndexDef& index = table.IndexDefs.AddIndexDef();
  index.Name = "IX_ID";
  index.SetColumns({"ID"}, {""}, {""});
  table.CreateTable();
  for (int i = 1; i <= rows; ++i) c.Exec("INSERT INTO C VALUES (" + std::to_string(i) + ", 0)");
}

template <class Body>
pid_t Child(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 2;
    }
    _exit(code);
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Counters per process; the figure of the longer run is taken with VEX_SQL_WRITE_COUNT (and
// the killed writer's number of rounds with VEX_SQL_KILL_ROUNDS).
int TransactionsPerProcess() {
  const char* text = std::getenv("VEX_SQL_WRITE_COUNT");
  return text ? std::atoi(text) : 1000;
}

TEST(SqlWriteProcesses, ConcurrentIncrementsAreAllKept) {
  TempDir dir;
  const std::string file = dir.File("counters.vex");
  constexpr int kRows = 4;
  MakeCounters(file, kRows);
  const int each = TransactionsPerProcess();
  std::vector<pid_t> children;
  // One process runs explicit transactions and retries the ones another process refused; the
  // other runs single statements, which retry their own conflicts.
  children.push_back(Child([&] {
    TConnection c(file, "Explicit", true);
    for (int i = 0; i < each; ++i) {
      const std::string id = std::to_string(1 + i % kRows);
      for (;;) {
        try {
          c.Exec("START TRANSACTION; UPDATE C SET N = N + 1 WHERE ID = " + id + "; COMMIT");
          break;
        } catch (const EVexEngineError&) {
          // A row lock or a changed row: the transaction is rolled back and run again.
          if (c.Db.InTransaction()) c.Db.Rollback();
        } catch (const EVexException& e) {
          // The commit could not lock the table (it rolled back): run again.
          if (e.NativeError() != 20233) throw;
          if (c.Db.InTransaction()) c.Db.Rollback();
        }
      }
    }
  }));
  children.push_back(Child([&] {
    TConnection c(file, "Single", true);
    for (int i = 0; i < each; ++i)
      if (c.Exec("UPDATE C SET N = N + 1 WHERE ID = " + std::to_string(1 + (i * 3) % kRows)) != 1)
        throw std::runtime_error("a row was not updated");
  }));
  for (pid_t pid : children) EXPECT_EQ(ExitCode(pid), 0);
  TConnection check(file, "Check", false);
  std::vector<std::string> expected;
  for (int r = 1; r <= kRows; ++r) {
    int n = 0;
    for (int i = 0; i < each; ++i) n += (1 + i % kRows == r) + (1 + (i * 3) % kRows == r);
    expected.push_back(std::to_string(r) + "|" + std::to_string(n));
  }
  EXPECT_EQ(check.Rows("SELECT ID, N FROM C ORDER BY ID"), expected);
}

// Runs one SQL transaction, statement by statement, until it commits: a statement or commit
// that another process's locks refused rolls the transaction back and it runs again. A
// statement that refuses the row itself (refusable) is passed over and the transaction goes on.
void RunUntilCommitted(TConnection& c, const std::vector<std::string>& statements,
                       const std::string& refusable = "") {
  // Refusals end when the other process commits; a transaction never getting through is a fault.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 500) throw std::runtime_error("a transaction was refused 500 times");
    try {
      c.Exec("START TRANSACTION");
      for (const std::string& sql : statements) c.Exec(sql);
      if (!refusable.empty()) {
        bool refused = false;
        try {
          c.Exec(refusable);
        } catch (const EVexEngineError&) {
          refused = true;
        } catch (const EVexException&) {
          refused = true;
        }
        if (!refused) throw std::runtime_error("a statement breaking a key was not refused");
      }
      c.Exec("COMMIT");
      return;
    } catch (const EVexEngineError&) {
      if (c.Db.InTransaction()) c.Db.Rollback();
    } catch (const EVexException& e) {
      const int32_t code = e.NativeError();
      if (code != 20233 && code != 20223 && code != 20224) throw;
      if (c.Db.InTransaction()) c.Db.Rollback();
    }
  }
}

// Two processes insert rows and count them on a shared counter in explicit transactions of
// several statements; every few transactions a row breaking the key is refused in between.
// Every committed row and increment is there at the end, and autoincrement values are unique.
TEST(SqlWriteProcesses, TransactionsOfSeveralStatementsKeepEveryCommittedChange) {
  struct TCase {
    const char* Name;
    const char* Columns;  // of table R; column K keys the rows
    bool AutoInc;
  };
  const TCase cases[] = {
      {"autoincrement", "(ID AUTOINC PRIMARY KEY, P INTEGER, K INTEGER)", true},
      {"plain", "(ID INTEGER, P INTEGER, K INTEGER)", false},
  };
  const int each = std::max(1, TransactionsPerProcess() / 10);
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TempDir dir;
    const std::string file = dir.File("transactions.vex");
    MakeCounters(file, 1);
    {
      TConnection maker(file, "Maker", false);
      maker.Exec(std::string("CREATE TABLE R ") + k.Columns);
      maker.Exec("CREATE UNIQUE INDEX IX_K ON R (K)");
      maker.Exec(std::string("INSERT INTO R (ID, P, K) VALUES (") + (k.AutoInc ? "NULL" : "0") +
                 ", 0, 0)");
    }
    std::vector<pid_t> children;
    for (int p = 1; p <= 2; ++p)
      children.push_back(Child([&, p] {
        TConnection c(file, "Writer" + std::to_string(p), true);
        for (int i = 0; i < each; ++i) {
          const std::string key = std::to_string(p * 100000 + i * 2);
          const std::string id = k.AutoInc ? "NULL" : key;
          const std::string values = ", " + std::to_string(p) + ", ";
          RunUntilCommitted(
              c,
              {"INSERT INTO R (ID, P, K) VALUES (" + id + values + key + ")",
               "UPDATE C SET N = N + 1 WHERE ID = 1",
               "INSERT INTO R (ID, P, K) VALUES (" + (k.AutoInc ? id : key + "+1") + values +
                   key + "+1)"},
              i % 5 == 0 ? "INSERT INTO R (ID, P, K) VALUES (NULL, 9, 0)" : "");
        }
      }));
    for (pid_t pid : children) EXPECT_EQ(ExitCode(pid), 0);
    TConnection check(file, "Check", false);
    EXPECT_EQ(check.Rows("SELECT N FROM C"), std::vector<std::string>{std::to_string(2 * each)});
    EXPECT_EQ(check.Rows("SELECT P, COUNT(*) FROM R WHERE P > 0 GROUP BY P ORDER BY P"),
              (std::vector<std::string>{"1|" + std::to_string(2 * each),
                                        "2|" + std::to_string(2 * each)}));
    std::set<std::string> ids, keys;
    for (const std::string& row : check.Rows("SELECT ID, K FROM R WHERE P > 0")) {
      ids.insert(row.substr(0, row.find('|')));
      keys.insert(row.substr(row.find('|') + 1));
    }
    EXPECT_EQ(ids.size(), size_t(2 * 2 * each));
    EXPECT_EQ(keys.size(), size_t(2 * 2 * each));
  }
}

// Two processes each run whole transactions as one script, inserting autoincremented rows
// (and counting them, in one case): no committed row or increment is lost.
TEST(SqlWriteProcesses, ScriptedTransactionsKeepEveryCommittedRow) {
  struct TCase {
    const char* Name;
    const char* Body;  // %P% stands for the process number
    int Rows;          // rows inserted by one transaction
    bool Counts;       // the transaction adds one to C's N
  };
  const TCase cases[] = {
      {"insert", "INSERT INTO R (P) VALUES (%P%)", 1, false},
      {"two inserts", "INSERT INTO R (P) VALUES (%P%); INSERT INTO R (P) VALUES (%P%)", 2, false},
      {"insert and count", "INSERT INTO R (P) VALUES (%P%); UPDATE C SET N = N + 1 WHERE ID = 1",
       1, true},
  };
  const int each = std::max(1, TransactionsPerProcess() / 10);
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TempDir dir;
    const std::string file = dir.File("scripted.vex");
    MakeCounters(file, 1);
    {
      TConnection maker(file, "Maker", false);
      maker.Exec("CREATE TABLE R (ID AUTOINC PRIMARY KEY, P INTEGER)");
    }
    std::vector<pid_t> children;
    for (int p = 1; p <= 2; ++p)
      children.push_back(Child([&, p] {
        TConnection c(file, "Writer" + std::to_string(p), true);
        std::string body = k.Body;
        for (size_t at; (at = body.find("%P%")) != std::string::npos;)
          body.replace(at, 3, std::to_string(p));
        for (int i = 0; i < each; ++i)
          for (int attempt = 0;; ++attempt) {
            if (attempt == 500) throw std::runtime_error("a transaction was refused 500 times");
            try {
              c.Exec("START TRANSACTION; " + body + "; COMMIT");
              break;
            } catch (const EVexEngineError&) {
              if (c.Db.InTransaction()) c.Db.Rollback();
            } catch (const EVexException& e) {
              const int32_t code = e.NativeError();
              if (code != 20233 && code != 20223 && code != 20224) throw;
              if (c.Db.InTransaction()) c.Db.Rollback();
            }
          }
      }));
    for (pid_t pid : children) EXPECT_EQ(ExitCode(pid), 0);
    TConnection check(file, "Check", false);
    EXPECT_EQ(check.Rows("SELECT N FROM C"),
              std::vector<std::string>{std::to_string(k.Counts ? 2 * each : 0)});
    const std::string rows = std::to_string(k.Rows * each);
    EXPECT_EQ(check.Rows("SELECT P, COUNT(*) FROM R GROUP BY P ORDER BY P"),
              (std::vector<std::string>{"1|" + rows, "2|" + rows}));
  }
}

// Transaction k (from 1): inserts row 100 + k, counts itself on row 1, and deletes row
// 100 + k - 3, so that after t transactions rows 1..4 hold N of row 1 = t and the rows
// 100 + t - 2 .. 100 + t.
void RunTransaction(TConnection& c, int k) {
  c.Exec("START TRANSACTION; INSERT INTO C VALUES (" + std::to_string(100 + k) +
         ", 7); UPDATE C SET N = N + 1 WHERE ID = 1; DELETE FROM C WHERE ID = " +
         std::to_string(100 + k - 3) + "; COMMIT");
}

std::vector<std::string> RowsAfter(int t) {
  std::vector<std::string> rows = {"1|" + std::to_string(t), "2|0", "3|0", "4|0"};
  for (int k = std::max(1, t - 2); k <= t; ++k) rows.push_back(std::to_string(100 + k) + "|7");
  return rows;
}

TEST(SqlWriteProcesses, KilledWriterLeavesExactlyItsCommittedTransactions) {
  TempDir dir;
  const std::string file = dir.File("killed.vex");
  MakeCounters(file, 4);
  std::mt19937 random(12345);
  int committed = 0;
  const char* roundsText = std::getenv("VEX_SQL_KILL_ROUNDS");
  const int rounds = roundsText ? std::atoi(roundsText) : 30;
  for (int round = 0; round < rounds; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int from = committed;
    pid_t pid = Child([&] {
      close(fds[0]);
      TConnection c(file, "Writer", false);
      for (int k = from + 1;; ++k) {
        RunTransaction(c, k);
        (void)!write(fds[1], &k, sizeof k);
      }
    });
    close(fds[1]);
    usleep(useconds_t(std::uniform_int_distribution<int>(5, 120)(random)) * 1000);
    kill(pid, SIGKILL);
    int reported = from, v = 0;
    while (read(fds[0], &v, sizeof v) == sizeof v) reported = v;
    close(fds[0]);
    ExitCode(pid);
    // The kill may fall between a commit and its report: one more transaction is allowed.
    TConnection c(file, "Reader", false);
    std::vector<std::string> rows = c.Rows("SELECT ID, N FROM C ORDER BY ID");
    const int holds = rows.empty() ? -1 : std::stoi(rows[0].substr(2));
    ASSERT_TRUE(holds == reported || holds == reported + 1) << round << ": " << holds << " vs " << reported;
    EXPECT_EQ(rows, RowsAfter(holds)) << round;
    committed = holds;
    c.Db.Close();
    TVexDiskDatabaseCatalog catalog;
    TVexPassword password;
    bool multiUser = false, readOnly = true;
    catalog.Open(file, password, multiUser, false, readOnly);
    catalog.ConnectSession(false);
    TVexDatabaseCheck check = CheckDatabase(catalog, 0);
    for (const std::string& fault : check.Faults) ADD_FAILURE() << round << ": " << fault;
  }
  EXPECT_GT(committed, 0);
}

// In multi-user mode too, a statement refused inside a transaction is undone alone: another
// process sees exactly the transaction's other statements after its COMMIT, and the table's
// unique index holds the keys of those rows only.
TEST(SqlWriteProcesses, AFailedStatementInAMultiUserTransactionIsUndoneAlone) {
  TempDir dir;
  const std::string file = dir.File("savepoint.vex");
  {
    TConnection maker(file, "Maker", false, true);
    maker.Exec("CREATE TABLE K (ID INTEGER UNIQUE, N INTEGER); INSERT INTO K VALUES (1, 1)");
  }
  TConnection a(file, "Writer", true);
  a.Exec("START TRANSACTION; INSERT INTO K VALUES (2, 2)");
  EXPECT_THROW(a.Exec("INSERT INTO K VALUES (3, 3), (4, 4), (1, 9)"), std::exception);
  EXPECT_THROW(a.Exec("UPDATE K SET N = 0, ID = 7"), std::exception);  // the second row repeats 7
  a.Exec("INSERT INTO K VALUES (3, 30); COMMIT");
  const std::vector<std::string> expected = {"1|1", "2|2", "3|30"};
  EXPECT_EQ(a.Rows("SELECT ID, N FROM K ORDER BY ID"), expected);
  a.Db.Close();
  const pid_t reader = Child([&] {
    TConnection b(file, "Reader", true);
    if (b.Rows("SELECT ID, N FROM K ORDER BY ID") != expected) _exit(3);
    b.Exec("INSERT INTO K VALUES (4, 40), (7, 70)");  // the refused statements left no key
  });
  EXPECT_EQ(ExitCode(reader), 0);
  TVexDiskDatabaseCatalog catalog;
  TVexPassword password;
  bool multiUser = false, readOnly = true;
  catalog.Open(file, password, multiUser, false, readOnly);
  catalog.ConnectSession(false);
  TVexDatabaseCheck check = CheckDatabase(catalog, 0);
  EXPECT_EQ(check.Faults, std::vector<std::string>{});
}

// A change made outside a transaction is committed under the post lock, so a reader of the
// table (read lock held by another connection) never sees the file while it changes: each
// statement waits until the read lock is gone, then does its work.
TEST(SqlWriteProcesses, ChangesOutsideATransactionWaitForTheTablesReaders) {
  struct Case {
    const char* Sql;
    const char* Expected;
  };
  const Case kCases[] = {
      {"DELETE FROM K WHERE ID = 1", "2|2"},
      {"UPDATE K SET N = 5 WHERE ID = 2", "1|1;2|5"},
      {"INSERT INTO K VALUES (3, 3)", "1|1;2|2;3|3"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    const std::string file = dir.File("readers.vex");
    {
      TConnection maker(file, "Maker", false, true);
      maker.Exec("CREATE TABLE K (ID INTEGER, N INTEGER); INSERT INTO K VALUES (1, 1), (2, 2)");
    }
    TVexDiskDatabaseCatalog reader;
    TVexPassword password;
    bool multiUser = true, readOnly = false;
    reader.Open(file, password, multiUser, false, readOnly);
    const int32_t session = reader.ConnectSession(true);
    TVexTableLocksFile locks(reader.PageManager.get());
    locks.Open(reader.TableList->FindTable("K").LocksFileStart);
    ASSERT_TRUE(reader.TableLockManager->LockTable(session, locks, 1, 1, 0));
    TConnection writer(file, "Writer", true);
    std::atomic<bool> done{false};
    std::string failure;
    std::thread statement([&] {
      try {
        writer.Exec(c.Sql);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const bool doneWhileRead = done;
    reader.TableLockManager->UnlockTable(session, locks, 1);
    statement.join();
    EXPECT_FALSE(doneWhileRead) << c.Sql;
    EXPECT_EQ(failure, "") << c.Sql;
    std::string rows;
    for (const std::string& row : writer.Rows("SELECT ID, N FROM K ORDER BY ID"))
      rows += (rows.empty() ? "" : ";") + row;
    EXPECT_EQ(rows, c.Expected) << c.Sql;
  }
}

// The disk table object of a connection's open table.
TVexDiskTableData& LoadedTable(TConnection& c, const std::string& name) {
  for (const auto& table : c.Db.EngineSession()->DiskDatabase()->Tables)
    if (table->TableName == name) return dynamic_cast<TVexDiskTableData&>(*table);
  throw std::runtime_error("table not loaded: " + name);
}

// Table C opened by a connection of session "Holder", whose table lock the test takes and
// releases as another process's commit or reader would hold it.
struct THeldTable {
  explicit THeldTable(TConnection& holder)
      : Locks(*holder.Db.EngineSession()->DiskDatabase()->Catalog.TableLockManager),
        Session(holder.Db.EngineSession()->SessionID) {
    Table.SetSessionName("Holder");
    Table.SetDatabaseName(holder.Db.DatabaseName());
    Table.SetTableName("C");
    Table.Open();
    Data = &LoadedTable(holder, "C");
  }
  bool Lock(uint8_t type, int32_t option) {
    return Locks.LockTable(Session, Data->Storage->LocksFile, type, 1, option);
  }
  void Unlock(uint8_t type) { Locks.UnlockTable(Session, Data->Storage->LocksFile, type); }

  TVexTable Table;
  TVexDatabaseTableLockManager& Locks;
  int32_t Session;
  TVexDiskTableData* Data = nullptr;
};

// Another connection holds the table's write lock (as a commit does) longer than a reader's
// read lock waits: every SELECT on the table raises "Table is locked" instead of answering
// the rows it read so far as the whole result. Two multi-user connections of one process have
// their own handles on the file, whose byte locks conflict as those of two processes do. A
// lock released while the reader still waits lets the whole result through.
TEST(SqlWriteProcesses, ASelectOnATableLockedByAnotherConnectionFailsInsteadOfEndingEarly) {
  TempDir dir;
  const std::string file = dir.File("locked.vex");
  constexpr int kRows = 600;  // rows over several pages: a shortened read would show
  MakeCounters(file, kRows);
  TConnection reader(file, "Reader", true), holder(file, "Holder", true);
  TVexDiskDatabaseData& readerDb = *reader.Db.EngineSession()->DiskDatabase();
  readerDb.ReadLockTries = 3;
  readerDb.ReadLockDelayMs = 2;
  THeldTable held(holder);
  ASSERT_TRUE(held.Lock(4, 1));

  const char* const statements[] = {
      "SELECT ID, N FROM C",                           // rows read a page run at a time
      "SELECT ID, N FROM C WHERE N = 0",               // a filtered scan
      "SELECT ID FROM C WHERE ID > 10 ORDER BY ID",    // an index range, step by step
      "SELECT COUNT(*) FROM C",                        // an aggregate over every row
      "SELECT C.ID FROM C JOIN C AS D ON C.ID = D.ID"  // both sides of a join
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    try {
      const std::vector<std::string> rows = reader.Rows(sql);
      ADD_FAILURE() << "answered " << rows.size() << " rows";
    } catch (const EVexException& e) {
      EXPECT_NE(std::string(e.what()).find("Table is locked"), std::string::npos) << e.what();
    }
  }

  // Released while the reader waits: the reader gets every row.
  readerDb.ReadLockTries = 2000;
  for (const auto& loaded : readerDb.Tables)
    if (auto* disk = dynamic_cast<TVexDiskTableData*>(loaded.get())) disk->ReadLockTries = 2000;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    held.Unlock(4);
  });
  std::vector<std::string> rows;
  try {
    rows = reader.Rows("SELECT ID, N FROM C");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  release.join();
  EXPECT_EQ(rows.size(), size_t(kRows));
  EXPECT_EQ(reader.Rows("SELECT COUNT(*) FROM C"), std::vector<std::string>{std::to_string(kRows)});
}

// Another connection reads the table (its read lock held): an UPDATE or DELETE waits and retries
// within one deadline from its start (the session's ChangeLockWaitMs, small here), then fails
// with the lock error and changes nothing; the same statement goes through when the lock is
// released while it still waits.
TEST(SqlWriteProcesses, ARefusedUpdateOrDeleteEndsWithinOneDeadlineFromItsStart) {
  TempDir dir;
  const std::string file = dir.File("refused.vex");
  MakeCounters(file, 3);
  TConnection writer(file, "Writer", true), holder(file, "Holder", true);
  constexpr int32_t kWaitMs = 400;
  writer.Db.EngineSession()->ChangeLockWaitMs = kWaitMs;
  THeldTable held(holder);
  const char* const statements[] = {"UPDATE C SET N = N + 1 WHERE ID = 1",
                                    "UPDATE C SET N = 7", "DELETE FROM C WHERE ID = 2"};
  ASSERT_TRUE(held.Lock(1, 0));
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const auto start = std::chrono::steady_clock::now();
    try {
      writer.Exec(sql);
      ADD_FAILURE() << "no error";
    } catch (const EVexException& e) {
      EXPECT_EQ(e.NativeError(), 20223) << e.what();
      EXPECT_NE(std::string(e.what()).find("Table is locked"), std::string::npos) << e.what();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), kWaitMs - 50);
    EXPECT_LT(took.count(), kWaitMs + 1500);
  }
  held.Unlock(1);
  EXPECT_EQ(writer.Rows("SELECT ID, N FROM C ORDER BY ID"),
            (std::vector<std::string>{"1|0", "2|0", "3|0"}));

  // Released while the statement still waits: it goes through.
  writer.Db.EngineSession()->ChangeLockWaitMs = 20000;
  ASSERT_TRUE(held.Lock(1, 0));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.Unlock(1);
  });
  try {
    EXPECT_EQ(writer.Exec("UPDATE C SET N = N + 1 WHERE ID = 1"), 1);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  release.join();
  EXPECT_EQ(writer.Rows("SELECT ID, N FROM C ORDER BY ID"),
            (std::vector<std::string>{"1|1", "2|0", "3|0"}));
}

}  // namespace

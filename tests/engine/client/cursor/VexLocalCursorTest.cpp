// The local cursor in multi-user mode between processes and sessions: concurrent edits lose
// no change, a killed process leaves no lock, a row deleted by another session gives -6;
// and single-user sharing of one database object within the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/client/VexEngineError.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/session/VexLocalSession.h"
#include "engine/client/session/VexSession.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/client/ClientTestDb.h"

namespace {

// A multi-user connection in its own session, with the Items table open on its only row.
struct TMultiUserItems {
  TMultiUserItems(const std::string& file, const std::string& sessionName)
      : Session(sessionName), Db("Db", sessionName) {
    Db.SetDatabaseName("Shared");
    Db.SetDatabaseFileName(file);
    Db.MultiUser = true;
    Db.Open();
    Table.SetSessionName(sessionName);
    Table.SetDatabaseName("Shared");
    Table.SetTableName("Items");
    Table.Open();
  }
  // Adds one to PRICE of the current row, retrying while another process holds or changed it.
  void Increment() {
    for (;;) {
      try {
        Table.Edit();
        Table.FieldByName("PRICE").SetAsFloat(Table.FieldByName("PRICE").AsFloat() + 1);
        Table.Post();
        return;
      } catch (const EVexEngineError& e) {
        Table.Cancel();
        if (e.ErrorCode() != -4 && e.ErrorCode() != -12 && e.ErrorCode() != -13) throw;
      }
    }
  }
  TVexSession Session;
  TVexDatabase Db;
  TVexTable Table;
};

// Runs body in a child process; answers the child's pid.
template <class Body>
pid_t Child(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    try {
      code = body() ? 0 : 1;
    } catch (const EVexException& e) {
      std::fprintf(stderr, "child: error %d: %s\n", int(e.NativeError()), e.Message().c_str());
      code = 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 2;
    } catch (...) {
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

double PriceOfOnlyRow(const std::string& file) {
  TVexDatabase db("Check");
  db.SetDatabaseName("Check");
  db.SetDatabaseFileName(file);
  db.ReadOnly = true;
  db.Open();
  TVexTable table;
  table.SetDatabaseName("Check");
  table.SetTableName("Items");
  table.Open();
  return table.FieldByName("PRICE").AsFloat();
}

TEST(LocalCursorMultiUser, TwoProcessesEditingOneRowLoseNoChange) {
  TempDir dir;
  const std::string file = dir.File("shared.vex");
  MakeItemsDb(file, 1);  // PRICE 0.25
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (const char* name : {"Writer1", "Writer2"})
    children.push_back(Child([&] {
      TMultiUserItems items(file, name);
      for (int i = 0; i < kEach; ++i) items.Increment();
      return true;
    }));
  for (pid_t pid : children) EXPECT_EQ(ExitCode(pid), 0);
  EXPECT_DOUBLE_EQ(PriceOfOnlyRow(file), 0.25 + 2 * kEach);
}

// A post or a delete outside a transaction lets go of its row and table locks when it
// returns; another connection that takes them then must read the change from the file, not
// the row as it was (its edit would overwrite the change).
TEST(LocalCursorMultiUser, AChangeIsInTheFileWhenItsLocksAreReleased) {
  struct TCase {
    const char* Name;
    std::function<void(TVexTable&, TVexLocalCursor&)> Change;
    int32_t Rows;
    double PriceSum;
  };
  const std::vector<TCase> cases = {
      {"edit",
       [](TVexTable& table, TVexLocalCursor& cursor) {
         table.Edit();
         table.FieldByName("PRICE").SetAsFloat(10);
         cursor.BeginSession();
         EXPECT_EQ(cursor.Post(false), 0);
       },
       2, 10 + 0.25},
      {"insert",
       [](TVexTable& table, TVexLocalCursor& cursor) {
         table.Insert();
         table.FieldByName("ID").SetAsInteger(7);
         table.FieldByName("PRICE").SetAsFloat(4);
         cursor.BeginSession();
         EXPECT_EQ(cursor.Post(true), 0);
       },
       3, 0.25 + 0.5 + 4},
      {"delete",
       [](TVexTable&, TVexLocalCursor& cursor) {
         cursor.BeginSession();
         EXPECT_EQ(cursor.DeleteRecord(), 0);
       },
       1, 0.25},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string file = dir.File("posted.vex");
    MakeItemsDb(file, 2);  // rows in stored order: ID 2 (PRICE 0.5), ID 1 (PRICE 0.25)
    TMultiUserItems writer(file, "Writer");
    auto& cursor = static_cast<TVexLocalCursor&>(*writer.Table.Cursor());
    c.Change(writer.Table, cursor);
    TMultiUserItems other(file, "Other");
    EXPECT_EQ(other.Table.RecordCount(), c.Rows);
    double sum = 0;
    for (other.Table.First(); !other.Table.Eof(); other.Table.Next())
      sum += other.Table.FieldByName("PRICE").AsFloat();
    EXPECT_DOUBLE_EQ(sum, c.PriceSum);
    cursor.CommitSession();
  }
}

// A copy of many rows in multi-user mode commits each row under its locks, and every one of
// them reaches the file, not only the first.
TEST(LocalCursorMultiUser, EveryCopiedRowReachesTheFile) {
  TempDir dir;
  const std::string file = dir.File("copy.vex");
  MakeItemsDb(file, 30);
  {
    TVexDatabase db("Maker");
    db.SetDatabaseName("CopyMaker");
    db.SetDatabaseFileName(file);
    db.Open();
    TVexTable copy;
    copy.SetDatabaseName("CopyMaker");
    DefineItems(copy);
    copy.SetTableName("Copy");
    copy.CreateTable();
  }
  TMultiUserItems writer(file, "Writer");
  TVexTable copy;
  copy.SetSessionName("Writer");
  copy.SetDatabaseName("Shared");
  copy.SetTableName("Copy");
  copy.Open();
  ASSERT_TRUE(writer.Table.CopyRowsTo(copy, {}));
  TMultiUserItems other(file, "Other");
  TVexTable seen;
  seen.SetSessionName("Other");
  seen.SetDatabaseName("Shared");
  seen.SetTableName("Copy");
  seen.Open();
  EXPECT_EQ(seen.RecordCount(), 30);
}

TEST(LocalCursorMultiUser, AKilledProcessLeavesNoLockBehind) {
  TempDir dir;
  const std::string file = dir.File("killed.vex");
  MakeItemsDb(file, 1);
  const pid_t pid = Child([&] {
    TMultiUserItems items(file, "Victim");
    items.Table.Edit();  // holds the table and record locks
    raise(SIGKILL);
    return true;
  });
  EXPECT_EQ(ExitCode(pid), 100 + SIGKILL);
  TMultiUserItems items(file, "Survivor");
  auto& cursor = static_cast<TVexLocalCursor&>(*items.Table.Cursor());
  cursor.EditTableLock = {20, 10};
  cursor.RecordLock = {20, 10};
  items.Increment();
  items.Table.Close();
  items.Db.Close();
  EXPECT_DOUBLE_EQ(PriceOfOnlyRow(file), 1.25);
}

TEST(LocalCursorMultiUser, RowDeletedByAnotherSessionGivesMinusSix) {
  TempDir dir;
  const std::string file = dir.File("gone.vex");
  MakeItemsDb(file, 2);
  TMultiUserItems reader(file, "Reader");
  TMultiUserItems deleter(file, "Deleter");
  ASSERT_EQ(reader.Table.FieldByName("ID").AsInteger(),
            deleter.Table.FieldByName("ID").AsInteger());
  deleter.Table.Delete();
  try {
    reader.Table.Edit();
    ADD_FAILURE() << "edit of a deleted row";
  } catch (const EVexEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), -6);
    EXPECT_EQ(
        std::string(e.what()).find("record was deleted by other process") != std::string::npos,
        true);
  }
  EXPECT_EQ(reader.Table.State(), TVexDataSetState::dsBrowse);
}

TEST(LocalCursorSingleUser, SessionsOfTheProcessShareOneDatabaseObject) {
  TempDir dir;
  const std::string file = dir.File("one.vex");
  MakeItemsDb(file, 3);
  TVexLocalSession a, b;
  for (TVexLocalSession* s : {&a, &b}) {
    s->DatabaseName = "X";
    s->DatabaseFileName = file;
  }
  a.SetConnected(true);
  b.SetConnected(true);
  EXPECT_EQ(a.DatabaseData, b.DatabaseData);
  std::vector<std::string> names;
  a.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Items"});
  EXPECT_TRUE(b.TableExists("ITEMS"));
  ExpectVexError([&] { a.Commit(true); }, 20229);
  ExpectVexError([&] { a.CreateDatabase(); }, 20092);
  a.SetConnected(false);
  TVexLocalCursor cursor(*b.DatabaseData, &b);
  cursor.TableName = "Items";
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  ExpectVexError([&] { cursor.RenameTable("Items"); }, 30452);
  ExpectVexError(
      [&] {
        cursor.DeleteTable();
        cursor.DeleteTable();
      },
      20132);
}

// A change step (read, edit, post in one) on one row of the shared database object: it posts
// when nothing else touched the row, gives -4 when another cursor changed the row while the
// step's own values were being assigned (that change stays), and passes over a row that is
// gone; a delete step likewise.
TEST(LocalCursorSingleUser, AChangeStepFindsARowChangedWhileItRuns) {
  TempDir dir;
  const std::string file = dir.File("step.vex");
  MakeItemsDb(file, 3);
  TVexLocalSession session;
  session.DatabaseName = "X";
  session.DatabaseFileName = file;
  session.SetConnected(true);
  TVexLocalCursor mine(*session.DatabaseData, &session), other(*session.DatabaseData, &session);
  for (TVexLocalCursor* c : {&mine, &other}) {
    c->TableName = "Items";
    c->OpenCursor();
    c->ReadOnly = false;
  }
  const int32_t price = 2;
  ASSERT_EQ((*mine.VisibleFieldDefs)[price].Name, "PRICE");
  mine.First();
  ASSERT_EQ(mine.GetRecord(grmNext), vgrOK);
  const TVexRecordIDBytes id = mine.CurrentRecordID;
  const auto setPrice = [&](TVexCursor& cursor, double value) {
    TVexVariant v;
    v.SetAsFloat(value);
    cursor.SetFieldValue(v, price, nullptr, false);
  };
  const auto storedPrice = [&] {
    other.Bof = other.Eof = false;
    other.CurrentRecordID = id;
    EXPECT_EQ(other.GetRecord(grmCurrent), vgrOK);
    TVexVariant v;
    other.GetFieldValue(v, price, false);
    return v.AsFloat();
  };

  EXPECT_EQ(mine.ChangeRecord(id, [&] { setPrice(mine, 10); }), 0);
  EXPECT_EQ(storedPrice(), 10);
  EXPECT_EQ(mine.ChangeRecord(id,
                              [&] {
                                setPrice(mine, 20);
                                EXPECT_EQ(other.ChangeRecord(id, [&] { setPrice(other, 30); }), 0);
                              }),
            -4);
  EXPECT_EQ(storedPrice(), 30);
  // A failing assignment leaves the row as it was.
  EXPECT_THROW(mine.ChangeRecord(id,
                                 [&] {
                                   setPrice(mine, 40);
                                   throw EVexException(1, "stop");
                                 }),
               EVexException);
  EXPECT_EQ(storedPrice(), 30);
  EXPECT_EQ(other.DeleteRecordAt(id), 0);
  EXPECT_EQ(mine.ChangeRecord(id, [&] { setPrice(mine, 50); }), TVexCursor::kRecordGone);
  EXPECT_EQ(mine.DeleteRecordAt(id), TVexCursor::kRecordGone);
  EXPECT_EQ(mine.GetRecordCount(), 2);
}

}  // namespace

// The catalogue of a database: creation and reopening (also by another process), table names,
// session slots and the single-user lock, and table and record locks between connections.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// Opens the catalogue on construction, so a failing Open, such as one with a wrong password,
// throws from the constructor. RepairNeeded holds Open's result.
struct Opened {
  TVexDiskDatabaseCatalog Catalog;
  bool RepairNeeded = false;
  bool MultiUser;
  bool ReadOnly;
  Opened(const std::string& name, bool multiUser, bool readOnly = false, TVexPassword password = {})
      : MultiUser(multiUser), ReadOnly(readOnly) {
    RepairNeeded = Catalog.Open(name, password, MultiUser, false, ReadOnly);
  }
};

// Appends ";" after every name, so {"A", "B"} gives "A;B;" and an empty list gives "".
std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + ";";
  return s;
}

TEST(CatalogTest, CreatedDatabaseShowsTheSameCatalogueAfterReopenAndInAnotherProcess) {
  TempDir dir;
  std::string name = dir.File("cat.vex");
  TVexDiskDatabaseCatalog::CreateDatabase(name, {});
  {
    Opened db(name, false);
    EXPECT_FALSE(db.RepairNeeded);
    TVexSystemDirectory& d = *db.Catalog.SystemDirectory;
    // A new database has two system-directory entries and no tables.
    ASSERT_EQ(d.Entries.size(), 2u);
    EXPECT_EQ(d.Entries[0].FileKind, 2);
    EXPECT_EQ(d.Entries[1].FileKind, 1);
    EXPECT_EQ(db.Catalog.MaxConnections, 500);
    EXPECT_TRUE(db.Catalog.TableList->Tables.empty());
    // The arguments are the table id, the name, and then the metadata, header and locks file
    // starts, as the lookups below read them back.
    db.Catalog.TableList->AddTable(7, "Orders", 10, 11, 12);
    db.Catalog.TableList->AddTable(8, "Customers", 13, 14, 15);
    // The tables are saved and the pages committed before the catalogue closes; the reopen below
    // expects to see them.
    db.Catalog.TableList->Save(-2);
    db.Catalog.PageManager->Commit(-2);
  }
  Opened db(name, false, true);
  EXPECT_EQ(Joined(db.Catalog.TableList->GetTableNames()), "Orders;Customers;");
  // Looking up "customers" finds "Customers", because lookups ignore case.
  const TVexTableListEntry& t = db.Catalog.TableList->FindTable("customers");
  EXPECT_EQ(t.TableId, 8);
  EXPECT_EQ(t.MetadataFileStart, 13);
  EXPECT_EQ(t.HeaderFileStart, 14);
  EXPECT_EQ(t.LocksFileStart, 15);

  // The forked child opens the database read-only and writes either the joined names or an
  // exception message into the pipe; the parent compares what it reads.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string result;
    try {
      Opened child(name, false, true);
      result = Joined(child.Catalog.TableList->GetTableNames());
    } catch (const Exception& e) {
      result = e.Message();
    }
    (void)!write(out[1], result.data(), result.size());
    // _exit ends the child without running the test framework's or the parent's cleanup a second
    // time.
    _exit(0);
  }
  // The parent closes its write end and reads once, up to 256 bytes; a failed read counts as
  // empty.
  close(out[1]);
  char buf[256];
  ssize_t n = read(out[0], buf, sizeof buf);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "Orders;Customers;");
}

TEST(CatalogTest, TableNamesIgnoreAsciiCaseOnly) {
  TempDir dir;
  std::string name = dir.File("cat.vex");
  TVexDiskDatabaseCatalog::CreateDatabase(name, {});
  Opened db(name, false);
  TVexTableListFile& list = *db.Catalog.TableList;
  list.AddTable(1, "Orders", 3, 4, 5);
  list.AddTable(2, "\xC4pfel", 6, 7, 8);  // Windows-1252 A-umlaut
  EXPECT_EQ(list.FindTable("ORDERS").TableId, 1);
  EXPECT_EQ(list.FindTable("orders").TableId, 1);
  // "\xC4PFEL" differs from the stored name only in ASCII letters, so it is found.
  EXPECT_TRUE(list.TableExists("\xC4PFEL"));
  // "\xE4pfel" differs in its non-ASCII first byte, so it is not found; only ASCII case is folded.
  std::string msg = EXPECT_VEX_CODE(list.FindTable("\xE4pfel"), 30396);
  EXPECT_NE(msg.find("Table '\xE4pfel' not exists."), std::string::npos);
  // Adding a name that differs only in ASCII case is refused as a duplicate.
  EXPECT_VEX_CODE(list.AddTable(3, "oRdErS", 1, 1, 1), 30395);
  EXPECT_VEX_CODE(list.DeleteTable("Missing"), 30405);
  EXPECT_VEX_CODE(list.RenameTable("Missing", "X"), 30397);
  list.RenameTable("orders", "Sales");
  list.DeleteTable("\xC4PFEL");
  list.AddTable(4, std::string(300, 'n'), 9, 9, 9);
  list.Save(-2);
  db.Catalog.PageManager->Commit(-2);
  std::vector<std::string> names = list.GetTableNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "Sales");
  // The 300-character name comes back cut to 255 characters; "Sales" keeps its place first.
  EXPECT_EQ(names[1], std::string(255, 'n'));
}

TEST(CatalogTest, EncryptedCatalogueNeedsThePassword) {
  TempDir dir;
  std::string name = dir.File("enc.vex");
  TVexDiskDatabaseCatalog::CreateDatabase(name, TVexPassword{"geheim", 6});
  // The wrong password fails. The right one opens, and the catalogue then reports the algorithm it
  // stored at creation, not the 0 passed in.
  EXPECT_VEX_CODE(Opened(name, false, false, TVexPassword{"wrong", 6}), 30445);
  Opened db(name, false, false, TVexPassword{"geheim", 0});
  EXPECT_EQ(db.Catalog.Password.CryptoAlgorithm, 6);
  EXPECT_EQ(db.Catalog.MaxConnections, 500);
}

TEST(CatalogTest, SessionSlotsAndTheSingleUserLock) {
  ShortLockWaits waits;
  TempDir dir;
  std::string name = dir.File("cat.vex");
  TVexDiskDatabaseCatalog::CreateDatabase(name, {}, TVexCreateOptions{4096, 8, 2});
  Opened a(name, true), b(name, true), c(name, true);
  // Multi-user sessions take slots in order from 0, so a third connection finds none free.
  EXPECT_EQ(a.Catalog.ConnectSession(true), 0);
  EXPECT_EQ(b.Catalog.ConnectSession(true), 1);
  std::string msg = EXPECT_VEX_CODE(c.Catalog.ConnectSession(true), 20094);
  EXPECT_NE(msg.find("Maximum connections quantity exceeded"), std::string::npos);
  // a already holds a multi-user session, and asking it for a single-user one is refused.
  EXPECT_VEX_CODE(a.Catalog.ConnectSession(false), 20235);
  {
    // A single-user connect while clients are connected succeeds, but read-only and without the
    // lock.
    Opened single(name, false);
    single.Catalog.ConnectSession(false);
    EXPECT_TRUE(single.Catalog.ReadOnly);  // shared with connected clients: read-only
    EXPECT_FALSE(single.Catalog.SingleUserLockHeld);
  }
  a.Catalog.DisconnectSession(0);
  // Disconnecting slot 0 frees it, and c's next connection reuses it.
  EXPECT_EQ(c.Catalog.ConnectSession(true), 0);
  c.Catalog.DisconnectSession(0);
  b.Catalog.DisconnectSession(1);
  Opened single(name, false);
  single.Catalog.ConnectSession(false);
  EXPECT_TRUE(single.Catalog.SingleUserLockHeld);
  // The other connections still hold the file open for writing, so the write probe failed.
  EXPECT_TRUE(single.Catalog.ReadOnly);
  // While the single-user lock is held, a multi-user connect fails with the same error as a full
  // database.
  EXPECT_VEX_CODE(a.Catalog.ConnectSession(true), 20094);
  // The sessions file's start page stays readable while its file lock is held elsewhere.
  ASSERT_TRUE(single.Catalog.ActiveSessions->File.LockFile());
  Opened late(name, true);
  EXPECT_EQ(late.Catalog.MaxConnections, 2);
  single.Catalog.ActiveSessions->File.UnlockFile();
  single.Catalog.DisconnectSession(0);
  EXPECT_FALSE(single.Catalog.SingleUserLockHeld);
  // Once the single-user session disconnects, slot 0 is free for a again.
  EXPECT_EQ(a.Catalog.ConnectSession(true), 0);
}

TEST(CatalogTest, SingleUserOpenWhileAnotherProcessHoldsTheFileIsReadOnly) {
  TempDir dir;
  std::string name = dir.File("cat.vex");
  TVexDiskDatabaseCatalog::CreateDatabase(name, {});
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The child takes the single-user lock writable and sends 'L', or sends 'F' when that fails. It
  // then waits on the done pipe, so the lock is held while the parent tests.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c = 'F';
    try {
      Opened holder(name, false);
      holder.Catalog.ConnectSession(false);
      if (holder.Catalog.SingleUserLockHeld && !holder.Catalog.ReadOnly) c = 'L';
      (void)!write(ready[1], &c, 1);
      (void)!read(done[0], &c, 1);
    } catch (const Exception&) {
      (void)!write(ready[1], &c, 1);
    }
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  {
    // A second single-user open of the held file is read-only and still reads the empty table
    // list.
    Opened second(name, false);
    second.Catalog.ConnectSession(false);
    EXPECT_TRUE(second.Catalog.ReadOnly);
    EXPECT_EQ(second.Catalog.TableList->GetTableNames().size(), 0u);
  }
  (void)!write(done[1], "x", 1);
  waitpid(pid, nullptr, 0);
  // After the child exits, a single-user open is writable again.
  Opened after(name, false);
  after.Catalog.ConnectSession(false);
  EXPECT_FALSE(after.Catalog.ReadOnly);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(CatalogTest, TableAndRecordLocksBetweenConnections) {
  ShortLockWaits waits;
  TempDir dir;
  std::string name = dir.File("cat.vex");
  // Four session slots. The locks file below is created with the same capacity and committed, so
  // that both connections can open it by its start page.
  TVexDiskDatabaseCatalog::CreateDatabase(name, {}, TVexCreateOptions{4096, 8, 4});
  int32_t locksStart;
  {
    Opened db(name, false);
    TVexTableLocksFile locks(db.Catalog.PageManager.get());
    locksStart = locks.Create(4);
    db.Catalog.PageManager->Commit(-2);
  }
  Opened a(name, true), b(name, true);
  int32_t sa = a.Catalog.ConnectSession(true), sb = b.Catalog.ConnectSession(true);
  TVexTableLocksFile la(a.Catalog.PageManager.get()), lb(b.Catalog.PageManager.get());
  la.Open(locksStart);
  lb.Open(locksStart);
  EXPECT_EQ(la.SessionCapacity, 4);
  TVexDatabaseTableLockManager& ma = *a.Catalog.TableLockManager;
  TVexDatabaseTableLockManager& mb = *b.Catalog.TableLockManager;
  struct Case {
    uint8_t held, wanted;
  };
  // Every pair of lock types 0..6: a holds one and b asks for the other; b's grant must match
  // TableLockTypesCompatible, and only a granted lock is released again.
  for (uint8_t held = 0; held <= 6; ++held) {
    for (uint8_t wanted = 0; wanted <= 6; ++wanted) {
      ASSERT_TRUE(ma.LockTable(sa, la, held, 1, 0));
      EXPECT_EQ(mb.LockTable(sb, lb, wanted, 2, 2), TableLockTypesCompatible(held, wanted))
          << int(held) << " " << int(wanted);
      if (TableLockTypesCompatible(held, wanted)) mb.UnlockTable(sb, lb, wanted);
      ma.UnlockTable(sa, la, held);
    }
  }
  // A lock already held is counted again; type 2 is not taken twice.
  EXPECT_TRUE(ma.LockTable(sa, la, 0, 1, 0));
  EXPECT_TRUE(ma.LockTable(sa, la, 0, 1, 0));
  ma.UnlockTable(sa, la, 0);
  EXPECT_FALSE(mb.LockTable(sb, lb, 6, 1, 0));
  ma.UnlockTable(sa, la, 0);
  EXPECT_VEX_CODE(ma.UnlockTable(sa, la, 0), 20202);
  // While a holds type 2, a second type 2 from the same session is refused, and so is b's type 3
  // unless the last argument is true.
  ASSERT_TRUE(ma.LockTable(sa, la, 2, 1, 0));
  EXPECT_FALSE(ma.LockTable(sa, la, 2, 1, 0));
  EXPECT_FALSE(mb.LockTable(sb, lb, 3, 1, 0));
  EXPECT_TRUE(mb.LockTable(sb, lb, 3, 1, 0, true));  // the option ignores type 2
  mb.UnlockTable(sb, lb, 3);
  ma.UnlockTable(sa, la, 2);
  // A transaction holding its table lock (3) takes the post lock (4) for its commit; other
  // sessions' writes stay out until both are gone, and the session's own edit lock stays out.
  ASSERT_TRUE(ma.LockTable(sa, la, 3, 1, 0));
  EXPECT_TRUE(ma.LockTable(sa, la, 4, 1, 0));
  // The session's own type 2 is refused while it holds types 3 and 4.
  EXPECT_FALSE(ma.LockTable(sa, la, 2, 1, 0));
  ma.UnlockTable(sa, la, 4);
  // With only type 3 still held by a, b is refused types 2, 3 and 4 but gets type 1.
  for (uint8_t wanted : {2, 3, 4}) EXPECT_FALSE(mb.LockTable(sb, lb, wanted, 1, 0)) << int(wanted);
  EXPECT_TRUE(mb.LockTable(sb, lb, 1, 1, 0));
  mb.UnlockTable(sb, lb, 1);
  ma.UnlockTable(sa, la, 3);
  EXPECT_TRUE(mb.LockTable(sb, lb, 3, 1, 0));
  mb.UnlockTable(sb, lb, 3);
  // The session holding the table exclusively (6) reads and writes it under that lock, while
  // every other session stays out until it is gone.
  ASSERT_TRUE(ma.LockTable(sa, la, 6, 1, 0));
  for (uint8_t wanted : {1, 2, 3, 4}) {
    EXPECT_TRUE(ma.LockTable(sa, la, wanted, 1, 0)) << int(wanted);
    EXPECT_FALSE(mb.LockTable(sb, lb, wanted, 1, 0)) << int(wanted);
    ma.UnlockTable(sa, la, wanted);
  }
  ma.UnlockTable(sa, la, 6);
  EXPECT_TRUE(mb.LockTable(sb, lb, 1, 1, 0));
  mb.UnlockTable(sb, lb, 1);
  // Record locks.
  EXPECT_TRUE(ma.LockRecord(sa, la, 17, 3));
  EXPECT_FALSE(mb.LockRecord(sb, lb, 17, 3));
  EXPECT_TRUE(mb.LockRecord(sb, lb, 17, 4));
  ma.UnlockRecord(sa, la);
  mb.UnlockRecord(sb, lb);
  EXPECT_TRUE(mb.LockRecord(sb, lb, 17, 3));
  mb.UnlockRecord(sb, lb);
  EXPECT_VEX_CODE(ma.UnlockRecord(sa, la), 20206);
}


// A record lock is refused exactly when another session holds the same record, wherever the
// holders sit among the session slots (first, middle, last) and however many there are.
TEST(CatalogTest, RecordLocksFindEveryOtherHolder) {
  ShortLockWaits waits;
  TempDir dir;
  std::string name = dir.File("rec.vex");
  // Seven slots, so every connection below takes a distinct slot, which the set checks.
  constexpr int32_t kSlots = 7;
  TVexDiskDatabaseCatalog::CreateDatabase(name, {}, TVexCreateOptions{4096, 8, kSlots});
  int32_t locksStart;
  {
    Opened db(name, false);
    TVexTableLocksFile locks(db.Catalog.PageManager.get());
    locksStart = locks.Create(kSlots);
    db.Catalog.PageManager->Commit(-2);
  }
  struct Connection {
    Opened Db;
    int32_t Session;
    TVexTableLocksFile Locks;
    Connection(const std::string& file, int32_t start)
        : Db(file, true), Session(Db.Catalog.ConnectSession(true)),
          Locks(Db.Catalog.PageManager.get()) {
      Locks.Open(start);
    }
    TVexDatabaseTableLockManager& Manager() { return *Db.Catalog.TableLockManager; }
  };
  std::vector<std::unique_ptr<Connection>> c;
  for (int32_t i = 0; i < kSlots; ++i) c.push_back(std::make_unique<Connection>(name, locksStart));
  std::set<int32_t> sessions;
  for (auto& x : c) sessions.insert(x->Session);
  ASSERT_EQ(sessions.size(), size_t(kSlots));
  // Holders: the connections in slots 0, 3 and 6 (the last).
  auto bySlot = [&](int32_t slot) -> Connection& {
    for (auto& x : c)
      if (x->Session == slot) return *x;
    throw std::runtime_error("no connection in the slot");
  };
  // The holders are slot 0 on 17:1, slot 3 on 17:2 and slot 6 on 18:1.
  ASSERT_TRUE(bySlot(0).Manager().LockRecord(0, bySlot(0).Locks, 17, 1));
  ASSERT_TRUE(bySlot(3).Manager().LockRecord(3, bySlot(3).Locks, 17, 2));
  ASSERT_TRUE(bySlot(6).Manager().LockRecord(6, bySlot(6).Locks, 18, 1));
  struct Case {
    int32_t Slot, PageNo;
    uint16_t RecordSlot;
    bool Granted;
  };
  // Each case gives the asking slot, the record, and whether the lock must be granted. For
  // example, slot 1 asking for 18:2 finds no holder, while slot 0 asking for 18:1 is refused
  // because slot 6 holds it.
  const Case kCases[] = {
      {1, 17, 1, false}, {1, 17, 2, false}, {1, 18, 1, false}, {1, 18, 2, true},
      {5, 17, 1, false}, {5, 18, 1, false}, {5, 17, 3, true},  {0, 18, 1, false},
      {6, 17, 1, false}, {3, 18, 1, false},
  };
  for (const Case& k : kCases) {
    Connection& asker = bySlot(k.Slot);
    // A holder asks from its own slot: its own lock goes first, so only others count.
    const bool holder = k.Slot == 0 || k.Slot == 3 || k.Slot == 6;
    // A holder first drops its own lock, since UnlockRecord releases the session's record lock
    // without naming it.
    if (holder) asker.Manager().UnlockRecord(k.Slot, asker.Locks);
    EXPECT_EQ(asker.Manager().LockRecord(k.Slot, asker.Locks, k.PageNo, k.RecordSlot), k.Granted)
        << k.Slot << " " << k.PageNo << ":" << k.RecordSlot;
    if (k.Granted) asker.Manager().UnlockRecord(k.Slot, asker.Locks);
    if (holder) {
      // Re-takes the holder's original record (slot 6 on 18:1, slot 3 on 17:2, slot 0 on 17:1), so
      // later cases again see all three holders.
      const int32_t page = k.Slot == 6 ? 18 : 17;
      const uint16_t record = k.Slot == 3 ? 2 : 1;
      ASSERT_TRUE(asker.Manager().LockRecord(k.Slot, asker.Locks, page, record));
    }
  }
}

}  // namespace

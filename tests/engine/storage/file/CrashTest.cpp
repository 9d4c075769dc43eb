// Writers that die or fail: a process killed inside a commit (rolled back from the journal),
// one killed outside a commit, one killed while holding lock bytes, a commit whose page write
// fails, and a growth of the file whose header never reached the disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "platform/OsFileFaults.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

constexpr size_t kWriteStateOffset = 42;

// A page manager whose process dies at the second page write of a commit, that is after the
// header with WriteState 1 and one page went to disk and before the closing header write
// (neighbouring pages are written one by one here, so that there is a second write).
class TDyingPageManager : public TVexDiskPageManager {
 public:
  void WritePages(std::span<TVexPage* const> pages) override {
    for (TVexPage* page : pages) WritePage(page);
  }
  void WritePage(TVexPage* page) override {
    if (DieAtWrite && ++writes_ == 2) raise(SIGKILL);
    TVexDiskPageManager::WritePage(page);
  }
  bool DieAtWrite = false;

 private:
  int writes_ = 0;
};

// Runs body in a child process and waits until it is gone; answers its wait status.
template <class Body>
int InChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void ChangePage(TVexDiskPageManager& pm, int32_t pageNo, const char* text) {
  TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
  std::strcpy(reinterpret_cast<char*>(p->GetData()), text);
  p->Dirty = true;
}

TEST(CrashTest, KilledInsideACommitIsRolledBackFromTheJournal) {
  TempDir dir;
  std::string name = dir.File("db.vex");
  MakeDiskDb(name, 3);
  int status = InChild([&] {
    TDyingPageManager pm;
    OpenDiskDb(pm, name);
    ChangePage(pm, 2, "half written");
    ChangePage(pm, 3, "never written");
    pm.DieAtWrite = true;
    pm.Commit(0);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  // Page 2 is torn on disk and the header says a commit was under way.
  std::vector<uint8_t> torn = ReadAll(name);
  EXPECT_EQ(torn[kWriteStateOffset], kWriteStateWriting);
  {
    // A reader that may not write leaves the file as it is, reports the interrupted commit
    // and reads the committed pages.
    TVexDiskPageManager pm;
    EXPECT_TRUE(OpenDiskDb(pm, name, {}, true));
    TVexPageGuard p2(pm, pm.GetPage(0, 2, false, ptTableRecord));
    EXPECT_EQ(PageText(p2.get()), "page 2");
  }
  EXPECT_EQ(ReadAll(name), torn);
  TVexDiskPageManager pm;
  EXPECT_FALSE(OpenDiskDb(pm, name));
  EXPECT_EQ(pm.MainHeader.WriteState, 2);
  for (int32_t pageNo : {2, 3}) {
    TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page " + std::to_string(pageNo));
  }
  ChangePage(pm, 3, "repaired");
  pm.Commit(0);
  EXPECT_EQ(pm.MainHeader.WriteState, 2);
}

TEST(CrashTest, KilledOutsideACommitKeepsWhatWasCommitted) {
  TempDir dir;
  std::string name = dir.File("db.vex");
  MakeDiskDb(name, 3);
  int status = InChild([&] {
    TVexDiskPageManager pm;
    OpenDiskDb(pm, name);
    ChangePage(pm, 2, "committed");
    pm.Commit(0);
    ChangePage(pm, 3, "never committed");
    TVexPageGuard added(pm, pm.AddPage(0, ptTableRecord));  // allocated, not committed
    raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  TVexDiskPageManager pm;
  EXPECT_FALSE(OpenDiskDb(pm, name));
  TVexPageGuard p2(pm, pm.GetPage(0, 2, false, ptTableRecord));
  EXPECT_EQ(PageText(p2.get()), "committed");
  TVexPageGuard p3(pm, pm.GetPage(0, 3, false, ptTableRecord));
  EXPECT_EQ(PageText(p3.get()), "page 3");
}

TEST(CrashTest, KilledProcessLeavesNoLockByteHeld) {
  ShortLockWaits waits;
  TempDir dir;
  std::string name = dir.File("db.vex");
  TVexDiskDatabaseCatalog::CreateDatabase(name, {});
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    TVexDiskDatabaseCatalog db;
    TVexPassword password;
    bool multiUser = false, readOnly = false;
    db.Open(name, password, multiUser, false, readOnly);
    db.ConnectSession(false);
    bool ok = db.SingleUserLockHeld && db.PageManager->LockDatabase(false) &&
              db.PageManager->LockTables();
    db.PageManager->GetNextObjectId();
    char c = ok ? 'L' : 'F';
    (void)!write(toParent[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  {
    TVexDiskPageManager pm;
    EXPECT_VEX_CODE(OpenDiskDb(pm, name, {}, true), 20230);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(toParent[0]);
  close(toParent[1]);
  TVexDiskDatabaseCatalog db;
  TVexPassword password;
  bool multiUser = false, readOnly = false;
  db.Open(name, password, multiUser, false, readOnly);
  EXPECT_FALSE(readOnly);
  db.ConnectSession(false);
  EXPECT_TRUE(db.SingleUserLockHeld);
  EXPECT_TRUE(db.PageManager->LockTables());
  EXPECT_EQ(db.PageManager->GetNextObjectId(), 2);
}

TEST(CrashTest, ACommitWhoseWriteFailsIsUndoneAtOnce) {
  TempDir dir;
  std::string name = dir.File("db.vex");
  MakeDiskDb(name, 4);
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name);
  pm.Durability = TVexDurability::OrderOnly;
  ChangePage(pm, 2, "first try");
  ChangePage(pm, 3, "first try");
  int32_t added;
  {
    TVexPageGuard p(pm, pm.AddPage(0, ptTableRecord));
    added = p->PageNo;
  }
  // Writes 1-2 go to the journal (the images of the header and pages 2 and 3 together, then
  // its own header), 3 is the header with WriteState 1, 4 pages 2 and 3 together; the new page
  // fails, and so does the retry.
  OsFileFaults::Arm(OsFileFaults::TKind::Fail, 5, 2);
  std::string message = EXPECT_VEX_CODE(pm.Commit(0), 10469);
  EXPECT_NE(message.find("Input/output error"), std::string::npos) << message;
  OsFileFaults::Disarm();
  // Neither the cache nor the file keeps anything of the failed commit; its new page is free.
  pm.Rollback(0);
  for (int32_t pageNo : {2, 3}) {
    TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page " + std::to_string(pageNo));
  }
  EXPECT_FALSE(pm.FreeSpaceManager->IsPageUsed(added));
  // The next commit starts from the last committed state.
  ChangePage(pm, 3, "second try");
  pm.Commit(0);
  pm.CloseDatabase();
  OpenDiskDb(pm, name);
  TVexPageGuard p2(pm, pm.GetPage(0, 2, false, ptTableRecord));
  TVexPageGuard p3(pm, pm.GetPage(0, 3, false, ptTableRecord));
  EXPECT_EQ(PageText(p2.get()), "page 2");
  EXPECT_EQ(PageText(p3.get()), "second try");
}

TEST(CrashTest, BitsBeyondTheRecordedEndOfTheFileAreStale) {
  // A growth wrote the map bit of its first new page, and the process died before the header
  // with the new page count was written: the bit is set beyond TotalPageCount.
  TempDir dir;
  std::string name = dir.File("db.vex");
  MakeDiskDb(name, 4);  // pages 2..5: the file is full
  int32_t total;
  {
    TVexDiskPageManager pm;
    OpenDiskDb(pm, name);
    total = pm.MainHeader.TotalPageCount;
  }
  std::vector<uint8_t> bytes = ReadAll(name);
  bytes[size_t(kFirstPageOffset + kPageHeaderSize + total / 8)] |= uint8_t(1u << (total % 8));
  WriteAll(name, bytes);
  TVexDiskPageManager pm;
  EXPECT_FALSE(OpenDiskDb(pm, name));
  for (int i = 0; i < 3; ++i) {
    TVexPageGuard p(pm, pm.AddPage(0, ptTableRecord));
    EXPECT_EQ(p->PageNo, total + i);
  }
  pm.Commit(0);
  EXPECT_TRUE(pm.FreeSpaceManager->IsPageUsed(total));
  EXPECT_FALSE(pm.FreeSpaceManager->IsPageUsed(total + 3));
}

}  // namespace

// New pages handed out from runs the disk page manager takes from the free-space map: the
// numbers are distinct and never map pages, commit and rollback give the unused rest of a run
// back (the map then marks exactly the pages in use), and a writer killed with a run taken
// leaves no committed page to be handed out again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

std::vector<int32_t> AddPages(TVexDiskPageManager& pm, int count) {
  std::vector<int32_t> pages;
  for (int i = 0; i < count; ++i) {
    TVexPageGuard p(pm, pm.AddPage(0, ptTableRecord));
    const std::string text = "page " + std::to_string(p->PageNo);
    std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
    pages.push_back(p->PageNo);
  }
  return pages;
}

// The pages below the end of the file that the map marks in use, map pages left out.
std::set<int32_t> MarkedPages(TVexDiskPageManager& pm) {
  std::set<int32_t> marked;
  TVexDatabaseFreeSpaceManager& map = *pm.FreeSpaceManager;
  for (int32_t n = 0; n < pm.MainHeader.TotalPageCount; ++n)
    if (!map.IsMapPage(n) && map.IsPageUsed(n)) marked.insert(n);
  return marked;
}

// Small pages and extents: the runs cross PFS and EAM pages.
constexpr uint16_t kPageSize = 256;

TEST(PageRunTest, CommitAndRollbackLeaveTheMapMarkingExactlyThePagesInUse) {
  TempDir dir;
  const std::string name = dir.File("db.vex");
  const std::vector<int32_t> made = MakeDiskDb(name, 3, ptTableRecord, {}, kPageSize, 4);
  std::set<int32_t> inUse(made.begin(), made.end());
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name);
  const int32_t perPfs = pm.FreeSpaceManager->PagesPerPFS;
  // Rolled back: nothing of it stays marked.
  AddPages(pm, 700);
  EXPECT_FALSE(pm.ReservedPages().empty());
  pm.Rollback(0);
  EXPECT_TRUE(pm.ReservedPages().empty());
  EXPECT_EQ(MarkedPages(pm), inUse);
  // Committed, and a second transaction after it: distinct numbers, no map page, and the map
  // marks the committed pages only.
  for (int round = 0; round < 2; ++round) {
    for (int32_t pageNo : AddPages(pm, 900 + 37 * round)) {
      EXPECT_FALSE(pm.FreeSpaceManager->IsMapPage(pageNo)) << pageNo;
      EXPECT_TRUE(inUse.insert(pageNo).second) << "page " << pageNo << " handed out twice";
    }
    pm.Commit(0);
    EXPECT_TRUE(pm.ReservedPages().empty());
    EXPECT_EQ(MarkedPages(pm), inUse) << round;
  }
  EXPECT_GT(pm.MainHeader.TotalPageCount, perPfs);  // the runs crossed a PFS page
  pm.CloseDatabase();
  TVexDiskPageManager again;
  OpenDiskDb(again, name);
  EXPECT_EQ(MarkedPages(again), inUse);
  for (int32_t pageNo : {made[0], *inUse.rbegin()}) {
    TVexPageGuard p(again, again.GetPage(0, pageNo, false, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page " + std::to_string(pageNo));
  }
}

TEST(PageRunTest, AWriterKilledWithARunTakenHandsNoCommittedPageOutAgain) {
  TempDir dir;
  const std::string name = dir.File("db.vex");
  MakeDiskDb(name, 3, ptTableRecord, {}, kPageSize, 4);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TVexDiskPageManager pm;
    OpenDiskDb(pm, name);
    pm.BeginSingleWriter();
    std::vector<int32_t> committed = AddPages(pm, 500);
    pm.Commit(0);
    AddPages(pm, 300);
    pm.Rollback(0);
    AddPages(pm, 400);  // a run taken and not used up when the process dies
    for (int32_t pageNo : committed) (void)!write(fds[1], &pageNo, sizeof pageNo);
    close(fds[1]);
    raise(SIGKILL);
  }
  close(fds[1]);
  std::set<int32_t> committed;
  int32_t pageNo = 0;
  while (read(fds[0], &pageNo, sizeof pageNo) == sizeof pageNo) committed.insert(pageNo);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(committed.size(), 500u);
  TVexDiskPageManager pm;
  EXPECT_FALSE(OpenDiskDb(pm, name));
  EXPECT_TRUE(pm.UncleanClose);  // the open that follows looks for the pages the kill leaked
  const std::set<int32_t> marked = MarkedPages(pm);
  for (int32_t n : committed) {
    EXPECT_TRUE(marked.count(n)) << "committed page " << n << " marked free";
    TVexPageGuard p(pm, pm.GetPage(0, n, false, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page " + std::to_string(n));
  }
  for (int32_t n : AddPages(pm, 900))
    EXPECT_FALSE(committed.count(n)) << "committed page " << n << " handed out again";
  pm.Commit(0);
}

}  // namespace

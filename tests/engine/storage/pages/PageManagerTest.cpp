// The page cache and per-session changes: capacity, use counts, sessions, typed reads, commit
// and rollback with their checks, and eviction of least recently used pages.
#include <gtest/gtest.h>

#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "platform/LittleEndian.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

// Each test gets a fresh temporary directory with a disk database of eight record pages; pages_
// keeps the page numbers MakeDiskDb answers, and each test opens its own managers on name_.
class PageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("db.vex");
    pages_ = MakeDiskDb(name_, 8, ptTableRecord);
  }
  TempDir dir_;
  std::string name_;
  std::vector<int32_t> pages_;
};

TEST(PageCacheCapacityTest, FollowsAvailableMemory) {
  // A sixteenth of the memory, in pages of the page size, up to 16 MiB of pages however much
  // memory is free.
  struct Case {
    int64_t memory;
    int32_t pageSize;
    int32_t capacity;
  };
  // Traced: 200 MiB / 16 = 12.5 MiB, / 4096 = 3200 pages; 65535 / 16 = 4095 bytes, less than one
  // page, so 0; 1 << 40 hits the 16 MiB cap, which is 4096 pages of 4096 or 1024 of 16384; a
  // negative memory size gives 0.
  const Case cases[] = {{200ll << 20, 4096, 3200}, {20971520, 4096, 320}, {65535, 4096, 0},
                        {200ll << 20, 16384, 800}, {256ll << 20, 4096, 4096},
                        {1ll << 40, 4096, 4096},    {1ll << 40, 16384, 1024},
                        {1ll << 62, 512, 32768},    {-1, 4096, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(TVexPageManager::CacheCapacityFor(c.memory, c.pageSize), c.capacity) << c.memory;
}

TEST_F(PageManagerTest, UseCountsAndSessions) {
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name_);
  // The same session asking twice gets the same page object with its use count raised. While any
  // use remains, another session is refused with 20090; once both uses are released, session 2
  // takes the same object over.
  TVexPage* a = pm.GetPage(1, 3, false, ptTableRecord);
  // kAnyPageType lets the read through whatever type the page has.
  TVexPage* b = pm.GetPage(1, 3, false, kAnyPageType);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UseCount, 2);
  EXPECT_VEX_CODE(pm.GetPage(2, 3, false, ptTableRecord), 20090);
  pm.ReleasePage(a);
  EXPECT_VEX_CODE(pm.GetPage(2, 3, false, ptTableRecord), 20090);
  pm.ReleasePage(b);
  TVexPage* c = pm.GetPage(2, 3, false, ptTableRecord);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->SessionId, 2);
  pm.ReleasePage(c);
  // A negative session id is refused with 20186.
  EXPECT_VEX_CODE(pm.GetPage(-1, 3, false, ptTableRecord), 20186);
  // Pages 0 and 1 are refused for reading and for removal alike, and the message names the page
  // number.
  for (int32_t mapPage : {0, 1}) {
    std::string msg = EXPECT_VEX_CODE(pm.GetPage(0, mapPage, false, kAnyPageType), 30434);
    EXPECT_NE(msg.find("PageNo=" + std::to_string(mapPage)), std::string::npos);
    EXPECT_VEX_CODE(pm.RemovePage(0, mapPage), 30434);
  }
}

TEST_F(PageManagerTest, TypedReadOfAnotherTypeNamesBothTypes) {
  {
    TVexDiskPageManager pm;
    OpenDiskDb(pm, name_);
    TVexPage* blob = pm.AddPage(0, ptTableBlob);
    int32_t no = blob->PageNo;
    pm.ReleasePage(blob);
    pm.Commit(0);
    pm.CloseDatabase();
    // The second manager starts with an empty cache, so the typed read goes to the file, where the
    // type check happens.
    TVexDiskPageManager again;
    OpenDiskDb(again, name_);
    std::string msg = EXPECT_VEX_CODE(again.GetPage(0, no, false, ptTableRecord), 20153);
    EXPECT_NE(msg.find("Expected type 10, but found 11"), std::string::npos) << msg;
    // The refused page does not stay behind in the cache.
    EXPECT_EQ(again.SharedCache.Find(no), nullptr);
    TVexPageGuard page(again, again.GetPage(0, no, false, ptTableBlob));
    EXPECT_EQ(PageType(page->Buffer), ptTableBlob);
  }
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name_);
  // A page beyond the end of the file reads as header defaults of type 0.
  EXPECT_VEX_CODE(pm.GetPage(0, 5000, false, ptTableRecord), 20153);
}

// Session 3's added page goes back on rollback, so session 4's next AddPage hands out the same
// number.
TEST_F(PageManagerTest, AddedAndRolledBackPageIsHandedOutAgain) {
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name_);
  TVexPage* p = pm.AddPage(3, ptTableRecord);
  int32_t no = p->PageNo;
  pm.ReleasePage(p);
  pm.Rollback(3);
  EXPECT_EQ(pm.FindSession(3)->DirtyPages.Count(), 0);
  TVexPage* q = pm.AddPage(4, ptTableRecord);
  EXPECT_EQ(q->PageNo, no);
  pm.ReleasePage(q);
  pm.Rollback(4);
}

TEST_F(PageManagerTest, RollbackDropsChangesAndCommitMakesThemDurable) {
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name_);
  auto change = [&](int32_t session, int32_t pageNo, const char* text) {
    TVexPageGuard p(pm, pm.GetPage(session, pageNo, true, ptTableRecord));
    std::strcpy(reinterpret_cast<char*>(p->GetData()), text);
    p->Dirty = true;
  };
  change(1, 4, "changed");
  EXPECT_EQ(pm.FindSession(1)->DirtyPages.Count(), 1);
  pm.Rollback(1);
  {
    TVexPageGuard p(pm, pm.GetPage(1, 4, true, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page 4");
  }
  change(1, 4, "committed");
  // The staged page's change counter is taken before the commit, so it can be compared with the
  // counter the commit writes.
  int32_t counter = PageChangeCounter(pm.FindSession(1)->DirtyPages.Find(4)->Buffer);
  int32_t changeCount = pm.MainHeader.ChangeCount;
  pm.Commit(1);
  EXPECT_EQ(pm.MainHeader.ChangeCount, changeCount + 1);
  EXPECT_EQ(pm.MainHeader.WriteState, 2);
  pm.CloseDatabase();
  // After closing, the raw file must show the commit: page 4's text in its page bytes, and header
  // bytes 38 to 41 (little-endian) and byte 42 matching MainHeader's ChangeCount and WriteState.
  std::vector<uint8_t> bytes = ReadAll(name_);
  const uint8_t* page = &bytes[380 + 4 * 4096];
  EXPECT_STREQ(reinterpret_cast<const char*>(page + 40), "committed");
  EXPECT_EQ(PageChangeCounter(page), NextChangeCounter(counter));
  EXPECT_EQ(bytes[42], 2);
  EXPECT_EQ(ReadInt32LE(&bytes[38]), changeCount + 1);
}

// A savepoint undoes what the session staged after it and keeps what it staged before: a page
// changed on both sides gets its bytes of the mark back, a page first changed after it is
// dropped, a page added after it is given back, a removal after it is forgotten.
TEST_F(PageManagerTest, RollbackToSavepointKeepsTheChangesStagedBeforeIt) {
  // The fixture's first four pages take the four roles checked after the reopen at the end.
  const int32_t early = pages_[0], late = pages_[1], removedEarly = pages_[2],
                removedLate = pages_[3];
  int32_t addedEarly = -1, addedLate = -1;
  {
    TVexDiskPageManager pm;
    OpenDiskDb(pm, name_);
    auto change = [&](int32_t pageNo, const char* text) {
      TVexPageGuard p(pm, pm.GetPage(1, pageNo, true, ptTableRecord));
      std::strcpy(reinterpret_cast<char*>(p->GetData()), text);
      p->Dirty = true;
    };
    auto add = [&](const char* text) {
      TVexPageGuard p(pm, pm.AddPage(1, ptTableRecord));
      std::strcpy(reinterpret_cast<char*>(p->GetData()), text);
      return p->PageNo;
    };
    EXPECT_FALSE(pm.RollbackToSavepoint(1));  // no mark: nothing to undo
    change(early, "before");
    addedEarly = add("added before");
    pm.RemovePage(1, removedEarly);
    pm.SetSavepoint(1);
    pm.SetSavepoint(1);  // an inner mark only counts
    change(early, "after");
    change(late, "after");
    addedLate = add("added after");
    pm.RemovePage(1, removedLate);
    // With two marks set and one released, the rollback goes back to the remaining mark and uses
    // it up.
    pm.ReleaseSavepoint(1);
    EXPECT_TRUE(pm.RollbackToSavepoint(1));
    EXPECT_FALSE(pm.RollbackToSavepoint(1));  // the mark is gone with it
    TVexPageSession& session = *pm.FindSession(1);
    EXPECT_EQ(session.AddedPages, std::vector<int32_t>{addedEarly});
    EXPECT_EQ(session.FreedPages, std::vector<int32_t>{removedEarly});
    // A page added before the mark stays allocated; the one added after it is handed back to the
    // free space manager.
    EXPECT_TRUE(pm.FreeSpaceManager->IsPageUsed(addedEarly));
    EXPECT_FALSE(pm.FreeSpaceManager->IsPageUsed(addedLate));
    // A released mark undoes nothing.
    pm.SetSavepoint(1);
    change(late, "kept");
    pm.ReleaseSavepoint(1);
    EXPECT_FALSE(pm.RollbackToSavepoint(1));
    pm.Commit(1);
    pm.CloseDatabase();
  }
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name_);
  auto text = [&](int32_t pageNo) {
    TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
    return PageText(p.get());
  };
  EXPECT_EQ(text(early), "before");
  EXPECT_EQ(text(late), "kept");
  EXPECT_EQ(text(addedEarly), "added before");
  // The removal after the mark was forgotten, so this page keeps its contents and stays in use
  // after the commit, while the earlier removal took effect.
  EXPECT_EQ(text(removedLate), "page " + std::to_string(removedLate));
  EXPECT_FALSE(pm.FreeSpaceManager->IsPageUsed(removedEarly));
  EXPECT_TRUE(pm.FreeSpaceManager->IsPageUsed(removedLate));
}

TEST_F(PageManagerTest, CommitAndRollbackRefusePagesInUse) {
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name_);
  // Session 1 holds a clean page and an added page. The commit is refused with 20152 while the
  // clean page is held, and with 20086 (rollback 20088) while the added page is held.
  TVexPage* clean = pm.GetPage(1, 3, false, ptTableRecord);
  TVexPage* added = pm.AddPage(1, ptTableRecord);
  EXPECT_VEX_CODE(pm.Commit(1), 20152);
  pm.ReleasePage(clean);
  EXPECT_VEX_CODE(pm.Commit(1), 20086);
  EXPECT_VEX_CODE(pm.Rollback(1), 20088);
  // Once released but no longer marked dirty, the staged page is refused by commit (20085), by
  // rollback (20087) and by CheckAndFreePages (20097). Setting Dirty again lets the rollback run
  // and the check pass.
  added->Dirty = false;
  pm.ReleasePage(added);
  EXPECT_VEX_CODE(pm.Commit(1), 20085);
  EXPECT_VEX_CODE(pm.Rollback(1), 20087);
  EXPECT_VEX_CODE(pm.CheckAndFreePages(), 20097);
  pm.FindSession(1)->DirtyPages.Find(added->PageNo)->Dirty = true;
  pm.Rollback(1);
  EXPECT_NO_THROW(pm.CheckAndFreePages());
}

TEST_F(PageManagerTest, CacheEvictsLeastRecentlyUsedUnusedPages) {
  // 3 * 65536 bytes / 16 = 12288 bytes, which is three pages of 4096, so the cache holds three.
  TVexDiskPageManager pm(3 * 65536);
  ASSERT_EQ(pm.CacheCapacity, 3);
  OpenDiskDb(pm, name_);
  TVexPage* held = pm.GetPage(0, 2, false, ptTableRecord);
  for (int32_t no : pages_) {
    if (no == 2) continue;
    TVexPageGuard p(pm, pm.GetPage(0, no, false, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page " + std::to_string(no));
  }
  // The held page 2 cannot be evicted, so the cache may stand one page above capacity while it is
  // in use.
  EXPECT_LE(pm.SharedCache.Count(), 4);
  EXPECT_NE(pm.SharedCache.Find(2), nullptr);  // in use, never evicted
  EXPECT_NE(pm.SharedCache.Find(pages_.back()), nullptr);
  pm.ReleasePage(held);  // the release touches page 2 and brings the cache back to capacity
  EXPECT_EQ(pm.SharedCache.Count(), 3);
  EXPECT_NE(pm.SharedCache.Find(2), nullptr);
  // Reading pages 3 to 5 makes page 2 the least recently used unused page, so it is the one
  // evicted.
  for (int32_t no : {3, 4, 5}) {
    TVexPageGuard p(pm, pm.GetPage(0, no, false, ptTableRecord));
  }
  EXPECT_EQ(pm.SharedCache.Count(), 3);
  EXPECT_EQ(pm.SharedCache.Find(2), nullptr);
}

}  // namespace

// Pages of a scan read in runs of neighbouring pages: the same bytes and errors as pages read
// one by one, fresh after changes by this handle or another one, the end of the file, damaged
// and enciphered pages, and a scan that does not push the pages of others out of the cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/file/DiskPageManager.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

// Memory for a cache of the given number of 4 KB pages.
int64_t MemoryForPages(int64_t pages) {
  return pages * 4096 * 16;
}

std::string ScanText(TVexDiskPageManager& pm, int32_t pageNo, int32_t session = -2) {
  TVexPageGuard p(pm, pm.GetScanPage(session, pageNo, ptTableRecord));
  return PageText(p.get());
}

std::vector<std::string> ScanAll(TVexDiskPageManager& pm, const std::vector<int32_t>& pages,
                                 int32_t session = -2) {
  std::vector<std::string> texts;
  for (int32_t pageNo : pages) texts.push_back(ScanText(pm, pageNo, session));
  return texts;
}

std::vector<std::string> Expected(const std::vector<int32_t>& pages) {
  std::vector<std::string> texts;
  for (int32_t pageNo : pages) texts.push_back("page " + std::to_string(pageNo));
  return texts;
}

void Rewrite(TVexDiskPageManager& pm, int32_t pageNo, const std::string& text,
             int32_t session = -2) {
  {
    TVexPageGuard p(pm, pm.GetPage(session, pageNo, true, ptTableRecord));
    std::strcpy(reinterpret_cast<char*>(p->GetData()), text.c_str());
    p->Dirty = true;
  }
  pm.Commit(session);
}

// Byte offset of a page in the file of a database made by MakeDiskDb.
int64_t PageOffset(int32_t pageNo) {
  return kFirstPageOffset + int64_t(pageNo) * 4096;
}

TEST(ScanReadRunTest, ScansReadRunsAndSeeEveryPageAsReadAlone) {
  // Plain and enciphered files, page for page as GetPage reads them.
  for (const TVexPassword& password : {TVexPassword{}, TVexPassword{"secret", 3}}) {
    SCOPED_TRACE(password.Password);
    TempDir dir;
    const std::string name = dir.File("db.vex");
    const std::vector<int32_t> pages = MakeDiskDb(name, 100, ptTableRecord, password);
    TVexDiskPageManager pm(MemoryForPages(8));
    OpenDiskDb(pm, name, password);
    EXPECT_EQ(ScanAll(pm, pages), Expected(pages));
    EXPECT_GT(pm.ReadRunPageCount(), 1);
    // A second scan reads the same again, with only a few pages kept in the cache.
    EXPECT_EQ(ScanAll(pm, pages), Expected(pages));
    EXPECT_LE(pm.SharedCache.Count(), pm.CacheCapacity);
  }
}

TEST(ScanReadRunTest, RunsStopAtTheEndOfTheFile) {
  TempDir dir;
  const std::string name = dir.File("db.vex");
  const std::vector<int32_t> pages = MakeDiskDb(name, 40);
  const int64_t filePages = (int64_t(ReadAll(name).size()) - kFirstPageOffset) / 4096;
  {
    TVexDiskPageManager pm(MemoryForPages(4));
    OpenDiskDb(pm, name);
    // The last few pages: the run asked for reaches past the end and is cut there.
    const std::vector<int32_t> tail(pages.end() - 3, pages.end());
    EXPECT_EQ(ScanAll(pm, tail), Expected(tail));
    EXPECT_GT(pm.ReadRunPageCount(), 0);
    EXPECT_LE(pm.ReadRunFirstPage() + pm.ReadRunPageCount(), filePages);
  }
  // A file cut inside its last page: the scan gives what a single read gives for that page
  // and the whole pages before it as they are.
  std::vector<uint8_t> bytes = ReadAll(name);
  bytes.resize(size_t(PageOffset(pages.back()) + 100));
  WriteAll(name, bytes);
  TVexDiskPageManager single(MemoryForPages(4)), scan(MemoryForPages(4));
  OpenDiskDb(single, name);
  OpenDiskDb(scan, name);
  const std::vector<int32_t> whole(pages.end() - 5, pages.end() - 1);
  EXPECT_EQ(ScanAll(scan, whole), Expected(whole));
  std::string alone, scanned;
  try {
    TVexPageGuard p(single, single.GetPage(-2, pages.back(), true, ptTableRecord));
    alone = PageText(p.get());
  } catch (const EVexException& e) {
    alone = "error " + std::to_string(e.NativeError());
  }
  try {
    scanned = ScanText(scan, pages.back());
  } catch (const EVexException& e) {
    scanned = "error " + std::to_string(e.NativeError());
  }
  EXPECT_EQ(scanned, alone);
}

TEST(ScanReadRunTest, ChangesByThisHandleAreSeenByTheNextScan) {
  TempDir dir;
  const std::string name = dir.File("db.vex");
  const std::vector<int32_t> pages = MakeDiskDb(name, 60);
  // No cache: every page comes from the file or the run.
  TVexDiskPageManager pm(0);
  OpenDiskDb(pm, name);
  // The scan stops in the middle of a run; a commit changes a later page of that run.
  const std::vector<int32_t> first(pages.begin(), pages.begin() + 10);
  EXPECT_EQ(ScanAll(pm, first), Expected(first));
  const int32_t changed = pages[12];
  ASSERT_LT(changed, pm.ReadRunFirstPage() + pm.ReadRunPageCount());
  Rewrite(pm, changed, "changed here");
  ASSERT_EQ(pm.SharedCache.Find(changed), nullptr);
  std::vector<std::string> want = Expected(pages);
  want[12] = "changed here";
  EXPECT_EQ(ScanAll(pm, pages), want);
}

TEST(ScanReadRunTest, ChangesByAnotherHandleAreSeenUnderTheNextTableVersion) {
  TempDir dir;
  const std::string name = dir.File("db.vex");
  const std::vector<int32_t> pages = MakeDiskDb(name, 60);
  TVexDiskPageManager a(0), b(0);  // no cache: every page comes from the file or the run
  for (TVexDiskPageManager* pm : {&a, &b}) {
    TVexPassword password;
    bool multiUser = true, readOnly = false;
    pm->OpenDatabase(name, password, multiUser, false, readOnly);
    ASSERT_TRUE(pm->MultiUser);
  }
  const int32_t table = 21;
  TVexDiskTablePagesCacheManager& cache = a.TablePagesCache;
  // Without a locked table the pages are read one by one.
  EXPECT_EQ(ScanText(a, pages[0], 0), "page " + std::to_string(pages[0]));
  EXPECT_EQ(a.ReadRunPageCount(), 0);
  cache.PushTable(0, table);
  cache.TableLocked(0, table, 1);
  cache.SetTableVersion(0, table, 5);
  const std::vector<int32_t> first(pages.begin(), pages.begin() + 10);
  EXPECT_EQ(ScanAll(a, first, 0), Expected(first));
  ASSERT_GT(a.ReadRunPageCount(), 12);
  // The other handle changes pages of a's run, one that a held in its run and one it had
  // already passed.
  Rewrite(b, pages[12], "changed by b", 0);
  Rewrite(b, pages[2], "changed too", 0);
  // The table's next lock period brings its new version: both scans see the new rows.
  cache.TableUnlocked(0, table, 1);
  cache.TableLocked(0, table, 1);
  cache.SetTableVersion(0, table, 6);
  std::vector<std::string> want = Expected(pages);
  want[2] = "changed too";
  want[12] = "changed by b";
  EXPECT_EQ(ScanAll(a, pages, 0), want);
  // A run read for one table is not handed out for another one.
  const std::vector<int32_t> more(pages.begin() + 20, pages.begin() + 22);
  EXPECT_EQ(ScanAll(a, more, 0), Expected(more));
  ASSERT_LT(pages[23], a.ReadRunFirstPage() + a.ReadRunPageCount());
  Rewrite(b, pages[23], "changed for t2", 0);
  cache.PushTable(0, table + 1);
  cache.TableLocked(0, table + 1, 1);
  cache.SetTableVersion(0, table + 1, 6);
  EXPECT_EQ(ScanText(a, pages[23], 0), "changed for t2");
}

TEST(ScanReadRunTest, ADamagedPageInARunRaisesItsErrorAndTheOthersStayReadable) {
  struct Case {
    const char* Label;
    TVexPassword Password;
    int32_t Offset;  // inside the damaged page
    int32_t Code;
  };
  const Case cases[] = {
      {"page type", {}, kPhPageType, 20153},
      {"enciphered data", {"secret", 1}, kPageHeaderSize + 100, 30446},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    const std::string name = dir.File("db.vex");
    const std::vector<int32_t> pages = MakeDiskDb(name, 40, ptTableRecord, c.Password);
    std::vector<uint8_t> bytes = ReadAll(name);
    const int32_t damaged = pages[5];
    bytes[size_t(PageOffset(damaged) + c.Offset)] ^= 0x5A;
    WriteAll(name, bytes);
    TVexDiskPageManager pm(MemoryForPages(4));
    OpenDiskDb(pm, name, c.Password);
    for (size_t i = 0; i < 5; ++i) ScanText(pm, pages[i]);
    EXPECT_VEX_CODE(ScanText(pm, damaged), c.Code);
    EXPECT_EQ(ScanText(pm, pages[6]), "page " + std::to_string(pages[6]));
    EXPECT_EQ(pm.SharedCache.Find(damaged), nullptr);
  }
}

TEST(ScanReadRunTest, AScanKeepsThePagesOthersUseInAFullCache) {
  TempDir dir;
  const std::string name = dir.File("db.vex");
  const std::vector<int32_t> pages = MakeDiskDb(name, 80);
  TVexDiskPageManager pm(MemoryForPages(8));
  OpenDiskDb(pm, name);
  ASSERT_EQ(pm.CacheCapacity, 8);
  const std::vector<int32_t> hot(pages.end() - 4, pages.end());
  for (int32_t pageNo : hot) {
    TVexPageGuard page(pm, pm.GetPage(-2, pageNo, true, ptTableRecord));
  }
  const std::vector<int32_t> scanned(pages.begin(), pages.begin() + 60);
  EXPECT_EQ(ScanAll(pm, scanned), Expected(scanned));
  for (int32_t pageNo : hot) EXPECT_NE(pm.SharedCache.Find(pageNo), nullptr) << pageNo;
  EXPECT_LE(pm.SharedCache.Count(), pm.CacheCapacity);
  // A page read by a scan and then asked for otherwise is kept like any page.
  {
    TVexPageGuard page(pm, pm.GetPage(-2, scanned.back(), true, ptTableRecord));
  }
  ScanText(pm, pages[61]);
  EXPECT_NE(pm.SharedCache.Find(scanned.back()), nullptr);
}

}  // namespace

// The page managers of the built-in engines: temporary pages that spill to the temporary file
// at the shared TEMP budget and come back through a bounded cache, reuse of freed memory and
// file pages, and the stream form of the memory page manager with its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/streams/VexMemoryStream.h"
#include "engine/storage/pages/MemoryPageManager.h"
#include "engine/storage/pages/TemporaryPageManager.h"
#include "engine/storage/temp/TemporaryMemoryBudget.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/storage/BuiltInTableFixture.h"

namespace {

constexpr int32_t kPage = TVexMemoryPageManager::kPageSize;

// Adds a committed page whose data starts with "page <tag>"; answers its number.
int32_t AddTaggedPage(TVexPageManager& pm, int tag) {
  TVexPage* p = pm.AddPage(0, 0);
  const std::string text = "page " + std::to_string(tag);
  std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
  const int32_t pageNo = p->PageNo;
  pm.ReleasePage(p);
  pm.Commit(0);
  return pageNo;
}

std::string ReadTag(TVexPageManager& pm, int32_t pageNo) {
  TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, 255));
  return reinterpret_cast<const char*>(p->GetData());
}

TEST(TemporaryPageManagerTest, PagesBeyondTheBudgetLiveInTheFileAndReadBack) {
  TTempBudgetGuard budget(3 * kPage);
  TVexTemporaryPageManager pm(false);
  pm.CacheCapacity = 4;
  std::vector<int32_t> pages;
  for (int i = 0; i < 40; ++i) pages.push_back(AddTaggedPage(pm, i));
  int filePages = 0;
  for (int32_t n : pages) filePages += pm.IsFilePage(n) ? 1 : 0;
  EXPECT_EQ(filePages, 37);
  EXPECT_EQ(pm.BudgetBytes(), 3 * kPage);
  ASSERT_TRUE(pm.TempFile);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 40; ++i) ASSERT_EQ(ReadTag(pm, pages[size_t(i)]), "page " + std::to_string(i));
  EXPECT_LE(pm.SharedCache.Count(), 4) << "spilled pages are held by a bounded cache";
}

// A manager's own memory limit holds however large the shared budget is: pages beyond it go
// to the file, a freed memory page is used again before the file grows, and the cache of file
// pages stays within the limit too.
TEST(TemporaryPageManagerTest, AManagersOwnMemoryLimitKeepsItsPagesInTheFileBeyondIt) {
  TTempBudgetGuard budget(int64_t(1) << 30);
  TVexTemporaryPageManager pm(false);
  pm.SetMemoryLimit(64 * kPage);
  EXPECT_EQ(pm.CacheCapacity, 64);
  std::vector<int32_t> pages;
  for (int i = 0; i < 200; ++i) pages.push_back(AddTaggedPage(pm, i));
  EXPECT_EQ(pm.MemoryPageCount(), 64);
  EXPECT_EQ(pm.FilePageCount(), 136);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(ReadTag(pm, pages[size_t(i)]), "page " + std::to_string(i));
  EXPECT_LE(pm.SharedCache.Count(), 64);
  pm.RemovePage(0, pages[0]);  // a memory page
  pm.Commit(0);
  EXPECT_EQ(pm.MemoryPageCount(), 63);
  const int32_t again = AddTaggedPage(pm, 900);
  EXPECT_FALSE(pm.IsFilePage(again));
  EXPECT_EQ(pm.MemoryPageCount(), 64);
  EXPECT_FALSE(pm.IsFilePage(pages[1]));
  EXPECT_TRUE(pm.IsFilePage(AddTaggedPage(pm, 901)));
  EXPECT_EQ(ReadTag(pm, again), "page 900");
}

TEST(TemporaryPageManagerTest, FreedMemoryAndFilePagesAreHandedOutAgain) {
  TTempBudgetGuard budget(2 * kPage);
  TVexTemporaryPageManager pm(false);
  std::vector<int32_t> pages;
  for (int i = 0; i < 6; ++i) pages.push_back(AddTaggedPage(pm, i));
  ASSERT_EQ(pm.FilePageCount(), 4);
  for (int i : {0, 3, 4}) pm.RemovePage(0, pages[size_t(i)]);
  pm.Commit(0);
  for (int i = 10; i < 13; ++i) AddTaggedPage(pm, i);
  EXPECT_EQ(pm.FilePageCount(), 4) << "the file does not grow while freed pages are there";
  EXPECT_EQ(pm.PageCounter, 6) << "page numbers are reused";
  EXPECT_EQ(pm.BudgetBytes(), 2 * kPage);
  EXPECT_EQ(ReadTag(pm, pages[5]), "page 5");
}

TEST(TemporaryPageManagerTest, MemoryOnlyNeverMakesAFile) {
  TTempBudgetGuard budget(0);
  TVexTemporaryPageManager pm(true);
  for (int i = 0; i < 20; ++i) AddTaggedPage(pm, i);
  EXPECT_FALSE(pm.TempFile);
  EXPECT_EQ(pm.FilePageCount(), 0);
  ExpectVexError([&] { pm.GetPage(0, 25, false, 255); }, 10396);
}

// A memory page manager with pages 0..4 tagged, page 2 freed.
void FillMemoryPages(TVexMemoryPageManager& pm) {
  std::vector<int32_t> pages;
  for (int i = 0; i < 5; ++i) pages.push_back(AddTaggedPage(pm, i));
  pm.RemovePage(0, pages[2]);
  pm.Commit(0);
}

TEST(MemoryPageManagerStreamTest, RoundTripKeepsPagesAndAllocation) {
  TVexMemoryPageManager source;
  FillMemoryPages(source);
  TVexMemoryStream stream;
  source.SaveToStream(stream);
  EXPECT_EQ(stream.GetSize(), 20 + 8 + TVexBitsArray::BytesForBits(source.SlotCapacity) +
                                  int64_t(source.SlotCapacity) * kPage);

  TVexMemoryPageManager loaded;
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.SlotCapacity, source.SlotCapacity);
  EXPECT_EQ(loaded.HighestPageNo, 4);
  EXPECT_EQ(loaded.TotalPageCount, 4);
  EXPECT_FALSE(loaded.IsAllocated(2));
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(ReadTag(loaded, i), "page " + std::to_string(i));
  EXPECT_EQ(AddTaggedPage(loaded, 9), 2) << "the freed page is handed out first";
}

TEST(MemoryPageManagerStreamTest, DamagedStreamsAreRefusedAndChangeNothing) {
  TVexMemoryPageManager source;
  FillMemoryPages(source);
  TVexMemoryStream good;
  source.SaveToStream(good);
  struct Case {
    const char* What;
    int64_t Offset;  // byte changed (-1: none)
    uint8_t Value;
    int64_t Size;  // bytes kept
    int32_t Code;
  };
  const int64_t full = good.GetSize();
  const Case kCases[] = {
      {"truncated header", -1, 0, 10, 10371},
      {"capacity past the stream", 3, 0x7F, full, 10369},
      {"highest beyond capacity", 5, 0x70, full, 10370},
      {"page size", 13, 0x20, full, 10372},
      {"truncated pages", -1, 0, full - 100, 10369},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(full));
    good.SetPosition(0);
    good.ReadChecked(bytes.data(), int32_t(full), 1);
    if (c.Offset >= 0) bytes[size_t(c.Offset)] = c.Value;
    TVexMemoryStream damaged;
    damaged.WriteChecked(bytes.data(), int32_t(c.Size), 1);
    damaged.SetPosition(0);
    TVexMemoryPageManager target;
    AddTaggedPage(target, 42);
    ExpectVexError([&] { target.LoadFromStream(damaged); }, c.Code);
    EXPECT_EQ(ReadTag(target, 0), "page 42") << c.What;
  }
}

}  // namespace

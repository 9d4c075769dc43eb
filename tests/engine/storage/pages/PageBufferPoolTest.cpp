// Page buffers from the pool: zero-filled and distinct across slabs, given back and handed out
// again zero-filled without new slabs, slabs freed beyond the spare limit; a disk page
// manager's pages dropped by a rollback give their buffers back for the next pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/pages/PageBufferPool.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TEST(PageBufferPool, BuffersAreZeroDistinctAndComeBackZeroWithoutNewSlabs) {
  constexpr int32_t kSize = 4096;
  const int32_t perSlab = TVexPageBufferPool::kSlabBytes / kSize;
  TVexPageBufferPool pool;
  std::vector<uint8_t*> taken;
  for (int32_t i = 0; i < perSlab * 2 + 3; ++i) {
    uint8_t* b = pool.Take(kSize);
    ASSERT_TRUE(AllZero(b, kSize)) << i;
    std::memset(b, 0xA5, kSize);  // overlapping buffers would show in the checks below
    taken.push_back(b);
  }
  EXPECT_EQ(pool.SlabCount(), 3);
  EXPECT_EQ(std::set<uint8_t*>(taken.begin(), taken.end()).size(), taken.size());
  for (uint8_t* b : taken) {
    EXPECT_TRUE(pool.Owns(b));
    EXPECT_TRUE(std::all_of(b, b + kSize, [](uint8_t v) { return v == 0xA5; }));
  }
  uint8_t outside[kSize];
  EXPECT_FALSE(pool.Owns(outside));
  // Given back with room for all of them: kept, and handed out again cleared.
  for (uint8_t* b : taken) pool.GiveBack(b, int32_t(taken.size()));
  EXPECT_EQ(pool.BuffersInUse(), 0);
  EXPECT_EQ(pool.SlabCount(), 3);
  for (size_t i = 0; i < taken.size(); ++i) {
    uint8_t* b = pool.Take(kSize);
    ASSERT_TRUE(AllZero(b, kSize)) << i;
    taken[i] = b;
  }
  EXPECT_EQ(pool.SlabCount(), 3);
  // Given back with no spare wanted: the pool keeps at most one slab's worth of spares.
  for (uint8_t* b : taken) pool.GiveBack(b, 0);
  EXPECT_EQ(pool.BuffersInUse(), 0);
  EXPECT_LE(pool.SlabCount(), 1);
  EXPECT_LE(pool.SpareBuffers(), perSlab);
  // A buffer of another size comes from a slab of its own.
  uint8_t* small = pool.Take(512);
  EXPECT_TRUE(AllZero(small, 512));
  pool.GiveBack(small, 0);
  pool.Trim();
  EXPECT_EQ(pool.SlabCount(), 0);
}

TEST(PageBufferPool, PagesDroppedByARollbackGiveTheirBuffersToTheNextPages) {
  TempDir dir;
  const std::string name = dir.File("db.vex");
  MakeDiskDb(name, 3);
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name);
  auto addPages = [&](int count, uint8_t fill) {
    std::vector<int32_t> pages;
    for (int i = 0; i < count; ++i) {
      TVexPageGuard p(pm, pm.AddPage(0, ptTableRecord));
      EXPECT_TRUE(AllZero(p->GetData(), size_t(p->GetDataSize()))) << "page " << p->PageNo;
      std::memset(p->GetData(), fill, size_t(p->GetDataSize()));
      pages.push_back(p->PageNo);
    }
    return pages;
  };
  const std::vector<int32_t> first = addPages(100, 0x5A);
  const int32_t slabs = pm.BufferPool().SlabCount();
  EXPECT_GE(pm.BufferPool().BuffersInUse(), 100);
  pm.Rollback(0);
  EXPECT_LT(pm.BufferPool().BuffersInUse(), 100);
  // The same buffers again, cleared; the committed pages read as they were.
  const std::vector<int32_t> second = addPages(100, 0x3C);
  EXPECT_EQ(pm.BufferPool().SlabCount(), slabs);
  for (int32_t pageNo : {2, 3, 4}) {
    TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page " + std::to_string(pageNo));
  }
  pm.Commit(0);
  pm.CloseDatabase();
  TVexDiskPageManager again;
  OpenDiskDb(again, name);
  for (int32_t pageNo : second) {
    TVexPageGuard p(again, again.GetPage(0, pageNo, false, ptTableRecord));
    EXPECT_EQ(p->GetData()[0], 0x3C) << pageNo;
    EXPECT_EQ(p->GetData()[p->GetDataSize() - 1], 0x3C) << pageNo;
  }
}

}  // namespace

// The BLOB manager of a disk table on its own: values at the size boundaries of small pages
// and page chains stored, read after reopening and from another process, page sharing and the
// pages given back on delete, ids that are never 255, and damaged chains and pages refused
// with an engine error before anything is allocated or freed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blob/DiskBlobManager.h"
#include "engine/storage/blob/SmallBlobPage.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "engine/storage/pages/Page.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/storage/DiskTableRows.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

std::vector<uint8_t> Bytes(int64_t n, uint8_t seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = uint8_t(seed + i * 7 + i / 251);
  return v;
}

// A database with table "t" (an INTEGER and a BLOB field), open in session 0.
class TBlobDb {
 public:
  explicit TBlobDb(const std::string& file, bool create, uint16_t pageSize = 4096) {
    if (create) {
      TVexDiskDatabaseCatalog::CreateDatabase(file, {}, TVexCreateOptions{pageSize, 8, 4});
    }
    TVexPassword password;
    bool multiUser = false, readOnly = false;
    Catalog.Open(file, password, multiUser, false, readOnly);
    Catalog.ConnectSession(false);
    Table = std::make_unique<TVexDiskTableStorage>(&Catalog, "t");
    if (create) {
      TVexFieldDefs fields;
      fields.AddFieldDef().Name = "n";
      fields[0].SetDataType(vdtInteger, 0);
      fields.AddFieldDef().Name = "b";
      fields[1].SetDataType(vdtBlob, 0);
      Table->Create(fields, {}, {});
    }
    Table->Open(0, false);
  }
  TVexDiskBlobManager& Blobs() { return *Table->BlobManager; }
  TVexDiskPageManager& Pages() { return *Catalog.PageManager; }
  TVexBlobReference Store(const std::vector<uint8_t>& bytes, int64_t uncompressed = -1) {
    TVexBlobValueHeader h;
    h.StoredSize = int64_t(bytes.size());
    h.UncompressedSize = uncompressed < 0 ? h.StoredSize : uncompressed;
    h.StreamValueA = 3;
    return Blobs().StoreValue(0, h, bytes.data());
  }
  std::vector<uint8_t> Read(TVexBlobReference r) {
    TVexMemoryBlock data;
    TVexBlobValueHeader h = Blobs().ReadValue(0, r, data);
    EXPECT_EQ(h.StreamValueA, 3);
    return data ? std::vector<uint8_t>(data.Data(), data.Data() + h.StoredSize)
                : std::vector<uint8_t>();
  }
  void Commit() {
    Table->SaveMetadata(0);
    Pages().Commit(0);
  }
  bool PageUsed(int32_t pageNo) { return Pages().FreeSpaceManager->IsPageUsed(pageNo); }
  // Changes a committed page's bytes through the page manager.
  void Patch(int32_t pageNo, const std::function<void(uint8_t* page)>& change) {
    TVexPageGuard p(Pages(), Pages().GetPage(0, pageNo, false, VexLayout::kAnyPageType));
    change(p->GetHeader());
    p->Dirty = true;
  }

  TVexDiskDatabaseCatalog Catalog;
  std::unique_ptr<TVexDiskTableStorage> Table;
};

class DiskBlobManagerTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string file_ = dir_.File("blobs.vex");
};

// Page size 4096: DS 4056, a small value holds at most 4031 stored bytes, a head page 4024.
TEST_F(DiskBlobManagerTest, ValuesAtEverySizeBoundaryReadBackAfterReopeningAndInAnotherProcess) {
  struct Case {
    int64_t size;
    bool small;
  };
  // 8080 fills the head page and one more exactly (its list goes to a page of its own).
  const Case kCases[] = {{0, true},      {1, true},      {4031, true},   {4032, false},
                         {4056, false},  {4057, false},  {8080, false},  {8081, false},
                         {10000, false}, {300000, false}};
  std::vector<TVexBlobReference> refs;
  {
    TBlobDb db(file_, true);
    for (const Case& c : kCases) {
      refs.push_back(db.Store(Bytes(c.size, uint8_t(c.size))));
      EXPECT_EQ(refs.back().BlobId != TVexBlobReference::kLargeId, c.small) << c.size;
      EXPECT_EQ(db.Read(refs.back()), Bytes(c.size, uint8_t(c.size))) << c.size;
    }
    db.Commit();
  }
  auto allRead = [&] {
    TBlobDb db(file_, false);
    bool same = true;
    for (size_t i = 0; i < refs.size(); ++i)
      same = same && db.Read(refs[i]) == Bytes(kCases[i].size, uint8_t(kCases[i].size));
    return same;
  };
  EXPECT_TRUE(allRead());
  ExpectInChildProcess(allRead);
}

TEST_F(DiskBlobManagerTest, TenThousandBytesTakeTheHeadPageAndTwoMoreWithTheListAfterTheLastByte) {
  TBlobDb db(file_, true);
  const TVexBlobReference r = db.Store(Bytes(10000, 1));
  TVexLargeBlobChain chain(db.Pages(), db.Table->TableId);
  const TVexLargeBlobChain::TLayout layout = chain.ReadLayout(0, r.PageNo);
  ASSERT_EQ(layout.DataPages.size(), 3u);
  EXPECT_EQ(layout.DataPages[0], r.PageNo);
  EXPECT_EQ(layout.List.ListCount, 3);
  EXPECT_EQ(layout.List.ListPageNo, layout.DataPages[2]);
  EXPECT_EQ(layout.List.ListOffset, 1920);
  EXPECT_TRUE(layout.ListPages.empty());
  // Reading a range in the middle touches only its pages and gives the same bytes.
  std::vector<uint8_t> part(5000);
  chain.ReadBytes(0, layout, 3000, part.data(), 5000);
  const std::vector<uint8_t> all = Bytes(10000, 1);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + 3000));
}

// A large value streams through the cache: its data pages are not kept once written or read,
// while the pages of the table stay.
TEST_F(DiskBlobManagerTest, LargeValuesDoNotStayInThePageCache) {
  TBlobDb db(file_, true);
  db.Commit();
  const int32_t before = db.Pages().SharedCache.Count();
  std::vector<uint8_t> bytes(3 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 4096);
  const TVexBlobReference r = db.Store(bytes);
  db.Commit();
  EXPECT_LE(db.Pages().SharedCache.Count(), before + 3);
  EXPECT_TRUE(db.Read(r) == bytes);
  EXPECT_LE(db.Pages().SharedCache.Count(), before + 3);
  // Reading a few bytes of a page keeps that page: the next few bytes come from memory.
  TVexLargeBlobChain chain(db.Pages(), db.Blobs().TableId);
  const TVexLargeBlobChain::TLayout layout = chain.ReadLayout(0, r.PageNo);
  uint8_t few[8];
  chain.ReadBytes(0, layout, 100000, few, 8);
  EXPECT_EQ(std::memcmp(few, bytes.data() + 100000, 8), 0);
  const size_t index = 1 + (100000 - 4024) / 4056;
  EXPECT_NE(db.Pages().SharedCache.Find(layout.DataPages[index]), nullptr);
  EXPECT_EQ(db.Pages().SharedCache.Find(layout.DataPages[index - 1]), nullptr);
  EXPECT_EQ(db.Pages().SharedCache.Find(layout.DataPages[index + 1]), nullptr);
}

TEST_F(DiskBlobManagerTest, SmallValuesSharePagesAndDeletingGivesPagesBackToTheMap) {
  TBlobDb db(file_, true);
  const TVexBlobReference a = db.Store(Bytes(1000, 1));
  const TVexBlobReference b = db.Store(Bytes(1000, 2));
  const TVexBlobReference large = db.Store(Bytes(20000, 3));
  db.Commit();
  EXPECT_EQ(a.PageNo, b.PageNo);
  EXPECT_NE(a.BlobId, b.BlobId);
  EXPECT_EQ(db.Blobs().PageIndex.GetPageCount(0, a.PageNo), 2 * (1000 + 22));
  TVexLargeBlobChain chain(db.Pages(), db.Table->TableId);
  const std::vector<int32_t> largePages = chain.ReadLayout(0, large.PageNo).DataPages;

  db.Blobs().DeleteValue(0, a);
  db.Commit();
  EXPECT_TRUE(db.PageUsed(a.PageNo));
  EXPECT_EQ(db.Read(b), Bytes(1000, 2));  // the following entry moved down intact
  EXPECT_EQ(db.Blobs().PageIndex.GetPageCount(0, a.PageNo), 1000 + 22);

  db.Blobs().DeleteValue(0, b);
  db.Blobs().DeleteValue(0, large);
  db.Commit();
  EXPECT_FALSE(db.PageUsed(a.PageNo));
  EXPECT_EQ(db.Blobs().PageIndex.GetPageCount(0, a.PageNo), -1);
  for (int32_t p : largePages) EXPECT_FALSE(db.PageUsed(p)) << p;
  // A page freed for the small values takes new ones again.
  EXPECT_EQ(db.Read(db.Store(Bytes(10, 4))), Bytes(10, 4));
}

TEST_F(DiskBlobManagerTest, NewIdsSkip255SoThatNoReaderHasToGuessTheKind) {
  TBlobDb db(file_, true, 16384);
  std::vector<TVexBlobReference> refs;
  for (int i = 0; i < 300; ++i) refs.push_back(db.Store(Bytes(1, uint8_t(i))));
  for (size_t i = 0; i < refs.size(); ++i) {
    EXPECT_NE(refs[i].BlobId, TVexBlobReference::kAmbiguousId);
    EXPECT_EQ(refs[i].PageNo, refs[0].PageNo);
    EXPECT_EQ(db.Read(refs[i]), Bytes(1, uint8_t(i)));
  }
}

TEST_F(DiskBlobManagerTest, AReferenceWithId255IsReadAsWhicheverKindThePageHolds) {
  TBlobDb db(file_, true);
  const TVexBlobReference large = db.Store(Bytes(9000, 5));
  EXPECT_EQ(db.Read({large.PageNo, TVexBlobReference::kAmbiguousId}), Bytes(9000, 5));
  // A small entry that an older program wrote with id 255.
  const TVexBlobReference small = db.Store(Bytes(50, 6));
  db.Patch(small.PageNo, [&](uint8_t* page) {
    WriteInt16LE(page + VexLayout::kPageHeaderSize + 2, TVexBlobReference::kAmbiguousId);
  });
  EXPECT_EQ(db.Read({small.PageNo, TVexBlobReference::kAmbiguousId}), Bytes(50, 6));
}

// Damage to a stored value: the read and the delete raise the code, and no page is freed.
TEST_F(DiskBlobManagerTest, DamagedChainsAndPagesAreRefusedWithoutFreeingAnything) {
  constexpr int kData = VexLayout::kPageHeaderSize;
  struct Case {
    const char* what;
    bool large;
    int32_t code;
    std::function<void(TBlobDb&, const TVexLargeBlobChain::TLayout&, uint8_t* head)> damage;
  };
  const Case kCases[] = {
      {"stored size larger than the file", true, 20248,
       [](TBlobDb&, const auto&, uint8_t* h) { WriteInt64LE(h + kData + 6, int64_t(1) << 40); }},
      {"negative stored size", true, 20248,
       [](TBlobDb&, const auto&, uint8_t* h) { WriteInt64LE(h + kData + 6, -5); }},
      {"list count that does not fit the size", true, 20248,
       [](TBlobDb&, const auto&, uint8_t* h) { WriteInt32LE(h + kData + 28, 0x7FFFFFFF); }},
      {"list offset past the data area", true, 20248,
       [](TBlobDb&, const auto&, uint8_t* h) { WriteUInt16LE(h + kData + 26, 60000); }},
      {"list page past the file", true, 20162,
       [](TBlobDb&, const auto&, uint8_t* h) { WriteInt32LE(h + kData + 22, 1 << 30); }},
      {"list naming a page of another type", true, 20162,
       [](TBlobDb& db, const auto& l, uint8_t*) {
         db.Patch(l.List.ListPageNo, [&](uint8_t* p) {
           WriteInt32LE(p + kData + l.List.ListOffset + 4, 2);  // the system directory
         });
       }},
      {"list naming a page twice", true, 20162,
       [](TBlobDb& db, const auto& l, uint8_t*) {
         db.Patch(l.List.ListPageNo, [&](uint8_t* p) {
           WriteInt32LE(p + kData + l.List.ListOffset + 4, l.DataPages[0]);
         });
       }},
      {"list chain that loops", true, 20162,
       [](TBlobDb& db, const auto& l, uint8_t*) {
         // The list moves to offset 0 of its own page, which links back to itself.
         db.Patch(l.List.ListPageNo, [&](uint8_t* p) {
           VexLayout::SetPageNextPageNo(p, l.List.ListPageNo);
         });
         db.Patch(l.DataPages[0], [&](uint8_t* h) {
           WriteUInt16LE(h + kData + 26, uint16_t(db.Pages().PageDataSize - 2));
         });
       }},
      {"head page of another table", true, 20162,
       [](TBlobDb&, const auto&, uint8_t* h) { VexLayout::SetPageOwnerObjectId(h, 987654); }},
      {"head page of another type", true, 20162,
       [](TBlobDb&, const auto&, uint8_t* h) {
         VexLayout::SetPageType(h, VexLayout::ptTableRecord);
       }},
      {"small entry larger than its page", false, 20248,
       [](TBlobDb&, const auto&, uint8_t* h) { WriteInt64LE(h + kData + 2 + 6, 5000); }},
      {"small entry count larger than the page holds", false, 20248,
       [](TBlobDb&, const auto&, uint8_t* h) { WriteUInt16LE(h + kData, 60000); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file_);
    TBlobDb db(file_, true);
    const TVexBlobReference other = db.Store(Bytes(12000, 9));
    const TVexBlobReference r = db.Store(Bytes(c.large ? 9000 : 100, 7));
    db.Commit();
    TVexLargeBlobChain::TLayout layout;
    if (c.large) layout = TVexLargeBlobChain(db.Pages(), db.Table->TableId).ReadLayout(0, r.PageNo);
    db.Patch(r.PageNo, [&](uint8_t* head) { c.damage(db, layout, head); });
    db.Commit();
    const int32_t before = db.Pages().FreeSpaceManager->LastAllocatedPageNo;
    ExpectVexError([&] { db.Read(r); }, c.code);
    ExpectVexError([&] { db.Blobs().DeleteValue(0, r); }, c.code);
    db.Commit();
    EXPECT_EQ(db.Pages().FreeSpaceManager->LastAllocatedPageNo, before);
    EXPECT_EQ(db.Read(other), Bytes(12000, 9));
    for (int32_t p : layout.DataPages) EXPECT_TRUE(db.PageUsed(p)) << p;
  }
}

}  // namespace

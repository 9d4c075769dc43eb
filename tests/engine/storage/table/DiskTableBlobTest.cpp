// BLOB, GRAPHIC, MEMO and WIDEMEMO fields of disk tables through the table's BLOB slots:
// values at the size boundaries of small pages, page chains and compressed blocks written
// through BLOB streams, read after reopening and in another process; replacing, truncating,
// clearing and deleting values give their pages back; records never share a value; reading a
// part of a compressed value decompresses only the blocks it touches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "tests/engine/base/ExpectVexError.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DatabaseCheck.h"
#include "tests/engine/storage/DiskTableConnection.h"
#include "tests/engine/storage/DiskTableRows.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// CreateTable adds two fields per type in this order. Field 0 is N, odd fields 1, 3, 5 and 7 are
// stored plain, and even fields 2, 4, 6 and 8 are zlib-compressed.
constexpr TVexDataType kBlobTypes[] = {vdtBlob, vdtGraphic, vdtMemo, vdtWideMemo};

// Each byte depends on seed and position, with a step every 509 bytes. Different fields and sizes
// therefore get different contents, and a misplaced read shows as a mismatch; for example,
// Value(3, 1) is 13, 14, 15.
std::vector<uint8_t> Value(int64_t n, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = uint8_t(seed * 13 + i % 61 + (i / 509) % 3);
  return v;
}

// Mode 0 opens a stream for writing. SetBlobFromStream then stores the value and writes its
// reference into the field of the cursor's record buffer, so the value takes effect with the next
// insert or update of that buffer. An empty value writes nothing.
void PutBlob(TConnection& conn, TTestCursor& c, int32_t fieldNo, const std::vector<uint8_t>& v) {
  TVexOwned<TVexStream> s = conn.Table->OpenBlobStream(c, fieldNo, 0);
  if (!v.empty()) s->WriteChecked(v.data(), int32_t(v.size()), 1);
  conn.Table->SetBlobFromStream(c.RecordBuffer.Data(), fieldNo, *s);
}

std::vector<uint8_t> GetBlob(TConnection& conn, TTestCursor& c, int32_t fieldNo) {
  TVexOwned<TVexStream> s = conn.Table->OpenBlobStream(c, fieldNo, 1);
  // The stream's size decides how much is read, so an empty or NULL value returns an empty vector.
  std::vector<uint8_t> v(static_cast<size_t>(s->GetSize()));
  if (!v.empty()) s->ReadChecked(v.data(), int32_t(v.size()), 1);
  return v;
}

// The pages the stored values of the cursor's record use.
std::set<int32_t> ValuePages(TConnection& conn, TTestCursor& c) {
  std::set<int32_t> pages;
  TVexDiskBlobManager& blobs = *conn.Table->Storage->BlobManager;
  const TVexRecordLayout& layout = conn.Table->FieldManager->FieldDefs().Layout();
  // A reference with kLargeId heads a page chain, whose layout lists its data pages and list
  // pages. Any other reference names the single small page holding the value, and fields without a
  // value are skipped.
  TVexLargeBlobChain chain(blobs.PageManager, blobs.TableId);
  for (const TVexFieldSlot& f : layout.Fields) {
    if (!IsBlobStorageType(f.StorageType)) continue;
    const auto r = TVexBlobReference::Load(c.RecordBuffer.Data() + f.BufferOffset);
    if (!r.HasValue()) continue;
    if (r.BlobId != TVexBlobReference::kLargeId) {
      pages.insert(r.PageNo);
      continue;
    }
    const auto layoutOf = chain.ReadLayout(0, r.PageNo);
    pages.insert(layoutOf.DataPages.begin(), layoutOf.DataPages.end());
    pages.insert(layoutOf.ListPages.begin(), layoutOf.ListPages.end());
  }
  return pages;
}

bool PageUsed(TConnection& conn, int32_t pageNo) {
  return conn.Database.Catalog.PageManager->FreeSpaceManager->IsPageUsed(pageNo);
}

class DiskTableBlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("blobs.vex");
    TVexDiskDatabaseData creator(name_);
    // 4096 is the page size the size boundaries below are computed for.
    creator.CreateOptions = TVexCreateOptions{4096, 8, 4};
    creator.CreateDatabase();
  }
  // Table T: N INTEGER, then for each BLOB type one field stored as it is and one compressed
  // with zlib in blocks of 4096 bytes.
  void CreateTable(TConnection& conn) {
    TVexFieldDefs fields;
    AddField(fields, "N", vdtInteger);
    for (TVexDataType t : kBlobTypes) {
      AddField(fields, ("plain" + std::to_string(int(t))).c_str(), t);
      TVexFieldDef& z = AddField(fields, ("zlib" + std::to_string(int(t))).c_str(), t);
      z.BlobCompressionAlgorithm = 1;
      z.BlobCompressionMode = 6;
      z.BlobBlockSize = 4096;
    }
    conn.Create(fields);
  }
  TempDir dir_;
  std::string name_;
};

TEST_F(DiskTableBlobTest, EveryBlobTypeRoundTripsAtTheSizeBoundariesAfterReopeningAndInAnotherProcess) {
  // Stored bytes on 4096-byte pages: 4031 is the largest small value, 8080 fills a head page
  // and one more, 12293 is four blocks of 4096 and a bit, 300000 many pages and blocks.
  const int64_t kSizes[] = {0, 1, 4031, 4032, 4056, 4057, 8080, 8081, 12293, 300000};
  // N plus two fields for each of the four types.
  const int32_t kFields = 1 + 2 * 4;
  {
    TConnection conn(name_);
    CreateTable(conn);
    TTestCursor& c = conn.Open();
    for (size_t row = 0; row < std::size(kSizes); ++row) {
      c.InitRecord(c.RecordBuffer.Data(), false);
      TVexVariant n;
      n.SetAsInteger(int32_t(row));
      c.SetFieldValue(n, 0, nullptr, true);
      // Row r gives every BLOB field kSizes[r] bytes, seeded with the field number so no two
      // fields hold the same bytes.
      for (int32_t f = 1; f < kFields; ++f) PutBlob(conn, c, f, Value(kSizes[row], f));
      ASSERT_TRUE(conn.Table->InsertRecord(c));
    }
    conn.Commit();
  }
  // A new connection per call means values are read back from the file, not from memory. The
  // result is true only if every field matched and exactly one row per size was found.
  auto everyValueReads = [&] {
    TConnection conn(name_);
    TTestCursor& c = conn.Open();
    size_t row = 0;
    bool same = true;
    for (; conn.Table->GetRecord(c, grmNext) == vgrOK; ++row) {
      for (int32_t f = 1; f < kFields; ++f) {
        const std::vector<uint8_t> v = GetBlob(conn, c, f);
        EXPECT_EQ(v, Value(kSizes[row], f)) << "row " << row << " field " << f;
        same = same && v == Value(kSizes[row], f);
        // An empty value is NULL.
        TVexVariant value;
        c.GetFieldValue(value, f, true);
        same = same && value.IsNull() == (kSizes[row] == 0);
      }
    }
    return same && row == std::size(kSizes);
  };
  EXPECT_TRUE(everyValueReads());
  ExpectInChildProcess(everyValueReads);

  // The database check reaches every value's pages: none leaked, none left unexplained.
  TVexDiskDatabaseCatalog catalog;
  TVexPassword password;
  bool multiUser = false, readOnly = true;
  // A separate read-only catalog is opened on the committed file to run the database check.
  catalog.Open(name_, password, multiUser, false, readOnly);
  catalog.ConnectSession(false);
  const TVexDatabaseCheck check = CheckDatabase(catalog, 0);
  EXPECT_TRUE(check.Faults.empty()) << (check.Faults.empty() ? "" : check.Faults[0]);
  EXPECT_TRUE(check.LeakedPages.empty());
  EXPECT_EQ(check.UnfollowedBlobPages, 0);
}

TEST_F(DiskTableBlobTest, ReplacingTruncatingClearingAndDeletingGiveTheOldPagesBack) {
  TConnection conn(name_);
  CreateTable(conn);
  TTestCursor& c = conn.Open();
  c.InitRecord(c.RecordBuffer.Data(), false);
  // Field 1 is a plain BLOB of 20000 bytes, field 2 a zlib BLOB of 50000 bytes, and field 3 a
  // plain GRAPHIC of 100 bytes that fits a small page.
  PutBlob(conn, c, 1, Value(20000, 1));
  PutBlob(conn, c, 2, Value(50000, 2));
  PutBlob(conn, c, 3, Value(100, 3));
  ASSERT_TRUE(conn.Table->InsertRecord(c));
  conn.Commit();
  const std::set<int32_t> first = ValuePages(conn, c);

  // A new value replaces the old one; a value changed through a read-write stream is cut.
  PutBlob(conn, c, 1, Value(9000, 4));
  {
    // Mode 2 opens the existing value for reading and writing. SetSize cuts it to its first 10000
    // bytes before it is stored back.
    TVexOwned<TVexStream> s = conn.Table->OpenBlobStream(c, 2, 2);
    s->SetSize(10000);
    conn.Table->SetBlobFromStream(c.RecordBuffer.Data(), 2, *s);
  }
  TVexVariant null;
  c.SetFieldValue(null, 3, nullptr, true);
  ASSERT_TRUE(conn.Table->UpdateRecord(c));
  conn.Commit();
  const std::set<int32_t> second = ValuePages(conn, c);
  // Every page the old values used that the new ones do not must be free after the commit.
  for (int32_t p : first)
    if (!second.count(p)) {
      EXPECT_FALSE(PageUsed(conn, p)) << p;
    }
  ASSERT_EQ(conn.Table->GetRecord(c, grmCurrent), vgrOK);
  EXPECT_EQ(GetBlob(conn, c, 1), Value(9000, 4));
  std::vector<uint8_t> cut = Value(50000, 2);
  cut.resize(10000);
  EXPECT_EQ(GetBlob(conn, c, 2), cut);
  EXPECT_TRUE(GetBlob(conn, c, 3).empty());

  ASSERT_TRUE(conn.Table->DeleteRecord(c));
  conn.Commit();
  // Deleting the record frees every page its remaining values used.
  for (int32_t p : second) EXPECT_FALSE(PageUsed(conn, p)) << p;
}

TEST_F(DiskTableBlobTest, EmptyingAndDeletingTheTableGiveEveryValuePageBack) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "delete" : "empty");
    // Each pass starts from a new file, so pages freed in the first pass cannot hide leaks in the
    // second.
    std::filesystem::remove(name_);
    SetUp();
    TConnection conn(name_);
    CreateTable(conn);
    TTestCursor& c = conn.Open();
    std::set<int32_t> pages;
    for (int row = 0; row < 5; ++row) {
      c.InitRecord(c.RecordBuffer.Data(), false);
      PutBlob(conn, c, 1, Value(15000, row));
      PutBlob(conn, c, 5, Value(300, row));
      ASSERT_TRUE(conn.Table->InsertRecord(c));
      // Pages are collected right after each insert, while the buffer still holds that row's
      // references.
      const std::set<int32_t> more = ValuePages(conn, c);
      pages.insert(more.begin(), more.end());
    }
    conn.Commit();
    if (drop) {
      conn.Table->DeleteTable(&c, true);
    } else {
      conn.Table->EmptyTable(&c);
      EXPECT_EQ(conn.Table->GetRecordCount(c), 0);
    }
    for (int32_t p : pages) EXPECT_FALSE(PageUsed(conn, p)) << p;
  }
}

TEST_F(DiskTableBlobTest, ARecordBufferCopiedFromAnotherRecordGetsValuesOfItsOwn) {
  TConnection conn(name_);
  CreateTable(conn);
  TTestCursor& c = conn.Open();
  c.InitRecord(c.RecordBuffer.Data(), false);
  PutBlob(conn, c, 1, Value(30000, 1));
  PutBlob(conn, c, 3, Value(200, 2));
  ASSERT_TRUE(conn.Table->InsertRecord(c));
  const TVexRecordLayout& layout = conn.Table->FieldManager->FieldDefs().Layout();
  auto referenceOf = [&](int32_t f) {
    return TVexBlobReference::Load(c.RecordBuffer.Data() + layout.Fields[size_t(f)].BufferOffset);
  };
  const TVexBlobReference large = referenceOf(1), small = referenceOf(3);
  const std::set<int32_t> original = ValuePages(conn, c);
  // The same buffer, holding the first record's references, inserted again.
  ASSERT_TRUE(conn.Table->InsertRecord(c));
  conn.Commit();
  EXPECT_FALSE(referenceOf(1) == large);
  EXPECT_FALSE(referenceOf(3) == small);
  // The page of the small value is skipped, since the copy of a small value can share that page
  // with the original.
  for (int32_t p : ValuePages(conn, c))
    if (p != small.PageNo) {
      EXPECT_FALSE(original.count(p)) << p;
    }
  // The first record is deleted, and the second record must still read both values intact.
  c.Bof = true;
  ASSERT_EQ(conn.Table->GetRecord(c, grmNext), vgrOK);
  ASSERT_TRUE(conn.Table->DeleteRecord(c));
  conn.Commit();
  c.Bof = true;
  ASSERT_EQ(conn.Table->GetRecord(c, grmNext), vgrOK);
  EXPECT_EQ(GetBlob(conn, c, 1), Value(30000, 1));
  EXPECT_EQ(GetBlob(conn, c, 3), Value(200, 2));
}

TEST_F(DiskTableBlobTest, ReadingTenBytesOfALargeCompressedValueDecompressesOneBlock) {
  TConnection conn(name_);
  CreateTable(conn);
  TTestCursor& c = conn.Open();
  c.InitRecord(c.RecordBuffer.Data(), false);
  // 40 blocks of 4096 bytes. Position 4096 * 23 + 100 = 94308 lies in block 23, and the 10 bytes
  // end at 94318, still inside that block, so only one block may be decompressed.
  const std::vector<uint8_t> value = Value(4096 * 40, 5);
  PutBlob(conn, c, 2, value);  // zlib, blocks of 4096
  ASSERT_TRUE(conn.Table->InsertRecord(c));
  conn.Commit();
  TVexOwned<TVexStream> s = conn.Table->OpenBlobStream(c, 2, 1);
  auto& compressed = dynamic_cast<TVexCompressedBLOBStream&>(*s);
  EXPECT_EQ(compressed.BlockCount(), 40);
  uint8_t ten[10];
  s->SetPosition(4096 * 23 + 100);
  s->ReadChecked(ten, 10, 1);
  EXPECT_EQ(std::vector<uint8_t>(ten, ten + 10),
            std::vector<uint8_t>(value.begin() + 4096 * 23 + 100, value.begin() + 4096 * 23 + 110));
  EXPECT_EQ(compressed.DecompressedBlockCount(), 1);
}

// 100 MB values: run with VEX_LARGE_BLOB_TESTS=1 (the suite stays fast without).
TEST_F(DiskTableBlobTest, HundredMegabyteValuesOfEveryTypeRoundTripWhenAskedFor) {
  if (!std::getenv("VEX_LARGE_BLOB_TESTS")) GTEST_SKIP() << "set VEX_LARGE_BLOB_TESTS=1";
  const int64_t size = int64_t(100) << 20;
  const int32_t kFieldsUsed[] = {1, 4, 5, 8};  // BLOB, GRAPHIC zlib, MEMO, WIDEMEMO zlib
  {
    TConnection conn(name_);
    CreateTable(conn);
    TTestCursor& c = conn.Open();
    c.InitRecord(c.RecordBuffer.Data(), false);
    for (int32_t f : kFieldsUsed) PutBlob(conn, c, f, Value(size, f));
    ASSERT_TRUE(conn.Table->InsertRecord(c));
    conn.Commit();
  }
  ExpectInChildProcess([&] {
    TConnection conn(name_);
    TTestCursor& c = conn.Open();
    bool same = conn.Table->GetRecord(c, grmNext) == vgrOK;
    for (int32_t f : kFieldsUsed) same = same && GetBlob(conn, c, f) == Value(size, f);
    return same;
  });
}

TEST_F(DiskTableBlobTest, BlobSlotErrors) {
  TConnection conn(name_);
  TVexFieldDefs fields;
  // A BLOB field declared with block size 0, so opening its stream raises 20149.
  AddField(fields, "B", vdtBlob).BlobBlockSize = 0;
  AddField(fields, "N", vdtInteger);
  conn.Create(fields);
  TTestCursor& c = conn.Open();
  c.InitRecord(c.RecordBuffer.Data(), false);
  ExpectVexError([&] { conn.Table->OpenBlobStream(c, 0, 0); }, 20149,
                 "Stream block size = 0 is not allowed - Native error: 20149");
  // Field 1 is the INTEGER, which has no BLOB slot, so opening a stream on it raises 20171.
  ExpectVexError([&] { conn.Table->OpenBlobStream(c, 1, 1); }, 20171);
  // A NULL field reads as empty without touching a page, whatever its reference holds.
  const int32_t offset = conn.Table->FieldManager->FieldDefs()[0].RecordBufferOffset();
  // InitRecord leaves the field NULL, so this reference is ignored when the value is read.
  TVexBlobReference{999999, 3}.Store(c.RecordBuffer.Data() + offset);
  TVexBlobValue v;
  conn.Table->ReadBlobValue(0, c.RecordBuffer.Data(), 0, v);
  EXPECT_EQ(v.UncompressedSize, 0);
  EXPECT_FALSE(v.Data);
  // A field that is not NULL without a stored value cannot be read; nor can one whose
  // reference leaves the file.
  SetNullBit(c.RecordBuffer.Data(), 0, false);
  ExpectVexError([&] { conn.Table->ReadBlobValue(0, c.RecordBuffer.Data(), 0, v); }, 20291,
                 "Cannot read BLOB field value - Native error: 20291");
  TVexBlobReference{0, 0}.Store(c.RecordBuffer.Data() + offset);
  ExpectVexError([&] { conn.Table->ReadBlobValue(0, c.RecordBuffer.Data(), 0, v); }, 20291,
                 "Cannot read BLOB field value - Native error: 20291");
}

}  // namespace

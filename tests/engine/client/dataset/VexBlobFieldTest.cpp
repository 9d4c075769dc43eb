// BLOB fields through the table dataset on the three engines (disk, MEMORY, TEMP), stored as
// they are and zlib-compressed: values of the sizes that matter (empty, one byte, both sides of
// the in-page limit, a page, several pages, 3 MB) read back whole after writing and after
// reopening; replacing, truncating and clearing in an edit; a cancelled edit keeps the row's
// value; copying rows copies the values themselves.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/core/VexMemory.h"
#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/base/streams/VexTemporaryStream.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/client/cursor/VexLocalBLOBStream.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/dataset/VexTable.h"
#include "tests/engine/client/ClientTestDb.h"

namespace {

enum class TEngine { Disk, Memory, Temp };

struct TBlobCase {
  TEngine Engine;
  uint8_t Algorithm;  // 0 stored as it is, 1 zlib
};

std::string CaseName(const ::testing::TestParamInfo<TBlobCase>& info) {
  const char* engine[] = {"Disk", "Memory", "Temp"};
  return std::string(engine[int(info.param.Engine)]) + (info.param.Algorithm ? "Zlib" : "Plain");
}

// Page data size of the 4096-byte pages the tests use: a value of up to kInPage - 25 stored
// bytes shares a page, a longer one gets pages of its own.
constexpr int32_t kDataSize = 4056;
constexpr int32_t kInPageLimit = kDataSize - 25;

const int32_t kSizes[] = {0,         1,        kInPageLimit,     kInPageLimit + 1,
                          kDataSize, kDataSize + 1, 3 * kDataSize + 17, 3 << 20};

// Text of n characters with accents (ANSI), varied so that every block differs.
std::string MemoText(int32_t n, int seed) {
  std::string text(size_t(n), ' ');
  for (int32_t i = 0; i < n; ++i)
    text[size_t(i)] = (i % 61 == 60) ? '\xE9' : char('a' + (i / 7 + seed) % 26);
  return text;
}

// n bytes of every value 0..255 (NUL included), hard to compress.
std::string BinaryBytes(int32_t n, int seed) {
  std::string bytes(size_t(n), '\0');
  uint32_t x = 2463534242u + uint32_t(seed);
  for (int32_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[size_t(i)] = char(x >> 24);
  }
  return bytes;
}

class BlobFieldTest : public ::testing::TestWithParam<TBlobCase> {
 protected:
  void SetUp() override {
    const TBlobCase c = GetParam();
    if (c.Engine == TEngine::Disk) {
      file_ = dir_.File("blobs.vex");
      TVexDatabase maker("Maker");
      maker.SetDatabaseName("BlobMaker");
      maker.SetDatabaseFileName(file_);
      maker.CreateDatabase();
      db_.SetDatabaseName("Blobs");
      db_.SetDatabaseFileName(file_);
      db_.Open();
      table_.SetDatabaseName("Blobs");
    } else if (c.Engine == TEngine::Memory) {
      table_.SetDatabaseName("MEMORY");
    } else {
      table_.SetTemporary(true);
    }
    table_.SetTableName(c.Engine == TEngine::Temp ? "BlobsTemp" : "BlobsTable");
    AddField("ID", vdtInteger);
    AddField("M", vdtMemo);
    AddField("B", vdtBlob);
    AddField("W", vdtWideMemo);
    table_.CreateTable();
    table_.Open();
  }
  void TearDown() override {
    table_.Close();
    if (GetParam().Engine != TEngine::Disk) table_.DeleteTable();
  }
  void AddField(const char* name, TVexDataType type) {
    TVexFieldDef& f = table_.FieldDefs.AddFieldDef();
    f.Name = name;
    f.SetDataType(type, 0);
    if (IsBlobDataType(type) && GetParam().Algorithm) {
      f.BlobCompressionAlgorithm = GetParam().Algorithm;
      f.BlobCompressionMode = 1;
      f.BlobBlockSize = 65536;
    }
  }
  void InsertAll() {
    for (size_t i = 0; i < std::size(kSizes); ++i) {
      table_.Insert();
      table_.FieldByName("ID").SetAsInteger(int64_t(i));
      table_.FieldByName("M").SetAsString(MemoText(kSizes[i], int(i)));
      table_.FieldByName("B").SetAsBytes(BinaryBytes(kSizes[i], int(i)));
      table_.Post();
    }
  }
  // Every row holds the values of its size.
  void CheckAll(TVexTable& table) {
    size_t rows = 0;
    for (table.First(); !table.Eof(); table.Next(), ++rows) {
      const auto i = size_t(table.FieldByName("ID").AsInteger());
      ASSERT_LT(i, std::size(kSizes));
      SCOPED_TRACE("size " + std::to_string(kSizes[i]));
      EXPECT_EQ(table.FieldByName("M").IsNull(), kSizes[i] == 0);
      EXPECT_TRUE(table.FieldByName("M").AsString() == MemoText(kSizes[i], int(i)));
      EXPECT_TRUE(table.FieldByName("B").AsBytes() == BinaryBytes(kSizes[i], int(i)));
      EXPECT_TRUE(table.FieldByName("W").IsNull());
    }
    EXPECT_EQ(rows, std::size(kSizes));
  }
  TempDir dir_;
  std::string file_;
  TVexDatabase db_{"Db"};
  TVexTable table_{"Table"};
};

TEST_P(BlobFieldTest, ValuesOfEverySizeReadBackWhole) {
  InsertAll();
  CheckAll(table_);
  if (GetParam().Engine != TEngine::Disk) return;
  // After closing the database and opening the file again.
  table_.Close();
  db_.Close();
  db_.Open();
  table_.Open();
  CheckAll(table_);
}

// Opening a stored 3 MB value for reading copies nothing into memory or a temporary file (a
// MEMORY table's stream reads the stored block itself).
TEST_P(BlobFieldTest, ReadingAStoredValueCopiesNothing) {
  InsertAll();
  auto& cursor = static_cast<TVexLocalCursor&>(*table_.Cursor());
  for (table_.First(); table_.FieldByName("ID").AsInteger() != 7; table_.Next()) {
  }
  const int64_t allocated = VexMemoryManager().TotalAllocated();
  TVexStream* stream = cursor.OpenBlob(2, 1, false, false, true);
  if (GetParam().Engine == TEngine::Memory) {
    EXPECT_LT(VexMemoryManager().TotalAllocated() - allocated, 1 << 20);
  }
  auto& compressed = dynamic_cast<TVexCompressedBLOBStream&>(
      static_cast<TVexLocalBLOBStream&>(*stream).Inner());
  TVexStream& stored = compressed.BaseStream();
  EXPECT_EQ(dynamic_cast<TVexMemoryStream*>(&stored), nullptr);
  EXPECT_EQ(dynamic_cast<TVexTemporaryStream*>(&stored), nullptr);
  EXPECT_EQ(stream->GetSize(), 3 << 20);
  std::string tail(100, '\0');
  stream->SetPosition((3 << 20) - 100);
  stream->ReadChecked(tail.data(), 100, 1);
  EXPECT_EQ(tail, BinaryBytes(3 << 20, 7).substr((3 << 20) - 100));
  cursor.CloseBlobs(false);
}

TEST_P(BlobFieldTest, WideMemoKeepsEveryCharacter) {
  const std::u16string text = u"Gr\u00FC\u00DFe \u4E16\u754C \u03A9 " + std::u16string(5000, u'\u0416');
  table_.Insert();
  table_.FieldByName("ID").SetAsInteger(1);
  table_.FieldByName("W").SetAsWideString(text);
  table_.FieldByName("M").SetAsString("plain");
  table_.Post();
  table_.First();
  EXPECT_TRUE(table_.FieldByName("W").AsWideString() == text);
  EXPECT_EQ(table_.FieldByName("W").AsBytes().size(), text.size() * 2);
  EXPECT_EQ(table_.FieldByName("W").Value().AsWideString().substr(0, 5), u"Gr\u00FC\u00DFe");
  EXPECT_EQ(table_.FieldByName("M").Value().AsString(), "plain");
}

TEST_P(BlobFieldTest, EditsReplaceTruncateClearAndCancel) {
  if (GetParam().Engine == TEngine::Temp) GTEST_SKIP() << "result tables are append-only";
  const std::string large = BinaryBytes(200000, 5), small = BinaryBytes(3000, 6);
  table_.Insert();
  table_.FieldByName("ID").SetAsInteger(1);
  table_.FieldByName("B").SetAsBytes(large);
  table_.FieldByName("M").SetAsString(MemoText(9000, 1));
  table_.Post();
  auto& cursor = static_cast<TVexLocalCursor&>(*table_.Cursor());
  const int32_t b = 2, m = 1;  // physical field numbers

  // A cancelled edit leaves the stored values.
  table_.First();
  table_.Edit();
  table_.FieldByName("B").SetAsBytes(small);
  table_.FieldByName("M").Clear();
  EXPECT_TRUE(table_.FieldByName("B").AsBytes() == small);
  EXPECT_TRUE(table_.FieldByName("M").IsNull());
  table_.Cancel();
  table_.First();
  EXPECT_TRUE(table_.FieldByName("B").AsBytes() == large);
  EXPECT_EQ(table_.FieldByName("M").AsString(), MemoText(9000, 1));

  // Truncating through a read-write stream, then appending at the end.
  table_.Edit();
  TVexStream* stream = cursor.OpenBlob(b, 2, false, true, false);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetSize(), int64_t(large.size()));
  stream->SetSize(70000);
  stream->SetPosition(70000);
  stream->WriteChecked("tail", 4, 1);
  cursor.WriteBlob(b);
  table_.Post();
  table_.First();
  EXPECT_TRUE(table_.FieldByName("B").AsBytes() == large.substr(0, 70000) + "tail");

  // Replacing with a write stream; clearing.
  table_.Edit();
  stream = cursor.OpenBlob(m, 0, false, true, false);
  const std::string replaced = MemoText(100, 3);
  stream->WriteChecked(replaced.data(), int32_t(replaced.size()), 1);
  cursor.WriteBlob(m);
  table_.FieldByName("B").Clear();
  table_.Post();
  table_.First();
  EXPECT_EQ(table_.FieldByName("M").AsString(), replaced);
  EXPECT_TRUE(table_.FieldByName("B").IsNull());
  EXPECT_EQ(table_.FieldByName("B").AsBytes(), "");

  // Deleting the row deletes its values; a new row starts without them.
  table_.Delete();
  EXPECT_EQ(table_.RecordCount(), 0);
  table_.Insert();
  table_.FieldByName("ID").SetAsInteger(2);
  table_.Post();
  table_.First();
  EXPECT_TRUE(table_.FieldByName("M").IsNull());
  EXPECT_TRUE(table_.FieldByName("B").IsNull());
}

// A MEMORY value set to NULL in an edit is freed when the edit posts (a cancelled edit keeps
// it, see above); a value replaced is freed too.
TEST_P(BlobFieldTest, ValuesAnEditLetsGoAreFreedWhenItPosts) {
  if (GetParam().Engine != TEngine::Memory) GTEST_SKIP() << "pages are freed by the engine";
  constexpr int32_t kSize = 2 << 20;
  table_.Insert();
  table_.FieldByName("ID").SetAsInteger(1);
  table_.Post();
  // Each step stores a large value, then lets it go in an edit of its own.
  const auto letGo = {+[](TVexTable& t) { t.FieldByName("B").Clear(); },
                      +[](TVexTable& t) { t.FieldByName("B").SetAsBytes("short"); }};
  int step = 0;
  for (void (*change)(TVexTable&) : letGo) {
    SCOPED_TRACE(step++);
    table_.First();
    table_.Edit();
    table_.FieldByName("B").SetAsBytes(BinaryBytes(kSize, step));
    table_.Post();
    const int64_t before = VexMemoryManager().TotalAllocated();
    table_.Edit();
    change(table_);
    table_.Post();
    EXPECT_LT(VexMemoryManager().TotalAllocated(), before - kSize / 2);
  }
  table_.First();
  EXPECT_EQ(table_.FieldByName("B").AsBytes(), "short");
}

TEST_P(BlobFieldTest, CopyingRowsCopiesTheValues) {
  InsertAll();
  TVexTable copy("Copy");
  copy.SetDatabaseName("MEMORY");
  copy.SetTableName("BlobCopy");
  for (int32_t i = 0; i < table_.Cursor()->FieldDefs->Count(); ++i)
    copy.FieldDefs.AddFieldDef().AssignDef((*table_.Cursor()->FieldDefs)[i]);
  // One field compressed differently from the source: copied through its value.
  copy.FieldDefs[2].BlobCompressionAlgorithm = GetParam().Algorithm ? 0 : 1;
  copy.FieldDefs[2].BlobCompressionMode = GetParam().Algorithm ? 0 : 6;
  copy.CreateTable();
  copy.Open();
  ASSERT_TRUE(table_.CopyRowsTo(copy));
  CheckAll(copy);
  copy.Close();
  copy.DeleteTable();
  CheckAll(table_);  // the source keeps its own values
}

INSTANTIATE_TEST_SUITE_P(Engines, BlobFieldTest,
                         ::testing::Values(TBlobCase{TEngine::Disk, 0}, TBlobCase{TEngine::Disk, 1},
                                           TBlobCase{TEngine::Memory, 0},
                                           TBlobCase{TEngine::Memory, 1},
                                           TBlobCase{TEngine::Temp, 0},
                                           TBlobCase{TEngine::Temp, 1}),
                         CaseName);

}  // namespace

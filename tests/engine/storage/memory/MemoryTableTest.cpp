// MEMORY tables through the table object's slots: slots and record numbers around deletions,
// reuse of freed slots, where a delete leaves the cursor, updates and deletes kept in the
// indexes, filtered cursors after deletions, BLOB blocks, structure changes and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/base/core/VexMemory.h"
#include "engine/base/streams/VexStream.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/storage/memory/MemoryDatabaseData.h"
#include "engine/storage/memory/MemoryTableData.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/storage/BuiltInTableFixture.h"

namespace {

using TMemoryTable = TBuiltInTable<TVexMemoryDatabaseData, TVexMemoryTableData>;

int32_t SlotOfCursor(const TMemoryTable& t) {
  return TVexMemoryRecordManager::SlotOf(t.Cursor.CurrentRecordID);
}

// A table of an INTEGER A and a STRING(20) S with rows A = values.
void Fill(TMemoryTable& t, std::initializer_list<int64_t> values) {
  t.Field("A", vdtInteger).Field("S", vdtString, 20).Create();
  for (int64_t v : values) ASSERT_TRUE(t.Insert(v, "s" + std::to_string(v)));
}

TEST(MemoryTableTest, DeletedSlotKeepsNumbersAndNextInsertGoesAfterHighest) {
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  Fill(t, {10, 11, 12});
  TVexMemoryTableData& table = *t.Table;
  t.GoTo(2);
  EXPECT_EQ(SlotOfCursor(t), 1);
  ASSERT_TRUE(table.DeleteRecord(t.Cursor));
  EXPECT_EQ(table.GetRecordCount(t.Cursor), 2);
  t.GoTo(2);
  EXPECT_EQ(SlotOfCursor(t), 2);
  EXPECT_EQ(table.GetPhysicalRecordNumber(t.Cursor), 2);
  ASSERT_TRUE(t.Insert(13));
  EXPECT_EQ(SlotOfCursor(t), 3);
  EXPECT_EQ(t.Scan(), (std::vector<int64_t>{10, 12, 13}));
  EXPECT_EQ(t.Scan(0, grmPrior), (std::vector<int64_t>{13, 12, 10}));

  // Emptied row by row: the live range starts again at slot 0.
  while (table.GetRecordCount(t.Cursor) > 0) {
    t.GoTo(1);
    ASSERT_TRUE(table.DeleteRecord(t.Cursor));
  }
  EXPECT_EQ(table.Records().Lowest(), 0);
  EXPECT_EQ(table.Records().Highest(), 0);
  ASSERT_TRUE(t.Insert(20));
  EXPECT_EQ(SlotOfCursor(t), 0);
}

TEST(MemoryTableTest, DeleteLeavesCursorOnNextElsePriorElseBof) {
  struct Case {
    int64_t Deleted;  // physical record number deleted
    std::optional<int64_t> Then;  // A of the row the cursor stands on afterwards
  };
  const Case kCases[] = {{1, 2}, {2, 3}, {3, 2}};
  for (const Case& c : kCases) {
    TVexMemoryDatabaseData db;
    TMemoryTable t(db);
    Fill(t, {1, 2, 3});
    t.GoTo(c.Deleted);
    ASSERT_TRUE(t.Table->DeleteRecord(t.Cursor));
    EXPECT_FALSE(t.Cursor.Bof) << c.Deleted;
    EXPECT_EQ(t.Int(), c.Then) << c.Deleted;
    EXPECT_EQ(t.Table->GetRecord(t.Cursor, grmCurrent), vgrOK) << c.Deleted;
  }
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  Fill(t, {7});
  t.GoTo(1);
  ASSERT_TRUE(t.Table->DeleteRecord(t.Cursor));
  EXPECT_TRUE(t.Cursor.Bof);
  EXPECT_FALSE(t.Table->DeleteRecord(t.Cursor)) << "a deleted row cannot be deleted again";
}

TEST(MemoryTableTest, FreedSlotsAreReusedOnceTheStorageIsFull) {
  TVexMemoryDatabaseData db;
  db.GrowthStep = 4;
  TMemoryTable t(db);
  Fill(t, {0, 1, 2, 3});
  TVexMemoryTableData& table = *t.Table;
  ASSERT_EQ(table.Records().Capacity(), 4);
  for (int64_t n : {3, 2}) {  // slots 2 and 1
    t.GoTo(n);
    ASSERT_TRUE(table.DeleteRecord(t.Cursor));
  }
  ASSERT_TRUE(t.Insert(4));
  EXPECT_EQ(SlotOfCursor(t), 1);
  ASSERT_TRUE(t.Insert(5));
  EXPECT_EQ(SlotOfCursor(t), 2);
  EXPECT_EQ(table.Records().Capacity(), 4);
  ASSERT_TRUE(t.Insert(6));
  EXPECT_EQ(SlotOfCursor(t), 4);
  EXPECT_GT(table.Records().Capacity(), 4);
  EXPECT_EQ(t.Scan(), (std::vector<int64_t>{0, 4, 5, 3, 6}));
}

TEST(MemoryTableTest, RecordNumbersAgreeWithAModelAfterRandomDeletes) {
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  t.Field("A", vdtInteger).Create();
  std::vector<int64_t> model;
  for (int64_t i = 0; i < 3000; ++i) {
    ASSERT_TRUE(t.Insert(i));
    model.push_back(i);
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 1500; ++i) {
    const int64_t n = int64_t(rng() % model.size()) + 1;
    t.GoTo(n);
    ASSERT_EQ(t.Int(), model[size_t(n - 1)]);
    ASSERT_TRUE(t.Table->DeleteRecord(t.Cursor));
    model.erase(model.begin() + (n - 1));
  }
  for (size_t k = 0; k < model.size(); k += 37) {
    t.GoTo(int64_t(k) + 1);
    ASSERT_EQ(t.Int(), model[k]);
    EXPECT_EQ(t.Table->GetPhysicalRecordNumber(t.Cursor), int64_t(k) + 1);
  }
  // A number past the count leaves the cursor where it is.
  t.GoTo(5);
  const auto before = t.Cursor.CurrentRecordID;
  t.GoTo(int64_t(model.size()) + 1);
  EXPECT_EQ(t.Cursor.CurrentRecordID, before);
  t.GoTo(0);
  EXPECT_EQ(t.Cursor.CurrentRecordID, before);
}

TEST(MemoryTableTest, UpdatesAndDeletesKeepTheIndexInStep) {
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  t.Field("A", vdtInteger).Field("S", vdtString, 20).Index("IX", {"A"}).Create();
  for (int64_t v : {50, 10, 40, 20, 30}) ASSERT_TRUE(t.Insert(v));
  t.UseIndex("IX");
  EXPECT_EQ(t.Scan(), (std::vector<int64_t>{10, 20, 30, 40, 50}));

  // Row A=40 becomes 5.
  t.UseIndex("");
  t.GoTo(3);
  t.Cursor.OldRecordBuffer = t.Cursor.AllocRecordBuffer();
  std::memcpy(t.Cursor.OldRecordBuffer.Data(), t.Cursor.RecordBuffer.Data(),
              size_t(t.Cursor.RecordBufferSize));
  t.SetInt(0, 5);
  ASSERT_TRUE(t.Table->UpdateRecord(t.Cursor));
  t.UseIndex("IX");
  EXPECT_EQ(t.Scan(), (std::vector<int64_t>{5, 10, 20, 30, 50}));

  // Deleting through the index leaves the cursor on the next key.
  t.First();
  ASSERT_EQ(t.Table->GetRecord(t.Cursor, grmNext), vgrOK);
  ASSERT_EQ(t.Table->GetRecord(t.Cursor, grmNext), vgrOK);
  ASSERT_EQ(t.Int(), 10);
  ASSERT_TRUE(t.Table->DeleteRecord(t.Cursor));
  EXPECT_EQ(t.Int(), 20);
  EXPECT_EQ(t.Scan(), (std::vector<int64_t>{5, 20, 30, 50}));
  EXPECT_EQ(t.Scan(0, grmPrior), (std::vector<int64_t>{50, 30, 20, 5}));
}

TEST(MemoryTableTest, FilteredCursorCountsRowsInSlotsAboveTheCount) {
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  Fill(t, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (int i = 0; i < 5; ++i) {  // slots 0..4 go; the rows left sit in slots 5..9
    t.GoTo(1);
    ASSERT_TRUE(t.Table->DeleteRecord(t.Cursor));
  }
  const int32_t offset = t.Table->FieldManager->FieldDefs()[0].RecordBufferOffset();
  t.Cursor.RecordFilter = [offset](const uint8_t* row) {
    int32_t a;
    std::memcpy(&a, row + offset, 4);
    return a % 2 == 0;
  };
  EXPECT_EQ(t.Table->GetCursorRecordCount(t.Cursor), 2);  // 6 and 8
  EXPECT_EQ(t.Scan(), (std::vector<int64_t>{6, 8}));
  // An insert through the filtered cursor keeps its set current.
  ASSERT_TRUE(t.Insert(10));
  EXPECT_EQ(t.Table->GetCursorRecordCount(t.Cursor), 3);
  EXPECT_EQ(t.Table->GetRecordNumber(t.Cursor), 3);
}

TEST(MemoryTableTest, BlobBlocksHoldStoredBytesAndEmptyValuesAreNull) {
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  t.Field("A", vdtInteger).Field("B", vdtBlob).Create();
  TVexMemoryTableData& table = *t.Table;
  uint8_t* row = t.Cursor.RecordBuffer.Data();
  t.Cursor.InitRecord(row, false);

  TVexBlobValue empty;
  table.WriteBlobValue(row, 1, empty);
  EXPECT_TRUE(GetNullBit(row, 1));

  TVexBlobValue value;
  value.StoredSize = value.UncompressedSize = 5;
  value.Data = TVexMemoryBlock(5);
  std::memcpy(value.Data.Data(), "hello", 5);
  table.WriteBlobValue(row, 1, value);
  ASSERT_FALSE(GetNullBit(row, 1));
  ASSERT_TRUE(table.InsertRecord(t.Cursor));

  t.GoTo(1);
  TVexBlobValue read;
  table.ReadBlobValue(0, t.Cursor.RecordBuffer.Data(), 1, read);
  EXPECT_EQ(read.StoredSize, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read.Data.Data()), 5), "hello");
  table.ReleaseBlobValue(read);

  // Through the BLOB streams: written, stored, read back.
  const std::string text(300000, 'x');
  {
    TVexOwned<TVexStream> out = table.OpenBlobStream(t.Cursor, 1, 0);
    out->WriteChecked(text.data(), int32_t(text.size()), 1);
    table.SetBlobFromStream(t.Cursor.RecordBuffer.Data(), 1, *out);
  }
  TVexOwned<TVexStream> in = table.OpenBlobStream(t.Cursor, 1, 1);
  ASSERT_EQ(in->GetSize(), int64_t(text.size()));
  std::string back(text.size(), '\0');
  in->ReadChecked(back.data(), int32_t(back.size()), 1);
  EXPECT_EQ(back, text);

  table.FreeBlobCache(t.Cursor.RecordBuffer.Data(), 1);
  EXPECT_TRUE(GetNullBit(t.Cursor.RecordBuffer.Data(), 1));
  ExpectVexError([&] { table.OpenBlobStream(t.Cursor, 7, 1); }, 30402);
}

// A stream opened on a stored value reads the stored block itself: reading 10 bytes of an
// 8 MB value copies nothing, and the stream keeps reading the value it opened after the row's
// value is replaced and the table emptied; a read-write stream copies on its first write.
TEST(MemoryTableTest, BlobStreamsReadTheStoredBlockInPlaceAndKeepIt) {
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  t.Field("A", vdtInteger).Field("B", vdtBlob).Create();
  TVexMemoryTableData& table = *t.Table;
  constexpr int32_t kSize = 8 << 20;
  std::string bytes(kSize, '\0');
  for (int32_t i = 0; i < kSize; ++i) bytes[size_t(i)] = char(i * 7 + i / 4096);
  uint8_t* row = t.Cursor.RecordBuffer.Data();
  t.Cursor.InitRecord(row, false);
  TVexBlobValue value;
  value.StoredSize = value.UncompressedSize = kSize;
  value.Data = TVexMemoryBlock(kSize);
  std::memcpy(value.Data.Data(), bytes.data(), size_t(kSize));
  table.WriteBlobValue(row, 1, value);
  value.Data.Reset();
  ASSERT_TRUE(table.InsertRecord(t.Cursor));
  t.GoTo(1);

  const int64_t allocated = VexMemoryManager().TotalAllocated();
  TVexOwned<TVexStream> in = table.OpenBlobStream(t.Cursor, 1, 1);
  TVexOwned<TVexStream> changed = table.OpenBlobStream(t.Cursor, 1, 2);
  ASSERT_EQ(in->GetSize(), kSize);
  char ten[10];
  in->SetPosition(5000000);
  in->ReadChecked(ten, 10, 1);
  EXPECT_EQ(std::string(ten, 10), bytes.substr(5000000, 10));
  EXPECT_LT(VexMemoryManager().TotalAllocated() - allocated, 1 << 20);

  // The read-write stream copies on its first write; the other one still reads the stored bytes.
  changed->SetPosition(5000000);
  changed->WriteChecked("XXXXXXXXXX", 10, 1);
  EXPECT_GE(VexMemoryManager().TotalAllocated() - allocated, kSize);
  in->SetPosition(5000000);
  in->ReadChecked(ten, 10, 1);
  EXPECT_EQ(std::string(ten, 10), bytes.substr(5000000, 10));

  // The row's value replaced, then every row gone: the open stream reads what it opened.
  TVexBlobValue small;
  small.StoredSize = small.UncompressedSize = 3;
  small.Data = TVexMemoryBlock(3);
  std::memcpy(small.Data.Data(), "new", 3);
  table.WriteBlobValue(t.Cursor.RecordBuffer.Data(), 1, small);
  ASSERT_TRUE(table.UpdateRecord(t.Cursor));
  table.EmptyTable(&t.Cursor);
  std::string back(size_t(kSize), '\0');
  in->SetPosition(0);
  in->ReadChecked(back.data(), kSize, 1);
  EXPECT_TRUE(back == bytes);
  // Closing the streams frees the blocks they kept.
  const int64_t open = VexMemoryManager().TotalAllocated();
  in.reset();
  changed.reset();
  EXPECT_LE(VexMemoryManager().TotalAllocated(), open - 2 * int64_t(kSize));
}

TEST(MemoryTableTest, StructureChangesAndRefusals) {
  TVexMemoryDatabaseData db;
  EXPECT_EQ(db.GetNextObjectId(), 1);
  {
    TMemoryTable t(db, "NOFIELDS");
    ExpectVexError([&] { t.Create(); }, 10025,
                   "Error creating table - no fields were specified - Native error: 10025");
  }
  ExpectVexError([] { TVexMemoryRecordManager(0); }, 10011,
                 "Invalid record size = 0 - Native error: 10011");

  TMemoryTable t(db);
  Fill(t, {1, 2, 3});
  TMemoryTable other(db);
  other.Cursor.TableName = "t";  // the same table in another letter case
  ASSERT_EQ(&db.GetTableData(other.Cursor), t.Table);
  t.Table->OpenTable(other.Cursor);
  ExpectVexError([&] { t.Table->DeleteTable(&t.Cursor, false); }, 20017);
  t.Table->CloseTable(other.Cursor);

  t.Table->EmptyTable(&t.Cursor);
  EXPECT_EQ(t.Table->GetRecordCount(t.Cursor), 0);
  EXPECT_TRUE(t.Scan().empty());

  t.Table->CloseTable(t.Cursor);
  t.Cursor.Opened = false;
  t.Table->DeleteTable(&t.Cursor, false);
  t.Table = nullptr;
  EXPECT_EQ(db.FindTableData(t.Cursor), nullptr);
}

// A row inserted through the table object with its autoincrement field NULL gets the next
// counter value; a given value above the counter moves it, one below leaves it.
TEST(MemoryTableTest, InsertFillsAutoincrementValues) {
  TVexMemoryDatabaseData db;
  TMemoryTable t(db);
  t.Field("ID", vdtAutoInc).Field("S", vdtString, 10).Create();
  const std::optional<int64_t> kGiven[] = {std::nullopt, std::nullopt, 10, std::nullopt, 4,
                                           std::nullopt};
  for (const std::optional<int64_t>& id : kGiven) ASSERT_TRUE(t.Insert(id, "x"));
  EXPECT_EQ(t.Scan(), (std::vector<int64_t>{1, 2, 10, 11, 4, 12}));
  EXPECT_EQ(t.Table->FieldManager->Counter(0), 12);
}

}  // namespace

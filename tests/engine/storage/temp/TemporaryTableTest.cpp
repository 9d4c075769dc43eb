// TEMP tables through the table object's slots and the temporary record manager: appending
// and navigating, refused edits, rows spilling to the temporary file at the shared budget
// (also for indexes and with temporary files disabled), one budget for all TEMP tables, the
// append-only BLOB store, and emptying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/base/values/VexRecordLayout.h"
#include "platform/LittleEndian.h"
#include "engine/storage/temp/TemporaryDatabaseData.h"
#include "engine/storage/temp/TemporaryTableData.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/storage/BuiltInTableFixture.h"

namespace {

using TTempTable = TBuiltInTable<TVexTemporaryDatabaseData, TVexTemporaryTableData>;

// Returns 0 to n−1 in order: the keys expected from an ordered or insertion-order scan.
std::vector<int64_t> Range(int64_t n) {
  std::vector<int64_t> v;
  for (int64_t i = 0; i < n; ++i) v.push_back(i);
  return v;
}

TEST(TemporaryTableTest, RowsAppendNavigateAndRefuseEdits) {
  TVexTemporaryDatabaseData db;
  TTempTable t(db);
  t.Field("A", vdtInteger).Field("S", vdtString, 20).Create();
  TVexTemporaryTableData& table = *t.Table;
  EXPECT_EQ(table.GetRecord(t.Cursor, grmNext), vgrEOF);
  for (int64_t i = 0; i < 5; ++i) ASSERT_TRUE(t.Insert(i, "row" + std::to_string(i)));
  EXPECT_EQ(t.Scan(), Range(5));
  EXPECT_EQ(t.Scan(0, grmPrior), (std::vector<int64_t>{4, 3, 2, 1, 0}));

  // GoTo takes 1-based physical record numbers, so record 3 holds the row inserted with i = 2.
  t.GoTo(3);
  EXPECT_EQ(t.Text(), "row2");
  EXPECT_EQ(table.GetPhysicalRecordNumber(t.Cursor), 3);
  t.GoTo(0);
  EXPECT_EQ(t.Int(), 0);
  t.GoTo(6);  // no such row: the cursor stays
  EXPECT_EQ(t.Int(), 0);

  t.GoTo(2);
  // The buffer is changed before the refused update. Rereading the current record shows the stored
  // value 1 is kept and the count stays 5.
  t.SetInt(0, 99);
  EXPECT_FALSE(table.UpdateRecord(t.Cursor));
  EXPECT_FALSE(table.DeleteRecord(t.Cursor));
  EXPECT_EQ(table.GetRecord(t.Cursor, grmCurrent), vgrOK);
  EXPECT_EQ(t.Int(), 1);
  EXPECT_EQ(table.GetRecordCount(t.Cursor), 5);
}

TEST(TemporaryTableTest, RowsBeyondTheBudgetSpillInOrder) {
  // 100 MB available gives a tenth to TEMP; rows of 1000 bytes: the first 10485 stay in
  // memory and row 10485 is the first one in the file.
  TTempBudgetGuard budget(104857600 / 10);
  TVexTemporaryRecordManager records(1000);
  std::vector<uint8_t> row(1000);
  TVexRecordIDBytes id;
  // Each row holds its index in the first four bytes and its low byte in the last, so a read can
  // be checked at both ends of the row.
  for (int32_t i = 0; i < 10600; ++i) {
    std::memcpy(row.data(), &i, 4);
    row[999] = uint8_t(i);
    ASSERT_TRUE(records.AddRecord(-2, row.data(), id));
  }
  EXPECT_EQ(records.MemoryLimit(), 10485);
  EXPECT_EQ(records.InMemoryCount(), 10485);
  EXPECT_TRUE(records.HasFile());
  // The reads straddle the boundary between row 10484, the last in memory, and row 10485, the
  // first in the file, and also go back out of order.
  for (int32_t i : {0, 10484, 10485, 10486, 10599, 5000, 10500}) {
    records.ReadRow(i, row.data());
    int32_t got;
    std::memcpy(&got, row.data(), 4);
    EXPECT_EQ(got, i);
    EXPECT_EQ(row[999], uint8_t(i));
  }
  // Row 10600 is one past the last row added, so the read raises an error.
  ExpectVexError([&] { records.ReadRow(10600, row.data()); }, 10127);
  // Emptying the records drops the temporary file and returns every byte to the shared budget.
  records.DeleteAllRecords(-2);
  EXPECT_FALSE(records.HasFile());
  EXPECT_EQ(TVexTemporaryMemoryBudget::Instance().Used(), 0);
}

TEST(TemporaryTableTest, SpilledTableReadsBackThroughCursorAndIndex) {
  // Runs once spilling to the temporary file and once with temporary files disabled; when
  // disabled, no file and no file pages appear.
  for (const bool noTempFiles : {false, true}) {
    TTempBudgetGuard budget(64 * 1024);
    TVexTemporaryDatabaseData db;
    TTempTable t(db);
    t.Cursor.NoTemporaryFiles = noTempFiles;
    t.Field("A", vdtInteger).Field("S", vdtString, 40).Index("IX", {"A"}).Create();
    std::vector<int64_t> keys = Range(6000);
    // The fixed seed makes the insertion order the same on every run, so an unindexed scan must
    // give exactly this shuffled order back.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    for (int64_t k : keys) ASSERT_TRUE(t.Insert(k, "v" + std::to_string(k)));
    TVexTemporaryTableData& table = *t.Table;
    EXPECT_EQ(table.Records().HasFile(), !noTempFiles);
    EXPECT_EQ(table.Pages->FilePageCount() > 0, !noTempFiles);
    EXPECT_LE(table.Pages->SharedCache.Count(), table.Pages->CacheCapacity);
    EXPECT_EQ(t.Scan(), keys);
    t.UseIndex("IX");
    // Through the index, the same rows come back sorted by A.
    EXPECT_EQ(t.Scan(), Range(6000));
    t.UseIndex("");
    t.GoTo(4321);
    // Physical record 4321 is the 4321st row inserted, which is keys[4320].
    EXPECT_EQ(t.Int(), keys[4320]);
    EXPECT_EQ(t.Text(), "v" + std::to_string(keys[4320]));
  }
}

TEST(TemporaryTableTest, AllTempTablesShareOneBudget) {
  TTempBudgetGuard budget(256 * 1024);
  TVexTemporaryDatabaseData db;
  TTempTable first(db, "FIRST");
  first.Field("A", vdtInteger).Field("S", vdtString, 200).Create();
  for (int64_t i = 0; i < 2000; ++i) ASSERT_TRUE(first.Insert(i));
  // 2000 rows with a 200-character string column outgrow the 256 KB budget.
  EXPECT_TRUE(first.Table->Records().HasFile());

  {
    TTempTable second(db, "SECOND");
    second.Field("A", vdtInteger).Field("S", vdtString, 400).Create();
    ASSERT_TRUE(second.Insert(1));
    // Even a single row of SECOND spills, since the budget is shared across tables rather than
    // held per table.
    EXPECT_TRUE(second.Table->Records().HasFile()) << "the budget is taken by FIRST";
    EXPECT_EQ(second.Scan(), (std::vector<int64_t>{1}));
  }

  // FIRST goes; its memory comes back to the budget for the next table.
  first.Table->CloseTable(first.Cursor);
  first.Cursor.Opened = false;
  first.Table->DeleteTable(&first.Cursor, false);
  first.Table = nullptr;
  TTempTable third(db, "THIRD");
  third.Field("A", vdtInteger).Create();
  for (int64_t i = 0; i < 100; ++i) ASSERT_TRUE(third.Insert(i));
  EXPECT_FALSE(third.Table->Records().HasFile());
}

TEST(TemporaryTableTest, BlobStoreKeepsEveryValueAndRowNamesTheLast) {
  TVexTemporaryDatabaseData db;
  TTempTable t(db);
  t.Field("A", vdtInteger).Field("B", vdtBlob).Create();
  TVexTemporaryTableData& table = *t.Table;
  ASSERT_TRUE(table.BlobStore);
  uint8_t* row = t.Cursor.RecordBuffer.Data();
  t.Cursor.InitRecord(row, false);
  auto write = [&](const std::string& text) {
    TVexBlobValue value;
    value.StoredSize = value.UncompressedSize = int64_t(text.size());
    if (!text.empty()) {
      value.Data = TVexMemoryBlock(int32_t(text.size()));
      std::memcpy(value.Data.Data(), text.data(), text.size());
    }
    table.WriteBlobValue(row, 1, value);
  };
  write("first value");
  // The store only appends: the second write adds 26 bytes, the 6 of "second" and 20 more, and
  // keeps the first value's bytes.
  const int64_t afterFirst = table.BlobStore->GetSize();
  write("second");
  EXPECT_EQ(table.BlobStore->GetSize(), afterFirst + 20 + 6);
  ASSERT_TRUE(table.InsertRecord(t.Cursor));
  t.GoTo(1);
  TVexBlobValue read;
  // The row's slot names only the last value written, so the read gives "second".
  table.ReadBlobValue(0, t.Cursor.RecordBuffer.Data(), 1, read);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read.Data.Data()), size_t(read.StoredSize)),
            "second");
  TVexOwned<TVexStream> in = table.OpenBlobStream(t.Cursor, 1, 1);
  std::string back(6, '\0');
  in->ReadChecked(back.data(), 6, 1);
  EXPECT_EQ(back, "second");

  // An empty value stores no data and sets the field's null bit instead.
  write("");
  EXPECT_TRUE(GetNullBit(row, 1));

  // A slot that points outside the store is refused, not followed.
  WriteInt64LE(t.Cursor.RecordBuffer.Data() +
                   table.FieldManager->FieldDefs()[1].RecordBufferOffset(),
               table.BlobStore->GetSize() + 100);
  SetNullBit(t.Cursor.RecordBuffer.Data(), 1, false);
  ExpectVexError([&] { table.ReadBlobValue(0, t.Cursor.RecordBuffer.Data(), 1, read); }, 10510);

  // Emptying the table also truncates the BLOB store to zero bytes.
  table.EmptyTable(&t.Cursor);
  EXPECT_EQ(table.BlobStore->GetSize(), 0);
  EXPECT_EQ(table.GetRecordCount(t.Cursor), 0);
}

TEST(TemporaryTableTest, CreationRefusals) {
  TVexTemporaryDatabaseData db;
  // Object ids start at 1 and go up by one per call.
  EXPECT_EQ(db.GetNextObjectId(), 1);
  EXPECT_EQ(db.GetNextObjectId(), 2);
  TTempTable t(db);
  ExpectVexError([&] { t.Create(); }, 10132,
                 "Error creating table - no fields were specified - Native error: 10132");
  ExpectVexError([] { TVexTemporaryRecordManager(0); }, 10124,
                 "Invalid record size = 0 - Native error: 10124");
}

}  // namespace

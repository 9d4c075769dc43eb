// A cursor's place on a disk table while rows change under it: deletions during a walk in
// physical and index order, and filtered record sets that follow a rollback or another
// connection's commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/base/table/VexRecordBitmap.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/storage/DiskTableConnection.h"

namespace {

using DiskTableCursorTest = TDiskDatabaseTest;

// Table T (K INTEGER, PAD STRING(500)) with the index IX on K: eight rows fill a record page.
void CreatePaddedTable(TConnection& conn) {
  TVexFieldDefs fields;
  AddField(fields, "K", vdtInteger);
  AddField(fields, "PAD", vdtString, 500);
  TVexIndexDefs indexes;
  indexes.AddIndexDef().Name = "IX";
  indexes[0].SetColumns({"K"}, {""}, {""});
  conn.Create(fields, indexes);
}

// A filter that lets every K through except the multiples of 7.
void FilterSevens(TConnection& conn, TTestCursor& c) {
  const int32_t offset = conn.Table->FieldManager->FieldDefs()[0].RecordBufferOffset();
  c.RecordFilter = [offset](const uint8_t* row) {
    int32_t k;
    std::memcpy(&k, row + offset, 4);
    return k % 7 != 0;
  };
}

TEST_F(DiskTableCursorTest, DeletingDuringAWalkVisitsEveryRowOnce) {
  struct Case {
    const char* what;
    bool useIndex;
    bool filtered;
    std::function<bool(int64_t)> deletes;
  };
  const Case cases[] = {
      {"physical order, even rows", false, false, [](int64_t k) { return k % 2 == 0; }},
      {"index order, even rows", true, false, [](int64_t k) { return k % 2 == 0; }},
      {"index order, filtered, even rows", true, true, [](int64_t k) { return k % 2 == 0; }},
      {"physical order, filtered, every row", false, true, [](int64_t) { return true; }},
      {"index order, every row", true, false, [](int64_t) { return true; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TempDir dir;
    const std::string file = dir.File("walk.vex");
    {
      TVexDiskDatabaseData creator(file);
      creator.CreateOptions = TVexCreateOptions{4096, 8, 4};
      creator.CreateDatabase();
    }
    TConnection conn(file);
    CreatePaddedTable(conn);
    TTestCursor& c = conn.Open();
    std::vector<int64_t> physical;
    for (int64_t i = 0; i < 60; ++i) {
      physical.push_back((i * 37) % 60 + 1);
      ASSERT_TRUE(InsertFirst(*conn.Table, c, physical.back()));
    }
    conn.Commit();
    if (test.useIndex) conn.UseIndex(c, "IX");
    if (test.filtered) FilterSevens(conn, c);
    std::vector<int64_t> order = physical;
    if (test.useIndex) std::sort(order.begin(), order.end());
    std::vector<int64_t> expectedVisits, expectedLeft;
    for (int64_t k : order) {
      if (test.filtered && k % 7 == 0) continue;
      expectedVisits.push_back(k);
      if (!test.deletes(k)) expectedLeft.push_back(k);
    }

    // The walk of a dataset: after a deletion the cursor stands on the row to visit next.
    std::vector<int64_t> visits;
    std::set<int64_t> seen;
    c.Bof = true;
    c.Eof = false;
    int32_t result = conn.Table->GetRecord(c, grmNext);
    while (result == vgrOK && visits.size() < 200) {
      const int64_t k = *Int(c, 0);
      if (!seen.insert(k).second) break;  // back on a visited row: the last one went
      visits.push_back(k);
      if (!test.deletes(k)) {
        result = conn.Table->GetRecord(c, grmNext);
        continue;
      }
      ASSERT_TRUE(conn.Table->DeleteRecord(c));
      if (c.Bof) break;
      result = conn.Table->GetRecord(c, grmCurrent);
    }
    EXPECT_EQ(visits, expectedVisits);
    EXPECT_EQ(Scan(*conn.Table, c, 0), expectedLeft);
    // Backwards the same rows, from the end.
    std::vector<int64_t> backwards;
    c.Bof = false;
    c.Eof = true;
    while (backwards.size() < 200 && conn.Table->GetRecord(c, grmPrior) == vgrOK)
      backwards.push_back(*Int(c, 0));
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, expectedLeft);
  }
}

TEST_F(DiskTableCursorTest, AFilteredSetFollowsARollback) {
  TConnection conn(name_);
  conn.CreateIndexed("K");
  TTestCursor& c = conn.Open();
  for (int64_t k = 1; k <= 5; ++k) ASSERT_TRUE(InsertFirst(*conn.Table, c, k));
  conn.Commit();
  FilterSevens(conn, c);
  EXPECT_EQ(conn.Table->GetCursorRecordCount(c), 5);
  for (int64_t k = 11; k <= 13; ++k) ASSERT_TRUE(InsertFirst(*conn.Table, c, k));
  EXPECT_EQ(conn.Table->GetCursorRecordCount(c), 8);
  conn.Database.RollbackTransaction(conn.Session);
  EXPECT_EQ(conn.Table->GetCursorRecordCount(c), 5);
  conn.Table->GoToRecordNumber(c, 5);
  EXPECT_EQ(Int(c, 0), 5);
  EXPECT_EQ(conn.Table->GetRecordNumber(c), 5);
  EXPECT_VEX_CODE(conn.Table->GoToRecordNumber(c, 8), 20113);
}

TEST_F(DiskTableCursorTest, AFilteredSetFollowsAnotherConnectionsCommit) {
  {
    TConnection setup(name_, true);
    setup.CreateIndexed("K");
  }
  TConnection first(name_, true), second(name_, true);
  TTestCursor& reader = first.Open();
  TTestCursor& writer = second.Open();
  for (int64_t k = 1; k <= 5; ++k) ASSERT_TRUE(InsertFirst(*second.Table, writer, k));
  second.Database.CommitTransaction(second.Session, false);
  FilterSevens(first, reader);
  EXPECT_EQ(first.Table->GetCursorRecordCount(reader), 5);
  for (int64_t k = 6; k <= 9; ++k) ASSERT_TRUE(InsertFirst(*second.Table, writer, k));
  second.Database.CommitTransaction(second.Session, false);
  // 7 is filtered out: 8 of the 9 rows pass.
  EXPECT_EQ(first.Table->GetCursorRecordCount(reader), 8);
  first.Table->GoToRecordNumber(reader, 8);
  EXPECT_EQ(Int(reader, 0), 9);
  EXPECT_EQ(first.Table->GetRecordNumber(reader), 8);
}

}  // namespace

// A cursor's place on a disk table while rows change under it: deletions during a walk in
// physical and index order, and filtered record sets that follow a rollback or another
// connection's commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/table/VexRecordBitmap.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/TableWalk.h"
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
  // The filter copies K with memcpy, so reading the row needs no alignment.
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
      // Since 37 and 60 share no factor, i = 0..59 gives each K from 1 to 60 exactly once, in
      // scrambled physical order (i = 1 gives 38).
      physical.push_back((i * 37) % 60 + 1);
      ASSERT_TRUE(InsertFirst(*conn.Table, c, physical.back()));
    }
    conn.Commit();
    if (test.useIndex) conn.UseIndex(c, "IX");
    if (test.filtered) FilterSevens(conn, c);
    std::vector<int64_t> order = physical;
    if (test.useIndex) std::sort(order.begin(), order.end());
    std::vector<int64_t> expectedVisits, expectedLeft;
    // Expected visits follow the walk order and skip the multiples of 7 when filtered. Rows the
    // case deletes are left out of what should remain afterwards.
    for (int64_t k : order) {
      if (test.filtered && k % 7 == 0) continue;
      expectedVisits.push_back(k);
      if (!test.deletes(k)) expectedLeft.push_back(k);
    }

    const std::vector<int64_t> visits = WalkDeleting(
        *conn.Table, c, grmNext, [&] { return *Int(c, 0); }, test.deletes);
    EXPECT_EQ(visits, expectedVisits);
    EXPECT_EQ(Scan(*conn.Table, c, 0), expectedLeft);
    // Backwards the same rows, from the end.
    std::vector<int64_t> backwards;
    c.Bof = false;
    c.Eof = true;
    // The 200-step bound ends the backward walk even if GetRecord never stops returning rows.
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
  // No multiple of 7 lies in 1..5, so all five rows pass the filter.
  for (int64_t k = 1; k <= 5; ++k) ASSERT_TRUE(InsertFirst(*conn.Table, c, k));
  conn.Commit();
  FilterSevens(conn, c);
  EXPECT_EQ(conn.Table->GetCursorRecordCount(c), 5);
  // Uncommitted inserts of 11..13 raise the count to 8, and the rollback must bring it back to 5
  // along with the record numbers.
  for (int64_t k = 11; k <= 13; ++k) ASSERT_TRUE(InsertFirst(*conn.Table, c, k));
  EXPECT_EQ(conn.Table->GetCursorRecordCount(c), 8);
  conn.Database.RollbackTransaction(conn.Session);
  EXPECT_EQ(conn.Table->GetCursorRecordCount(c), 5);
  conn.Table->GoToRecordNumber(c, 5);
  EXPECT_EQ(Int(c, 0), 5);
  EXPECT_EQ(conn.Table->GetRecordNumber(c), 5);
  // After the rollback, record number 8 no longer exists, so it raises 20113.
  EXPECT_VEX_CODE(conn.Table->GoToRecordNumber(c, 8), 20113);
}

TEST_F(DiskTableCursorTest, AFilteredSetFollowsAnotherConnectionsCommit) {
  {
    // Passing true opens connections that can share the file, so the reader sees the writer's
    // commits.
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
  // The filtered set in index order is 1..6, 8, 9, so record 8 is K = 9.
  EXPECT_EQ(Int(reader, 0), 9);
  EXPECT_EQ(first.Table->GetRecordNumber(reader), 8);
}

// Random walks in the order of an index over (S by its first 20 characters, K) whose texts
// share those 20 characters, under random ranges and filters, deleting rows on the way and
// adding rows between the walks, against a model of the rows.
TEST_F(DiskTableCursorTest, RandomWalksWithDeletesThroughAPrefixIndexMatchAModel) {
  TConnection conn(name_);
  TVexFieldDefs fields;
  AddField(fields, "S", vdtString, 30);
  AddField(fields, "K", vdtInteger);
  TVexIndexDefs indexes;
  indexes.AddIndexDef().Name = "IX";
  indexes[0].SetColumns({"S", "K"}, {"", ""}, {"", ""});
  conn.Create(fields, indexes);
  TTestCursor& c = conn.Open();
  conn.UseIndex(c, "IX");
  const std::string prefix(20, 'p');
  const std::string suffixes[] = {"", "a", "b", "c"};
  auto setRow = [&](const std::string& s, int64_t k) {
    c.InitRecord(c.RecordBuffer.Data(), false);
    TVexVariant text;
    text.SetAsString(s);
    c.SetFieldValue(text, 0, nullptr, true);
    SetInt(c, 1, k);
  };
  auto keyBuffer = [&](const std::string& s, int64_t k) {
    setRow(s, k);
    TVexMemoryBlock key = c.AllocKeyBuffer();
    std::memcpy(key.Data(), c.RecordBuffer.Data(), size_t(c.RecordSizeWithPosition));
    return key;
  };
  using TKey = std::pair<std::string, int64_t>;  // index order: the full text, then K
  std::set<TKey> live;
  std::mt19937 rng(4242);
  int64_t added = 0;
  size_t visited = 0;  // over all walks: the walks are not empty
  for (int round = 0; round < 40; ++round) {
    c.ClearRange();
    c.RecordFilter = nullptr;
    c.ResetRecordBitmap();
    while (live.size() < 80) {
      // Every text shares the 20-character prefix, so the index's prefix part cannot tell the
      // texts apart and the order has to come from the full text, which std::pair models.
      const TKey key{prefix + suffixes[rng() % 4], (added++ * 7919) % 100003};
      setRow(key.first, key.second);
      ASSERT_TRUE(conn.Table->InsertRecord(c));
      live.insert(key);
    }
    conn.Commit();

    std::optional<TKey> low, high;
    const bool lowExclusive = rng() % 2, highExclusive = rng() % 2;
    if (rng() % 2) low = TKey{prefix + suffixes[rng() % 4], int64_t(rng() % 100003)};
    if (rng() % 2) high = TKey{prefix + suffixes[rng() % 4], int64_t(rng() % 100003)};
    TVexMemoryBlock lowKey = low ? keyBuffer(low->first, low->second) : TVexMemoryBlock();
    TVexMemoryBlock highKey = high ? keyBuffer(high->first, high->second) : TVexMemoryBlock();
    c.SetRangeBuffers(lowKey.Data(), highKey.Data(), highExclusive, lowExclusive, 2, 2);
    const int64_t divisor = 1 + rng() % 4;
    const int32_t kOffset = conn.Table->FieldManager->FieldDefs()[1].RecordBufferOffset();
    if (divisor > 1)
      c.RecordFilter = [divisor, kOffset](const uint8_t* row) {
        int32_t k;
        std::memcpy(&k, row + kOffset, 4);
        return k % divisor != 0;
      };
    const TVexGetRecordMode mode = rng() % 2 ? grmNext : grmPrior;

    std::vector<TKey> passing;
    for (const TKey& key : live) {
      // The model applies the same bounds, exclusive or inclusive, and the same filter as the
      // cursor.
      if (low && (lowExclusive ? key <= *low : key < *low)) continue;
      if (high && (highExclusive ? key >= *high : key > *high)) continue;
      if (key.second % divisor == 0 && divisor > 1) continue;
      passing.push_back(key);
    }
    std::map<int64_t, TKey> byK;
    // byK maps each visited K back to its key, so the model can erase deleted rows.
    for (const TKey& key : passing) byK[key.second] = key;
    // Which rows are deleted depends on the round, so each round deletes a different set.
    auto doomed = [&](int64_t k) { return (k * 31 + round) % 3 == 0; };
    std::vector<int64_t> expectedVisits, expectedLeft;
    for (const TKey& key : passing) {
      expectedVisits.push_back(key.second);
      if (!doomed(key.second)) expectedLeft.push_back(key.second);
    }
    if (mode == grmPrior) std::reverse(expectedVisits.begin(), expectedVisits.end());

    visited += expectedVisits.size();
    SCOPED_TRACE(::testing::Message() << "round " << round << " mode " << int(mode));
    ASSERT_EQ(WalkDeleting(
                  *conn.Table, c, mode, [&] { return *Int(c, 1); }, doomed),
              expectedVisits);
    for (int64_t k : expectedVisits)
      if (doomed(k)) live.erase(byK[k]);
    ASSERT_EQ(Scan(*conn.Table, c, 1), expectedLeft);
    ASSERT_EQ(conn.Table->GetCursorRecordCount(c), int64_t(expectedLeft.size()));
    conn.Commit();
  }
  // Over 40 rounds, more than 400 visits show the walks were not mostly empty.
  EXPECT_GT(visited, size_t(400));
}

}  // namespace

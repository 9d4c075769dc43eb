// Index builds in several sorted runs merged from a temporary file: the merge of runs with
// their byte sort keys on its own (entries longer than the read buffers, exact and inexact
// keys, ties), and record indexes built in runs of every size against the one-sort build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/storage/btree/VexIndexBuildRuns.h"
#include "tests/engine/base/TestCursor.h"
#include "tests/engine/storage/RecordIndexTestTable.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

constexpr int32_t kSession = -2;

// An entry of the merge test: its key is a big-endian number whose order the byte key (the
// number's text, padded to a length of its own) shares when exact, then a byte the order
// ignores: the entry's run, to tell equal entries apart.
struct TEntry {
  uint32_t Value;
  uint8_t Run;
  std::string SortKey;
  bool Exact;
  TVexRecordIDBytes Id;
};

std::string SortKeyOf(uint32_t value, size_t padding) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", value);
  return std::string(text) + std::string(padding, '\x01');
}

}  // namespace

TEST(VexIndexBuildRuns, MergesRunsByByteKeysAndByTheComparisonWhereTheyAreNotExact) {
  // How the byte keys that are not exact are made: padded at random (equal numbers do not tie
  // by them), as the exact ones (they agree with the comparison), of the numbers reversed.
  enum TInexact { kRandom, kAgreeing, kReversed };
  // What a merge that trusts byte keys which are not exact answers.
  enum TByBytes { kEither, kSucceeds, kFails };
  struct Case {
    const char* Name;
    int Runs;
    size_t PerRun, MaxPadding, BufferBytes;
    int ExactPercent;
    TInexact Inexact;
    TByBytes ByBytes;
  };
  // Keys of up to 600 padding bytes against buffers of a few bytes: entries straddle every
  // refill.
  const Case cases[] = {
      {"one run", 1, 500, 3, 1 << 20, 100, kRandom, kSucceeds},
      {"many runs, all exact", 9, 300, 20, 1 << 20, 100, kRandom, kSucceeds},
      {"mixed exact, long keys, tiny buffers", 7, 200, 600, 1, 50, kRandom, kEither},
      {"no exact keys, agreeing", 5, 200, 4, 4096, 0, kAgreeing, kSucceeds},
      {"no exact keys, against the comparison", 5, 200, 4, 4096, 0, kReversed, kFails},
      {"some keys against the comparison", 6, 100, 4, 1, 50, kReversed, kFails},
      {"a run of one entry each", 64, 1, 8, 1, 70, kRandom, kEither}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 rng(5);
    TVexIndexBuildRuns runs(5);
    std::vector<std::pair<std::vector<uint32_t>, std::vector<TEntry>>> all;
    std::vector<TEntry> expected;  // every entry, in the order the merge must give
    for (int r = 0; r < c.Runs; ++r) {
      std::vector<TEntry> entries;
      for (size_t i = 0; i < c.PerRun; ++i) {
        TEntry e;
        e.Value = uint32_t(rng() % 50);  // many duplicates
        e.Run = uint8_t(r);
        const size_t padding = c.MaxPadding ? rng() % c.MaxPadding : 0;
        e.Exact = int(rng() % 100) < c.ExactPercent;
        e.SortKey = e.Exact || c.Inexact == kAgreeing ? SortKeyOf(e.Value, 2)
                    : c.Inexact == kRandom             ? SortKeyOf(e.Value, padding)
                                                       : SortKeyOf(1000 - e.Value, 2);
        e.Id = TestRecords::Id(int64_t(rng() % 40));  // equal entries too
        entries.push_back(e);
      }
      std::vector<uint8_t> keys;
      std::vector<TVexRecordIDBytes> ids;
      std::string sortKeys;
      std::vector<size_t> ends;
      std::vector<uint8_t> exact;
      for (const TEntry& e : entries) {
        const uint8_t k[5] = {uint8_t(e.Value >> 24), uint8_t(e.Value >> 16),
                              uint8_t(e.Value >> 8), uint8_t(e.Value), e.Run};
        keys.insert(keys.end(), k, k + 5);
        ids.push_back(e.Id);
        sortKeys += e.SortKey;
        ends.push_back(sortKeys.size());
        exact.push_back(e.Exact ? 1 : 0);
      }
      // The run's order: by value, then identifier, then position.
      std::vector<uint32_t> order(entries.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (entries[a].Value != entries[b].Value) return entries[a].Value < entries[b].Value;
        return TestRecords::Number(entries[a].Id) < TestRecords::Number(entries[b].Id);
      });
      runs.AddRun(order, keys, ids, sortKeys, ends, exact);
      for (uint32_t i : order) expected.push_back(entries[i]);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const TEntry& a, const TEntry& b) {
      if (a.Value != b.Value) return a.Value < b.Value;
      return TestRecords::Number(a.Id) < TestRecords::Number(b.Id);
    });
    EXPECT_EQ(runs.RunCount(), size_t(c.Runs));
    EXPECT_EQ(runs.EntryCount(), int64_t(expected.size()));
    const auto valueOf = [](const uint8_t* k) {
      return uint32_t(k[0]) << 24 | uint32_t(k[1]) << 16 | uint32_t(k[2]) << 8 | k[3];
    };
    std::vector<std::tuple<uint32_t, int64_t, int>> want;
    for (const TEntry& e : expected)
      want.emplace_back(e.Value, TestRecords::Number(e.Id), e.Run);
    for (const bool byBytes : {false, true}) {
      SCOPED_TRACE(byBytes ? "by bytes" : "by the comparison");
      std::vector<std::tuple<uint32_t, int64_t, int>> merged;
      const bool done = runs.Merge(
          [&](const uint8_t* a, const uint8_t* idA, const uint8_t* b, const uint8_t* idB) {
            const uint32_t x = valueOf(a), y = valueOf(b);
            if (x != y) return x < y ? -1 : 1;
            return TVexRecordKeyRef::CompareRecordIds(idA, idB);
          },
          [](const uint8_t* idA, const uint8_t* idB) {
            return TVexRecordKeyRef::CompareRecordIds(idA, idB);
          },
          [&](const uint8_t* key, const uint8_t* id) {
            TVexRecordIDBytes bytes;
            std::memcpy(bytes.data(), id, bytes.size());
            merged.emplace_back(valueOf(key), TestRecords::Number(bytes), key[4]);
          },
          c.BufferBytes, byBytes);
      if (!byBytes || c.ByBytes != kEither) {
        EXPECT_EQ(done, !byBytes || c.ByBytes == kSucceeds);
      }
      if (done) {
        EXPECT_EQ(merged, want);
      }
    }
  }
}

namespace {

// An index on a table's rows built with sorted runs of runBytes.
struct TRunBuild {
  std::vector<int64_t> Order;     // the tree's entries by record number
  std::vector<int64_t> Expected;  // the rows in the order of the key comparison, ties by record
  std::string Check;
};

struct TIndexCase {
  const char* Name;
  std::vector<std::string> Fields;
  int32_t Prefix;
  bool Unique, CaseInsensitive, Descending;
  std::vector<std::optional<std::string>> Texts;  // drawn at random for S (nullopt: NULL)
  bool NullNumbers;
};

TRunBuild BuildInRuns(const TIndexCase& c, int64_t runBytes) {
  struct TRunGuard {
    int64_t Saved = TVexBTreeRecordIndex::UnboundedBuildRunBytes;
    ~TRunGuard() { TVexBTreeRecordIndex::UnboundedBuildRunBytes = Saved; }
  } guard;
  TVexBTreeRecordIndex::UnboundedBuildRunBytes = runBytes;
  TestTable table;
  TTestCursor cursor;
  std::mt19937 rng(23);
  std::vector<std::vector<uint8_t>> rows;
  for (int i = 0; i < 1200; ++i) {
    const int32_t n = c.Unique ? int32_t((i * 7919) % 1200) : int32_t(rng() % 5);
    const std::optional<std::string> s = c.Texts[rng() % c.Texts.size()];
    if (c.NullNumbers && i % 9 == 4) {
      rows.push_back(table.Row(std::nullopt, s));
      table.Add(std::nullopt, s);
    } else {
      rows.push_back(table.Row(n, s));
      table.Add(n, s);
    }
  }
  auto def = IndexOn(c.Fields, c.Unique, c.Prefix);
  def->Columns[0].CaseInsensitive = c.CaseInsensitive ? 1 : 0;
  def->Columns[0].Descending = c.Descending ? 1 : 0;
  const int32_t indexID = table.IndexManager->CreateIndex(&cursor, *def);
  auto& index = dynamic_cast<TVexBTreeRecordIndex&>(table.IndexManager->GetIndex(indexID));
  TRunBuild result;
  result.Order = WalkNumbers(index);
  result.Check = index.Tree()->CheckTree(kSession, true);
  std::vector<std::vector<uint8_t>> keys(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    keys[i].resize(size_t(index.KeyRef().KeySize));
    index.KeyRef().BuildKey(rows[i].data(), keys[i].data());
    result.Expected.push_back(int64_t(i));
  }
  std::stable_sort(result.Expected.begin(), result.Expected.end(), [&](int64_t a, int64_t b) {
    return index.KeyRef().CompareKeys(keys[size_t(a)].data(), keys[size_t(b)].data(),
                                      TestRecords::Id(a).data(), TestRecords::Id(b).data(),
                                      kSession, true) < 0;
  });
  return result;
}

}  // namespace

// A build whose entries take more than one sorted run gives the tree of the one sort, entry
// for entry: texts with plain-text keys, texts with collation keys (a text that is not plain
// anywhere in the table), case-insensitive and descending columns, duplicates, NULLs, texts
// longer than the prefix, numbers, unique keys; runs of one entry, of a few dozen, of a few
// hundred.
TEST(VexIndexBuildRuns, AnIndexBuiltInRunsIsTheTreeOfOneSort) {
  const std::vector<std::optional<std::string>> plain = {
      "apple", "Apple", "APPLE", "apples", "banana", "b", "", " x", "x-1", "x.1", "Zeta",
      "zeta",  "0",     "10",    "9",      std::nullopt};
  const std::vector<std::optional<std::string>> accented = {
      "\xE9t\xE9", "ete", "Ete", "\xC9t\xE9", "\xE8re", "era", "\xDF", "ss", "Stra\xDF" "e",
      "strasse",   "caf\xE9", "cafe", "CAFE", "caf\xC9", "\xE6on", "aeon", std::nullopt};
  const std::vector<std::optional<std::string>> longTexts = {
      "abcdefghij-zeta", "abcdefghij-alpha", "abcdefghij", "abc", "abcdefghij-beta", "ABC",
      "abcdefghij-Alpha", "abcdefghij-alpha-2", "abcdefghijk", "abcdefghi", std::nullopt};
  const std::vector<std::optional<std::string>> accentedLong = {
      "r\xE9sum\xE9s-of-many", "r\xE9sum\xE9s-of-Many", "resumes-of-many", "r\xE9sum\xE9",
      "R\xC9SUM\xC9S-OF-MANY", std::nullopt};
  const TIndexCase cases[] = {
      {"plain ASCII texts", {"S"}, 20, false, false, false, plain, false},
      {"texts that need collation keys", {"S"}, 20, false, false, false, accented, false},
      {"case-insensitive plain texts", {"S"}, 20, false, true, false, plain, false},
      {"case-insensitive accented texts", {"S"}, 20, false, true, false, accented, false},
      {"descending plain texts", {"S"}, 20, false, false, true, plain, false},
      {"descending accented texts", {"S"}, 20, false, false, true, accented, false},
      {"texts longer than the prefix", {"S", "N"}, 10, false, false, false, longTexts, true},
      {"accented texts longer than the prefix", {"S"}, 8, false, true, false, accentedLong,
       false},
      {"descending numbers with NULLs", {"N", "S"}, 20, false, false, true, plain, true},
      {"unique numbers", {"N"}, 20, true, false, false, plain, false},
  };
  const int64_t runSizes[] = {1, 700, 9000};
  for (const TIndexCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunBuild oneSort = BuildInRuns(c, int64_t(1) << 30);
    ASSERT_EQ(oneSort.Check, "");
    ASSERT_EQ(oneSort.Order.size(), 1200u);
    EXPECT_EQ(oneSort.Order, oneSort.Expected);
    for (const int64_t runBytes : runSizes) {
      SCOPED_TRACE(runBytes);
      const TRunBuild inRuns = BuildInRuns(c, runBytes);
      EXPECT_EQ(inRuns.Check, "");
      EXPECT_EQ(inRuns.Order, oneSort.Order);
    }
  }
}

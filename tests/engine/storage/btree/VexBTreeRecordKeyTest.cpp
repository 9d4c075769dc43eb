// Record keys in B-trees: prefix, descending and case-insensitive columns, searches with the
// six conditions, and randomized insert/delete sequences with duplicate keys under the tree
// checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "engine/base/values/VexRecordLayout.h"
#include "engine/storage/pages/MemoryPageManager.h"
#include "engine/storage/btree/VexBTree.h"
#include "engine/storage/btree/VexRecordKeyRef.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// Session number passed to every tree, key-ref and page-manager call in this file; all trees here
// work under this one session.
constexpr int32_t kSession = 0;

// Page and slot of a record; the defaulted comparison orders by Page, then Slot, and the sorted
// models in the tests below assume the tree breaks key ties in that same order.
struct RecordId {
  int32_t Page;
  uint16_t Slot;
  auto operator<=>(const RecordId&) const = default;
  // Six bytes: Page as a little-endian int32 at offset 0 and Slot as a little-endian uint16 at
  // offset 4. From reads the same layout, so From(id.Bytes().data()) gives back id; for example
  // {1, 2} becomes 01 00 00 00 02 00.
  std::array<uint8_t, 6> Bytes() const {
    std::array<uint8_t, 6> b{};
    WriteInt32LE(b.data(), Page);
    WriteUInt16LE(b.data() + 4, Slot);
    return b;
  }
  static RecordId From(const uint8_t* p) { return {ReadInt32LE(p), ReadUInt16LE(p + 4)}; }
};

// Records of one INTEGER and one STRING(30) field, kept by record identifier.
class RecordTable {
 public:
  // ComputeRecordLayout fills in each field's BufferOffset and BufferSize and the RecordBufferSize
  // that Put and AddColumn read; it must run before either is used.
  RecordTable() {
    layout_.Fields = {{vstInteger, 0}, {vstString, 30}};
    ComputeRecordLayout(layout_);
  }
  const TVexRecordLayout& Layout() const { return layout_; }
  // Overwrites any record already stored under id. The buffer is zero-filled first, so a text
  // shorter than the field ends in zeros, and an absent value sets its null bit and leaves its
  // bytes zero. The returned pointer refers to the stored buffer, so a later Put for the same id
  // changes what it shows.
  const uint8_t* Put(RecordId id, std::optional<int32_t> number, std::optional<std::string> text) {
    std::vector<uint8_t>& r = records_[id];
    r.assign(size_t(layout_.RecordBufferSize), 0);
    SetNullBit(r.data(), 0, !number);
    SetNullBit(r.data(), 1, !text);
    if (number) WriteInt32LE(r.data() + layout_.Fields[0].BufferOffset, *number);
    if (text) std::memcpy(r.data() + layout_.Fields[1].BufferOffset, text->c_str(), text->size());
    return r.data();
  }
  // Returns nullptr for an id that was never Put; the FetchFullKey callback turns that into a
  // failed fetch.
  const uint8_t* Get(RecordId id) const {
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : it->second.data();
  }
  // Adds a column on field f to a key ref.
  void AddColumn(TVexRecordKeyRef& ref, int f, int32_t indexLength, bool descending = false,
                 bool caseInsensitive = false) const {
    const TVexFieldSlot& s = layout_.Fields[size_t(f)];
    ref.AddColumn(s.StorageType, s.BufferSize, s.BufferOffset, s.BufferOffset, f, indexLength,
                  descending, caseInsensitive);
  }
  // Lets a key ref read full keys of records (record buffers stand in for stored records).
  void Attach(TVexRecordKeyRef& ref) const {
    // Captures both the table and the ref by reference, so both must outlive every tree that
    // compares through this callback. The callback decodes the six identifier bytes with
    // RecordId::From and reports false when no record is stored under them.
    ref.FetchFullKey = [this, &ref](int32_t, const uint8_t* rid, uint8_t* fullKey) {
      const uint8_t* r = Get(RecordId::From(rid));
      if (!r) return false;
      ref.BuildFullKey(r, fullKey);
      return true;
    };
  }

 private:
  TVexRecordLayout layout_;
  // Keyed by RecordId, so each id holds at most one record and re-putting an id replaces it.
  std::map<RecordId, std::vector<uint8_t>> records_;
};

// A record index tree over a page manager.
struct Index {
  // The tree keeps a reference to the same key ref, so columns must be added to it before the
  // Index is built. The root is created at once, which makes the index usable right after
  // construction.
  Index(TVexPageManager& pm, TVexRecordKeyRef& ref) : Ref(ref), Tree(pm, ref), key(ref.KeySize) {
    Tree.CreateRoot(kSession);
  }
  // Insert, Delete and Find each build the page key into the one shared buffer and pass the six
  // identifier bytes as the entry's data. Entries with equal keys are therefore told apart by the
  // identifier.
  void Insert(const uint8_t* record, RecordId id) {
    Ref.BuildKey(record, key.data());
    Tree.InsertEntry(kSession, key.data(), id.Bytes().data());
  }
  bool Delete(const uint8_t* record, RecordId id) {
    Ref.BuildKey(record, key.data());
    return Tree.DeleteEntry(kSession, key.data(), id.Bytes().data());
  }
  bool Find(const uint8_t* record, RecordId id) {
    Ref.BuildKey(record, key.data());
    TVexKeyPath path;
    return Tree.FindEntry(kSession, key.data(), id.Bytes().data(), path);
  }
  // Passing nullptr for the key reads only the entry's six data bytes, which are decoded back into
  // a RecordId.
  RecordId At(const TVexKeyPath& path) {
    uint8_t data[6];
    Tree.ReadEntry(kSession, path, nullptr, data);
    return RecordId::From(data);
  }
  // Collects every identifier in tree order, starting at FirstEntry and following Next until it
  // fails; an empty tree gives an empty vector.
  std::vector<RecordId> Scan() {
    std::vector<RecordId> all;
    TVexKeyPath path;
    for (bool ok = Tree.FirstEntry(kSession, path); ok; ok = Tree.Next(kSession, path))
      all.push_back(At(path));
    return all;
  }
  TVexRecordKeyRef& Ref;
  TVexBTreePage Tree;
  std::vector<uint8_t> key;
};

}  // namespace

TEST(VexRecordKeyRef, PrefixColumnsCompareByTheirFullValues) {
  RecordTable table;
  TVexRecordKeyRef ref;
  table.AddColumn(ref, 1, 10);  // STRING(30) indexed by its first 10 characters
  EXPECT_EQ(ref.Columns[0].KeyColumnSize, 13);
  EXPECT_EQ(ref.Columns[0].Truncation, 2);
  EXPECT_EQ(ref.FullKeySize, 32);
  table.Attach(ref);
  // The first three texts share the ten-character prefix "abcdefghij", so their page keys are
  // equal. "abc" is shorter than the prefix.
  const std::vector<std::pair<RecordId, std::string>> rows = {{{1, 0}, "abcdefghij-zeta"},
                                                              {{1, 1}, "abcdefghij-alpha"},
                                                              {{1, 2}, "abcdefghij"},
                                                              {{2, 0}, "abc"},
                                                              {{2, 1}, "abcdefghij-beta"}};
  for (const auto& [id, text] : rows) table.Put(id, 1, text);
  // The page keys of two values that share their first 10 characters are equal ...
  std::vector<uint8_t> a(size_t(ref.KeySize)), b(size_t(ref.KeySize));
  ref.BuildKey(table.Get({1, 0}), a.data());
  ref.BuildKey(table.Get({1, 1}), b.data());
  // With no record identifiers and the last argument false, only the page keys are compared, so
  // the shared prefix makes them tie.
  EXPECT_EQ(ref.CompareKeys(a.data(), b.data(), nullptr, nullptr, kSession, false), 0);
  // ... and the records decide when ties are resolved.
  const auto idA = RecordId{1, 0}.Bytes(), idB = RecordId{1, 1}.Bytes();
  // With identifiers and true, the tie is resolved by fetching both full values through
  // FetchFullKey; "abcdefghij-zeta" sorts after "abcdefghij-alpha", which gives 1.
  EXPECT_EQ(ref.CompareKeys(a.data(), b.data(), idA.data(), idB.data(), kSession, true), 1);
  const auto missing = RecordId{9, 9}.Bytes();
  // {9, 9} was never Put, so Get returns nullptr, the callback returns false and the comparison
  // raises the expected error instead of answering.
  EXPECT_VEX_CODE(ref.CompareKeys(a.data(), b.data(), idA.data(), missing.data(), kSession, true),
                  20170);

  TVexMemoryPageManager pm(int64_t(64) << 20);
  Index index(pm, ref);
  for (const auto& [id, text] : rows) index.Insert(table.Get(id), id);
  // Order by full text: "abc" < "abcdefghij" < "-alpha" < "-beta" < "-zeta". The entry {1, 2}
  // comes before {1, 1} even though its identifier is larger, because the full values decide
  // first.
  EXPECT_EQ(index.Scan(), (std::vector<RecordId>{{2, 0}, {1, 2}, {1, 1}, {2, 1}, {1, 0}}));
  // A search key that is longer than the prefix finds its own value.
  std::vector<uint8_t> full(size_t(ref.FullKeySize));
  // The probe carries the text of {2, 1} under a new id. Its number differs, which does not matter
  // because only field 1 is indexed.
  const uint8_t* probe = table.Put({7, 7}, 0, "abcdefghij-beta");
  ref.BuildKey(probe, a.data());
  ref.BuildFullKey(probe, full.data());
  // The search compares against this full key where page keys tie; it is cleared again after the
  // search.
  ref.SearchFullKey = full.data();
  TVexKeyPath path;
  // Forward equal search lands on the single entry whose full value matches, among the four that
  // share its page key.
  ASSERT_TRUE(index.Tree.Search(kSession, true, path, vscEqual, a.data()));
  EXPECT_EQ(index.At(path), (RecordId{2, 1}));
  ref.SearchFullKey = nullptr;
  // CheckTree returns an empty string when it finds nothing wrong with the tree.
  EXPECT_EQ(index.Tree.CheckTree(kSession, true), "");
}

TEST(VexRecordKeyRef, DescendingAndCaseInsensitiveColumns) {
  RecordTable table;
  TVexMemoryPageManager pm(int64_t(64) << 20);
  {
    // A descending column orders NULLs last.
    TVexRecordKeyRef ref;
    table.AddColumn(ref, 0, 20, true);
    Index index(pm, ref);
    index.Insert(table.Put({1, 0}, std::nullopt, "x"), {1, 0});
    index.Insert(table.Put({1, 1}, 5, "x"), {1, 1});
    index.Insert(table.Put({1, 2}, 9, "x"), {1, 2});
    index.Insert(table.Put({1, 3}, -3, "x"), {1, 3});
    // Descending by value: 9 ({1, 2}), 5, -3, then the NULL of {1, 0} last.
    EXPECT_EQ(index.Scan(), (std::vector<RecordId>{{1, 2}, {1, 1}, {1, 3}, {1, 0}}));
  }
  struct Case {
    bool caseInsensitive;
    const char* a;
    const char* b;
    int expected;
  };
  // Insensitive, "abc" ties with "ABC". Sensitive, "abc" sorts before "ABC", which is not their
  // byte order, and "a" sorts before "B". The empty text sorts before "a".
  const Case cases[] = {{true, "abc", "ABC", 0}, {false, "abc", "ABC", -1}, {true, "abd", "ABC", 1},
                        {false, "a", "B", -1},   {true, "", "a", -1},       {false, "b", "a", 1}};
  for (const Case& c : cases) {
    // A fresh ref for each case, because AddColumn appends a column. Put replaces the records {1,
    // 0} and {1, 1} each time.
    TVexRecordKeyRef ref;
    table.AddColumn(ref, 1, 20, false, c.caseInsensitive);
    std::vector<uint8_t> a(size_t(ref.KeySize)), b(size_t(ref.KeySize));
    ref.BuildKey(table.Put({1, 0}, 0, c.a), a.data());
    ref.BuildKey(table.Put({1, 1}, 0, c.b), b.data());
    EXPECT_EQ(ref.CompareKeys(a.data(), b.data(), nullptr, nullptr, kSession, true), c.expected)
        << c.a << " " << c.b << " " << c.caseInsensitive;
  }
}

TEST(VexRecordKeyRef, SearchesWithTheSixConditionsOverDuplicates) {
  RecordTable table;
  TVexRecordKeyRef ref;
  table.AddColumn(ref, 0, 20);
  TVexMemoryPageManager pm(int64_t(64) << 20);
  Index index(pm, ref);
  // Keys 1..15 three times each on leaves of several pages, plus gaps at 0 and 16.
  std::vector<std::pair<int32_t, RecordId>> model;
  // 3 copies × 15 keys × 40 records = 1800 entries, 120 per key. Slots stay unique and fit in
  // uint16.
  uint16_t slot = 0;
  for (int copy = 0; copy < 3; ++copy)
    for (int32_t k = 1; k <= 15; ++k) {
      for (int n = 0; n < 40; ++n) {
        // Page k*10+copy puts copy 0 of a key before copies 1 and 2 in identifier order, which
        // matches the sorted model.
        const RecordId id{k * 10 + copy, slot++};
        index.Insert(table.Put(id, k, "x"), id);
        model.emplace_back(k, id);
      }
    }
  std::sort(model.begin(), model.end());
  ASSERT_EQ(index.Tree.CheckTree(kSession, true), "");
  // vscNone reaches the default branch and matches every key.
  auto meets = [](int32_t v, int32_t cond, int32_t key) {
    switch (cond) {
      case vscEqual:
        return v == key;
      case vscLess:
        return v < key;
      case vscGreater:
        return v > key;
      case vscLessOrEqual:
        return v <= key;
      case vscGreaterOrEqual:
        return v >= key;
      default:
        return true;
    }
  };
  std::vector<uint8_t> key(size_t(ref.KeySize));
  // The loop assumes the six conditions are consecutive values from vscNone to vscGreaterOrEqual.
  for (int32_t cond = vscNone; cond <= vscGreaterOrEqual; ++cond) {
    // Probes 0 and 16 lie outside the stored keys 1..15, so for example an equal search finds
    // nothing and a greater-than search from 16 finds nothing.
    for (int32_t probe : {0, 1, 7, 15, 16}) {
      for (bool forward : {true, false}) {
        // {99, 0} is never inserted; it only supplies the probe key. Each Put overwrites it.
        ref.BuildKey(table.Put({99, 0}, probe, "x"), key.data());
        std::optional<RecordId> expected;
        for (const auto& [k, id] : model)
          if (meets(k, cond, probe) && (!forward || !expected)) expected = id;
        TVexKeyPath path;
        const bool found = index.Tree.Search(kSession, forward, path, cond, key.data());
        ASSERT_EQ(found, expected.has_value()) << cond << " " << probe << " " << forward;
        if (found) {
          EXPECT_EQ(index.At(path), *expected) << cond << " " << probe << " " << forward;
        }
      }
    }
  }
  // The range 5 exclusive to 10 inclusive holds the keys 6 to 10.
  TVexKeyPath from, to;
  // from is the first entry above 5, found forward; to is the last entry at or below 10, found
  // backward. The walk then covers keys 6 to 10: 5 keys × 120 = 600 entries.
  ref.BuildKey(table.Put({99, 0}, 5, "x"), key.data());
  ASSERT_TRUE(index.Tree.Search(kSession, true, from, vscGreater, key.data()));
  ref.BuildKey(table.Put({99, 0}, 10, "x"), key.data());
  ASSERT_TRUE(index.Tree.Search(kSession, false, to, vscLessOrEqual, key.data()));
  std::vector<RecordId> inRange, expected;
  // Walks with Next until the path passes to, and stops early if Next reports the end.
  for (TVexKeyPath p = from; TVexBTreePage::ComparePaths(p, to) <= 0;) {
    inRange.push_back(index.At(p));
    if (!index.Tree.Next(kSession, p)) break;
  }
  for (const auto& [k, id] : model)
    if (k > 5 && k <= 10) expected.push_back(id);
  EXPECT_EQ(inRange, expected);
}

TEST(VexRecordKeyRef, RandomInsertsAndDeletesWithDuplicatesKeepTheTreeSound) {
  struct Case {
    const char* name;
    uint16_t diskPageSize;  // 0: memory pages of 4096 bytes
    bool prefixText;        // keys (STRING(30) by its first 20 characters, INTEGER)
  };
  const Case cases[] = {{"memory pages", 0, false},
                        {"256-byte disk pages", 256, false},
                        {"memory pages, prefix text then number", 0, true},
                        {"256-byte disk pages, prefix text then number", 256, true}};
  // Texts that share their first 20 characters, so only the records tell them apart.
  const std::string prefix(20, 'p');
  // The empty suffix leaves exactly the 20-character prefix, so every text ties on its indexed
  // characters.
  const std::string suffixes[] = {"", "a", "b", "c", "d", "e"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::unique_ptr<TVexPageManager> pm;
    if (c.diskPageSize) {
      auto disk = std::make_unique<TVexDiskPageManager>(int64_t(64) << 20);
      // The disk database gets the case's small page size; fewer entries fit on a page, so the
      // same entries need more pages.
      disk->CreateDatabase(dir.File("r.vex"), {}, 8, c.diskPageSize);
      pm = std::move(disk);
    } else {
      pm = std::make_unique<TVexMemoryPageManager>(int64_t(64) << 20);
    }
    RecordTable table;
    TVexRecordKeyRef ref;
    if (c.prefixText) table.AddColumn(ref, 1, 20);
    table.AddColumn(ref, 0, 20);
    table.Attach(ref);
    Index index(*pm, ref);
    // A fixed seed makes every case run the same reproducible sequence.
    std::mt19937 rng(777);
    using TKey = std::tuple<std::string, int32_t, RecordId>;
    // The model is ordered as the tree should be: text (empty when the text is not indexed), then
    // number, then identifier.
    std::set<TKey> model;
    // Remembers each id's model key, so that a delete can erase exactly that tuple.
    std::map<RecordId, TKey> keyOf;
    std::vector<RecordId> live;
    uint16_t slot = 0;
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 3000; ++i) {
        // Even rounds only insert. Odd rounds delete on about a third of their steps, and only
        // while live is not empty.
        const bool insert = live.empty() || rng() % 3 != 0 || round % 2 == 0;
        if (insert) {
          // Pages may repeat, but the slot counter grows on every insert (at most 12000), so
          // identifiers are never reused.
          const RecordId id{int32_t(rng() % 1000), slot++};
          // Many duplicates; with the text in front, few numbers so that ties need the text.
          const int32_t k = int32_t(rng() % (c.prefixText ? 4 : 60));
          const std::string text = c.prefixText ? prefix + suffixes[rng() % 6] : "x";
          index.Insert(table.Put(id, k, text), id);
          const TKey key{c.prefixText ? text : "", k, id};
          model.insert(key);
          keyOf[id] = key;
          live.push_back(id);
        } else {
          // Swaps the chosen id with the last one and pops it, because the order of live does not
          // matter.
          const size_t at = rng() % live.size();
          const RecordId id = live[at];
          live[at] = live.back();
          live.pop_back();
          // Among duplicate keys, the identifier selects the exact entry; the delete must report
          // that it found it.
          ASSERT_TRUE(index.Delete(table.Get(id), id));
          model.erase(keyOf[id]);
        }
      }
      int64_t count = 0;
      // CheckTree also reports the entry count through the pointer, which must equal the model's
      // size.
      ASSERT_EQ(index.Tree.CheckTree(kSession, true, &count), "") << "round " << round;
      EXPECT_EQ(count, int64_t(model.size()));
      std::vector<RecordId> expected;
      for (const auto& key : model) expected.push_back(std::get<2>(key));
      // The scan must follow the model's tie order; with prefix text, this also exercises the
      // full-text fetches.
      ASSERT_EQ(index.Scan(), expected);
      for (const RecordId& id : live) ASSERT_TRUE(index.Find(table.Get(id), id));
    }
    // Pages below 1000 are all that were inserted, so {5000, 1} is absent and Delete returns
    // false. Put stores its record so that a full-key fetch could still find it.
    EXPECT_FALSE(index.Delete(table.Put({5000, 1}, 3, "x"), {5000, 1}));
    pm->Rollback(kSession);
  }
}

TEST(VexRecordKeyRef, ByteColumnsCompareAsUnsignedBytes) {
  TVexRecordLayout layout;
  // A fixed BYTES(2) field and a VARBYTES(2) field, each indexed alone in turn.
  layout.Fields = {{vstBytes, 2}, {vstVarBytes, 2}};
  ComputeRecordLayout(layout);
  struct Case {
    std::vector<uint8_t> a, b;
    int expected;
  };
  // Every expected result follows unsigned byte order: 0xFF > 0x01, 0x80 > 0x7F 0xFF, and 'a'
  // (0x61) > 'B' (0x42), with no case folding.
  const Case cases[] = {{{1, 2}, {1, 3}, -1},      {{0x41, 0}, {0x41, 1}, -1},
                        {{0xFF, 0}, {0x01, 0}, 1}, {{0x80, 0}, {0x7F, 0xFF}, 1},
                        {{'a', 0}, {'B', 0}, 1},   {{1, 2}, {1, 2}, 0}};
  for (int32_t f : {0, 1}) {
    const TVexFieldSlot& s = layout.Fields[size_t(f)];
    TVexRecordKeyRef ref;
    ref.AddColumn(s.StorageType, s.BufferSize, s.BufferOffset, s.BufferOffset, f, 20, false, false);
    // Builds a record in which only the field under test is non-NULL.
    auto record = [&](const std::vector<uint8_t>& value) {
      std::vector<uint8_t> r(size_t(layout.RecordBufferSize), 0);
      SetNullBit(r.data(), 0, f != 0);
      SetNullBit(r.data(), 1, f != 1);
      std::memcpy(r.data() + s.BufferOffset, value.data(), value.size());
      return r;
    };
    for (const Case& c : cases) {
      const std::vector<uint8_t> ra = record(c.a), rb = record(c.b);
      std::vector<uint8_t> a(size_t(ref.KeySize)), b(size_t(ref.KeySize));
      ref.BuildKey(ra.data(), a.data());
      ref.BuildKey(rb.data(), b.data());
      EXPECT_EQ(ref.CompareKeys(a.data(), b.data(), nullptr, nullptr, kSession, true), c.expected)
          << "field " << f << " " << int(c.a[0]) << "," << int(c.a[1]);
      std::vector<uint8_t> fa(size_t(ref.FullKeySize)), fb(size_t(ref.FullKeySize));
      ref.BuildFullKey(ra.data(), fa.data());
      ref.BuildFullKey(rb.data(), fb.data());
      // The full-key comparison must agree with the page-key comparison on every case.
      EXPECT_EQ(ref.CompareFullKeys(fa.data(), fb.data()), c.expected);
    }
  }
}

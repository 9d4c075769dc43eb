// The sorted page list: lookup by page number and the use order that picks the least recently
// used page nobody holds, kept through inserts, touches, deletes and TakeFirst.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/pages/SortedPageList.h"

namespace {

// Step kinds: insert a page, touch it, delete it, take the n lowest pages, hold (use) or let
// go of a page; each step is followed by the expected least recently used unused page (-1 none).
enum Op { Ins, Touch, Del, Take, Hold, Free };
struct Step {
  Op op;
  int32_t arg;
  int32_t oldest;
};

TEST(SortedPageListTest, OldestUnusedFollowsUseOrder) {
  const Step steps[] = {
      {Ins, 5, 5},  {Ins, 2, 5},  {Ins, 9, 5},  {Touch, 5, 2}, {Hold, 2, 9},  {Touch, 9, 5},
      {Free, 2, 2}, {Del, 2, 5},  {Ins, 1, 5},  {Hold, 5, 9},  {Hold, 9, 1},  {Hold, 1, -1},
      {Free, 9, 9}, {Free, 5, 5}, {Free, 1, 5}, {Take, 1, 5},  {Touch, 5, 9}, {Take, 1, 9},
      {Del, 9, -1}, {Ins, 7, 7},  {Ins, 3, 7},  {Touch, 7, 3}, {Del, 3, 7},   {Del, 7, -1},
  };
  TVexSortedPageList list;
  std::string trace;
  for (const Step& s : steps) {
    trace += std::to_string(int(s.op)) + ":" + std::to_string(s.arg) + " ";
    switch (s.op) {
      case Ins:
        list.Insert(std::make_unique<TVexPage>(nullptr, s.arg));
        break;
      case Touch:
        list.Touch(s.arg);
        break;
      case Del:
        EXPECT_EQ(list.Delete(s.arg)->List, nullptr);
        break;
      case Take:
        for (auto& page : list.TakeFirst(s.arg)) EXPECT_EQ(page->List, nullptr);
        break;
      case Hold:
        ++list.Find(s.arg)->UseCount;
        break;
      case Free:
        --list.Find(s.arg)->UseCount;
        break;
    }
    TVexPage* oldest = list.FindOldestUnused();
    ASSERT_EQ(oldest ? oldest->PageNo : -1, s.oldest) << trace;
  }
  EXPECT_EQ(list.Count(), 0);
}

TEST(SortedPageListTest, ClearAndRefillStartsAFreshOrder) {
  TVexSortedPageList list;
  for (int32_t n : {4, 8, 6}) list.Insert(std::make_unique<TVexPage>(nullptr, n));
  list.Clear();
  EXPECT_EQ(list.FindOldestUnused(), nullptr);
  for (int32_t n : {8, 4}) list.Insert(std::make_unique<TVexPage>(nullptr, n));
  EXPECT_EQ(list.FindOldestUnused()->PageNo, 8);
  list.Touch(8);
  EXPECT_EQ(list.FindOldestUnused()->PageNo, 4);
  EXPECT_EQ(list.Find(6), nullptr);
}

// The unordered list (the shared page cache) takes pages in and out by moving the last one into
// a freed place: after any mix of inserts, touches, holds and deletes it finds the same pages
// and the same least recently used one as the ordered list given the same steps.
TEST(SortedPageListTest, UnorderedListAnswersAsTheOrderedOne) {
  TVexSortedPageList ordered, unordered(false);
  std::vector<bool> present(64, false);
  uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int step = 0; step < 5000; ++step) {
    const int32_t pageNo = int32_t(next() % present.size());
    const uint32_t op = next() % 4;
    if (!present[size_t(pageNo)]) {
      ordered.Insert(std::make_unique<TVexPage>(nullptr, pageNo));
      unordered.Insert(std::make_unique<TVexPage>(nullptr, pageNo));
      present[size_t(pageNo)] = true;
    } else if (op == 0) {
      EXPECT_EQ(ordered.Delete(pageNo)->PageNo, pageNo);
      std::unique_ptr<TVexPage> taken = unordered.Delete(pageNo);
      ASSERT_EQ(taken->PageNo, pageNo);
      EXPECT_EQ(taken->List, nullptr);
      present[size_t(pageNo)] = false;
    } else if (op == 1) {
      ordered.Touch(pageNo);
      unordered.Touch(pageNo);
    } else {
      // Held for one step: the oldest unused page passes over it.
      const int32_t delta = ordered.Find(pageNo)->UseCount == 0 ? 1 : -1;
      ordered.Find(pageNo)->UseCount += delta;
      unordered.Find(pageNo)->UseCount += delta;
    }
    ASSERT_EQ(unordered.Count(), ordered.Count()) << step;
    for (int32_t n = 0; n < int32_t(present.size()); ++n) {
      TVexPage* found = unordered.Find(n);
      ASSERT_EQ(found != nullptr, bool(present[size_t(n)])) << step << " page " << n;
      if (found) {
        ASSERT_EQ(found->PageNo, n);
      }
    }
    TVexPage* a = ordered.FindOldestUnused();
    TVexPage* b = unordered.FindOldestUnused();
    ASSERT_EQ(a ? a->PageNo : -1, b ? b->PageNo : -1) << step;
  }
  unordered.Clear();
  EXPECT_EQ(unordered.Find(3), nullptr);
  EXPECT_EQ(unordered.Count(), 0);
}

}  // namespace

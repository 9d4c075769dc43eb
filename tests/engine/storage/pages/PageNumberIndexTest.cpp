// The page number index of the shared cache against a map, with numbers that crowd the same
// slots and removals that close gaps across the end of the table.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/storage/pages/PageNumberIndex.h"

namespace {

TEST(PageNumberIndexTest, AgreesWithAMapThroughInsertsReplacementsAndRemovals) {
  // Each spread gets its own repeatable seed: with 64 most Sets hit numbers already present and
  // test replacement, while with 1 << 30 nearly every number is new.
  for (const int32_t spread : {64, 4096, 1 << 30}) {
    SCOPED_TRACE(spread);
    std::mt19937 rng{uint32_t(spread)};
    TVexPageNumberIndex index;
    std::map<int32_t, size_t> model;
    for (int step = 0; step < 20000; ++step) {
      const int32_t pageNo = int32_t(rng() % uint32_t(spread));
      // Two of every three steps set and one erases, so the table keeps growing; erasing a number
      // that is absent must leave the count unchanged.
      switch (rng() % 3) {
        case 0:
        case 1:
          index.Set(pageNo, size_t(step));
          model[pageNo] = size_t(step);
          break;
        default:
          index.Erase(pageNo);
          model.erase(pageNo);
          break;
      }
      // Every 97th step checks the count and 64 random numbers, many absent at small spreads'
      // opposite, which must answer kMissing.
      if (step % 97 == 0) {
        ASSERT_EQ(index.Count(), model.size());
        for (int32_t probe = 0; probe < 64; ++probe) {
          const int32_t n = int32_t(rng() % uint32_t(spread));
          const auto found = model.find(n);
          ASSERT_EQ(index.Find(n),
                    found == model.end() ? TVexPageNumberIndex::kMissing : found->second);
        }
      }
    }
    for (const auto& [pageNo, place] : model) ASSERT_EQ(index.Find(pageNo), place);
    index.Clear();
    // After Clear, a number known to be present (or 0 when none) must be gone.
    EXPECT_EQ(index.Find(model.empty() ? 0 : model.begin()->first), TVexPageNumberIndex::kMissing);
  }
}

TEST(PageNumberIndexTest, NegativeAndExtremeNumbers) {
  TVexPageNumberIndex index;
  const int32_t numbers[] = {-1, INT32_MIN, INT32_MAX, 0, -2};
  for (size_t i = 0; i < std::size(numbers); ++i) index.Set(numbers[i], i);
  for (size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(index.Find(numbers[i]), i);
  // Removing one entry must leave the others, such as INT32_MAX at place 2, in place.
  index.Erase(INT32_MIN);
  EXPECT_EQ(index.Find(INT32_MIN), TVexPageNumberIndex::kMissing);
  EXPECT_EQ(index.Find(INT32_MAX), 2u);
}

}  // namespace

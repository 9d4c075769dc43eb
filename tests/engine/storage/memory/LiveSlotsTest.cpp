// The live-slot map of MEMORY tables against a plain model: rank, select, stepping to the
// next and prior live slot and finding a free slot, across block boundaries and growth.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/storage/memory/LiveSlots.h"

namespace {

TEST(LiveSlotsTest, AgreesWithAModelUnderRandomChanges) {
  TVexLiveSlots slots;
  std::vector<bool> model;
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    // Each round grows the capacity by at least 700 slots. The model is resized to match, so new
    // slots start not live.
    const int64_t capacity = int64_t(model.size()) + 700 + round * 300;
    slots.Grow(capacity);
    model.resize(size_t(capacity), false);
    for (int i = 0; i < 3000; ++i) {
      const int64_t slot = int64_t(rng() % uint32_t(capacity));
      // About two writes in three make the slot live.
      const bool live = rng() % 3 != 0;
      slots.SetLive(slot, live);
      model[size_t(slot)] = live;
    }
    int64_t live = 0;
    std::vector<int64_t> liveSlots;
    for (int64_t s = 0; s < capacity; ++s)
      if (model[size_t(s)]) liveSlots.push_back(s);
    ASSERT_EQ(slots.LiveCount(), int64_t(liveSlots.size()));
    // Rank(s) counts the live slots before s and is checked up to capacity itself. With live slots
    // {2, 5}, Rank(5) is 1 and Rank(6) is 2.
    for (int64_t s = 0; s <= capacity; ++s) {
      ASSERT_EQ(slots.Rank(s), live) << s;
      if (s < capacity && model[size_t(s)]) ++live;
    }
    // Select is 1-based: Select(k+1) is the k-th entry of the 0-based list, and 0 or one past the
    // live count gives -1.
    for (size_t k = 0; k < liveSlots.size(); ++k)
      ASSERT_EQ(slots.Select(int64_t(k) + 1), liveSlots[k]) << k;
    EXPECT_EQ(slots.Select(0), -1);
    EXPECT_EQ(slots.Select(int64_t(liveSlots.size()) + 1), -1);
    for (int i = 0; i < 500; ++i) {
      // from runs from -1 to capacity, so both ends are probed.
      const int64_t from = int64_t(rng() % uint32_t(capacity + 2)) - 1;
      int64_t next = -1, prior = -1, free = -1;
      for (int64_t s = from + 1; s < capacity && next < 0; ++s)
        if (s >= 0 && model[size_t(s)]) next = s;
      // PriorLive searches below from, clamped to capacity. FirstFree starts at from itself, with
      // -1 treated as 0, and each gives -1 when nothing is found.
      for (int64_t s = std::min(from, capacity) - 1; s >= 0 && prior < 0; --s)
        if (model[size_t(s)]) prior = s;
      for (int64_t s = std::max<int64_t>(from, 0); s < capacity && free < 0; ++s)
        if (!model[size_t(s)]) free = s;
      ASSERT_EQ(slots.NextLive(from), next) << from;
      ASSERT_EQ(slots.PriorLive(from), prior) << from;
      ASSERT_EQ(slots.FirstFree(from, capacity), free) << from;
    }
  }
}

TEST(LiveSlotsTest, FullAndEmptyBlocksAreSkipped) {
  TVexLiveSlots slots;
  slots.Grow(5000);
  for (int64_t s = 0; s < 4096; ++s) slots.SetLive(s, true);
  EXPECT_EQ(slots.FirstFree(0, 5000), 4096);
  // The second argument bounds the search: up to 4096 every slot is live, so nothing is free.
  EXPECT_EQ(slots.FirstFree(0, 4096), -1);
  EXPECT_EQ(slots.NextLive(4095), -1);
  // The search steps back over the 904 free slots 4096..4999.
  EXPECT_EQ(slots.PriorLive(5000), 4095);
  EXPECT_EQ(slots.Select(4096), 4095);
  EXPECT_EQ(slots.Rank(5000), 4096);
}

}  // namespace

// Live-slot map of the in-memory tables: rank, select and stepping over words and blocks.
#include "engine/storage/memory/LiveSlots.h"

#include <algorithm>
#include <bit>

namespace {
// 512 / 64 gives 8 words per block, which Rank and Select walk inside a block.
constexpr int64_t kWordsPerBlock = TVexLiveSlots::kBlockSlots / 64;
}

void TVexLiveSlots::Grow(int64_t newCapacity) {
  if (newCapacity <= Capacity_) return;
  Capacity_ = newCapacity;
  // New words start at zero, so every new slot is free.
  Words_.resize(size_t((newCapacity + 63) / 64), 0);
  const int64_t blocks = (newCapacity + kBlockSlots - 1) / kBlockSlots;
  // With the same block count the existing tree still matches BlockLive_.
  if (blocks == BlockCount()) return;
  BlockLive_.resize(size_t(blocks), 0);
  // The tree is built again over the counts: linear, and growth is geometric.
  Tree_.assign(size_t(blocks) + 1, 0);
  // Each node adds itself into its parent i + lowbit(i): node 1 into 2, 2 into 4, 3 into 4. One
  // pass builds the whole tree.
  for (int64_t i = 1; i <= blocks; ++i) {
    Tree_[size_t(i)] += BlockLive_[size_t(i - 1)];
    const int64_t parent = i + (i & -i);
    if (parent <= blocks) Tree_[size_t(parent)] += Tree_[size_t(i)];
  }
}

void TVexLiveSlots::Clear() {
  Capacity_ = LiveCount_ = 0;
  Words_.clear();
  BlockLive_.clear();
  Tree_.clear();
}

void TVexLiveSlots::AddToBlock(int64_t block, int64_t delta) {
  BlockLive_[size_t(block)] += int32_t(delta);
  // Fenwick update at the 1-based position block + 1, climbing by the lowest set bit.
  for (int64_t i = block + 1; i <= BlockCount(); i += i & -i) Tree_[size_t(i)] += delta;
}

void TVexLiveSlots::SetLive(int64_t slot, bool live) {
  if (slot < 0 || slot >= Capacity_ || IsLive(slot) == live) return;
  uint64_t& word = Words_[size_t(slot >> 6)];
  // XOR is enough because the IsLive check above guarantees that the bit changes.
  word ^= uint64_t(1) << (slot & 63);
  LiveCount_ += live ? 1 : -1;
  AddToBlock(slot / kBlockSlots, live ? 1 : -1);
}

int64_t TVexLiveSlots::NextLive(int64_t from) const {
  int64_t slot = from + 1;
  if (slot < 0) slot = 0;
  while (slot < Capacity_) {
    const int64_t block = slot / kBlockSlots;
    // A block with no live slot is skipped whole.
    if (BlockLive_[size_t(block)] == 0) {
      slot = (block + 1) * kBlockSlots;
      continue;
    }
    const int64_t wordNo = slot >> 6;
    // The shift brings slot to bit 0, so countr_zero is the distance to the next live one.
    const uint64_t word = Words_[size_t(wordNo)] >> (slot & 63);
    if (word != 0) {
      const int64_t found = slot + std::countr_zero(word);
      return found < Capacity_ ? found : -1;
    }
    slot = (wordNo + 1) * 64;
  }
  return -1;
}

int64_t TVexLiveSlots::PriorLive(int64_t from) const {
  // A start of 0 gives -1 at once, and any start past the end begins at the last slot.
  int64_t slot = std::min(from, Capacity_) - 1;
  while (slot >= 0) {
    const int64_t block = slot / kBlockSlots;
    if (BlockLive_[size_t(block)] == 0) {
      slot = block * kBlockSlots - 1;
      continue;
    }
    const int64_t wordNo = slot >> 6;
    const int shift = 63 - int(slot & 63);
    // The shift moves slot's bit to bit 63. For slot 70 the shift is 57, and countl_zero is the
    // distance down to the prior live slot.
    const uint64_t word = Words_[size_t(wordNo)] << shift;
    if (word != 0) return slot - std::countl_zero(word);
    slot = wordNo * 64 - 1;
  }
  return -1;
}

int64_t TVexLiveSlots::FirstFree(int64_t from, int64_t limit) const {
  int64_t slot = std::max<int64_t>(from, 0);
  limit = std::min(limit, Capacity_);
  while (slot < limit) {
    const int64_t block = slot / kBlockSlots;
    // A full block has no free slot and is skipped whole.
    if (BlockLive_[size_t(block)] == kBlockSlots) {
      slot = (block + 1) * kBlockSlots;
      continue;
    }
    const int64_t wordNo = slot >> 6;
    // Inverted, so set bits mark free slots.
    const uint64_t word = ~Words_[size_t(wordNo)] >> (slot & 63);
    if (word != 0) {
      const int64_t found = slot + std::countr_zero(word);
      return found < limit ? found : -1;
    }
    slot = (wordNo + 1) * 64;
  }
  return -1;
}

int64_t TVexLiveSlots::Rank(int64_t slot) const {
  slot = std::clamp<int64_t>(slot, 0, Capacity_);
  const int64_t block = slot / kBlockSlots;
  int64_t rank = 0;
  // Fenwick prefix sum over the whole blocks before slot's block.
  for (int64_t i = block; i > 0; i -= i & -i) rank += Tree_[size_t(i)];
  for (int64_t w = block * kWordsPerBlock; w < (slot >> 6); ++w)
    rank += std::popcount(Words_[size_t(w)]);
  // Shifting left by 64 - (slot & 63) keeps only the bits below slot. For slot 70 the shift is 58,
  // keeping bits 0..5.
  if (slot & 63) rank += std::popcount(Words_[size_t(slot >> 6)] << (64 - (slot & 63)));
  return rank;
}

int64_t TVexLiveSlots::Select(int64_t n) const {
  if (n < 1 || n > LiveCount_) return -1;
  // Descend the tree to the block that holds the n-th live slot.
  int64_t block = 0, step = 1;
  while (step * 2 <= BlockCount()) step *= 2;
  int64_t left = n;
  for (; step > 0; step /= 2) {
    const int64_t next = block + step;
    // Binary descent: a step is taken while the blocks it covers hold fewer than left live slots.
    // left then falls by that count.
    if (next <= BlockCount() && Tree_[size_t(next)] < left) {
      block = next;
      left -= Tree_[size_t(next)];
    }
  }
  // block is now the 0-based block number; left the ordinal inside it.
  for (int64_t w = block * kWordsPerBlock; w < int64_t(Words_.size()); ++w) {
    uint64_t word = Words_[size_t(w)];
    const int bits = std::popcount(word);
    if (bits < left) {
      left -= bits;
      continue;
    }
    while (--left > 0) word &= word - 1;
    return w * 64 + std::countr_zero(word);
  }
  return -1;
}

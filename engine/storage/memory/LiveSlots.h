// TVexLiveSlots: which slots of an in-memory table hold a live row. Bits in 64-bit words with
// a live count per block of 512 slots and a Fenwick tree over those counts, so that the
// record number of a slot (rank) and the slot of the n-th live row (select) cost O(log n)
// instead of a count over the whole map, and empty or full stretches are skipped in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TVexLiveSlots {
 public:
  static constexpr int64_t kBlockSlots = 512;

  int64_t Capacity() const { return Capacity_; }
  int64_t LiveCount() const { return LiveCount_; }
  // Grows to newCapacity slots (never shrinks); new slots are free.
  void Grow(int64_t newCapacity);
  void Clear();
  bool IsLive(int64_t slot) const {
    return slot >= 0 && slot < Capacity_ && (Words_[size_t(slot >> 6)] >> (slot & 63)) & 1;
  }
  void SetLive(int64_t slot, bool live);
  // The first live slot after `from` (-1: from the start), or -1.
  int64_t NextLive(int64_t from) const;
  // The last live slot before `from` (from >= capacity: from the end), or -1.
  int64_t PriorLive(int64_t from) const;
  // The first free slot at or after `from` below `limit`, or -1.
  int64_t FirstFree(int64_t from, int64_t limit) const;
  // Live slots below slot.
  int64_t Rank(int64_t slot) const;
  // The slot of the n-th live row (n from 1), or -1 when n is not in 1..LiveCount().
  int64_t Select(int64_t n) const;

 private:
  void AddToBlock(int64_t block, int64_t delta);
  int64_t BlockCount() const { return int64_t(BlockLive_.size()); }

  int64_t Capacity_ = 0;
  int64_t LiveCount_ = 0;
  std::vector<uint64_t> Words_;
  std::vector<int32_t> BlockLive_;  // live slots per block
  std::vector<int64_t> Tree_;       // Fenwick tree over BlockLive_, 1-based
};

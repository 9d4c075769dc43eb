// Block storage of fixed-size rows.
#include "engine/storage/memory/RowBlocks.h"

#include <algorithm>

TVexRowBlocks::TVexRowBlocks(int32_t rowSize)
    : RowSize_(rowSize), RowsPerBlock_(std::max<int64_t>(1, kBlockBytes / std::max(rowSize, 1))) {}

int64_t TVexRowBlocks::NextCapacity(int64_t needed, int64_t step) const {
  int64_t target = std::max(needed, Capacity_ + std::max<int64_t>(step, 1));
  // The first block is reallocated while it grows: geometric steps keep that copying linear.
  // Past it, storage comes in whole blocks, which are never moved.
  if (Capacity_ < RowsPerBlock_) return std::max(target, Capacity_ + Capacity_ / 2);
  return (target + RowsPerBlock_ - 1) / RowsPerBlock_ * RowsPerBlock_;
}

void TVexRowBlocks::GrowTo(int64_t newCapacity) {
  while (Capacity_ < newCapacity) {
    if (!Blocks_.empty() && BlockRows_.back() < RowsPerBlock_) {
      // The last block is short: it grows first (its rows are kept by the reallocation).
      const int64_t rows = std::min(RowsPerBlock_, BlockRows_.back() + (newCapacity - Capacity_));
      Blocks_.back().Resize(int32_t(rows * RowSize_), true);
      Capacity_ += rows - BlockRows_.back();
      BlockRows_.back() = rows;
      continue;
    }
    const int64_t rows = std::min(RowsPerBlock_, newCapacity - Capacity_);
    Blocks_.emplace_back(int32_t(rows * RowSize_), true);
    BlockRows_.push_back(rows);
    Capacity_ += rows;
  }
}

void TVexRowBlocks::Clear() {
  Blocks_.clear();
  BlockRows_.clear();
  Capacity_ = 0;
}

// TVexRowBlocks: fixed-size rows of an in-memory table kept in blocks of about a megabyte.
// Growing adds blocks instead of moving the rows already stored, so filling a table costs no
// copying beyond the first, small block; row addresses are computed in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/core/VexMemory.h"

class TVexRowBlocks {
 public:
  static constexpr int64_t kBlockBytes = int64_t(1) << 20;

  // rowSize must be above 0.
  explicit TVexRowBlocks(int32_t rowSize);

  int32_t RowSize() const { return RowSize_; }
  int64_t RowsPerBlock() const { return RowsPerBlock_; }
  // Rows that have storage.
  int64_t Capacity() const { return Capacity_; }
  // Bytes of storage held.
  int64_t Bytes() const { return Capacity_ * RowSize_; }
  // The row's bytes; row must be below Capacity().
  uint8_t* Row(int64_t row) const {
    return Blocks_[size_t(row / RowsPerBlock_)].Data() + (row % RowsPerBlock_) * RowSize_;
  }
  // Gives storage to exactly newCapacity rows (nothing when it is not above Capacity()). New
  // rows are zero-filled.
  void GrowTo(int64_t newCapacity);
  // The capacity that growing from Capacity() to hold `needed` rows should aim for: at least
  // needed and at least step more; half as much again while the first block fills, whole
  // blocks after it.
  int64_t NextCapacity(int64_t needed, int64_t step) const;
  void Clear();

 private:
  int32_t RowSize_;
  int64_t RowsPerBlock_;
  int64_t Capacity_ = 0;
  std::vector<TVexMemoryBlock> Blocks_;
  std::vector<int64_t> BlockRows_;  // rows of each block; all but the last hold RowsPerBlock_
};

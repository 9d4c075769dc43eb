// TVexMemoryBlobStore: the BLOB values of a MEMORY table. Each value is one memory block: a
// 12-byte header {block count (4), uncompressed size (8)} followed by the stored bytes. A
// field's record-buffer slot holds the value's handle (8 bytes, little-endian; 0 = none).
// Handles are never given out twice, so a stale slot finds nothing instead of another value.
// A block never changes once added (a new value is a new block); the store shares each block
// with the streams reading it, so a freed value's memory goes when its last reader closes.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/base/core/VexMemory.h"

class TVexMemoryBlobStore {
 public:
  static constexpr int32_t kHeaderSize = 12;

  // A new value of storedSize bytes (copied from stored); answers its handle.
  int64_t Add(int32_t blockCount, int64_t uncompressedSize, const uint8_t* stored,
              int64_t storedSize);
  // The value's block (header and stored bytes), null for an unknown handle.
  const TVexMemoryBlock* Find(int64_t handle) const;
  // The same block shared with a reader (null for an unknown handle).
  std::shared_ptr<const TVexMemoryBlock> Share(int64_t handle) const;
  // Frees a value; false for an unknown handle.
  bool Free(int64_t handle);
  void Clear() { Blocks_.clear(); }
  int64_t Count() const { return int64_t(Blocks_.size()); }

  static int64_t HandleIn(const uint8_t* slot);
  static void SetHandleIn(uint8_t* slot, int64_t handle);

 private:
  std::unordered_map<int64_t, std::shared_ptr<const TVexMemoryBlock>> Blocks_;
  int64_t LastHandle_ = 0;
};

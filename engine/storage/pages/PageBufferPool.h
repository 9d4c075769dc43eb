// TVexPageBufferPool: page buffers carved out of slabs of many buffers, handed out and taken
// back without a trip to the heap for each page. A large transaction stages tens of thousands
// of new pages; one allocation per slab instead of one per page spares the heap's bookkeeping,
// and buffers given back serve the next pages. A slab whose buffers are all back is freed once
// the pool holds more spare buffers than its owner wants to keep.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/base/core/VexMemory.h"

class TVexPageBufferPool {
 public:
  // Bytes of a slab (at least one buffer per slab, whatever the buffer size).
  static constexpr int32_t kSlabBytes = 256 << 10;

  TVexPageBufferPool() = default;
  TVexPageBufferPool(const TVexPageBufferPool&) = delete;
  TVexPageBufferPool& operator=(const TVexPageBufferPool&) = delete;

  // A buffer of size bytes, zero-filled unless the caller fills it whole (zero false).
  uint8_t* Take(int32_t size, bool zero = true);
  // Takes back a buffer that Take handed out; spareLimit: the spare buffers the owner keeps
  // at most (a slab left with nothing in use is freed when the pool holds more than that and
  // a slab's worth beyond it).
  void GiveBack(uint8_t* buffer, int32_t spareLimit) noexcept;
  // Whether the buffer is one of this pool's.
  bool Owns(const uint8_t* buffer) const;
  // Frees the slabs that have nothing in use.
  void Trim() noexcept;

  int32_t SlabCount() const { return int32_t(slabs_.size()); }
  int32_t BuffersInUse() const { return inUse_; }
  int32_t SpareBuffers() const { return spare_; }

 private:
  struct Slab {
    TVexMemoryBlock Memory;
    int32_t BufferSize = 0;
    int32_t Capacity = 0;
    int32_t Fresh = 0;          // buffers at the end never handed out (still zero)
    std::vector<int32_t> Free;  // buffers given back, to be zeroed when handed out again
    int32_t InUse = 0;
    bool Listed = false;  // in withRoom_
    bool HasRoom() const { return Fresh < Capacity || !Free.empty(); }
  };
  Slab* SlabOf(const uint8_t* buffer) const;
  void Release(Slab* slab) noexcept;

  std::map<const uint8_t*, std::unique_ptr<Slab>> slabs_;  // by the slab's first byte
  std::vector<Slab*> withRoom_;  // slabs that may have buffers to hand out (checked on use)
  int32_t inUse_ = 0;
  int32_t spare_ = 0;  // buffers in the slabs not handed out
};

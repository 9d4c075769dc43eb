// TVexPageNumberIndex: page number to place in a list, an open-addressing hash table held in
// one array (a lookup that misses, as every cache miss does, costs one or two probes of the
// same cache line instead of a walk through separately allocated nodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TVexPageNumberIndex {
 public:
  static constexpr size_t kMissing = SIZE_MAX;

  // The place of the page number, or kMissing.
  size_t Find(int32_t pageNo) const;
  // Gives the page number this place, whether it was there or not.
  void Set(int32_t pageNo, size_t place);
  void Erase(int32_t pageNo);
  void Clear();
  size_t Count() const { return Count_; }

 private:
  struct TSlot {
    int32_t PageNo = 0;
    uint32_t PlacePlusOne = 0;  // 0: the slot is free
  };
  size_t Home(int32_t pageNo) const {
    return size_t((uint64_t(uint32_t(pageNo)) * 0x9E3779B97F4A7C15ull) >> Shift_);
  }
  // The slot of the page number, or the free slot where the search for it ended.
  size_t Probe(int32_t pageNo) const;
  void Grow();

  std::vector<TSlot> Slots_;  // a power of two in size, at most half full
  size_t Count_ = 0;
  int Shift_ = 64;
};

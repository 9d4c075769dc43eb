// TVexPageNumberIndex: linear probing with deletion by shifting back, no tombstones.
#include "engine/storage/pages/PageNumberIndex.h"

#include <stdexcept>
#include <utility>

size_t TVexPageNumberIndex::Probe(int32_t pageNo) const {
  // Slots_ is always empty or a power of two in size (16, then doubled), so the mask wraps the
  // search. Set keeps the table at most half full, so a free slot always stops the loop.
  const size_t mask = Slots_.size() - 1;
  size_t i = Home(pageNo);
  while (Slots_[i].PlacePlusOne != 0 && Slots_[i].PageNo != pageNo) i = (i + 1) & mask;
  return i;
}

size_t TVexPageNumberIndex::Find(int32_t pageNo) const {
  // After Clear the array is empty, and Probe would index into it, so an index with no entries
  // answers without probing.
  if (Count_ == 0) return kMissing;
  const TSlot& slot = Slots_[Probe(pageNo)];
  return slot.PlacePlusOne != 0 ? size_t(slot.PlacePlusOne - 1) : kMissing;
}

void TVexPageNumberIndex::Grow() {
  std::vector<TSlot> old = std::move(Slots_);
  const size_t size = old.empty() ? 16 : old.size() * 2;
  Slots_.assign(size, TSlot{});
  Shift_ = 64;
  // Shift_ becomes 64 minus log2 of the size. For example, 16 slots give 60, so Home keeps the top
  // 4 bits of the product, a slot from 0 to 15.
  for (size_t n = size; n > 1; n >>= 1) --Shift_;
  for (const TSlot& slot : old)
    if (slot.PlacePlusOne != 0) Slots_[Probe(slot.PageNo)] = slot;
}

void TVexPageNumberIndex::Set(int32_t pageNo, size_t place) {
  if (place >= UINT32_MAX) throw std::length_error("page list too long");
  // It grows before the entry would make the table more than half full. For example, 16 slots
  // holding 8 entries give 18 > 16, so it grows to 32, even when the page number is already
  // present.
  if ((Count_ + 1) * 2 > Slots_.size()) Grow();
  TSlot& slot = Slots_[Probe(pageNo)];
  if (slot.PlacePlusOne == 0) ++Count_;
  slot = {pageNo, uint32_t(place + 1)};
}

void TVexPageNumberIndex::Erase(int32_t pageNo) {
  if (Count_ == 0) return;
  const size_t mask = Slots_.size() - 1;
  size_t hole = Probe(pageNo);
  if (Slots_[hole].PlacePlusOne == 0) return;
  --Count_;
  // Entries after the hole whose search passes over it move into it, so that every search
  // still meets its entry before a free slot.
  for (size_t j = (hole + 1) & mask; Slots_[j].PlacePlusOne != 0; j = (j + 1) & mask) {
    const size_t home = Home(Slots_[j].PageNo);
    // An entry moves when its home lies cyclically in (j, hole]. For example, with hole 5 and j 7,
    // home 3 moves and home 6 stays. With the wrap (mask 15, hole 14, j 1), home 15 moves.
    const bool passesHole = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (passesHole) {
      Slots_[hole] = Slots_[j];
      hole = j;
    }
  }
  Slots_[hole] = TSlot{};
}

void TVexPageNumberIndex::Clear() {
  Slots_.clear();
  // Shift_ is reset with the slots, so the next Grow starts again from 16.
  Slots_.shrink_to_fit();
  Count_ = 0;
  Shift_ = 64;
}

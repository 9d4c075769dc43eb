// TVexPageBufferPool: slabs, hand-out and take-back of page buffers.
#include "engine/storage/pages/PageBufferPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Maps in the memory pages of a fresh slab with one call instead of one fault per page as
// the buffers are first written (where the system offers it; otherwise nothing happens).
void Prefault(uint8_t* data, size_t size) noexcept {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  if (page == 0 || page > size) return;
  const uintptr_t first = (uintptr_t(data) + page - 1) / page * page;
  const uintptr_t end = (uintptr_t(data) + size) / page * page;
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

uint8_t* TVexPageBufferPool::Take(int32_t size, bool zero) {
  while (!withRoom_.empty()) {
    Slab* slab = withRoom_.back();
    if (slab->BufferSize != size || !slab->HasRoom()) {
      slab->Listed = false;
      withRoom_.pop_back();
      continue;
    }
    uint8_t* base = slab->Memory.Data();
    uint8_t* buffer;
    if (!slab->Free.empty()) {
      buffer = base + size_t(slab->Free.back()) * size_t(size);
      slab->Free.pop_back();
      if (zero) std::memset(buffer, 0, size_t(size));
    } else {
      buffer = base + size_t(slab->Fresh++) * size_t(size);
    }
    ++slab->InUse;
    ++inUse_;
    --spare_;
    return buffer;
  }
  auto slab = std::make_unique<Slab>();
  slab->BufferSize = size;
  slab->Capacity = std::max(1, kSlabBytes / std::max(size, 1));
  slab->Memory = TVexMemoryBlock(slab->Capacity * size, true);
  Prefault(slab->Memory.Data(), size_t(slab->Capacity) * size_t(size));
  slab->Free.reserve(size_t(slab->Capacity));
  withRoom_.reserve(slabs_.size() + 1);
  Slab* fresh = slab.get();
  slabs_.emplace(fresh->Memory.Data(), std::move(slab));
  fresh->Listed = true;
  withRoom_.push_back(fresh);
  spare_ += fresh->Capacity;
  return Take(size, zero);
}

TVexPageBufferPool::Slab* TVexPageBufferPool::SlabOf(const uint8_t* buffer) const {
  auto it = slabs_.upper_bound(buffer);
  if (it == slabs_.begin()) return nullptr;
  --it;
  Slab* slab = it->second.get();
  const uint8_t* base = slab->Memory.Data();
  if (buffer >= base + size_t(slab->Capacity) * size_t(slab->BufferSize)) return nullptr;
  return slab;
}

bool TVexPageBufferPool::Owns(const uint8_t* buffer) const {
  return buffer && SlabOf(buffer);
}

void TVexPageBufferPool::GiveBack(uint8_t* buffer, int32_t spareLimit) noexcept {
  Slab* slab = buffer ? SlabOf(buffer) : nullptr;
  if (!slab) return;
  // Reserved at the slab's making for all its buffers: pushing back does not allocate.
  slab->Free.push_back(int32_t((buffer - slab->Memory.Data()) / slab->BufferSize));
  --slab->InUse;
  --inUse_;
  ++spare_;
  if (slab->InUse == 0 && spare_ > std::max(spareLimit, 0) + slab->Capacity) {
    Release(slab);
    return;
  }
  if (!slab->Listed) {
    // withRoom_ has room for every slab (reserved as slabs are made).
    slab->Listed = true;
    withRoom_.push_back(slab);
  }
}

void TVexPageBufferPool::Release(Slab* slab) noexcept {
  if (slab->Listed) std::erase(withRoom_, slab);
  spare_ -= slab->Capacity;
  slabs_.erase(slab->Memory.Data());
}

void TVexPageBufferPool::Trim() noexcept {
  std::vector<Slab*> empty;
  for (const auto& [base, slab] : slabs_)
    if (slab->InUse == 0) empty.push_back(slab.get());
  for (Slab* slab : empty) Release(slab);
}

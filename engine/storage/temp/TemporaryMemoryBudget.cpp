// The shared memory allowance of the TEMP tables.
#include "engine/storage/temp/TemporaryMemoryBudget.h"

#include <algorithm>

#include "engine/base/core/VexMemory.h"

TVexTemporaryMemoryBudget& TVexTemporaryMemoryBudget::Instance() {
  // Never destroyed: TEMP tables freed while the process ends still give their memory back.
  static TVexTemporaryMemoryBudget* const budget = new TVexTemporaryMemoryBudget;
  return *budget;
}

// The caller must hold Mutex_. While Limit_ is negative, the limit is computed again as a tenth of
// the available memory, never below 0, and is kept from then on.
int64_t TVexTemporaryMemoryBudget::LimitLocked() {
  if (Limit_ < 0) Limit_ = std::max<int64_t>(0, VexMemoryManager().GetAvailableMemory() / 10);
  return Limit_;
}

int64_t TVexTemporaryMemoryBudget::Limit() {
  std::lock_guard guard(Mutex_);
  return LimitLocked();
}

// Every negative value is stored as -1, so the next LimitLocked recomputes the limit.
void TVexTemporaryMemoryBudget::SetLimit(int64_t bytes) {
  std::lock_guard guard(Mutex_);
  Limit_ = bytes < 0 ? -1 : bytes;
}

int64_t TVexTemporaryMemoryBudget::Used() {
  std::lock_guard guard(Mutex_);
  return Used_;
}

// The grant is rounded down to whole units: with a limit of 1000, 700 used, 500 wanted and a unit
// of 64, the free space is 300 and the grant is 256. Less than one free unit grants 0.
int64_t TVexTemporaryMemoryBudget::Reserve(int64_t wanted, int64_t unitSize) {
  if (wanted <= 0 || unitSize <= 0) return 0;
  std::lock_guard guard(Mutex_);
  const int64_t free = std::max<int64_t>(0, LimitLocked() - Used_);
  const int64_t granted = std::min(wanted, free) / unitSize * unitSize;
  Used_ += granted;
  return granted;
}

// Used_ is clamped at 0, so releasing more than was reserved cannot make it negative.
void TVexTemporaryMemoryBudget::Release(int64_t bytes) {
  if (bytes <= 0) return;
  std::lock_guard guard(Mutex_);
  Used_ = std::max<int64_t>(0, Used_ - bytes);
}

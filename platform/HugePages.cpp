// Huge-page advice through madvise.
#include "platform/HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void VexAdviseHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Huge pages are 2 MB here (2 << 20 bytes).
  constexpr uintptr_t kBlock = uintptr_t(2) << 20;
  // The start is rounded up and the end rounded down to 2 MB. For data at 1 MB with 4 MB of bytes,
  // this gives 2 MB to 4 MB, one block.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kBlock - 1) & ~(kBlock - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kBlock - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

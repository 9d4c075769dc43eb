// The two CRC-32 variants of the engine.
#include "engine/base/streams/VexCrc32.h"

#include <zlib.h>

#include <limits>

#include "engine/base/streams/VexCrc32Fold.h"

uint32_t ZlibCrc32(const void* data, size_t size, uint32_t crc) {
  auto p = static_cast<const Bytef*>(data);
  // Long runs (a page's data area) by carry-less multiplication where the processor has it;
  // the last bytes below 16 through zlib's table, one at a time.
  if (size >= 64 && CanFoldCrc32()) {
    const size_t folded = size & ~size_t(15);
    uint32_t state = FoldCrc32(p, folded, ~crc);
    static const z_crc_t* const table = get_crc_table();
    for (size_t i = folded; i < size; ++i) state = table[(state ^ p[i]) & 0xFF] ^ (state >> 8);
    return ~state;
  }
  uLong sum = crc;
  while (size > 0) {
    const uInt chunk =
        uInt(size < std::numeric_limits<uInt>::max() ? size : std::numeric_limits<uInt>::max());
    sum = crc32(sum, p, chunk);
    p += chunk;
    size -= chunk;
  }
  return uint32_t(sum);
}

uint32_t BlockCrc32(const void* data, size_t size, uint32_t crc) {
  // zlib's crc32 runs the same table update between an inversion before and one after, so
  // inverting around it gives the update without inversions (and zlib's fast code).
  return ~ZlibCrc32(data, size, ~crc);
}

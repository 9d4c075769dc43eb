// Base key reference and the page-number key reference.
#include "engine/storage/btree/VexBTreeKeyRef.h"

#include <cstring>

#include "platform/LittleEndian.h"

// The base key reference only stores the count.
void TVexBTreeKeyRef::SetColumnCount(int32_t n) {
  ColumnCount = n;
}

int TVexBTreeKeyRef::CompareFullKeys(const uint8_t* a, const uint8_t* b) {
  // memcmp may answer any magnitude, so the result is folded to -1, 0 or 1.
  const int r = std::memcmp(a, b, size_t(FullKeySize));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

TVexPageKeyRef::TVexPageKeyRef() {
  // Page-number key of 4 bytes, and a 2-byte count as leaf data.
  KeySize = 4;
  FullKeySize = 4;
  DataSize = 2;
}

// Page numbers are unique, so tie data and resolveTies are not used.
int TVexPageKeyRef::CompareKeys(const uint8_t* a, const uint8_t* b, const uint8_t*, const uint8_t*,
                                int32_t, bool) {
  const int32_t x = ReadInt32LE(a), y = ReadInt32LE(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

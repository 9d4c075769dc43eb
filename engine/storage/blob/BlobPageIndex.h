// TVexBTreeBlobPageIndex: the page index of a table's small BLOB pages: page number with the
// bytes its entries occupy (the sum of 22 + StoredSize), in the B-tree form of the record
// page index.
#pragma once

#include <cstdint>

#include "engine/storage/btree/VexBTreePageIndex.h"

class TVexBTreeBlobPageIndex : public TVexBTreePageIndex {
 public:
  using TVexBTreePageIndex::TVexBTreePageIndex;

  // A listed page with room for needed more bytes (its occupied bytes + needed < DS - 2),
  // searched in the record page index's order; -1 when none.
  int32_t FindPageWithRoom(int32_t sessionId, int32_t needed, int32_t pageDataSize) {
    const int32_t limit = pageDataSize - 2 - needed;
    if (limit <= 0 || RootPageNo() < 0) return -1;
    return FindPageWithSpace(sessionId, limit);
  }
};

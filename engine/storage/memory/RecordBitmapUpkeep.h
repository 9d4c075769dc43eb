// Keeps a cursor's complete record bitmap current across a row change made through that
// cursor, so that a filtered cursor need not rebuild its set after each of its own inserts.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexRecordBitmap.h"
#include "engine/base/table/VexTableData.h"

// stampBefore: the table's change counter before the change. The bitmap (by record number)
// takes the row when it passes the cursor, else drops it; a bitmap that was stale already,
// or ordered by an index, is left to be rebuilt.
inline void KeepRecordBitmap(TVexTableData& table, TVexCursor& cursor,
                             const TVexRecordIDBytes& recordID, int32_t stampBefore,
                             bool present) {
  TVexRecordBitmap* bitmap = cursor.RecordBitmap.get();
  if (!bitmap || !bitmap->Complete || bitmap->IndexOrder || bitmap->ChangeCounter != stampBefore)
    return;
  const int64_t bit = table.RecordIdToNumber(recordID);
  if (bit < 0 || bit >= INT32_MAX) {
    bitmap->Reset();
    return;
  }
  const bool passes = present && table.RecordPasses(cursor, cursor.RecordBuffer.Data());
  if (bit >= bitmap->Bits.BitCount()) {
    if (!passes) {
      bitmap->MarkBuilt();
      return;
    }
    const int64_t grown = std::max<int64_t>(bit + 1, int64_t(bitmap->Bits.BitCount()) * 3 / 2);
    bitmap->Bits.SetSize(int32_t(std::min<int64_t>(grown, INT32_MAX)));
  }
  bitmap->Bits.SetBit(int32_t(bit), passes);
  bitmap->MarkBuilt();
}

// The record bitmap's stamp against the table's change counter.
#include "engine/base/table/VexRecordBitmap.h"

#include "engine/base/table/VexTableData.h"

bool TVexRecordBitmap::IsStale() const {
  // Stale when never built (-1), when there is no table, or when the table's change counter has
  // moved since MarkBuilt.
  return ChangeCounter == -1 || !Table || Table->ChangeCounter() != ChangeCounter;
}

void TVexRecordBitmap::Reset() {
  Bits.SetSize(0);
  Complete = false;
  IndexOrder = false;
  ChangeCounter = -1;
}

void TVexRecordBitmap::MarkBuilt() {
  // Without a table the stamp stays -1, so IsStale keeps answering true even though Complete is
  // set.
  ChangeCounter = Table ? Table->ChangeCounter() : -1;
  Complete = true;
}

// Key path levels.
#include "engine/storage/btree/VexKeyPath.h"

#include "engine/base/core/VexExcept.h"

// Levels[0 .. Count) run from the root down, so Count is the next free slot.
void TVexKeyPath::Push(int32_t pageNo, int32_t itemIndex, int32_t itemCount) {
  // Checked before the write, so a 33rd level throws instead of overrunning Levels.
  if (Count >= kMaxLevels) throw EVexException(20296, "Index page is damaged. PageNo=%d", {pageNo});
  Levels[size_t(Count++)] = {pageNo, itemIndex, itemCount};
}

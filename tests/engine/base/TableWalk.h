// A walk through a table as a dataset makes it: from one end to the other in the cursor's
// order, deleting some rows on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexTableData.h"

// Walks the cursor from BOF (grmNext) or from EOF (grmPrior) and deletes the rows that doomed
// picks; answers the rows visited, each by its id (unique per row). A deletion leaves the
// cursor on a row: the walk visits it, or steps on when it was visited already.
inline std::vector<int64_t> WalkDeleting(TVexTableData& table, TVexCursor& cursor,
                                         TVexGetRecordMode mode,
                                         const std::function<int64_t()>& currentId,
                                         const std::function<bool(int64_t)>& doomed) {
  std::vector<int64_t> visits;
  std::set<int64_t> seen;
  cursor.Bof = mode == grmNext;
  cursor.Eof = mode == grmPrior;
  int32_t result = table.GetRecord(cursor, mode);
  while (result == vgrOK && visits.size() < 100000) {
    const int64_t id = currentId();
    if (seen.count(id)) {
      result = table.GetRecord(cursor, mode);
      continue;
    }
    seen.insert(id);
    visits.push_back(id);
    if (!doomed(id)) {
      result = table.GetRecord(cursor, mode);
      continue;
    }
    if (!table.DeleteRecord(cursor) || cursor.Bof) break;
    result = table.GetRecord(cursor, grmCurrent);
  }
  return visits;
}

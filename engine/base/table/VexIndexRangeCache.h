// What a cursor keeps about index ranges between the steps of one search: the entries of a
// range in the cursor's order, when the search takes its rows from an index other than the
// cursor's active one (each step then continues from the current row instead of reading the
// whole range again to find the nearest row), and the estimated sizes of the ranges the
// choice of access path weighs at every step. Each is stamped with what it was read under
// (table change counter, session, index, order and bounds) and is read again when any of
// these differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/table/VexNavigation.h"

class TVexCursor;
class TVexIndex;
class TVexScanSearchCondition;

class TVexIndexRangeCache {
 public:
  // One end of the range as it was when the entries were read.
  struct TBound {
    bool Present = false;
    uint8_t CompareType = 0;
    int32_t KeyFieldCount = 0;
    std::vector<uint8_t> Key;  // record-buffer layout

    void Assign(const TVexScanSearchCondition* bound);
    // Whether bound puts the same limit on index (its keys compared by the index).
    bool Same(TVexIndex& index, const TVexScanSearchCondition* bound) const;
  };

  // The most row bytes a kept range may hold (a range walked in another index's order keeps
  // each entry's row); a larger range is read again at every step instead.
  inline static size_t MaxRowBytes = size_t(64) << 20;

  // The cursor's own, made when first asked for.
  static TVexIndexRangeCache& Of(TVexCursor& cursor);

  // The kept estimate of the entries of index between low and high; false when none is kept
  // under this stamp.
  bool FindEstimate(TVexIndex& index, int32_t indexID, int32_t sessionID, int32_t changeCounter,
                    const TVexScanSearchCondition* low, const TVexScanSearchCondition* high,
                    int64_t& keys) const;
  void KeepEstimate(int32_t indexID, int32_t sessionID, int32_t changeCounter,
                    const TVexScanSearchCondition* low, const TVexScanSearchCondition* high,
                    int64_t keys);

  // Whether the entries answer a walk of index between low and high under this stamp.
  bool Describes(TVexIndex& index, int32_t indexID, int32_t activeIndexID, int32_t sessionID,
                 int32_t changeCounter, const TVexScanSearchCondition* low,
                 const TVexScanSearchCondition* high) const;
  // Forgets the entries and takes the new stamp; RowSize is 0 (no rows kept).
  void Restart(int32_t indexID, int32_t activeIndexID, int32_t sessionID, int32_t changeCounter,
               const TVexScanSearchCondition* low, const TVexScanSearchCondition* high);
  // Drops the kept entries: the next walk reads its range again.
  void Clear();

  size_t Count() const { return IDs.size(); }
  const uint8_t* Row(size_t i) const {
    return RowSize ? Rows.data() + i * size_t(RowSize) : nullptr;
  }

  // The entries in the cursor's order; with an active index each entry's row (RowSize bytes)
  // is kept as well, for the order is that index's.
  std::vector<TVexRecordIDBytes> IDs;
  std::vector<uint8_t> Rows;
  int32_t RowSize = 0;
  // The entry the last step delivered (Count() when none): the next step starts beside it.
  size_t Last = 0;
  bool Valid = false;
  bool TooLarge = false;  // the range's rows would take too much memory: none are kept

 private:
  struct TEstimate {
    int32_t IndexID, SessionID, ChangeCounter;
    TBound Low, High;
    int64_t Keys;
  };
  // The last few ranges estimated (a search weighs one range per index it may use).
  static constexpr size_t kKeptEstimates = 4;
  std::vector<TEstimate> Estimates_;
  size_t NextEstimate_ = 0;

  int32_t IndexID_ = -1;
  int32_t ActiveIndexID_ = -1;
  int32_t SessionID_ = 0;
  int32_t ChangeCounter_ = 0;
  TBound Low_;
  TBound High_;
};

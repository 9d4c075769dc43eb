// The stamp of a kept index range: which range it is and under which table state it was read.
#include "engine/base/table/VexIndexRangeCache.h"

#include <memory>

#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/table/VexScanSearchCondition.h"

// Created on the first request and owned by the cursor, so later steps of the same search find the
// same kept entries and estimates.
TVexIndexRangeCache& TVexIndexRangeCache::Of(TVexCursor& cursor) {
  if (!cursor.IndexRangeCache)
    cursor.IndexRangeCache =
        MakeOwned<TVexIndexRangeCache>(std::make_unique<TVexIndexRangeCache>());
  return *cursor.IndexRangeCache;
}

bool TVexIndexRangeCache::FindEstimate(TVexIndex& index, int32_t indexID, int32_t sessionID,
                                       int32_t changeCounter, const TVexScanSearchCondition* low,
                                       const TVexScanSearchCondition* high, int64_t& keys) const {
  // A linear scan over at most kKeptEstimates (4) entries in slot order. An entry matches only
  // when its whole stamp matches, bounds included; the first match answers.
  for (const TEstimate& e : Estimates_)
    if (e.IndexID == indexID && e.SessionID == sessionID && e.ChangeCounter == changeCounter &&
        e.Low.Same(index, low) && e.High.Same(index, high)) {
      keys = e.Keys;
      return true;
    }
  return false;
}

void TVexIndexRangeCache::KeepEstimate(int32_t indexID, int32_t sessionID, int32_t changeCounter,
                                       const TVexScanSearchCondition* low,
                                       const TVexScanSearchCondition* high, int64_t keys) {
  TEstimate e{indexID, sessionID, changeCounter, {}, {}, keys};
  e.Low.Assign(low);
  e.High.Assign(high);
  // A ring of four slots. While fewer than four are kept, a new estimate is appended and
  // NextEstimate_ stays 0. After that, the fifth estimate replaces slot 0, the sixth slot 1, and
  // so on, so the oldest slot is always the one overwritten.
  if (Estimates_.size() < kKeptEstimates) {
    Estimates_.push_back(std::move(e));
    return;
  }
  Estimates_[NextEstimate_] = std::move(e);
  NextEstimate_ = (NextEstimate_ + 1) % kKeptEstimates;
}

// A bound counts as present only when its key buffer is set. The key bytes are copied, so the
// stamp outlives a condition whose key is borrowed or later replaced.
void TVexIndexRangeCache::TBound::Assign(const TVexScanSearchCondition* bound) {
  Present = bound && bound->KeyBuffer;
  CompareType = Present ? bound->CompareType : 0;
  KeyFieldCount = Present ? bound->KeyFieldCount : 0;
  if (Present)
    Key.assign(bound->KeyBuffer, bound->KeyBuffer + bound->KeySize);
  else
    Key.clear();
}

bool TVexIndexRangeCache::TBound::Same(TVexIndex& index,
                                       const TVexScanSearchCondition* bound) const {
  const bool present = bound && bound->KeyBuffer;
  // Two absent ends put the same (no) limit. A present end never matches an absent one.
  if (present != Present) return false;
  if (!present) return true;
  // Cheap checks come first. The key bytes themselves are not compared byte by byte: the index
  // decides over KeyFieldCount fields, so keys the index counts as equal match.
  if (bound->CompareType != CompareType || bound->KeyFieldCount != KeyFieldCount ||
      bound->KeySize != int32_t(Key.size()))
    return false;
  return index.CompareRecordKeys(Key.data(), bound->KeyBuffer, KeyFieldCount) == 0;
}

bool TVexIndexRangeCache::Describes(TVexIndex& index, int32_t indexID, int32_t activeIndexID,
                                    int32_t sessionID, int32_t changeCounter,
                                    const TVexScanSearchCondition* low,
                                    const TVexScanSearchCondition* high) const {
  // Valid must be set as well. A stamp just taken by Restart does not answer until entries have
  // been read and Valid is set.
  return Valid && IndexID_ == indexID && ActiveIndexID_ == activeIndexID &&
         SessionID_ == sessionID && ChangeCounter_ == changeCounter && Low_.Same(index, low) &&
         High_.Same(index, high);
}

void TVexIndexRangeCache::Restart(int32_t indexID, int32_t activeIndexID, int32_t sessionID,
                                  int32_t changeCounter, const TVexScanSearchCondition* low,
                                  const TVexScanSearchCondition* high) {
  // Clear resets IndexID_ and Valid before the new stamp is written, so the entries stay invalid
  // until refilled. Kept estimates are left alone.
  Clear();
  IndexID_ = indexID;
  ActiveIndexID_ = activeIndexID;
  SessionID_ = sessionID;
  ChangeCounter_ = changeCounter;
  Low_.Assign(low);
  High_.Assign(high);
}

void TVexIndexRangeCache::Clear() {
  // shrink_to_fit gives back the memory of a large range (up to MaxRowBytes of rows) instead of
  // keeping its capacity.
  IDs.clear();
  IDs.shrink_to_fit();
  Rows.clear();
  Rows.shrink_to_fit();
  RowSize = 0;
  Last = 0;
  Valid = false;
  TooLarge = false;
  IndexID_ = -1;
}

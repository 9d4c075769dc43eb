// Merging of search conditions and the choice of access path.
#include "engine/base/table/VexAccessPath.h"

#include <algorithm>
#include <map>
#include <vector>

#include "engine/base/table/VexCursor.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/table/VexIndexRangeCache.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/table/VexScanSearchCondition.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexTypesRoutines.h"

namespace {

// Equal, Low and High sort the compare types into bound kinds; Other conditions are never merged
// and never used as key bounds.
enum class TBoundKind { Equal, Low, High, Other };

TBoundKind KindOf(const TVexScanSearchCondition& c) {
  switch (c.CompareType) {
    case vscEqual:
      return TBoundKind::Equal;
    case vscGreater:
    case vscGreaterOrEqual:
      return TBoundKind::Low;
    case vscLess:
    case vscLessOrEqual:
      return TBoundKind::High;
    default:
      return TBoundKind::Other;
  }
}

// comparison is the sign of record key against condition key; an unknown compare type counts as
// holding, so it never causes a contradiction.
bool Holds(int32_t comparison, uint8_t compareType) {
  switch (compareType) {
    case vscEqual:
      return comparison == 0;
    case vscLess:
      return comparison < 0;
    case vscGreater:
      return comparison > 0;
    case vscLessOrEqual:
      return comparison <= 0;
    case vscGreaterOrEqual:
      return comparison >= 0;
    default:
      return true;
  }
}

bool IsKeyCondition(const TVexScanSearchCondition& c) {
  return c.HasIndex() && c.KeyBuffer != nullptr && KindOf(c) != TBoundKind::Other;
}

// The outcome of merging two conditions on one index.
enum class TMerge { Keep, DropFirst, DropSecond, Contradiction };

// The outcome is Keep when both conditions are needed, Drop when the other implies one of them,
// and Contradiction when no key can meet both.
TMerge MergePair(TVexIndex& index, const TVexScanSearchCondition& a,
                 const TVexScanSearchCondition& b) {
  const TBoundKind ka = KindOf(a), kb = KindOf(b);
  // Example: an equality (A=5, B=7) over 2 fields and a bound A>3 over 1 field compare on 1 field,
  // giving c>0; the bound holds and is dropped. With A>6 instead, the result is a contradiction.
  if (a.KeyFieldCount != b.KeyFieldCount) {
    // Only an equality that covers at least the bound's key fields can decide the bound.
    const TVexScanSearchCondition* equal = nullptr;
    const TVexScanSearchCondition* bound = nullptr;
    if (ka == TBoundKind::Equal && kb != TBoundKind::Equal) equal = &a, bound = &b;
    if (kb == TBoundKind::Equal && ka != TBoundKind::Equal) equal = &b, bound = &a;
    // Two bounds of different widths, or an equality narrower than the bound, both stay.
    if (!equal || equal->KeyFieldCount < bound->KeyFieldCount) return TMerge::Keep;
    const int32_t c =
        index.CompareRecordKeys(equal->KeyBuffer, bound->KeyBuffer, bound->KeyFieldCount);
    if (!Holds(c, bound->CompareType)) return TMerge::Contradiction;
    return bound == &a ? TMerge::DropFirst : TMerge::DropSecond;
  }
  // With equal widths, c compares a's key with b's key over that many fields.
  const int32_t c = index.CompareRecordKeys(a.KeyBuffer, b.KeyBuffer, a.KeyFieldCount);
  if (ka == TBoundKind::Equal && kb == TBoundKind::Equal)
    return c == 0 ? TMerge::DropSecond : TMerge::Contradiction;
  // With a's key taken as the record, c is exactly b's test. Example: a is =5 and b is <8, so c<0,
  // < holds, and b is dropped.
  if (ka == TBoundKind::Equal)
    return Holds(c, b.CompareType) ? TMerge::DropSecond : TMerge::Contradiction;
  if (kb == TBoundKind::Equal)
    return Holds(-c, a.CompareType) ? TMerge::DropFirst : TMerge::Contradiction;
  if (ka == kb) {
    // Two bounds of one kind: the tighter stays; at equal keys the exclusive one.
    const bool aExclusive = a.CompareType == vscGreater || a.CompareType == vscLess;
    const bool bExclusive = b.CompareType == vscGreater || b.CompareType == vscLess;
    // Example: a is >=5 and b is >5 at equal keys; only b is exclusive, so a is dropped and >5
    // remains.
    if (c == 0) return aExclusive || !bExclusive ? TMerge::DropSecond : TMerge::DropFirst;
    // For two lower bounds the larger key is tighter; for two upper bounds the smaller one is.
    const bool aTighter = ka == TBoundKind::Low ? c > 0 : c < 0;
    return aTighter ? TMerge::DropSecond : TMerge::DropFirst;
  }
  // A lower and an upper bound form a range, unless it is empty.
  const TVexScanSearchCondition& low = ka == TBoundKind::Low ? a : b;
  const TVexScanSearchCondition& high = ka == TBoundKind::Low ? b : a;
  const int32_t lowToHigh = ka == TBoundKind::Low ? c : -c;
  // Example: >=8 with <=5 is empty. >5 with <=5 is also empty, because at equal keys either end
  // being exclusive leaves nothing; otherwise both stay as the ends of the range.
  if (lowToHigh > 0) return TMerge::Contradiction;
  if (lowToHigh == 0 && (low.CompareType == vscGreater || high.CompareType == vscLess))
    return TMerge::Contradiction;
  return TMerge::Keep;
}

}  // namespace

bool KeyConditionHolds(TVexIndex& index, const uint8_t* recordBuffer,
                       const TVexScanSearchCondition& condition) {
  // A condition without a key buffer accepts every record.
  if (!condition.KeyBuffer) return true;
  return Holds(index.CompareRecordKeys(recordBuffer, condition.KeyBuffer, condition.KeyFieldCount),
               condition.CompareType);
}

// Answers false as soon as two key conditions on one index exclude each other; the array may
// already be partly merged at that point.
bool MergeSearchConditions(TVexTableData& table, TVexScanSearchConditionArray& conditions) {
  // Duplicates: the same expression twice, or the same bound twice.
  for (int32_t i = 0; i < conditions.Count(); ++i)
    for (int32_t j = conditions.Count() - 1; j > i; --j) {
      const TVexScanSearchCondition& a = conditions.Item(i);
      const TVexScanSearchCondition& b = conditions.Item(j);
      if (!a.HasIndex() && !b.HasIndex() && a.Expression == b.Expression) conditions.Delete(j);
    }
  bool merged = true;
  // After any deletion the scan restarts from the beginning, because the indices have shifted;
  // each pass deletes at most one condition, so the loop ends.
  while (merged) {
    merged = false;
    for (int32_t i = 0; i < conditions.Count() && !merged; ++i) {
      for (int32_t j = i + 1; j < conditions.Count() && !merged; ++j) {
        const TVexScanSearchCondition& a = conditions.Item(i);
        const TVexScanSearchCondition& b = conditions.Item(j);
        if (!IsKeyCondition(a) || !IsKeyCondition(b) || a.IndexID != b.IndexID) continue;
        if (a.Expression || b.Expression) continue;  // also tested by their expression
        TVexIndex& index = table.IndexManager->GetIndex(a.IndexID);
        switch (MergePair(index, a, b)) {
          case TMerge::Keep:
            break;
          case TMerge::DropFirst:
            conditions.Delete(i);
            merged = true;
            break;
          case TMerge::DropSecond:
            conditions.Delete(j);
            merged = true;
            break;
          case TMerge::Contradiction:
            return false;
        }
      }
    }
  }
  // Index conditions first, expression-only conditions after them, each in their order.
  std::vector<std::unique_ptr<TVexScanSearchCondition>> indexed, expressions;
  while (conditions.Count() > 0) {
    // Extract moves the condition out of the array and Add hands it back, so the order stays
    // stable within each group.
    auto c = conditions.Extract(0);
    (c->HasIndex() ? indexed : expressions).push_back(std::move(c));
  }
  for (auto& c : indexed) conditions.Add(std::move(c));
  for (auto& c : expressions) conditions.Add(std::move(c));
  return true;
}

// An empty result, whose IndexID is -1 as the loop below relies on, means a scan without an index.
TVexAccessPath ChooseAccessPath(TVexTableData& table, TVexCursor& cursor,
                                const TVexScanSearchConditionArray& conditions) {
  // The bounds of each index: the first lower (or equality) and upper (or equality) bound.
  std::map<int32_t, TVexAccessPath> candidates;
  std::vector<int32_t> order;
  // Low and High point into conditions, so the path is valid only while that array is unchanged.
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TVexScanSearchCondition& c = conditions.Item(i);
    if (!IsKeyCondition(c)) continue;
    // A condition prepared for an index that has gone since.
    if (!table.IndexManager->IndexDefs().FindByObjectID(c.IndexID))
      throw EVexException(10324, "Cannot find index by ID = %d", {c.IndexID});
    auto [it, added] = candidates.try_emplace(c.IndexID);
    if (added) {
      it->second.IndexID = c.IndexID;
      order.push_back(c.IndexID);
    }
    const TBoundKind kind = KindOf(c);
    // An equality fills both ends of the path; only the first condition of each kind counts.
    if ((kind == TBoundKind::Equal || kind == TBoundKind::Low) && !it->second.Low)
      it->second.Low = &c;
    if ((kind == TBoundKind::Equal || kind == TBoundKind::High) && !it->second.High)
      it->second.High = &c;
  }
  // Without key conditions the table is scanned.
  if (candidates.empty()) return {};

  const TVexIndexDefs& defs = table.IndexManager->IndexDefs();
  const TVexFieldDefs& fields = table.FieldManager->FieldDefs();
  // A whole-key equality on an index that cannot hold two equal keys finds one row at once.
  for (int32_t indexID : order) {
    const TVexAccessPath& path = candidates[indexID];
    if (!path.Low || path.Low->CompareType != vscEqual) continue;
    const TVexIndexDef* def = defs.FindByObjectID(indexID);
    if (!def || def->Columns.empty()) continue;
    const TVexFieldDef* first = fields.FindByName(def->Columns[0].FieldName);
    const bool unique = def->IsUnique() || (first && IsAutoIncDataType(first->DataType()));
    if (unique && path.Low->KeyFieldCount >= def->ColumnCount())
      return {indexID, path.Low, path.Low};
  }
  // A single candidate on the cursor's active index is taken without weighing costs.
  if (candidates.size() == 1 && order[0] == cursor.ActiveIndexID) return candidates[order[0]];

  const int32_t sessionID = CursorSessionID(cursor);
  const double recordCount = double(table.RecordManager->RecordCount);
  // Without a configured page size, 4096 is used; the record size comes from the record manager,
  // else from the field definitions.
  const double pageSize = table.CostPageSize > 0 ? table.CostPageSize : 4096;
  const double recordSize = table.RecordManager->StoredRecordSize > 0
                                ? table.RecordManager->StoredRecordSize
                                : fields.StoredRecordSize();
  TVexAccessPath best;
  double bestCost = 0;
  for (int32_t indexID : order) {
    const TVexAccessPath& path = candidates[indexID];
    TVexIndex& index = table.IndexManager->GetIndex(indexID);
    // A search repeated step by step weighs the same ranges each time: their estimates stay
    // while the table is unchanged.
    TVexIndexRangeCache& kept = TVexIndexRangeCache::Of(cursor);
    const int32_t changeCounter = table.ChangeCounter();
    int64_t estimate = 0;
    if (!kept.FindEstimate(index, indexID, sessionID, changeCounter, path.Low, path.High,
                           estimate)) {
      estimate =
          index.EstimateRange(sessionID, path.Low, path.High, table.RecordManager->RecordCount);
      kept.KeepEstimate(indexID, sessionID, changeCounter, path.Low, path.High, estimate);
    }
    const double keys = double(estimate);
    int32_t entriesPerPage = 0, rest = 0;
    index.GetEntriesPerPage(entriesPerPage, rest);
    // Example: 5000 keys at 100 entries per page make 50 key pages; at least 1 entry per page
    // avoids division by zero.
    const double keyPages = keys / std::max(entriesPerPage, 1);
    // Rows must be read when something besides these bounds decides.
    bool undecided = bool(cursor.RecordFilter);
    for (int32_t i = 0; i < conditions.Count() && !undecided; ++i) {
      const TVexScanSearchCondition& c = conditions.Item(i);
      undecided = &c != path.Low && &c != path.High;
    }
    double cost = keyPages + (undecided ? keys * recordSize / pageSize : 0);
    // Moving away from the active index counts the key pages twice.
    if (indexID != cursor.ActiveIndexID) cost += keyPages;
    // The first candidate is always taken, and later ones only when strictly cheaper, so ties go
    // to the earlier index in condition order.
    if (best.IndexID == -1 || cost < bestCost) {
      best = path;
      bestCost = cost;
    }
  }
  // An index that costs at least one unit per record loses to a scan.
  if (bestCost >= recordCount) return {};
  double estimate = 0;
  // At Bof or Eof the estimate stays 0, so the whole table counts as remaining.
  if (!cursor.Bof && !cursor.Eof)
    estimate = std::max<double>(
        0, double(table.RecordManager->EstimateRecordNumber(sessionID, cursor.CurrentRecordID)));
  const double remaining = std::max(0.0, recordCount - estimate);
  // A scan along the active index costs one unit per record; in natural order it costs data pages.
  // Example: 100000 records of 200 bytes at 4096 give about 4883, so an index path costing 300
  // wins.
  const double scanCost = cursor.HasActiveIndex() ? remaining : remaining * recordSize / pageSize;
  // When the costs are equal, the index path is kept.
  if (scanCost < bestCost) return {};
  return best;
}

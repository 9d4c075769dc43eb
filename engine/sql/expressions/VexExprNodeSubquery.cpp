// Subquery nodes: running the subquery through the relational operators of the query that
// parsed it, once, and answering scalar values, membership, EXISTS and quantified comparisons
// from the rows it gave.
#include "engine/sql/expressions/VexExprNodeSubquery.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/operators/VexTableService.h"

TVexExprNodeSubquery::TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery)
    : TVexExprNode(eoNone), Subquery(std::move(subquery)) {}

TVexExprNodeSubquery::~TVexExprNodeSubquery() = default;

void TVexExprNodeSubquery::Run() {
  if (Ran_) return;
  TVexTableService* service =
      Subquery && Subquery->Query ? Subquery->Query->GetTableService() : nullptr;
  if (!service) throw EVexException(30036, "Not implemented yet");
  Subquery->Execute(*service);
  TVexAO& root = *Subquery->ResultOperator;
  if (NeedsOneColumn && root.SelectedCount() != 1)
    throw EVexException(20246,
                        "Subquery must have only one result field, but subquery's FieldCount=%d",
                        {root.SelectedCount()});
  const int32_t column = root.SelectedCount() > 0 ? root.SelectedItem(0) : -1;
  if (column >= 0) DataType_ = root.Items[size_t(column)].DataType;
  TVexVariant value;
  for (root.First(); !root.Eof(); root.Next()) {
    ++RowCount_;
    if (column < 0) continue;
    root.ReadItem(column, value);
    if (value.IsNull()) {
      if (RowCount_ == 1) Values_.insert(Values_.begin(), value);
      continue;
    }
    Values_.push_back(value);
  }
  // Keep the first value for a scalar answer; sort the rest for searching.
  if (!Values_.empty() && !Values_.front().IsNull()) {
    Value.Assign(Values_.front(), true);
  } else {
    Value.Clear(DataTypeToStorageType(DataType_ == vdtUnknown ? vdtInteger : DataType_));
  }
  Values_.erase(std::remove_if(Values_.begin(), Values_.end(),
                               [](const TVexVariant& v) { return v.IsNull(); }),
                Values_.end());
  std::sort(Values_.begin(), Values_.end(), [](const TVexVariant& a, const TVexVariant& b) {
    return a.Compare(b, false, false, true) == 1;
  });
  Subquery->ResultOperator.reset();
  Ran_ = true;
}

TVexVariant& TVexExprNodeSubquery::GetValue() {
  Run();
  if (NeedsOneRow && RowCount_ > 1) throw EVexException(20247, "Subquery must have only one row");
  if (NeedsOneRow && RowCount_ == 0)
    throw EVexException(20249, "Subquery must have one row, but it contains 0 rows");
  return Value;
}

TVexDataType TVexExprNodeSubquery::GetDataType() {
  Run();
  return DataType_ == vdtUnknown ? vdtInteger : DataType_;
}

bool TVexExprNodeSubquery::HasRows() {
  Run();
  return RowCount_ > 0;
}

TVexTruth TVexExprNodeSubquery::Contains(const TVexVariant& value) {
  Run();
  if (value.IsNull()) return TVexTruth::Unknown;
  // The value is found among the rows or not; a NULL row never matches (as a NULL list item).
  const auto it = std::lower_bound(Values_.begin(), Values_.end(), value,
                                   [](const TVexVariant& a, const TVexVariant& b) {
                                     return a.Compare(b, false, false, true) == 1;
                                   });
  const bool found = it != Values_.end() && it->Compare(value, true, false, true) == 0;
  return found ? TVexTruth::True : TVexTruth::False;
}

namespace {
uint8_t Inverse(uint8_t op) {
  switch (op) {
    case eoEqual: return eoNotEqual;
    case eoNotEqual: return eoEqual;
    case eoGreater: return eoLessOrEqual;
    case eoLess: return eoGreaterOrEqual;
    case eoGreaterOrEqual: return eoLess;
    default: return eoGreater;  // eoLessOrEqual
  }
}
}  // namespace

TVexTruth TVexExprNodeSubquery::CompareQuantified(const TVexVariant& value, uint8_t op, bool all,
                                                  bool caseInsensitive) {
  Run();
  // No rows: false. ANY: some row satisfies the comparison; ALL: no row satisfies the inverse
  // comparison. NULLs satisfy neither.
  if (RowCount_ == 0) return TVexTruth::False;
  const uint8_t tested = all ? Inverse(op) : op;
  for (const TVexVariant& v : Values_)
    if (ComparisonHolds(tested, value.Compare(v, true, false, caseInsensitive), true))
      return all ? TVexTruth::False : TVexTruth::True;
  return all ? TVexTruth::True : TVexTruth::False;
}

// Subquery nodes: the parsed query built into relational operators over the tables of the
// statement's run (the query link's table service), run once per statement, its rows' first
// column kept for scalar values, IN, EXISTS and quantified comparisons.
#include "engine/sql/expressions/VexExprNodeSubquery.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/operators/VexAO.h"

namespace {

// Raw comparison ignoring case, as IN and quantified comparisons compare.
bool ValueLess(const TVexVariant& a, const TVexVariant& b) {
  return a.Compare(b, true, false, true) == 1;
}

uint8_t InverseComparison(uint8_t op) {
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

TVexExprNodeSubquery::TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery)
    : TVexExprNode(eoNone), Subquery(std::move(subquery)) {}

TVexExprNodeSubquery::~TVexExprNodeSubquery() = default;

void TVexExprNodeSubquery::Build() {
  if (Tree_ || Ran_) return;
  TVexTableService* service =
      Subquery && Subquery->Query ? Subquery->Query->GetTableService() : nullptr;
  if (!service) throw EVexException(30036, "Not implemented yet");
  std::unique_ptr<TVexAO> tree = Subquery->BuildOperatorTree(*service);
  const int32_t columns = tree->SelectedCount();
  if (NeedsOneColumn && columns != 1)
    throw EVexException(20246, "Subquery must have only one result field, but subquery's "
                               "FieldCount=%d",
                        {columns});
  if (columns > 0) {
    const TVexFieldLink& first = tree->Items.at(size_t(tree->SelectedItem(0)));
    ColumnType_ = first.DataType;
    ColumnSize_ = first.Size;
  }
  Tree_ = std::move(tree);
}

void TVexExprNodeSubquery::Run() {
  if (Ran_) return;
  Build();
  Tree_->Execute();
  const bool hasColumn = Tree_->SelectedCount() > 0;
  // A computed column is typed only once its operator has run.
  if (hasColumn) {
    const TVexFieldLink& first = Tree_->Items.at(size_t(Tree_->SelectedItem(0)));
    ColumnType_ = first.DataType;
    ColumnSize_ = first.Size;
  }
  std::vector<TVexVariant> rows;
  for (Tree_->First(); !Tree_->Eof(); Tree_->Next()) {
    TVexVariant v(DataTypeToStorageType(ColumnType_));
    if (hasColumn) Tree_->ReadItem(Tree_->SelectedItem(0), v);
    rows.push_back(std::move(v));
  }
  RowValues = std::move(rows);
  Tree_.reset();
  Ran_ = true;
}

TVexVariant& TVexExprNodeSubquery::GetValue() {
  Run();
  if (NeedsOneRow && RowValues.empty())
    throw EVexException(20249, "Subquery must have one row, but it contains 0 rows");
  if (NeedsOneRow && RowValues.size() > 1)
    throw EVexException(20247, "Subquery must have only one row");
  if (RowValues.empty()) Value.Clear(DataTypeToStorageType(ColumnType_));
  else Value.Assign(RowValues.front(), true);
  return Value;
}

TVexDataType TVexExprNodeSubquery::GetDataType() {
  Build();
  if (ColumnType_ == vdtUnknown) Run();
  if (ColumnType_ == vdtUnknown) throw EVexException(30283, "Cannot determine expression type");
  return ColumnType_;
}

int32_t TVexExprNodeSubquery::GetDataSize() {
  GetDataType();
  return ColumnSize_;
}

int64_t TVexExprNodeSubquery::RowCount() {
  Run();
  return int64_t(RowValues.size());
}

bool TVexExprNodeSubquery::Contains(const TVexVariant& value) {
  Run();
  if (!SortedReady_) {
    for (const TVexVariant& v : RowValues)
      if (!v.IsNull()) Sorted_.push_back(v);
    std::sort(Sorted_.begin(), Sorted_.end(), ValueLess);
    SortedReady_ = true;
  }
  if (value.IsNull()) return false;
  const auto at = std::lower_bound(Sorted_.begin(), Sorted_.end(), value, ValueLess);
  return at != Sorted_.end() && at->Compare(value, true, false, true) == 0;
}

TVexTruth TVexExprNodeSubquery::CompareQuantified(const TVexVariant& left, uint8_t op,
                                                  uint8_t quantifier, bool raw,
                                                  bool caseInsensitive) {
  Run();
  const bool all = quantifier == 1;
  const TVexTruth decided = all ? TVexTruth::False : TVexTruth::True;
  const TVexTruth otherwise = all ? TVexTruth::True : TVexTruth::False;
  if (RowValues.empty()) return otherwise;
  if (left.IsNull()) return TVexTruth::Unknown;
  const uint8_t tested = all ? InverseComparison(op) : op;
  for (const TVexVariant& v : RowValues)
    if (ComparisonHolds(tested, left.Compare(v, raw, false, caseInsensitive), raw)) return decided;
  return otherwise;
}

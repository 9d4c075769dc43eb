// A subquery inside an expression: a scalar operand, an IN list from a query, EXISTS, or the
// right side of a quantified comparison. A subquery that reads only its own tables runs once,
// on first use; its rows are kept (an IN list sorted for searching) for every later row.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/expressions/VexExprNode.h"

class TVexSQLUnion;

class TVexExprNodeSubquery : public TVexExprNode {
 public:
  explicit TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery);
  ~TVexExprNodeSubquery() override;
  // The scalar value: the first column of the only row (none: NULL; more than one row: 30496).
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;
  // A subquery reads its own tables: it never blocks a condition from an outer source.
  bool CanBeAppliedTo(const TVexColumnSource&) const override { return true; }

  // Whether the subquery yields a row.
  bool HasRows();
  // Membership of value among the first column's values (case-insensitive; NULL rows never
  // match, so NOT IN holds for a value that is not there also when the rows hold a NULL).
  TVexTruth Contains(const TVexVariant& value);
  // A quantified comparison: op against every value (ALL) or any value (ANY).
  TVexTruth CompareQuantified(const TVexVariant& value, uint8_t op, bool all, bool caseInsensitive);

  bool NeedsOneColumn = false;
  bool NeedsOneRow = false;
  uint8_t ComparisonOperator = 0;
  uint8_t Quantifier = 0;
  std::unique_ptr<TVexSQLUnion> Subquery;

 private:
  void Run();
  bool Ran_ = false;
  int64_t RowCount_ = 0;
  std::vector<TVexVariant> Values_;  // the first column; sorted, NULLs dropped
  TVexDataType DataType_ = vdtUnknown;
};

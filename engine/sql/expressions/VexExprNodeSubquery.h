// A subquery inside an expression: a scalar operand, an IN list from a query, EXISTS, or the
// right side of a quantified comparison. It keeps its parsed query until it is built into an
// operator tree over the tables of the statement's run; its rows are read once.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/expressions/VexExprNode.h"

class TVexAO;
class TVexSQLUnion;

class TVexExprNodeSubquery : public TVexExprNode {
 public:
  explicit TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery);
  ~TVexExprNodeSubquery() override;
  // The first column of the first row (NULL without rows). With NeedsOneRow: no row raises
  // 20249, more than one 20247.
  TVexVariant& GetValue() override;
  // The first column's type (and GetDataSize its size), from the built operator tree.
  TVexDataType GetDataType() override;
  int32_t GetDataSize() override;
  // A subquery reads its own tables: it never blocks a condition from an outer source.
  bool CanBeAppliedTo(const TVexColumnSource&) const override { return true; }

  // How many rows the subquery gives (EXISTS).
  int64_t RowCount();
  // Whether the first column holds a value equal to value (IN: NULL never matches; texts
  // compare ignoring case). The values are sorted once, so each probe is a binary search.
  bool Contains(const TVexVariant& value);
  // A quantified comparison of left with the first column: with ALL, no row satisfies the
  // inverse comparison (true over no rows); with ANY or SOME, some row satisfies it (false over
  // no rows). A NULL left value over some rows is unknown.
  TVexTruth CompareQuantified(const TVexVariant& left, uint8_t op, uint8_t quantifier, bool raw,
                              bool caseInsensitive);

  bool NeedsOneColumn = false;
  bool NeedsOneRow = false;
  uint8_t ComparisonOperator = 0;
  uint8_t Quantifier = 0;
  std::unique_ptr<TVexSQLUnion> Subquery;
  // The first column of the rows, once run.
  std::vector<TVexVariant> RowValues;

 private:
  // Builds the operator tree (once); 20246 when one column is needed and there are more.
  void Build();
  // Runs the tree and keeps the rows' first column (once); the tree and its result tables are
  // freed afterwards.
  void Run();

  std::unique_ptr<TVexAO> Tree_;
  bool Ran_ = false;
  TVexDataType ColumnType_ = vdtUnknown;
  int32_t ColumnSize_ = 0;
  std::vector<TVexVariant> Sorted_;  // the non-NULL values in order, for IN
  bool SortedReady_ = false;
};

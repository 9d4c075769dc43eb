// A subquery inside an expression: a scalar operand, an IN list from a query, EXISTS, or the
// right side of a quantified comparison. It keeps its parsed query; running it needs the
// relational operators.
#pragma once

#include <memory>

#include "engine/sql/expressions/VexExprNode.h"

class TVexSQLUnion;

class TVexExprNodeSubquery : public TVexExprNode {
 public:
  explicit TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery);
  ~TVexExprNodeSubquery() override;
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;
  // A subquery reads its own tables: it never blocks a condition from an outer source.
  bool CanBeAppliedTo(const TVexColumnSource&) const override { return true; }

  bool NeedsOneColumn = false;
  bool NeedsOneRow = false;
  uint8_t ComparisonOperator = 0;
  uint8_t Quantifier = 0;
  std::unique_ptr<TVexSQLUnion> Subquery;
};

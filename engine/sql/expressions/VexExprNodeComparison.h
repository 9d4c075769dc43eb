// Comparison nodes (=, <>, >, <, >=, <=) and the Boolean nodes (NOT, AND, OR, IN, EXISTS,
// BETWEEN, LIKE, IS NULL) with their three-valued results.
#pragma once

#include <string>

#include "engine/sql/expressions/VexExprNode.h"

class TVexExprNodeComparison : public TVexExprNode {
 public:
  // op is one of eoEqual .. eoLessOrEqual.
  explicit TVexExprNodeComparison(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  bool ReadTruth(TVexTruth& truth) override;
  TVexDataType GetDataType() override { return vdtLogical; }
  // An equality of two plain columns (not outer references) that each name exactly one
  // column over the two sources, the two lying in different sources. A column under UPPER or
  // LOWER does not qualify: the pair would join case-sensitively on the bare columns.
  bool IsJoinCondition(const TVexColumnSource& left, const TVexColumnSource& right) const override;

  // Raw mode: any NULL operand makes the comparison false (also for <>).
  bool SqlNulls = true;
  uint8_t Quantifier = 0;  // 0 none, 1 ALL, 2 ANY or SOME
};

// The comparison operator applied to a folded compare result (0 equal, 1 less, 2 greater), or
// to a raw result in raw mode (3..5: a NULL operand, always false).
bool ComparisonHolds(uint8_t op, int result, bool raw);

class TVexExprNodeBoolean : public TVexExprNode {
 public:
  explicit TVexExprNodeBoolean(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  bool ReadTruth(TVexTruth& truth) override;
  TVexDataType GetDataType() override { return vdtLogical; }

  std::string EscapeText;  // LIKE's escape character; empty when none

 private:
  void EvaluateLike();
  TVexVariant Work_;
};

// String function nodes: concatenation, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POSITION and
// SUBSTRING.
#pragma once

#include "engine/sql/expressions/VexExprNode.h"

// Codes 25 to 33.
class TVexExprNodeStringFunction : public TVexExprNode {
 public:
  explicit TVexExprNodeStringFunction(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;
  // Concatenation converts every operand of another type to its own type (an inserted CAST)
  // and sums their sizes; SUBSTRING gives the argument's size or, for a text of unknown size,
  // its constant length (checked) or 4096.
  int32_t GetDataSize() override;

 private:
  void EvaluateSubstring();
};

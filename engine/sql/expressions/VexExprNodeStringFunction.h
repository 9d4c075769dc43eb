// String function nodes: concatenation, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POSITION and
// SUBSTRING, and the limits on text sizes that functions and CAST accept.
#pragma once

#include "engine/sql/expressions/VexExprNode.h"

// The largest text size, in characters, that CAST and SUBSTRING give a result: a larger text
// could never be held in a record of the largest page.
constexpr int64_t kVexMaxExprTextSize = 65535;

// Raises 30291 when size is not a text size from 1 to kVexMaxExprTextSize; what names the
// function (CAST, SUBSTRING) in the message.
void CheckExprTextSize(int64_t size, const std::string& what);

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

// Puts a CAST to type in front of each child at the given positions whose type differs. Used
// by nodes whose result takes one declared type.
void CastChildrenTo(TVexExprNode& node, TVexDataType type, const std::vector<size_t>& positions);

// Whether the subtree can be evaluated without a row: no columns, aggregates or subqueries.
bool IsConstantExpression(const TVexExprNode& node);

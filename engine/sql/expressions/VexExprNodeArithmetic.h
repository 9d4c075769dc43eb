// Arithmetic nodes: the n-ary sum, unary minus, product and quotient (through the variant
// layer's arithmetic), and the math functions ABS ... SQRT with their result types.
#pragma once

#include "engine/base/values/VexDecimalRounding.h"
#include "engine/sql/expressions/VexExprNode.h"

// Codes 21 to 24 and 50 to 65. No evaluation stores an infinity or a NaN: a result outside
// the function's domain or range raises 30054, an integer result beyond INTEGER raises 30054
// "Arithmetic overflow".
class TVexExprNodeArithmetic : public TVexExprNode {
 public:
  explicit TVexExprNodeArithmetic(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;

  uint8_t RoundingMode = rmHalfEven;  // ROUND: HALFEVEN unless given

 private:
  // Whether a child of the sum is a subtracted term (a unary minus the parser put there).
  static bool IsSubtraction(const TVexExprNode& child);
  void EvaluateMath();
  void SetIntegerResult(long double r);
  void SetFloatResult(long double r);
  // A sum whose terms are all columns and constants holding INTEGER or LARGEINT values:
  // computed in 64 bits from the terms as they stand, as the variants would compute it (each
  // step in the promoted type of its operands, wrapping around). False when a term is of
  // another kind, type or NULL: the general evaluation runs then.
  bool SumOfSignedIntegers();
  // The subtracted term of a sum, kept between evaluations so that its block is reused.
  TVexVariant Operand_;
  // Whether every term of the sum is a column or a constant (-1: not looked at yet).
  int8_t PlainTerms_ = -1;
};

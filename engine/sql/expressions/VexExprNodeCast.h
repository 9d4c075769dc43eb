// CAST: a value converted to a declared type, texts cut to the cast's size.
#pragma once

#include "engine/sql/expressions/VexExprNode.h"

// Children: the argument, then the size expression when one was written (kept for the tree;
// its value is taken once, when the cast is built, as Size).
class TVexExprNodeCast : public TVexExprNode {
 public:
  TVexExprNodeCast() : TVexExprNode(eoCast) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override { return TargetType; }
  // For a text target: Size when written, else the argument's size for a text argument or
  // the display width of the argument's type (30466 for a type without one); else 0.
  int32_t GetDataSize() override;

  TVexDataType TargetType = vdtUnknown;
  bool HasSize = false;
  int32_t Size = 0;
  // Inserted by a node that gives all its operands one type: converts without cutting texts.
  bool Implicit = false;
};

// Characters needed to show any value of a non-text declared type as text; 0 when the type
// has no text form of bounded width.
int32_t DisplayWidth(TVexDataType type);

// CASE (simple and searched) and COALESCE: one result chosen among several value expressions.
#pragma once

#include "engine/sql/expressions/VexExprNode.h"

// Children: for CASE the input (simple form), then WHEN and THEN pairs, then the ELSE result;
// for COALESCE the items.
class TVexExprNodeCase : public TVexExprNode {
 public:
  TVexExprNodeCase() : TVexExprNode(eoNone) {}
  TVexVariant& GetValue() override;
  // The declared-type promotion of the results (THEN and ELSE values, or the items).
  TVexDataType GetDataType() override;
  // Converts every result of another type to the node's type (an inserted CAST) and gives
  // the largest result size.
  int32_t GetDataSize() override;

  bool HasInput = false;
  bool HasElse = false;
  bool Coalesce = false;

 private:
  // Positions of the results among the children.
  std::vector<size_t> Results() const;
};

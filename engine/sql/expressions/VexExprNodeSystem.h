// System function nodes: ROWNUM, the running number of the evaluations of the node.
#pragma once

#include "engine/sql/expressions/VexExprNode.h"

// Code 49 (ROWNUM): each evaluation gives the next integer of the node's counter, from 1.
class TVexExprNodeSystem : public TVexExprNode {
 public:
  explicit TVexExprNodeSystem(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;

  int32_t Counter = 0;  // ROWNUM
};

// Size checks, implicit CASTs and the constant test of expression subtrees.
#include "engine/sql/expressions/VexExprResultShape.h"

#include <algorithm>
#include <memory>

#include "engine/base/core/VexExcept.h"
#include "engine/sql/expressions/VexExprNodeAggregated.h"
#include "engine/sql/expressions/VexExprNodeCast.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExprNodeSubquery.h"
#include "engine/sql/expressions/VexExprNodeSystem.h"

void CheckExprTextSize(int64_t size, const std::string& what) {
  // Both bounds are inclusive: 1 and 65535 pass, while 0 and 65536 raise 30291.
  if (size >= 1 && size <= kVexMaxExprTextSize) return;
  throw EVexException(30291, "Text size %s out of range 1..%d in function '%s'",
                      {std::to_string(size), int32_t(kVexMaxExprTextSize), what});
}

TVexDataType UnboundedTextType(TVexExprNode& node) {
  // An explicit CAST bounds its operand's size, so nothing below it counts; an implicit one, such
  // as CastChildrenTo inserts, is looked through.
  if (auto* cast = dynamic_cast<TVexExprNodeCast*>(&node); cast && !cast->Implicit)
    return vdtUnknown;
  // Columns and subqueries end the search: their own type decides, and their children are not
  // visited.
  if (dynamic_cast<TVexExprNodeField*>(&node) || dynamic_cast<TVexExprNodeSubquery*>(&node)) {
    const TVexDataType type = node.GetDataType();
    return type == vdtMemo || type == vdtWideMemo ? type : vdtUnknown;
  }
  TVexDataType found = vdtUnknown;
  for (auto& child : node.Children) {
    const TVexDataType type = UnboundedTextType(*child);
    // A wide memo returns at once; a narrow memo is kept and returned only if no later child is
    // wide, e.g. children memo then wide memo give vdtWideMemo.
    if (type == vdtWideMemo) return type;
    if (type == vdtMemo) found = type;
  }
  return found;
}

void CastChildrenTo(TVexExprNode& node, TVexDataType type, const std::vector<size_t>& positions) {
  for (size_t i : positions) {
    std::unique_ptr<TVexExprNode>& child = node.Children[i];
    // Children already of the target type are left alone, so a second call adds no second CAST.
    if (child->GetDataType() == type) continue;
    auto cast = std::make_unique<TVexExprNodeCast>();
    cast->TargetType = type;
    cast->Implicit = true;
    // The cast takes the child and then fills its slot, so the positions of the other children
    // stay valid.
    cast->AddChild(std::move(child));
    child = std::move(cast);
  }
}

bool IsConstantExpression(const TVexExprNode& node) {
  // System functions also count as non-constant: ROWNUM changes with each evaluation and
  // LASTAUTOINC reads a table. A leaf with no children passes all_of as true.
  if (dynamic_cast<const TVexExprNodeField*>(&node) ||
      dynamic_cast<const TVexExprNodeSubquery*>(&node) ||
      dynamic_cast<const TVexExprNodeAggregated*>(&node) ||
      dynamic_cast<const TVexExprNodeSystem*>(&node))
    return false;
  return std::all_of(node.Children.begin(), node.Children.end(),
                     [](const auto& c) { return IsConstantExpression(*c); });
}

// TVexExpression::TestRowDirect: a condition "column <comparison> constant" over integers
// decided for each row of a scan without walking the tree.
#include <typeinfo>
#include <utility>

#include "engine/base/values/VexValueCompare.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpression.h"

void TVexExpression::PlanDirectTest() {
  direct_ = {};
  direct_.Root = Root.get();
  auto* node = dynamic_cast<TVexExprNodeComparison*>(Root.get());
  // Only the node types themselves: the reads below call their own functions.
  if (!node || typeid(*node) != typeid(TVexExprNodeComparison) || node->Quantifier != 0 ||
      node->Children.size() != 2)
    return;
  for (const bool fieldFirst : {true, false}) {
    auto* field = dynamic_cast<TVexExprNodeField*>(node->Children[fieldFirst ? 0 : 1].get());
    auto* constant = dynamic_cast<TVexExprNodeConst*>(node->Children[fieldFirst ? 1 : 0].get());
    if (field && constant && typeid(*field) == typeid(TVexExprNodeField) &&
        typeid(*constant) == typeid(TVexExprNodeConst)) {
      direct_ = {Root.get(), node, field, constant, fieldFirst};
      return;
    }
  }
}

bool TVexExpression::TestRowDirect(const uint8_t* row, bool& holds) {
  if (Root.get() != direct_.Root || !direct_.Field) {
    if (Root.get() == direct_.Root) return false;  // looked at: not such a condition
    PlanDirectTest();
    if (!direct_.Field) return false;
  }
  // The tree as it was found, the column read from the row that SetRecordBuffer would give it.
  const auto& children = direct_.Node->Children;
  TVexExprNodeField& field = *direct_.Field;
  if (children.size() != 2 || children[direct_.FieldFirst ? 0 : 1].get() != &field ||
      children[direct_.FieldFirst ? 1 : 0].get() != direct_.Constant || field.IsOuterReference ||
      field.RowRef)
    return false;
  field.RecordBuffer = row;
  int64_t a, b;
  if (!field.TVexExprNodeField::ReadInteger(a) ||
      !direct_.Constant->TVexExprNodeConst::ReadInteger(b))
    return false;
  if (!direct_.FieldFirst) std::swap(a, b);
  holds = ComparisonHolds(direct_.Node->Operator, a < b ? vcrLess : b < a ? vcrGreater : vcrEqual,
                          direct_.Node->SqlNulls);
  return true;
}

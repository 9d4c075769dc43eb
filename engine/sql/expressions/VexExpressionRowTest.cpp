// TVexExpression::TestRowDirect: a condition "column <comparison> constant" over integers
// decided for each row of a scan without walking the tree.
#include <cstdint>
#include <typeinfo>
#include <utility>

#include "engine/base/values/VexValueCompare.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpression.h"

namespace {

// The integer of a stored integer type at p (little-endian), with the number of bytes it takes;
// 0 bytes for any other type. Read here rather than through the value layer: this runs for
// every row of a scan.
inline int32_t LoadInteger(const uint8_t* p, TVexStorageType type, int64_t& value) {
  auto le = [p](int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  };
  switch (type) {
    case vstShortInt: value = int8_t(p[0]); return 1;
    case vstSmallInt: value = int16_t(le(2)); return 2;
    case vstInteger: value = int32_t(le(4)); return 4;
    case vstLargeInt: value = int64_t(le(8)); return 8;
    case vstByte: value = p[0]; return 1;
    case vstWord: value = int64_t(le(2)); return 2;
    case vstCardinal: value = int64_t(le(4)); return 4;
    default: return 0;
  }
}

// The size LoadInteger reads for the type (0: not an integer type).
inline int32_t IntegerSize(TVexStorageType type) {
  switch (type) {
    case vstShortInt: case vstByte: return 1;
    case vstSmallInt: case vstWord: return 2;
    case vstInteger: case vstCardinal: return 4;
    case vstLargeInt: return 8;
    default: return 0;
  }
}

}  // namespace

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
  // The reads of TVexExprNodeField::ReadInteger and TVexExprNodeConst::ReadInteger: a NULL or
  // non-integer operand is left to the tree.
  const int32_t fieldSize = IntegerSize(field.StorageType);
  if (!row || field.FieldIndex < 0 || fieldSize == 0 || field.BufferSize < fieldSize ||
      ((row[field.FieldNo / 8] >> (field.FieldNo % 8)) & 1) != 0)
    return false;
  const TVexVariant& constant = direct_.Constant->Value;
  const TVexStorageType constantType = constant.StorageType();
  const int32_t constantSize = IntegerSize(constantType);
  if (constant.IsNull() || constantSize == 0 || constant.ValueSize() < constantSize) return false;
  int64_t a, b;
  LoadInteger(row + field.BufferOffset, field.StorageType, a);
  LoadInteger(constant.ValueData(), constantType, b);
  if (!direct_.FieldFirst) std::swap(a, b);
  switch (direct_.Node->Operator) {
    case eoEqual: holds = a == b; return true;
    case eoNotEqual: holds = a != b; return true;
    case eoGreater: holds = a > b; return true;
    case eoLess: holds = a < b; return true;
    case eoGreaterOrEqual: holds = a >= b; return true;
    case eoLessOrEqual: holds = a <= b; return true;
    default:  // raises for an operator that is not a comparison
      holds = ComparisonHolds(direct_.Node->Operator,
                              a < b ? vcrLess : b < a ? vcrGreater : vcrEqual,
                              direct_.Node->SqlNulls);
      return true;
  }
}

// Index bounds from column-constant comparisons. A comparison qualifies for an index whose
// first column is the column when: the column is a plain column of the table, the constant is
// not NULL and its comparison runs in the column's own type (so the key holds the constant
// exactly), the comparison is not partial and ignores case exactly when the index column does,
// the column is not a BLOB, a text constant fits the column and lies within the index's key
// prefix, and the operator is =, <, >, <= or >=. A constant on the left is mirrored first.
#include "engine/sql/expressions/VexIndexConditions.h"

#include <cstring>
#include <vector>

#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/metadata/VexMetaObjectDef.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/table/VexScanSearchCondition.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpression.h"

namespace {

uint8_t Mirrored(uint8_t op) {
  switch (op) {
    case eoLess: return eoGreater;
    case eoGreater: return eoLess;
    case eoLessOrEqual: return eoGreaterOrEqual;
    case eoGreaterOrEqual: return eoLessOrEqual;
    default: return op;
  }
}

// The key condition code of an operator on an ascending or descending first column.
uint8_t CompareTypeOf(uint8_t op, bool descending) {
  switch (op) {
    case eoEqual: return vscEqual;
    case eoLess: return descending ? vscGreater : vscLess;
    case eoGreater: return descending ? vscLess : vscGreater;
    case eoLessOrEqual: return descending ? vscGreaterOrEqual : vscLessOrEqual;
    case eoGreaterOrEqual: return descending ? vscLessOrEqual : vscGreaterOrEqual;
    default: return vscNone;
  }
}

// A whole-number constant of a wider type (a parameter set as a 64-bit integer) whose value
// the integer column can hold: the key holds it exactly all the same.
bool IntegerFitsColumn(const TVexVariant& value, TVexStorageType column) {
  const TVexStorageType type = value.StorageType();
  const bool integer = type >= vstShortInt && type <= vstCardinal;
  if (!integer || value.IsNull()) return false;
  const int64_t v = value.AsLargeInt();
  switch (column) {
    case vstShortInt: return v >= INT8_MIN && v <= INT8_MAX;
    case vstSmallInt: return v >= INT16_MIN && v <= INT16_MAX;
    case vstInteger: return v >= INT32_MIN && v <= INT32_MAX;
    case vstLargeInt: return true;
    case vstByte: return v >= 0 && v <= UINT8_MAX;
    case vstWord: return v >= 0 && v <= UINT16_MAX;
    case vstCardinal: return v >= 0 && v <= int64_t(UINT32_MAX);
    default: return false;
  }
}

bool SameName(const std::string& a, const std::string& b) {
  return SameDefName(a, b);
}

// The column and constant of a comparison that may bound an index, with the operator as if
// the column stood on the left; false when the comparison cannot.
bool ColumnAndConstant(TVexExprNode& node, TVexCursor& cursor, const TVexExprNodeField*& field,
                       const TVexExprNodeConst*& constant, uint8_t& op) {
  auto* comparison = dynamic_cast<TVexExprNodeComparison*>(&node);
  if (!comparison || comparison->Quantifier != 0 || comparison->PartialCompare ||
      comparison->Children.size() != 2)
    return false;
  op = comparison->Operator;
  field = dynamic_cast<const TVexExprNodeField*>(comparison->Children[0].get());
  constant = dynamic_cast<const TVexExprNodeConst*>(comparison->Children[1].get());
  if (!field || !constant) {
    field = dynamic_cast<const TVexExprNodeField*>(comparison->Children[1].get());
    constant = dynamic_cast<const TVexExprNodeConst*>(comparison->Children[0].get());
    op = Mirrored(op);
  }
  if (!field || !constant || field->IsOuterReference || constant->Value.IsNull()) return false;
  if (!field->TableName.empty() && !SameName(field->TableName, cursor.TableName)) return false;
  return CompareTypeOf(op, false) != vscNone;
}

void AddBoundsOf(TVexExprNode& node, TVexCursor& cursor, TVexTableData& table,
                 TVexScanSearchConditionArray& conditions) {
  const TVexExprNodeField* field;
  const TVexExprNodeConst* constant;
  uint8_t op;
  if (!ColumnAndConstant(node, cursor, field, constant, op) || !cursor.FieldDefs) return;
  const int32_t fieldNo = cursor.FieldDefs->IndexOfName(field->FieldName);
  if (fieldNo < 0) return;
  const TVexFieldDef& def = (*cursor.FieldDefs)[fieldNo];
  const TVexStorageType type = def.StorageType();
  if (IsBlobStorageType(type)) return;
  const TVexVariant& value = constant->Value;
  if (PromoteStorageTypes(type, value.StorageType(), true) != type &&
      !IntegerFitsColumn(value, type))
    return;
  const bool text = IsTextStorageType(type);
  const int32_t length = text ? value.TextLength() : 0;
  if (text && (length < 0 || length >= def.Length())) return;
  const bool caseInsensitive = static_cast<TVexExprNodeComparison&>(node).CaseInsensitive;
  const int32_t sessionID = CursorSessionID(cursor);
  const TVexIndexDefs& defs = table.IndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVexIndexDef& index = defs[i];
    if (index.ColumnCount() == 0 || !SameName(index.Columns[0].FieldName, def.Name)) continue;
    if (index.Temporary != 0 && index.OwnerSessionID != sessionID) continue;
    const TVexIndexColumn& column = index.Columns[0];
    if (text && ((column.CaseInsensitive != 0) != caseInsensitive ||
                 (column.PrefixLength > 0 && length >= column.PrefixLength)))
      continue;
    TVexMemoryBlock key = cursor.AllocKeyBuffer();
    std::memset(key.Data(), 0xFF, size_t(NullBitmapSize(cursor.FieldDefs->Count())));
    cursor.SetFieldValue(value, fieldNo, key.Data(), true);
    auto condition = TVexScanSearchCondition::MakeKey(
        index.ObjectID, CompareTypeOf(op, column.Descending != 0), key.Data(),
        cursor.RecordSizeWithPosition, 1);
    condition->SourceNodes.push_back(&node);
    condition->SourceConjuncts.push_back(&node);
    conditions.Add(std::move(condition));
  }
}

}  // namespace

void AddIndexConditions(TVexExpression* expression, TVexCursor& cursor, TVexTableData& table,
                        TVexScanSearchConditionArray& conditions) {
  if (!expression || !expression->Root || !table.IndexManager) return;
  TVexExprNode& root = *expression->Root;
  if (root.Operator == eoAnd && dynamic_cast<TVexExprNodeBoolean*>(&root)) {
    for (auto& conjunct : root.Children) AddBoundsOf(*conjunct, cursor, table, conditions);
  } else {
    AddBoundsOf(root, cursor, table, conditions);
  }
}

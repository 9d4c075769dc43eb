// Constants and column references: binding a column to a cursor's field and reading it from
// the current record buffer.
#include "engine/sql/expressions/VexExprNodeLeaves.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"

namespace {
// Names match case-insensitively by comparing their ANSI upper-cased forms; unequal sizes are
// rejected first without upper-casing.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}
}  // namespace

TVexExprNodeConst::TVexExprNodeConst(const TVexVariant& value, TVexDataType dataType)
    : TVexExprNode(eoNone), DataType(dataType) {
  Value.Assign(value, true);
}

// A declared type wins. Otherwise the type comes from the value's storage, and a storage type that
// maps to no data type throws 30283.
TVexDataType TVexExprNodeConst::GetDataType() {
  if (DataType != vdtUnknown) return DataType;
  const TVexDataType t = StorageTypeToDataType(Value.StorageType());
  if (t == vdtUnknown) throw EVexException(30283, "Cannot determine expression type");
  return t;
}

int32_t TVexExprNodeConst::GetDataSize() {
  // Only non-NULL text has a size, its text length. Numbers, dates and NULL constants give 0.
  return Value.IsText() && !Value.IsNull() ? Value.TextLength() : 0;
}

TVexExprNodeField::TVexExprNodeField(std::string tableName, std::string fieldName)
    : TVexExprNode(eoNone), TableName(std::move(tableName)), FieldName(std::move(fieldName)) {}

// Visible field definitions are searched when the cursor has them, otherwise all field
// definitions. A qualifier must be empty or name the cursor's table, and the first field whose
// name matches is taken.
void TVexExprNodeField::BindToCursor(TVexCursor& cursor) {
  const TVexFieldDefs* defs =
      cursor.VisibleFieldDefs ? cursor.VisibleFieldDefs.get() : cursor.FieldDefs.get();
  const bool ownTable = TableName.empty() || SameName(TableName, cursor.TableName);
  if (defs && ownTable) {
    for (int32_t i = 0; i < defs->Count(); ++i) {
      const TVexFieldDef& def = (*defs)[i];
      if (!SameName(def.Name, FieldName)) continue;
      FieldIndex = i;
      FieldNo = def.FieldNo;
      BufferOffset = def.RecordBufferOffset();
      BufferSize = def.RecordBufferSize();
      DataType = def.DataType();
      StorageType = def.StorageType();
      DataSize = def.Length();
      // The full name always uses the cursor's table name, even when the reference was
      // unqualified.
      FullName = cursor.TableName + "." + def.Name;
      IsOuterReference = false;
      // Clearing RowRef makes GetValue and ReadInteger read from the buffer that SetRecordBuffer
      // supplies.
      RowRef = nullptr;
      Cursor = &cursor;
      return;
    }
  }
  // Reached when the cursor has no definitions, the qualifier names another table, or no field has
  // this name.
  throw EVexException(30027, "Field '%s' not found", {FieldName});
}

void TVexExprNodeField::BindToField(const TVexFieldDef& def, const std::string& fullName,
                                    const uint8_t* const* rowRef, TVexCursor* cursor) {
  Cursor = cursor;
  FieldIndex = def.FieldNo;
  FieldNo = def.FieldNo;
  BufferOffset = def.RecordBufferOffset();
  BufferSize = def.RecordBufferSize();
  DataType = def.DataType();
  StorageType = def.StorageType();
  DataSize = def.Length();
  FullName = fullName;
  IsOuterReference = false;
  RowRef = rowRef;
}

void TVexExprNodeField::SetRecordBuffer(const uint8_t* buffer, bool outer) {
  // A buffer is taken only when its outer flag matches this field. Both binding methods clear
  // IsOuterReference, so a bound field accepts only non-outer buffers.
  if (outer == IsOuterReference) RecordBuffer = buffer;
}

bool TVexExprNodeConst::ReadInteger(int64_t& value) {
  const TVexStorageType type = Value.StorageType();
  // False means no integer was read: the value is NULL, not integer-stored, or shorter than its
  // type's fixed size.
  if (Value.IsNull() || !IsIntegerStorageType(type) || Value.ValueSize() < FixedValueSize(type))
    return false;
  value = ReadStoredInteger(Value.ValueData(), type);
  return true;
}

TVexVariant& TVexExprNodeField::GetValue() {
  // An unbound field has FieldIndex -1.
  if (FieldIndex < 0) throw EVexException(30027, "Field '%s' not found", {FieldName});
  const uint8_t* row = RecordBuffer;
  // A bound row pointer takes precedence over RecordBuffer. When the operator has no current row,
  // the result is a NULL of the column's storage type rather than an error.
  if (RowRef) {
    row = *RowRef;
    if (!row) {
      Value.Clear(StorageType);
      return Value;
    }
  }
  if (!row) throw EVexException(10001, "Nil pointer occured");
  // A set null bit gives a NULL that keeps the column's storage type.
  if (GetNullBit(row, FieldNo)) {
    Value.Clear(StorageType);
  } else if (IsBlobStorageType(StorageType)) {
    // The slot names the value in the table's storage; the value itself is read.
    if (!Cursor) throw EVexException(20171, "Cannot find blob field");
    Cursor->ReadBlobFieldValue(FieldNo, row, Value);
  } else {
    Value.SetFromBuffer(row + BufferOffset, BufferSize, false, StorageType);
  }
  return Value;
}

bool TVexExprNodeField::ReadInteger(int64_t& value) {
  // An integer read straight from the row slot. Unlike GetValue, it reports false instead of
  // throwing for an unbound field or a missing row, and it also reports false for a NULL.
  if (FieldIndex < 0 || !IsIntegerStorageType(StorageType) ||
      BufferSize < FixedValueSize(StorageType))
    return false;
  const uint8_t* row = RowRef ? *RowRef : RecordBuffer;
  if (!row || GetNullBit(row, FieldNo)) return false;
  value = ReadStoredInteger(row + BufferOffset, StorageType);
  return true;
}

TVexDataType TVexExprNodeField::GetDataType() {
  if (DataType == vdtUnknown) throw EVexException(30283, "Cannot determine expression type");
  return DataType;
}

bool TVexExprNodeField::CanBeAppliedTo(const TVexColumnSource& source) const {
  // The reference applies when the source has at least one column matching its qualifier and name.
  return source.CountColumns(TableName, FieldName) > 0;
}

// Only the first item whose alias matches is considered. For example, with SELECT T.A AS X ...
// WHERE X > 1, the field X becomes T.A.
void TVexExprNodeField::ResolvePseudonyms(const TVexSelectList& selectList) {
  for (const TVexSelectListItem& item : selectList) {
    if (item.Pseudonym.empty() || !SameName(item.Pseudonym, FieldName)) continue;
    if (!TableName.empty() && !SameName(TableName, item.TableName)) continue;
    // Only plain columns are resolved; the alias of a computed item stays a name.
    if (item.IsExpression || item.AllColumns) return;
    TableName = item.TableName;
    FieldName = item.FieldName;
    return;
  }
}

// True when any listed name has this field name and either qualifier is empty or both qualifiers
// match.
bool TVexExprNodeField::UsesOnlyColumns(const std::vector<TVexColumnName>& names) const {
  for (const TVexColumnName& n : names)
    if (SameName(n.FieldName, FieldName) &&
        (TableName.empty() || n.TableName.empty() || SameName(n.TableName, TableName)))
      return true;
  return false;
}

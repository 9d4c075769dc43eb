// The leaves of expression trees: constants and column references.
#pragma once

#include <string>

#include "engine/sql/expressions/VexExprNode.h"

class TVexFieldDef;

class TVexExprNodeConst : public TVexExprNode {
 public:
  // A constant of a declared type (vdtUnknown: the type of the value's storage).
  TVexExprNodeConst(const TVexVariant& value, TVexDataType dataType);
  TVexVariant& GetValue() override { return Value; }
  bool ReadInteger(int64_t& value) override;
  TVexDataType GetDataType() override;
  int32_t GetDataSize() override;

  TVexDataType DataType;
  // The value is set anew before each run of a kept query (an outer row's value read by a
  // correlated subquery); whoever plans with it reads it in place and never copies it.
  bool Variable = false;
};

class TVexExprNodeField : public TVexExprNode {
 public:
  TVexExprNodeField(std::string tableName, std::string fieldName);

  TVexVariant& GetValue() override;
  bool ReadInteger(int64_t& value) override;
  void BindToCursor(TVexCursor& cursor) override;
  // Binds to a field of a row that a relational operator keeps current: the value is read from
  // *rowRef (null there: the row is absent and the value NULL), or, with a null rowRef, from the
  // buffer that SetRecordBuffer gives.
  // cursor holds the rows (not owned; it reads the values of BLOB-stored columns, whose slot
  // in the row only names the value).
  void BindToField(const TVexFieldDef& def, const std::string& fullName,
                   const uint8_t* const* rowRef, TVexCursor* cursor);
  void SetRecordBuffer(const uint8_t* buffer, bool outer) override;
  TVexDataType GetDataType() override;
  int32_t GetDataSize() override { return DataSize; }
  bool CanBeAppliedTo(const TVexColumnSource& source) const override;
  void ResolvePseudonyms(const TVexSelectList& selectList) override;
  bool UsesOnlyColumns(const std::vector<TVexColumnName>& names) const override;

  std::string TableName;  // qualifier, may be empty
  std::string FieldName;
  std::string FullName;
  int32_t FieldIndex = -1;  // -1 until bound
  int32_t FieldNo = 0;      // physical field: its null bit
  int32_t BufferOffset = 0;
  int32_t BufferSize = 0;
  TVexDataType DataType = vdtUnknown;
  TVexStorageType StorageType = vstUnknown;
  int32_t DataSize = 0;
  bool IsOuterReference = false;
  const uint8_t* RecordBuffer = nullptr;  // the current row (not owned)
  const uint8_t* const* RowRef = nullptr;  // an operator's current row, when bound to one
  TVexCursor* Cursor = nullptr;  // the cursor whose rows are read (not owned)
};

// The set operations: the columns of each input that take part, and the fill of the result
// from the left input, the right input, or the left rows that have (or lack) an equal right
// row.
#include "engine/sql/operators/VexAOUnion.h"

#include <unordered_set>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"

// Builds the result items from the left input. With CORRESPONDING and no column list, the columns
// are the display names both inputs' selected columns share, matched with SameFieldName. Otherwise
// they are the given names or every selected column. The operation must be 0 to 2 (10336), at
// least one column is needed (10339), and both sides must have the same count (10338). DISTINCT
// compares all result columns.
TVexAOUnion::TVexAOUnion(TVexTableService& service, std::unique_ptr<TVexAO> left,
                         const std::vector<std::string>& columns, bool distinct,
                         bool corresponding, int32_t operation, std::unique_ptr<TVexAO> right)
    : TVexAO(service), Operation(operation), Corresponding(corresponding) {
  if (operation < 0 || operation > 2)
    throw EVexException(10336, "Invalid union type = %d", {operation});
  Left = std::move(left);
  Right = std::move(right);
  ColumnNames_ = columns;
  if (Corresponding && ColumnNames_.empty()) {
    // The columns both inputs have, in the left input's order.
    for (int32_t i = 0; i < Left->SelectedCount(); ++i) {
      const TVexFieldLink& item = Left->Items[size_t(Left->SelectedItem(i))];
      for (int32_t k = 0; k < Right->SelectedCount(); ++k)
        if (SameFieldName(Right->Items[size_t(Right->SelectedItem(k))].DisplayName,
                          item.DisplayName)) {
          ColumnNames_.push_back(item.DisplayName);
          break;
        }
    }
    if (ColumnNames_.empty())
      throw EVexException(10337, "Empty field list, item count = %d", {0});
  }
  // With a column list, both sides count its names. Without one, each side counts its selected
  // columns: for example, 3 left and 2 right raise 10338.
  const int32_t leftCount =
      ColumnNames_.empty() ? Left->SelectedCount() : int32_t(ColumnNames_.size());
  const int32_t rightCount =
      ColumnNames_.empty() ? Right->SelectedCount() : int32_t(ColumnNames_.size());
  if (leftCount == 0) throw EVexException(10339, "Empty field list, item count = %d", {0});
  if (leftCount != rightCount)
    throw EVexException(10338, "Error - different lists length. L1 = %d, L2 = %d",
                        {leftCount, rightCount});
  // When names were given, FindField's first match on the left is used. Each item is named by the
  // left column's display name, or by its name when the display name is empty.
  for (int32_t i = 0; i < leftCount; ++i) {
    int32_t no = Left->SelectedItem(i);
    if (!ColumnNames_.empty()) {
      std::vector<int32_t> found;
      Left->FindField("", ColumnNames_[size_t(i)], &found);
      if (found.empty())
        throw EVexException(10305, "Cannot find field %s", {ColumnNames_[size_t(i)]});
      no = found[0];
    }
    const TVexFieldLink& from = Left->Items[size_t(no)];
    TVexFieldLink link;
    link.Name = from.DisplayName.empty() ? from.Name : from.DisplayName;
    link.DisplayName = link.Name;
    link.SourceName = link.Name;
    link.DataType = from.DataType;
    link.Size = from.Size;
    Items.push_back(std::move(link));
  }
  if (distinct) {
    Distinct = true;
    for (const TVexFieldLink& item : Items) DistinctFields.push_back(item.Name);
  }
}

// Maps each name to an item number among the input's selected items, matching display name or
// name, and the first match wins. An empty list means all selected items in order. A name that is
// not found raises 10305.
std::vector<int32_t> TVexAOUnion::Columns(TVexAO& input,
                                          const std::vector<std::string>& names) const {
  std::vector<int32_t> columns;
  if (names.empty()) {
    for (int32_t i = 0; i < input.SelectedCount(); ++i) columns.push_back(input.SelectedItem(i));
    return columns;
  }
  for (const std::string& name : names) {
    int32_t chosen = -1;
    for (int32_t i = 0; i < input.SelectedCount() && chosen < 0; ++i) {
      const TVexFieldLink& item = input.Items[size_t(input.SelectedItem(i))];
      if (SameFieldName(item.DisplayName, name) || SameFieldName(item.Name, name))
        chosen = input.SelectedItem(i);
    }
    if (chosen < 0) throw EVexException(10305, "Cannot find field %s", {name});
    columns.push_back(chosen);
  }
  return columns;
}

// The inputs are executed first so that their items refer to their stored result fields. Only then
// can the column numbers and stored types be read. After Materialize, the ORDER BY is applied to
// the result cursor only when it has no active index, and it is then cleared.
void TVexAOUnion::Execute() {
  ExecuteInputs();
  LeftColumns_ = Columns(*Left, ColumnNames_);
  RightColumns_ = Columns(*Right, ColumnNames_);
  // Column types are those of the left input as it was stored.
  for (size_t i = 0; i < Items.size(); ++i) {
    const TVexFieldLink& from = Left->Items[size_t(LeftColumns_[i])];
    if (from.Source && from.FieldNo >= 0) {
      const TVexFieldDef& def = (*from.Source->ResultCursor->FieldDefs)[from.FieldNo];
      Items[i].DataType = def.DataType();
      Items[i].Size = def.Length();
    }
    // A text column wide enough for the right input's values too.
    const TVexFieldLink& other = Right->Items[size_t(RightColumns_[i])];
    // For example, a left string column of length 10 and a right one of 30 give a column of 30.
    // Non-string types keep the left size.
    if (other.Source && other.FieldNo >= 0) {
      const TVexFieldDef& def = (*other.Source->ResultCursor->FieldDefs)[other.FieldNo];
      if (def.Length() > Items[i].Size &&
          (Items[i].DataType == vdtString || Items[i].DataType == vdtWideString))
        Items[i].Size = def.Length();
    }
  }
  Materialize();
  if (HasOrderBy() && ResultCursor && !ResultCursor->HasActiveIndex())
    ApplyOrderToCursor(*ResultCursor, OrderFields);
  OrderFields.clear();
  OrderDirections.clear();
  OrderCases.clear();
}

// Columns whose item has no source row, no stored field, or a NULL value stay NULL, as InitRecord
// left them. Each value passes through Work_ and is stored by the result's own field type. The
// record is canonicalised before any key is built from it, as PostResultRow also does.
void TVexAOUnion::FillFrom(TVexCursor& result, TVexAO& input,
                           const std::vector<int32_t>& columns) {
  uint8_t* target = result.RecordBuffer.Data();
  result.InitRecord(target, false);
  for (size_t i = 0; i < columns.size(); ++i) {
    const TVexFieldLink& item = input.Items[size_t(columns[i])];
    if (!item.Source || item.FieldNo < 0 || !item.Source->CurrentRow) continue;
    const uint8_t* row = item.Source->CurrentRow;
    if (GetNullBit(row, item.FieldNo)) continue;
    const TVexFieldDef& def = (*item.Source->ResultCursor->FieldDefs)[item.FieldNo];
    // A BLOB slot names the value in its table's storage: the value itself is copied.
    if (IsBlobStorageType(def.StorageType()))
      item.Source->ResultCursor->ReadBlobFieldValue(item.FieldNo, row, Work_);
    else
      Work_.SetFromBuffer(row + def.RecordBufferOffset(), def.RecordBufferSize(), false,
                          def.StorageType());
    if (IsBlobStorageType((*result.FieldDefs)[int32_t(i)].StorageType()))
      result.StoreBlobFieldValue(int32_t(i), Work_);
    else
      result.SetFieldValue(Work_, int32_t(i), target, true);
  }
  result.CanonicalizeRecord(target);
}

// Concatenates every result column's value key, null flag first. Two rows with NULL in the same
// column therefore give equal keys.
std::string TVexAOUnion::RowKey(TVexCursor& result) {
  const uint8_t* row = result.RecordBuffer.Data();
  std::string key;
  for (int32_t no = 0; no < result.FieldDefs->Count(); ++no) AppendValueKey(key, result, row, no);
  return key;
}

// Union posts the left rows, then the right rows, and PostResultRow drops duplicates under
// DISTINCT. For intersect and except, right rows are built in the result record only to take their
// keys and are never posted.
void TVexAOUnion::FillRows(TVexCursor& result, const std::vector<int32_t>&) {
  if (Operation == 0) {
    for (Left->First(); !Left->Eof(); Left->Next()) {
      FillFrom(result, *Left, LeftColumns_);
      PostResultRow(result);
    }
    for (Right->First(); !Right->Eof(); Right->Next()) {
      FillFrom(result, *Right, RightColumns_);
      PostResultRow(result);
    }
    return;
  }
  // Intersect and except: the right rows' values as the result stores them.
  std::unordered_set<std::string> rightRows;
  for (Right->First(); !Right->Eof(); Right->Next()) {
    FillFrom(result, *Right, RightColumns_);
    rightRows.insert(RowKey(result));
  }
  for (Left->First(); !Left->Eof(); Left->Next()) {
    FillFrom(result, *Left, LeftColumns_);
    const bool found = rightRows.count(RowKey(result)) != 0;
    // Operation 1 keeps left rows found on the right, and operation 2 keeps those not found. For
    // example, with left {1,2,2} and right {2}, intersect posts 2 twice unless DISTINCT drops the
    // second, and except posts 1.
    if (found == (Operation == 1)) PostResultRow(result);
  }
}

// Materialising an operator: the result table's definition from the visible items, the fill
// loop (row count, TOP, condition, DISTINCT, copy or evaluation of each item), and the switch
// that makes the result table the operator's row source under the select list's names.
#include <string>
#include <unordered_set>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/expressions/VexExprResultShape.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/operators/VexTableService.h"
#include "engine/base/table/VexSessionRollback.h"

namespace {

// The declared type a result column stores for an item.
TVexDataType ResultType(TVexDataType type, bool selectList) {
  if (!IsAutoIncDataType(type)) return type;
  if (selectList && type != vdtAutoInc) return type;
  return StorageTypeToDataType(DataTypeToStorageType(type));
}

int32_t ResultLength(TVexDataType type, int32_t size) {
  switch (type) {
    case vdtChar:
    case vdtString:
    case vdtWideChar:
    case vdtWideString:
      return size > 0 ? size : 255;
    case vdtBytes:
    case vdtVarBytes:
      return size > 0 ? size : 1;
    default:
      return size;
  }
}

}  // namespace

// A row's value as part of a key: its null flag, then its slot bytes, or for a BLOB-stored
// field the value's own length and bytes.
void TVexAO::AppendValueKey(std::string& key, TVexCursor& cursor, const uint8_t* row,
                           int32_t fieldNo) {
  const TVexFieldDef& def = (*cursor.FieldDefs)[fieldNo];
  if (GetNullBit(row, fieldNo)) {
    key.push_back('\0');
    return;
  }
  key.push_back('\1');
  if (IsBlobStorageType(def.StorageType())) {
    // The slot only names the value.
    TVexVariant value;
    cursor.ReadBlobFieldValue(fieldNo, row, value);
    const std::string bytes = TVexCursor::BlobFieldBytes(def.StorageType(), value);
    const uint64_t length = bytes.size();
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key += bytes;
    return;
  }
  key.append(reinterpret_cast<const char*>(row + def.RecordBufferOffset()),
             size_t(def.RecordBufferSize()));
}

bool TVexAO::PostResultRow(TVexCursor& result) {
  uint8_t* row = result.RecordBuffer.Data();
  if (!DistinctResultFields_.empty()) {
    result.CanonicalizeRecord(row);
    std::string key;
    for (int32_t no : DistinctResultFields_) AppendValueKey(key, result, row, no);
    if (!KeptKeys_.insert(std::move(key)).second) return false;
  }
  if (result.Post(true) != 0)
    throw EVexException(result.LastResult, result.LastResultText.empty()
                                               ? std::string("Cannot insert a result row")
                                               : result.LastResultText);
  return true;
}

bool TVexAO::FillRow(TVexCursor& result, const std::vector<int32_t>& resultFields,
                     TFillCounts& counts) {
  if (TopCount >= 0 && counts.Kept >= TopCount) return false;
  // TOP counts the rows that pass the condition.
  if (Condition && !Condition->EvaluateCondition()) return true;
  ++counts.RowNo;
  if (TopFirst >= 0 && counts.RowNo < TopFirst) return true;
  result.InitRecord(result.RecordBuffer.Data(), false);
  FillResultRecord(result, resultFields);
  if (PostResultRow(result)) ++counts.Kept;
  return true;
}

void TVexAO::FillRows(TVexCursor& result, const std::vector<int32_t>& resultFields) {
  TFillCounts counts;
  for (First(); !Eof(); Next())
    if (!FillRow(result, resultFields, counts)) break;
}

void TVexAO::Materialize() {
  if (Materialized) return;
  MakeUniqueNames();
  if (!SelectListSet) {
    // Without a select list every column is stored.
    SelectedFields.clear();
    for (size_t i = 0; i < Items.size(); ++i) {
      Items[i].Hidden = false;
      if (Items[i].DisplayName.empty()) Items[i].DisplayName = Items[i].Name;
      SelectedFields.push_back(int32_t(i));
    }
  }
  for (int32_t i : SelectedFields) {
    const TVexFieldLink& item = Items[size_t(i)];
    if (item.Hidden)
      throw EVexException(10312,
                          "Cannot access hidden field: table name = %s, field name = %s, "
                          "display name = %s, FieldNo = %d",
                          {item.TableName, item.Name, item.DisplayName, i});
  }

  BindExpressions();
  for (TVexFieldLink& item : Items)
    if (item.Expression && !item.Hidden) {
      item.DataType = item.Expression->Root->GetDataType();
      if (item.DataType == vdtUnknown) item.DataType = vdtString;
      item.Size = item.Expression->Root->GetDataSize();
      // A text made from a MEMO value has no size known in advance: the column is a MEMO (a
      // fixed-size text column would refuse the longer values).
      if (IsTextDataType(item.DataType)) {
        const TVexDataType unbounded = UnboundedTextType(*item.Expression->Root);
        if (unbounded != vdtUnknown) {
          item.DataType =
              unbounded == vdtWideMemo || IsWideDataType(item.DataType) ? vdtWideMemo : vdtMemo;
          item.Size = 0;
        }
      }
    }

  // 1. The definition: every visible item under its name.
  TVexFieldDefs fieldDefs;
  std::vector<int32_t> resultFields(Items.size(), -1);
  int32_t count = 0;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TVexFieldLink& item = Items[i];
    if (item.Hidden) continue;
    TVexFieldDef& def = fieldDefs.AddFieldDef();
    def.Name = item.Name;
    const TVexDataType type = ResultType(item.DataType, SelectListSet);
    def.SetDataType(type, ResultLength(type, item.Size));
    resultFields[i] = count++;
  }
  if (count == 0) throw EVexException(10132, "No fields in the result of the query");
  TVexIndexDefs indexDefs;
  std::string tableName;
  ResultCursor =
      Service.CreateTemporaryTable("TEMPORARY_TABLE_", fieldDefs, indexDefs, DisableTempFiles,
                                   tableName);
  ResultTableName = tableName;
  TVexCursor& result = *ResultCursor;

  DistinctResultFields_.clear();
  KeptKeys_.clear();
  if (Distinct)
    for (const std::string& name : DistinctFields) {
      const int32_t no = result.FieldDefs->IndexOfName(name);
      if (no >= 0) DistinctResultFields_.push_back(no);
    }

  // 2. The fill.
  const int64_t topCount = TopCount;
  FillResult(resultFields);
  TopCount = -1;

  // 3. The switch: visible fields are the selected items under their display names.
  std::vector<std::string> sourceNames, newNames;
  for (int32_t i : SelectedFields) {
    sourceNames.push_back(Items[size_t(i)].Name);
    newNames.push_back(Items[size_t(i)].DisplayName);
  }
  result.SetProjection(sourceNames, newNames);
  Materialized = true;
  CurrentRow = nullptr;
  std::vector<TVexFieldLink> items;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (resultFields[i] < 0) continue;
    // The item now refers to the result table's stored field.
    TVexFieldLink link = Items[i].PlainCopy();
    link.DataType = (*result.FieldDefs)[resultFields[i]].DataType();
    link.Source = this;
    link.FieldNo = resultFields[i];
    link.Hidden = false;
    link.InputSide = -1;
    link.InputItemNo = -1;
    items.push_back(std::move(link));
  }
  // Selected items keep their order; the others follow, hidden.
  std::vector<int32_t> selected;
  for (int32_t i : SelectedFields) {
    int32_t at = 0;
    for (size_t k = 0; k < size_t(i); ++k)
      if (resultFields[k] >= 0) ++at;
    selected.push_back(at);
  }
  ItemRemap.assign(resultFields.begin(), resultFields.end());
  if (KeepPlan) {
    Plan_ = std::make_unique<TPlan>();
    Plan_->Items = std::move(Items);
    Plan_->SelectedFields = std::move(SelectedFields);
    Plan_->ResultFields = std::move(resultFields);
    Plan_->Condition = std::move(Condition);
    Plan_->TopCount = topCount;
  }
  Items = std::move(items);
  SelectedFields = std::move(selected);
  Condition.reset();
  if (KeepPlan) return;
  Left.reset();
  Right.reset();
}

void TVexAO::FillResult(const std::vector<int32_t>& resultFields) {
  TVexCursor& result = *ResultCursor;
  KeptKeys_.clear();
  result.BeginSession();
  TVexSessionRollback rollback{result};
  FillRows(result, resultFields);
  result.CommitSession();
  rollback.Done = true;
  KeptKeys_.clear();
}

void TVexAO::KeepPlans() {
  KeepPlan = true;
  if (Left) Left->KeepPlans();
  if (Right) Right->KeepPlans();
}

void TVexAO::Rerun() {
  if (Left) Left->Rerun();
  if (Right) Right->Rerun();
  if (!Plan_) return;
  // The fill reads the items and condition it was planned with; the readers of the result
  // keep theirs. The swap is undone also when the fill fails.
  struct TSwap {
    TVexAO& Op;
    TPlan& Plan;
    TSwap(TVexAO& op, TPlan& plan) : Op(op), Plan(plan) { Swap(); }
    ~TSwap() {
      Swap();
      Op.TopCount = -1;
      Op.Materialized = true;
      Op.CurrentRow = nullptr;
    }
    void Swap() {
      std::swap(Op.Items, Plan.Items);
      std::swap(Op.SelectedFields, Plan.SelectedFields);
      std::swap(Op.Condition, Plan.Condition);
    }
  } swap(*this, *Plan_);
  TopCount = Plan_->TopCount;
  Materialized = false;
  CurrentRow = nullptr;
  ResultCursor->RemoveAllRows();
  FillResult(Plan_->ResultFields);
}

// The group operator: checks of the select list against the group fields, and the runs of
// equal group values that become one row each.
#include "engine/sql/operators/VexAOGroupBy.h"

#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/sql/expressions/VexExpression.h"

// Builds the group operator over input. The input's items are appended as plain items and each
// GROUP BY column is located among them. The input is ordered on those columns so that equal
// values arrive as adjacent runs, and the select list is checked before it is applied.
TVexAOGroupBy::TVexAOGroupBy(TVexTableService& service, std::unique_ptr<TVexAO> input,
                             TVexSelectList& items, const std::vector<TVexColumnName>& groupFields)
    : TVexAO(service) {
  IsGroupOperator = true;
  Left = std::move(input);
  AddInputItems(*Left, true);
  std::string names;
  for (size_t i = 0; i < groupFields.size(); ++i) {
    std::vector<int32_t> found;
    FindField(groupFields[i].TableName, groupFields[i].FieldName, &found);
    if (found.empty())
      throw EVexException(10341, "Cannot find field %s in table %s",
                          {groupFields[i].FieldName, groupFields[i].TableName});
    // Only the first match of a name becomes the group item, and its number is also used as an
    // index into the input's items to get the stored name for the ORDER BY list.
    GroupItems.push_back(found[0]);
    if (!names.empty()) names += ";";
    names += Left->Items[size_t(found[0])].Name;
  }
  // With no group fields the input keeps its order, and the whole input later forms a single
  // group.
  if (!names.empty()) Left->SetOrderBy(names, "", "");
  // Checks: a plain column must be a group field; a computed one an aggregate or made of
  // group fields only.
  std::vector<TVexColumnName> groupNames = groupFields;
  for (TVexSelectListItem& item : items) {
    // A star or all-columns entry is always rejected, since it would select columns that are not
    // group fields.
    if (item.AllColumns || (!item.IsExpression && item.FieldName == "*"))
      throw EVexException(10342,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name "
                          "= '%s', FieldNo = %d, Found field name = '%s'",
                          {item.TableName, item.FieldName, -1, std::string()});
    if (item.IsExpression) {
      TVexExprNode* root = item.Expression ? item.Expression->Root.get() : nullptr;
      // An expression with no root passes; otherwise it must be an aggregate or use only the group
      // columns, e.g. SUM(x), or a+1 when grouping by a.
      if (root && !root->IsAggregated() && !root->UsesOnlyColumns(groupNames))
        throw EVexException(20269,
                            "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with "
                            "GROUP BY. Possibly expression is not aggregate, but it uses fields "
                            "not included into group fields",
                            {item.Pseudonym, item.Pseudonym});
      continue;
    }
    std::vector<int32_t> found;
    FindField(item.TableName, item.FieldName, &found);
    bool grouped = false;
    // A name that matches several items is accepted when any one of them is a group item.
    for (int32_t f : found)
      for (int32_t g : GroupItems) grouped = grouped || f == g;
    if (!grouped)
      throw EVexException(10342,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name "
                          "= '%s', FieldNo = %d, Found field name = '%s'",
                          {item.TableName, item.FieldName, found.empty() ? -1 : found[0],
                           found.empty() ? std::string() : Items[size_t(found[0])].Name});
  }
  SetSelectList(items, false);
}

void TVexAOGroupBy::SetSelectList(TVexSelectList& items, bool distinct) {
  TVexAO::SetSelectList(items, distinct);
  // Group fields that are not selected are not stored.
  std::vector<bool> selected(Items.size(), false);
  // After the base class has applied the list, every item outside SelectedFields is marked hidden,
  // group fields included, so that materialising stores only the selected columns.
  for (int32_t i : SelectedFields) selected[size_t(i)] = true;
  for (size_t i = 0; i < Items.size(); ++i) Items[i].Hidden = !selected[i];
}

void TVexAOGroupBy::Execute() {
  // The input must be executed first, because the group field numbers and the size of GroupRow_
  // are read from its result cursor, which exists only afterwards.
  ExecuteInputs();
  GroupFieldNos_.clear();
  for (int32_t g : GroupItems) {
    const TVexFieldLink& item = Items[size_t(g)];
    // Each group field has to be a plain item read from the input's own cursor, since SameGroup
    // compares the physical fields of that cursor's record buffer.
    if (item.Source != Left.get() || item.FieldNo < 0)
      throw EVexException(20245,
                          "Invalid field for GROUP BY. Table name = '%s', FieldName = '%s', i = "
                          "%d, FieldExists = %d",
                          {item.TableName, item.Name, g, 0});
    GroupFieldNos_.push_back(item.FieldNo);
  }
  GroupRow_ = TVexMemoryBlock(Left->ResultCursor->RecordBufferSize, true);
  Materialize();
  // After materialising, an ORDER BY is applied as an index on the result cursor unless one is
  // already active; the lists are then cleared, so HasOrderBy answers false from here on.
  if (HasOrderBy() && ResultCursor && !ResultCursor->HasActiveIndex())
    ApplyOrderToCursor(*ResultCursor, OrderFields);
  OrderFields.clear();
  OrderDirections.clear();
  OrderCases.clear();
}

// Runs action on the root of each computed item and of Condition, so aggregates in the condition
// are reset and accumulated together with those of the items.
void TVexAOGroupBy::ForEachRoot(void (*action)(TVexExprNode&)) {
  for (TVexFieldLink& item : Items)
    if (item.Expression && item.Expression->Root) action(*item.Expression->Root);
  if (Condition && Condition->Root) action(*Condition->Root);
}

bool TVexAOGroupBy::SameGroup() {
  const TVexCursor& cursor = *Left->ResultCursor;
  const uint8_t* row = cursor.RecordBuffer.Data();
  const uint8_t* group = GroupRow_.Data();
  for (int32_t no : GroupFieldNos_) {
    const TVexFieldDef& def = (*cursor.FieldDefs)[no];
    // NULL matches only NULL: a NULL against a value ends the group, while two NULLs count as
    // equal and the check goes on to the next field.
    const bool nullA = GetNullBit(row, no), nullB = GetNullBit(group, no);
    if (nullA || nullB) {
      if (nullA != nullB) return false;
      continue;
    }
    A_.SetFromBuffer(row + def.RecordBufferOffset(), def.RecordBufferSize(), false,
                     def.StorageType());
    B_.SetFromBuffer(group + def.RecordBufferOffset(), def.RecordBufferSize(), false,
                     def.StorageType());
    int c;
    // A failed comparison is rethrown as error 10340, naming the field.
    try {
      c = A_.Compare(B_, true);
    } catch (const EVexException& e) {
      throw EVexException(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                          {def.Name, def.Name, std::string(e.what())});
    }
    if (c != 0) return false;
  }
  return true;
}

void TVexAOGroupBy::NextGroup() {
  HasGroup_ = false;
  TVexCursor& cursor = *Left->ResultCursor;
  // Without group fields the whole input is one group, also when it is empty.
  if (!InputValid_ && !(GroupFieldNos_.empty() && !Started_)) return;
  Started_ = true;
  ForEachRoot([](TVexExprNode& node) { node.ResetAggregate(); });
  // The group's first row is copied because FetchNext overwrites the cursor's record buffer; the
  // group's plain items are later read from this copy.
  if (InputValid_)
    std::memcpy(GroupRow_.Data(), cursor.RecordBuffer.Data(), size_t(cursor.RecordBufferSize));
  while (InputValid_) {
    Left->CurrentRow = cursor.RecordBuffer.Data();
    ForEachRoot([](TVexExprNode& node) { node.Accumulate(); });
    // Each row is accumulated before the next is fetched. The first row with other group values
    // stays in the cursor buffer with InputValid_ true and starts the next group. Example: for
    // values 1, 1, 2, the first call accumulates both 1 rows, fetches the 2 row and stops; the
    // next call copies that row as its group row.
    InputValid_ = FetchNext(*Left);
    if (InputValid_ && !SameGroup()) break;
  }
  // The group's row is read from the copy of its first row.
  Left->CurrentRow = GroupRow_.Data();
  HasGroup_ = true;
}

void TVexAOGroupBy::InternalFirst() {
  // Started_ is reset so that a restart without group fields again yields its single group.
  Started_ = false;
  Left->First();
  InputValid_ = Left->CurrentRow != nullptr;
  // With no input row, the group row comes from this filled block instead of a copied input row.
  if (!InputValid_) std::memset(GroupRow_.Data(), 0xFF, size_t(GroupRow_.Size()));
  NextGroup();
}

void TVexAOGroupBy::InternalNext() {
  NextGroup();
}

bool TVexAOGroupBy::InternalEof() {
  // Eof follows from whether the last NextGroup call found a group.
  return !HasGroup_;
}

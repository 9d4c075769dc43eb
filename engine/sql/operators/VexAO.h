// TVexAO: the common base of the relational operators. An operator offers items (the columns
// it produces, each read from one source operator's current row or computed), takes pushed
// conditions, a select list, an ORDER BY and a TOP, and, when it has inputs, evaluates itself
// once into a result table of the temporary database, from which its rows are read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/base/table/VexCursor.h"
#include "engine/base/values/VexTypes.h"
#include "engine/sql/commands/VexSelectListItem.h"
#include "engine/sql/expressions/VexExprNode.h"

class TVexExpression;
class TVexExprNodeField;
class TVexTableService;

// One column of an operator.
struct TVexFieldLink {
  TVexFieldLink();
  ~TVexFieldLink();
  TVexFieldLink(TVexFieldLink&&) noexcept;
  TVexFieldLink& operator=(TVexFieldLink&&) noexcept;
  // Every member but the owned expression (a plain item's link, or one that will refer to a
  // stored field).
  TVexFieldLink PlainCopy() const;

  std::string Name;         // unique within the operator (case-insensitive)
  std::string DisplayName;  // the column name the reader of the result sees
  std::string TableName;    // the qualifier it answers to (table alias or name)
  std::string SourceName;   // the name it had where it came from, before any renaming
  TVexDataType DataType = vdtUnknown;
  int32_t Size = 0;
  class TVexAO* Source = nullptr;  // the operator whose current row holds the value
  int32_t FieldNo = -1;            // physical field in Source's cursor; -1 for computed
  bool Hidden = false;  // not (yet) selected
  std::unique_ptr<TVexExpression> Expression;  // computed items
  int8_t InputSide = -1;    // a plain item taken from an input: 0 left, 1 right
  int32_t InputItemNo = -1;  // its number there
};

class TVexAO : public TVexColumnSource {
 public:
  explicit TVexAO(TVexTableService& service);
  ~TVexAO() override;
  TVexAO(const TVexAO&) = delete;
  TVexAO& operator=(const TVexAO&) = delete;

  // ---- Virtual operations, in slot order.
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalEof() { return false; }
  virtual int64_t InternalRecordCount();
  void First();
  void Next();
  bool Eof();
  int64_t RecordCount();
  // The rows counted up to limit: a table with a condition is counted by reading it through
  // its index searches, so that counting costs no more than the rows that pass.
  int64_t CountRows(int64_t limit);
  virtual void MakeUniqueNames();
  // Executes the inputs, then materialises this operator (once).
  virtual void Execute();
  // Executes an executed tree again, for the new values of the variable constants in its
  // conditions and items (a correlated subquery's outer values): the inputs first, then this
  // operator's result table is emptied and filled anew. Needs KeepPlans before Execute.
  virtual void Rerun();
  // Marks this operator and its inputs to keep, when materialising, what a later Rerun needs:
  // the inputs, the condition and the items as they were before the fill.
  void KeepPlans();
  virtual void SetTop(int64_t first, int64_t count);
  // Applies a select list (empty: every column); items' expressions move into the operator.
  virtual void SetSelectList(TVexSelectList& items, bool distinct);
  // Appends to result the numbers of the items named fieldName (qualified by tableName when it
  // is not empty); answers how many there are.
  int32_t FindField(const std::string& tableName, const std::string& fieldName,
                    std::vector<int32_t>* result) const;
  // ORDER BY from ";"-separated names, descending names and case-insensitive names.
  virtual void SetOrderBy(const std::string& names, const std::string& descending,
                          const std::string& noCase);

  // ---- Other operations.
  // ANDs a conjunct taken out of WHERE, HAVING or ON into Condition.
  void AddCondition(std::unique_ptr<TVexExpression> condition);
  int32_t CountColumns(const std::string& tableName, const std::string& fieldName) const override;
  // The value of an item for the current row.
  void ReadItem(int32_t itemNo, TVexVariant& value);
  // Binds the column references of an expression to the items of this operator.
  void BindExpression(TVexExpression& expression);
  // The cursor of the rows (the base table or the result table); null before materialising.
  TVexCursor* Cursor() const { return ResultCursor.get(); }
  // Hands the result cursor to the reader; the result table is still deleted with the operator.
  std::unique_ptr<TVexCursor> ReleaseCursor();
  bool HasOrderBy() const { return !OrderFields.empty(); }
  // Whether any item is computed.
  bool AnyComputed() const;
  // Items' qualifiers become alias (a derived table's name).
  void SetAlias(const std::string& alias);
  // The result columns: the selected items, or every item without a select list.
  int32_t SelectedCount() const {
    return SelectListSet || !SelectedFields.empty() ? int32_t(SelectedFields.size())
                                                    : int32_t(Items.size());
  }
  int32_t SelectedItem(int32_t i) const {
    return SelectListSet || !SelectedFields.empty() ? SelectedFields[size_t(i)] : i;
  }
  // Name of the selected column i (its stored name).
  const std::string& SelectedName(int32_t i) const { return Items[size_t(SelectedItem(i))].Name; }

  TVexTableService& Service;
  bool IsTableOperator = false;
  bool IsGroupOperator = false;
  std::unique_ptr<TVexExpression> Condition;
  int64_t TopCount = -1;
  int64_t TopFirst = -1;
  bool SelectListSet = false;
  std::string TableAlias;
  std::string TableName;
  bool Materialized = false;
  std::unique_ptr<TVexCursor> ResultCursor;
  std::string ResultTableName;  // a temporary result table to delete; empty for a base table
  std::vector<int32_t> SelectedFields;
  std::vector<TVexFieldLink> Items;
  bool LeftIsNull = false;
  bool RightIsNull = false;
  bool Distinct = false;
  std::vector<std::string> DistinctFields;
  std::vector<std::string> OrderFields;
  std::vector<std::string> OrderDirections;  // "ASC" / "DESC"
  std::vector<std::string> OrderCases;       // "CASE" / "NO_CASE"
  bool HasComputedItems = false;
  bool DisableTempFiles = false;
  std::unique_ptr<TVexAO> Left;
  std::unique_ptr<TVexAO> Right;
  // The row this operator's items are read from while an operator above reads it: its cursor's
  // record buffer, or null while a join produces a row without this side.
  const uint8_t* CurrentRow = nullptr;
  // After materialising: the new number of each former item (-1: not stored).
  std::vector<int32_t> ItemRemap;
  // Conditions from above stop here (the rows of a derived table).
  bool PushBarrier = false;
  // Materialising keeps the plan for Rerun (set by KeepPlans).
  bool KeepPlan = false;

 protected:
  // Creates, fills and opens the result table.
  void Materialize();
  // The fill of the result table (rows from First/Next/Eof by default).
  virtual void FillRows(TVexCursor& result, const std::vector<int32_t>& resultFields);
  // The rows met and kept so far by a fill.
  struct TFillCounts {
    int64_t RowNo = 0;
    int64_t Kept = 0;
  };
  // One row of the fill from the current rows of the inputs: the condition, TOP and DISTINCT,
  // then the result row; false once TOP has its rows.
  bool FillRow(TVexCursor& result, const std::vector<int32_t>& resultFields, TFillCounts& counts);
  // Posts the result cursor's record unless DISTINCT has kept an equal one; true when posted.
  bool PostResultRow(TVexCursor& result);
  // Appends a field of a row of cursor to a key that is equal for equal values (a BLOB-stored
  // field by its value, not by the reference in the row).
  static void AppendValueKey(std::string& key, TVexCursor& cursor, const uint8_t* row,
                             int32_t fieldNo);
  std::vector<int32_t> DistinctResultFields_;
  std::unordered_set<std::string> KeptKeys_;
  // What a fill reads, kept after materialising when KeepPlan is set: the items before the
  // switch to the result table, the selected ones among them, the result field of each, the
  // condition and the TOP count.
  struct TPlan {
    std::vector<TVexFieldLink> Items;
    std::vector<int32_t> SelectedFields;
    std::vector<int32_t> ResultFields;
    std::unique_ptr<TVexExpression> Condition;
    int64_t TopCount = -1;
  };
  std::unique_ptr<TPlan> Plan_;
  // Fills the result cursor from the inputs' current rows (inside a session that is rolled
  // back when the fill fails).
  void FillResult(const std::vector<int32_t>& resultFields);
  // Items of an input, appended as plain items that read from it.
  void AddInputItems(TVexAO& input, bool keepHidden);
  // Chooses an index on the result cursor for the ORDER BY lists.
  void ApplyOrderToCursor(TVexCursor& cursor, const std::vector<std::string>& names);
  // Binds every expression this operator evaluates (Condition, computed items).
  virtual void BindExpressions();
  // The row source advanced one step; rows of an input are read through its cursor.
  static bool FetchNext(TVexAO& input);
  // Executes both inputs and points the items taken from them at their rows.
  void ExecuteInputs();
  // Whether the ORDER BY of this operator is to be applied after materialising.
  bool ShouldCutTop() const { return TopCount >= 0; }

  // Evaluates the item expressions and copies the plain ones into the result cursor's record.
  virtual void FillResultRecord(TVexCursor& result, const std::vector<int32_t>& resultFields);

 private:
  void BindNode(TVexExprNode& node);
  void BindColumn(TVexExprNodeField& node);
  std::string UniqueItemName(const std::string& base) const;
  TVexVariant Work_;
};

// ";"-joined names split into a list (empty parts dropped).
std::vector<std::string> SplitFieldNames(const std::string& names);
// Case-insensitive equality of names.
bool SameFieldName(const std::string& a, const std::string& b);

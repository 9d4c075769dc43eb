// The table operator: its items are the table's fields; the condition and the ORDER BY go to
// the table's cursor.
#include "engine/sql/operators/VexAOTable.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/operators/VexTableService.h"

// Opens the table through the service. An exception from OpenTable is raised again as 10303 with
// its message added, and a null cursor raises 10304. Each field of the table becomes one item.
// Every item starts hidden until a select list shows it, and each is tagged with the alias, or
// with the table name when the alias is empty.
TVexAOTable::TVexAOTable(TVexTableService& service, const std::string& databaseFileName,
                         const std::string& tableName, const std::string& alias, bool inMemory,
                         const std::string& password)
    : TVexAO(service) {
  IsTableOperator = true;
  TableName = tableName;
  TableAlias = alias;
  try {
    ResultCursor = Service.OpenTable(databaseFileName, tableName, inMemory, password);
  } catch (const EVexException& e) {
    throw EVexException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {tableName, int32_t(inMemory), std::string(e.what())});
  }
  if (!ResultCursor) throw EVexException(10304, "Cannot open table %s, InMemory = %d",
                                         {tableName, int32_t(inMemory)});
  DisableTempFiles = ResultCursor->NoTemporaryFiles;
  const TVexFieldDefs& defs = *ResultCursor->FieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TVexFieldLink link;
    link.Name = defs[i].Name;
    link.SourceName = defs[i].Name;
    link.TableName = alias.empty() ? tableName : alias;
    link.DataType = defs[i].DataType();
    link.Size = defs[i].Length();
    link.Source = this;
    link.FieldNo = i;
    link.Hidden = true;
    Items.push_back(std::move(link));
  }
  // The table's own cursor is already the row source, so Materialize returns at once for this
  // operator.
  Materialized = true;
}

// The condition is detached from the cursor before the cursor goes back to the service, because
// the cursor holds a raw pointer to an expression this operator owns.
TVexAOTable::~TVexAOTable() {
  if (!ResultCursor) return;
  ResultCursor->SetConditionExpression(nullptr);
  Service.ReleaseTable(std::move(ResultCursor));
}

// A plain column reference may name this table by its alias or by its real name. Any other table
// name raises 30327. Expression items are not checked.
void TVexAOTable::SetSelectList(TVexSelectList& items, bool distinct) {
  const std::string& own = TableAlias.empty() ? TableName : TableAlias;
  for (const TVexSelectListItem& item : items)
    if (!item.IsExpression && !item.TableName.empty() && !SameFieldName(item.TableName, own) &&
        !SameFieldName(item.TableName, TableName))
      throw EVexException(30327,
                          "Invalid table name in reference. Table name = %s, table alias = %s, "
                          "tname = %s",
                          {TableName, TableAlias, item.TableName});
  TVexAO::SetSelectList(items, distinct);
}

// The ORDER BY becomes an index on the cursor and is then cleared, so it is applied only once. A
// non-empty condition is bound and handed to the cursor, which then filters the rows itself. The
// record bitmap is reset so the filter starts afresh.
void TVexAOTable::Execute() {
  if (HasOrderBy()) ResultCursor->SetIndex(OrderFields, OrderDirections, OrderCases, 0);
  OrderFields.clear();
  OrderDirections.clear();
  OrderCases.clear();
  if (Condition && !Condition->IsEmpty()) {
    BindExpression(*Condition);
    Condition->BoundCursor = ResultCursor.get();
    ResultCursor->SetConditionExpression(Condition.get());
  } else {
    ResultCursor->SetConditionExpression(nullptr);
  }
  ResultCursor->ResetRecordBitmap();
  CurrentRow = nullptr;
}

void TVexAOTable::Rerun() {
  // The condition keeps its place on the cursor; the rows that passed it before are forgotten.
  ResultCursor->SetConditionExpression(Condition && !Condition->IsEmpty() ? Condition.get()
                                                                          : nullptr);
  ResultCursor->ResetRecordBitmap();
  // The cursor goes back to its first row after the reset, and CurrentRow is cleared so no reader
  // uses the old buffer.
  ResultCursor->First();
  CurrentRow = nullptr;
}

// UPDATE: the grammar of the SET list and the change of the selected rows. The rows are
// collected first and each is changed once, with every right-hand side read from the row as
// it was before the statement changed it.
#include "engine/sql/commands/VexSQLUpdate.h"

#include <functional>

#include "engine/base/core/VexExcept.h"
#include "engine/sql/commands/VexSQLSelect.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/expressions/VexExprNodeSubquery.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/operators/VexTableService.h"

TVexSQLUpdate::TVexSQLUpdate(TVexLexer& lexer, TVexQueryLink* query)
    : TVexSQLWriteCommand(lexer, query) {
  Parse();
}

TVexSQLUpdate::~TVexSQLUpdate() = default;

void TVexSQLUpdate::ParseColumnName() {
  std::string name = CurrentToken.Text;
  GetNextToken();
  // t.c names the column c when t is the table's own name.
  if (AtType(tktDot) && SameFieldName(name, Target.TableName)) {
    GetNextToken();
    name = CurrentToken.Text;
    GetNextToken();
  }
  ColumnNames.push_back(name);
}

void TVexSQLUpdate::ParseRowForm() {
  RowForm = true;
  do {
    GetNextToken();
    ParseColumnName();
  } while (AtType(tktComma));
  if (!AtType(tktRightParenthesis)) FailToken(30494, ")");
  GetNextToken();
  if (CurrentToken.Text != "=") FailToken(30495, "=");
  GetNextToken();
  TToken next;
  if (!AtType(tktLeftParenthesis) || !Lexer->LookAheadToken(next) ||
      !TVexLexer::IsReservedWord(next, rwSELECT))
    FailToken(30495, "(SELECT");
  GetNextToken();
  RowValue = std::make_unique<TVexSQLSelect>(*Lexer, Query);
  GetCurrentToken();
  if (!AtType(tktRightParenthesis))
    throw EVexException(20256, "Missing symbol ')' at line %d, column %d",
                        {CurrentToken.LineNum, CurrentToken.ColumnNum});
  GetNextToken();
}

std::vector<TVexVariant> TVexSQLUpdate::FetchRow(TVexTableService& service) {
  RowValue->Execute(service);
  TVexCursor* rows = RowValue->ResultOperator->Cursor();
  std::vector<TVexVariant> values(ColumnNames.size());
  if (!rows) return values;
  if (rows->VisibleFieldDefs->Count() != int32_t(ColumnNames.size()))
    throw EVexException(20259,
                        "Number of field names doesn't equal to the number of field values: "
                        "%d <> %d. Found at line %d, column %d",
                        {int32_t(ColumnNames.size()), rows->VisibleFieldDefs->Count(), 0, 0});
  rows->First();
  if (rows->GetRecord(grmNext) != vgrOK) return values;
  for (size_t j = 0; j < values.size(); ++j) rows->GetFieldValue(values[j], int32_t(j), false);
  if (rows->GetRecord(grmNext) == vgrOK)
    throw EVexException(20247, "Subquery must have only one row");
  return values;
}

void TVexSQLUpdate::Parse() {
  if (!GetCurrentToken()) throw EVexException(30216, "Blank SQL command");
  GetNextToken();
  ParseTableName(30217, Target.DatabaseFileName, Target.TableName, Target.InMemory,
                 Target.Password, Target.Pseudonym);
  IntoMemory = Target.InMemory;
  if (!AtWord(rwSET)) FailToken(30220, "SET");
  GetNextToken();
  if (AtType(tktLeftParenthesis)) {
    ParseRowForm();
  } else for (;;) {
    ParseColumnName();
    if (CurrentToken.Text != "=") FailToken(30221, "=");
    if (!GetNextToken())
      throw EVexException(30223, "Unexpected end of SQL command found at line %d, column %d",
                          {CurrentToken.LineNum, CurrentToken.ColumnNum});
    auto value = std::make_unique<TVexExpression>();
    value->InMemory = IntoMemory;
    value->ParseValue(Query, *Lexer);
    GetCurrentToken();
    if (value->IsEmpty()) Fail(30357, "Error parsing parameter '%s' at line %d, column %d");
    SetValues.push_back(std::move(value));
    if (CurrentToken.Text.empty() || AtWord(rwWHERE)) break;
    if (!AtType(tktComma)) FailToken(30222, ",");
    if (!GetNextToken())
      throw EVexException(30223, "Unexpected end of SQL command found at line %d, column %d",
                          {CurrentToken.LineNum, CurrentToken.ColumnNum});
  }
  if (AtWord(rwWHERE)) {
    GetNextToken();
    Where = std::make_unique<TVexExpression>();
    Where->InMemory = IntoMemory;
    Where->ParseCondition(Query, *Lexer);
    GetCurrentToken();
  }
}

namespace {
// Whether the node or one below it runs a query (which may read another database's tables).
bool RunsQuery(const TVexExprNode& node) {
  if (dynamic_cast<const TVexExprNodeSubquery*>(&node)) return true;
  for (const auto& child : node.Children)
    if (child && RunsQuery(*child)) return true;
  return false;
}
}  // namespace

int32_t TVexSQLUpdate::UpdateRows(TVexTableService& service, TVexCursor& cursor,
                                  const std::vector<TVexRecordIDBytes>& ids) {
  std::vector<int32_t> fields;
  for (const std::string& name : ColumnNames) fields.push_back(FieldNumber(cursor, name));
  // The row form's values are the same for every row: its subquery reads other tables.
  std::vector<TVexVariant> values =
      RowForm ? FetchRow(service) : std::vector<TVexVariant>(SetValues.size());
  int32_t changed = 0;
  // Made once: the change step takes it for every row.
  const std::function<void()> assignValues = [&] {
    if (SetValues.size() == 1 && values.size() == 1) {
      // One column: its value is computed before anything changes and written at once, unless
      // it borrows its bytes from the row it is written into.
      SetValues[0]->SetRecordBuffer(cursor.RecordBuffer.Data(), false);
      const TVexVariant& value = SetValues[0]->Evaluate(true);
      if (!value.IsBorrowed()) {
        AssignValue(cursor, fields[0], value);
      } else {
        values[0].Assign(value, true);
        AssignValue(cursor, fields[0], values[0]);
      }
      return;
    }
    // Every value is computed from the row as it was before any column of it changes.
    for (size_t j = 0; j < SetValues.size(); ++j) {
      SetValues[j]->SetRecordBuffer(cursor.RecordBuffer.Data(), false);
      values[j].Assign(SetValues[j]->Evaluate(true), true);
    }
    for (size_t j = 0; j < values.size(); ++j) AssignValue(cursor, fields[j], values[j]);
  };
  // A value read by a query takes the steps one by one: the cursor's single step would hold
  // its database while the query takes another's.
  bool queries = false;
  for (const auto& value : SetValues)
    if (value->Root && RunsQuery(*value->Root)) queries = true;
  for (const TVexRecordIDBytes& id : ids) {
    const int32_t result = queries ? cursor.TVexCursor::ChangeRecord(id, assignValues)
                                   : cursor.ChangeRecord(id, assignValues);
    // A row another session deleted since it was selected is passed over.
    if (result == TVexCursor::kRecordGone) continue;
    CheckRowResult(service, cursor, result);
    ++changed;
  }
  return changed;
}

void TVexSQLUpdate::Execute(TVexTableService& service) {
  RowsAffected = 0;
  const TWriteTarget cursor(service, Target.DatabaseFileName, Target.TableName, Target.InMemory,
                            Target.Password);
  for (auto& value : SetValues) value->BindToCursor(*cursor);
  int32_t changed = 0;
  RunRowChanges(service, *cursor, [&] {
    const std::vector<TVexRecordIDBytes> ids = SelectRowsToChange(service, Target, Where);
    changed = UpdateRows(service, *cursor, ids);
  }, 20223);
  RowsAffected = changed;
}

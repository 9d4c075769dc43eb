// UPDATE: the grammar of the SET list and the change of the selected rows. The rows are
// collected first and each is changed once, with every right-hand side read from the row as
// it was before the statement changed it.
#include "engine/sql/commands/VexSQLUpdate.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/expressions/VexExpression.h"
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

void TVexSQLUpdate::Parse() {
  if (!GetCurrentToken()) throw EVexException(30216, "Blank SQL command");
  GetNextToken();
  ParseTableName(30217, Target.DatabaseFileName, Target.TableName, Target.InMemory,
                 Target.Password, Target.Pseudonym);
  IntoMemory = Target.InMemory;
  if (!AtWord(rwSET)) FailToken(30220, "SET");
  GetNextToken();
  if (AtType(tktLeftParenthesis))
    throw EVexException(30036, "Not implemented yet");
  for (;;) {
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

int32_t TVexSQLUpdate::UpdateRows(TVexTableService& service, TVexCursor& cursor,
                                  const std::vector<TVexRecordIDBytes>& ids) {
  std::vector<int32_t> fields;
  for (const std::string& name : ColumnNames) fields.push_back(FieldNumber(cursor, name));
  std::vector<TVexVariant> values(SetValues.size());
  int32_t changed = 0;
  for (const TVexRecordIDBytes& id : ids) {
    // A row another session deleted since it was selected is passed over.
    if (!MoveToRecord(cursor, id)) continue;
    CheckRowResult(service, cursor, cursor.BeginEdit());
    try {
      // Every value is computed from the row as it was before any column of it changes.
      for (size_t j = 0; j < SetValues.size(); ++j) {
        SetValues[j]->SetRecordBuffer(cursor.RecordBuffer.Data(), false);
        values[j].Assign(SetValues[j]->Evaluate(true), true);
      }
      for (size_t j = 0; j < SetValues.size(); ++j) AssignValue(cursor, fields[j], values[j]);
    } catch (...) {
      cursor.CancelEdit(false);
      throw;
    }
    const int32_t result = cursor.Post(false);
    if (result < 0) cursor.CancelEdit(false);
    CheckRowResult(service, cursor, result);
    ++changed;
  }
  return changed;
}

void TVexSQLUpdate::Execute(TVexTableService& service) {
  RowsAffected = 0;
  std::unique_ptr<TVexCursor> cursor = service.OpenTable(
      Target.DatabaseFileName, Target.TableName, Target.InMemory, Target.Password);
  cursor->ReadOnly = false;
  struct TRelease {
    TVexTableService& Service;
    std::unique_ptr<TVexCursor>& Cursor;
    ~TRelease() { Service.ReleaseTable(std::move(Cursor)); }
  } release{service, cursor};
  for (auto& value : SetValues) value->BindToCursor(*cursor);
  int32_t changed = 0;
  RunRowChanges(service, *cursor, [&] {
    const std::vector<TVexRecordIDBytes> ids = SelectRowsToChange(service, Target, Where);
    changed = UpdateRows(service, *cursor, ids);
  });
  RowsAffected = changed;
}

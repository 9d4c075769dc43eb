// INSERT: the grammar (VALUES rows, each checked against the column list, or a SELECT) and the
// insertion of the rows, each row a record posted through the target table's cursor.
#include "engine/sql/commands/VexSQLInsert.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/commands/VexSQLSelect.h"
#include "engine/sql/commands/VexSQLRowChanges.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/operators/VexTableService.h"

namespace {
// These messages are shared by the INSERT parsing steps below.
constexpr const char* kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* kTableExpected = "Table name expected, but '%s' found at line %d, column %d";
}  // namespace

TVexSQLInsert::TVexSQLInsert(TVexLexer& lexer, TVexQueryLink* query)
    : TVexSQLWriteCommand(lexer, query) {
  Parse();
}

TVexSQLInsert::~TVexSQLInsert() = default;

void TVexSQLInsert::Parse() {
  // The current token is INSERT. The end lambda below throws the end-of-statement error with the
  // given code.
  if (!GetCurrentToken()) throw EVexException(30204, "Blank SQL command");
  auto end = [this](int32_t code) {
    throw EVexException(code, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
  };
  if (!GetNextToken()) end(30205);
  if (!AtWord(rwINTO)) FailToken(30206, "INTO");
  // The name token is checked against kTableSourceTokens, so a keyword or a parameter can name the
  // table. MEMORY, a reserved word, also passes this check and is handled next.
  if (!GetNextToken() || !(kTableSourceTokens & (1u << CurrentToken.TokenType)))
    Fail(30207, kTableExpected);
  if (AtWord(rwMEMORY)) {
    IntoMemory = true;
    if (!GetNextToken() || !(kTableSourceTokens & (1u << CurrentToken.TokenType)))
      Fail(30208, kTableExpected);
  }
  TableName = NameText();
  // A statement that stops right after the table name is refused here with 30209.
  if (!GetNextToken()) end(30209);
  // For "file.table", the name read first becomes the database file name.
  if (AtType(tktDot)) {
    if (!GetNextToken() || !(kNameOrParameterTokens & (1u << CurrentToken.TokenType)))
      Fail(30493, kTableExpected);
    DatabaseFileName = TableName;
    TableName = NameText();
    GetNextToken();
  }
  if (AtWord(rwPASSWORD)) {
    if (!GetNextToken() || !(kQuotedOrParameterTokens & (1u << CurrentToken.TokenType)))
      Fail(30210, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at "
                  "line %d, column %d");
    Password = NameText();
    if (!GetNextToken()) end(30211);
  }
  // '(' may open either a SELECT or a column list. A one-token lookahead tells them apart without
  // moving the lexer.
  if (AtType(tktLeftParenthesis)) {
    TToken next;
    if (Lexer->LookAheadToken(next) && TVexLexer::IsReservedWord(next, rwSELECT)) {
      // The parser steps onto SELECT because the select object parses from the lexer's current
      // token.
      GetNextToken();
      ParseSourceSelect();
      if (!AtType(tktRightParenthesis))
        throw EVexException(20256, "Missing symbol ')' at line %d, column %d",
                            {CurrentToken.LineNum, CurrentToken.ColumnNum});
      GetNextToken();
      return;
    }
    constexpr TTokenTypes columnTokens = kNameOrKeywordTokens;
    for (;;) {
      if (!GetNextToken() || !(columnTokens & (1u << CurrentToken.TokenType)))
        Fail(2156, "Field name expected, but '%s' found at line %d, column %d");
      // The raw token text is stored, so a column name is taken exactly as written.
      ColumnNames.push_back(CurrentToken.Text);
      GetNextToken();
      if (AtType(tktRightParenthesis)) break;
      if (!AtType(tktComma))
        Fail(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    // Something must follow the column list: VALUES or a SELECT.
    if (!GetNextToken()) end(30213);
  }
  if (AtWord(rwVALUES)) {
    ParseValues();
    // Rebinding is allowed only when every parameter the lexer saw was recorded as a standalone
    // value. For example, with two parameters, "VALUES (?, ?)" records two and qualifies, but
    // "VALUES (? + 1, ?)" records one and does not.
    Rebindable_ = int32_t(ParamValues_.size()) == Lexer->ParameterCount();
    // The parameter count is kept so that Rebind can refuse a list of a different size.
    ParamCount_ = Lexer->Params() ? Lexer->Params()->Count() : 0;
    return;
  }
  // A remaining token that is neither '(', SELECT nor ')' is refused. At the end of the statement
  // the text is empty, so the check at the bottom refuses it instead.
  if (!CurrentToken.Text.empty() && !AtType(tktLeftParenthesis) && !AtWord(rwSELECT) &&
      !AtType(tktRightParenthesis))
    end(30213);
  const bool parenthesised = AtType(tktLeftParenthesis);
  if (parenthesised) GetNextToken();
  if (AtWord(rwSELECT)) ParseSourceSelect();
  if (parenthesised) {
    if (!AtType(tktRightParenthesis))
      throw EVexException(20256, "Missing symbol ')' at line %d, column %d",
                          {CurrentToken.LineNum, CurrentToken.ColumnNum});
    GetNextToken();
  }
  // If no SELECT was parsed, for example after an empty "()" or at the end, the statement is
  // incomplete.
  if (!SourceSelect) end(30213);
}

void TVexSQLInsert::ParseSourceSelect() {
  // The select parses itself in its constructor and moves the lexer, so CurrentToken is copied
  // again afterwards.
  SourceSelect = std::make_unique<TVexSQLSelect>(*Lexer, Query);
  GetCurrentToken();
}

void TVexSQLInsert::ParseValues() {
  // VALUES must be followed by '('. Each pass of the loop below reads one parenthesised row.
  if (!GetNextToken() || !AtType(tktLeftParenthesis))
    Fail(30214, "'(' symbol expected, but '%s' found at line %d, column %d");
  while (AtType(tktLeftParenthesis)) {
    std::vector<std::unique_ptr<TVexExpression>> row;
    do {
      if (!GetNextToken())
        throw EVexException(30203, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
      auto value = std::make_unique<TVexExpression>();
      // The first token and the lexer position are saved to tell whether the value was exactly one
      // parameter token.
      const TToken first = CurrentToken;
      const int32_t start = Lexer->GetPosition();
      value->ParseValue(Query, *Lexer);
      // The expression parser has moved the lexer, so the current token is refreshed before the
      // checks that follow.
      GetCurrentToken();
      if (value->IsEmpty()) Fail(30357, "Error parsing parameter '%s' at line %d, column %d");
      // A value is recorded for rebinding only if it consumed exactly one token (the position
      // advanced by 1), that token was a parameter with a value and a valid index, and the parsed
      // root is a constant node.
      if (first.TokenType == tktParameter && first.ParamValue && first.ParamIndex >= 0 &&
          Lexer->Params() && first.ParamIndex < Lexer->Params()->Count() &&
          Lexer->GetPosition() == start + 1)
        if (auto* node = dynamic_cast<TVexExprNodeConst*>(value->Root.get()))
          ParamValues_.push_back({node, first.ParamIndex,
                                  Lexer->Params()->Items(first.ParamIndex).Name,
                                  first.ParamValue->StorageType(), first.ParamValue->IsNull()});
      row.push_back(std::move(value));
      if (!AtType(tktComma) && !AtType(tktRightParenthesis))
        Fail(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    } while (!AtType(tktRightParenthesis));
    // Every row, not only the first, must match the column list: a shorter or longer row
    // would otherwise be written by position into the wrong fields.
    if (!ColumnNames.empty() && ColumnNames.size() != row.size())
      throw EVexException(20259,
                          "Number of field names doesn't equal to the number of field values: "
                          "%d <> %d. Found at line %d, column %d",
                          {int32_t(ColumnNames.size()), int32_t(row.size()),
                           CurrentToken.LineNum, CurrentToken.ColumnNum});
    ValueRows.push_back(std::move(row));
    // This steps past ')'. After a comma, the loop goes on only if the next token is '('.
    GetNextToken();
    if (!AtType(tktComma)) break;
    GetNextToken();
  }
}

bool TVexSQLInsert::Rebind(const TVexSQLParams& params) {
  // All checks run before any node is touched, so a refused rebind leaves every value as it was
  // parsed.
  if (!Rebindable_ || params.Count() != ParamCount_) return false;
  for (const TParamValue& p : ParamValues_) {
    const TVexSQLParam& param = params.Items(p.ParamIndex);
    if (param.Name != p.Name) return false;
    // The name, storage type and nullness must each match what was seen at parse time, or the
    // rebind is refused.
    if (param.StorageType() != p.Type || param.IsNull() != p.Null) return false;
  }
  // The values are shared with the parameter list, not copied: it holds them unchanged until
  // the next run, which binds again before anything is evaluated.
  for (const TParamValue& p : ParamValues_)
    p.Node->Value.Assign(params.Items(p.ParamIndex), false);
  return true;
}

int32_t TVexSQLInsert::TargetField(const TVexCursor& target, size_t j) const {
  // With a column list, the value's position is mapped through the written name.
  if (!ColumnNames.empty()) return FieldNumber(target, ColumnNames[j]);
  // Without a list, a value goes to the visible field at the same position. For example, with 3
  // fields, position 3 fails with "3 <> 4".
  if (int32_t(j) >= target.VisibleFieldDefs->Count())
    throw EVexException(20259,
                        "Number of field names doesn't equal to the number of field values: "
                        "%d <> %d. Found at line %d, column %d",
                        {target.VisibleFieldDefs->Count(), int32_t(j + 1), 0, 0});
  return int32_t(j);
}

void TVexSQLInsert::Execute(TVexTableService& service) {
  RowsAffected = 0;
  // The target cursor is opened once. Both paths write through it.
  const TWriteTarget target(service, DatabaseFileName, TableName, IntoMemory, Password);
  if (SourceSelect)
    InsertSelected(service, *target);
  else
    InsertValues(service, *target);
}

// Posts the record in the cursor's buffer as a new row; a refusal cancels the insert.
static void PostNewRecord(TVexTableService& service, TVexCursor& target) {
  int32_t result;
  try {
    result = target.Post(true);
  } catch (...) {
    target.CancelEdit(true);
    throw;
  }
  // A negative result also cancels the edit, then CheckRowResult handles that result.
  if (result < 0) target.CancelEdit(true);
  CheckRowResult(service, target, result);
}

void TVexSQLInsert::InsertValues(TVexTableService& service, TVexCursor& target) {
  // All rows are one unit: a failing row leaves none of the statement's rows behind, also
  // inside a transaction.
  RunRowChanges(service, target, [&] {
    RowsAffected = 0;
    for (auto& row : ValueRows) {
      // The record buffer is initialised before each row, so columns the row does not name keep
      // their initial values.
      target.InitRecord(target.RecordBuffer.Data(), true);
      try {
        for (size_t j = 0; j < row.size(); ++j) {
          const int32_t fieldNo = TargetField(target, j);
          AssignValue(target, fieldNo, row[j]->Evaluate(true));
        }
      } catch (...) {
        // A failed evaluation or assignment cancels the edit before leaving, so the cursor is not
        // left in the middle of an insert.
        target.CancelEdit(true);
        throw;
      }
      PostNewRecord(service, target);
      ++RowsAffected;
    }
  }, 0);
}

void TVexSQLInsert::InsertSelected(TVexTableService& service, TVexCursor& target) {
  // The SELECT's result is a table of its own (the operators materialise it), so a statement
  // that reads its target sees the rows as they were before the first insert.
  SourceSelect->Execute(service);
  TVexAO& root = *SourceSelect->ResultOperator;
  // A root that is a table operator is refused here.
  if (root.IsTableOperator) throw EVexException(30036, "Not implemented yet");
  TVexCursor* source = root.Cursor();
  // When the result has no cursor, nothing is inserted and RowsAffected stays 0.
  if (!source) return;
  const int32_t count = source->VisibleFieldDefs->Count();
  // The column list is checked against the result's width once, before any row changes.
  if (!ColumnNames.empty() && int32_t(ColumnNames.size()) != count)
    throw EVexException(20259,
                        "Number of field names doesn't equal to the number of field values: "
                        "%d <> %d. Found at line %d, column %d",
                        {int32_t(ColumnNames.size()), count, 0, 0});
  std::vector<int32_t> fields;
  // Target fields are resolved before the unit begins, so a missing name or a width error changes
  // no row.
  for (int32_t j = 0; j < count; ++j) fields.push_back(TargetField(target, size_t(j)));
  // The whole copy is one unit: a failure leaves no row of it behind.
  int32_t copied = 0;
  RunRowChanges(service, target, [&] {
    // The counter is reset at the start of the work and written to RowsAffected only after
    // RunRowChanges returns. A failure therefore leaves RowsAffected at 0, as set at the start of
    // Execute.
    copied = 0;
    TVexVariant value;
    // Source rows are read from the start until GetRecord stops returning vgrOK.
    source->First();
    while (source->GetRecord(grmNext) == vgrOK) {
      target.InitRecord(target.RecordBuffer.Data(), true);
      try {
        for (int32_t j = 0; j < count; ++j) {
          // Each value is read by source position into one reused variant, then assigned to the
          // field resolved for that position.
          source->GetFieldValue(value, j, false);
          AssignValue(target, fields[size_t(j)], value);
        }
      } catch (...) {
        target.CancelEdit(true);
        throw;
      }
      PostNewRecord(service, target);
      ++copied;
    }
  }, 20224);
  RowsAffected = copied;
}

// DELETE: the rows that satisfy WHERE are collected, then deleted one by one through a cursor
// on the table, all in one unit of work.
#include "engine/sql/commands/VexSQLDelete.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/operators/VexTableService.h"

TVexSQLDelete::TVexSQLDelete(TVexLexer& lexer, TVexQueryLink* query)
    : TVexSQLWriteCommand(lexer, query) {
  Parse();
}

TVexSQLDelete::~TVexSQLDelete() = default;

void TVexSQLDelete::Parse() {
  if (!GetCurrentToken() || !GetNextToken())
    throw EVexException(30224, "Unexpected end of SQL command found at line %d, column %d",
                        {CurrentToken.LineNum, CurrentToken.ColumnNum});
  if (!AtWord(rwFROM)) FailToken(30184, "FROM");
  GetNextToken();
  ParseTableName(30183, Target.DatabaseFileName, Target.TableName, Target.InMemory,
                 Target.Password, Target.Pseudonym);
  IntoMemory = Target.InMemory;
  if (AtWord(rwWHERE)) {
    GetNextToken();
    Where = std::make_unique<TVexExpression>();
    Where->InMemory = IntoMemory;
    Where->ParseCondition(Query, *Lexer);
    GetCurrentToken();
  }
}

void TVexSQLDelete::Execute(TVexTableService& service) {
  RowsAffected = 0;
  const TWriteTarget cursor(service, Target.DatabaseFileName, Target.TableName, Target.InMemory,
                            Target.Password);
  int32_t deleted = 0;
  RunRowChanges(service, *cursor, [&] {
    deleted = 0;
    for (const TVexRecordIDBytes& id : SelectRowsToChange(service, Target, Where)) {
      // A row another session deleted since it was selected is passed over.
      const int32_t result = cursor->DeleteRecordAt(id);
      if (result == TVexCursor::kRecordGone || result == -7) continue;
      CheckRowResult(service, *cursor, result);
      ++deleted;
    }
  }, 20223);
  RowsAffected = deleted;
}

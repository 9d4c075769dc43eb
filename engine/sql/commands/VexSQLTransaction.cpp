// The transaction statements: their grammar and the database component calls they make.
#include "engine/sql/commands/VexSQLTransaction.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/lexer/VexLexer.h"

// The constructor parses at once, so a constructed statement has already checked its grammar and
// set Flush before Execute runs.
TVexSQLTransaction::TVexSQLTransaction(TVexLexer& lexer, TVexQueryLink* query, TAction action)
    : TVexSQLWriteCommand(lexer, query), Action(action) {
  Parse();
}

// Each action first checks that the current token is its own keyword. START must be followed by
// TRANSACTION, and the rest of the statement is not checked.
void TVexSQLTransaction::Parse() {
  switch (Action) {
    case taStart:
      if (!GetCurrentToken()) throw EVexException(30457, "Blank SQL command");
      if (!AtWord(rwSTART)) FailToken(30458, "START");
      if (!GetNextToken())
        throw EVexException(30459, "Unexpected end of SQL command found at line %d, column %d",
                            {CurrentToken.LineNum, CurrentToken.ColumnNum});
      if (!AtWord(rwTRANSACTION)) FailToken(30460, "TRANSACTION");
      GetNextToken();
      break;
    case taCommit:
      if (!GetCurrentToken()) throw EVexException(30461, "Blank SQL command");
      if (!AtWord(rwCOMMIT)) FailToken(30462, "COMMIT");
      // Every token after COMMIT is read. FLUSH anywhere among them sets Flush and other words are
      // skipped, so "COMMIT WORK FLUSH" also sets it.
      while (GetNextToken())
        if (AtWord(rwFLUSH)) Flush = true;
      break;
    case taRollback:
      if (!GetCurrentToken()) throw EVexException(30463, "Blank SQL command");
      if (!AtWord(rwROLLBACK)) FailToken(30464, "ROLLBACK");
      // The rest of the statement is not examined.
      while (GetNextToken()) {
      }
      break;
  }
}

// RowsAffected is reset before the Query check, so a statement that fails here still reports zero
// rows. The table service is not used: each action is one call on Query.
void TVexSQLTransaction::Execute(TVexTableService& /*service*/) {
  RowsAffected = 0;
  if (!Query) throw EVexException(30036, "Not implemented yet");
  switch (Action) {
    case taStart:
      Query->StartTransaction();
      break;
    case taCommit:
      Query->Commit(Flush);
      break;
    case taRollback:
      Query->Rollback();
      break;
  }
}

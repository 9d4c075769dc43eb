// Statement dispatch: the first keyword of a statement chooses its command class.
#include "engine/sql/parser/VexSQLProcessor.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/commands/VexSQLAlterTable.h"
#include "engine/sql/commands/VexSQLCreateIndex.h"
#include "engine/sql/commands/VexSQLCreateTable.h"
#include "engine/sql/commands/VexSQLDropTable.h"
#include "engine/sql/commands/VexSQLDelete.h"
#include "engine/sql/commands/VexSQLInsert.h"
#include "engine/sql/commands/VexSQLTransaction.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/commands/VexSQLUpdate.h"
#include "engine/sql/expressions/VexSqlExpressionHooks.h"
#include "engine/sql/operators/VexAO.h"

namespace {

// Shared by CREATE, DROP and ALTER; the arguments are the token text, its line and its column.
constexpr const char* kObjectTypeExpected =
    "Object type keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";

// Fills format with the token's text, line and column in that order, so every format passed here
// must take a string and then two numbers.
[[noreturn]] void Raise(int32_t code, const char* format, const TToken& token) {
  throw EVexException(code, format, {token.Text, token.LineNum, token.ColumnNum});
}

// Takes only line and column, for a keyword that has nothing after it; the token given is the
// keyword itself.
[[noreturn]] void RaiseEnd(int32_t code, const TToken& token) {
  throw EVexException(code, kUnexpectedEnd, {token.LineNum, token.ColumnNum});
}

}  // namespace

TVexSQLProcessor::TVexSQLProcessor(TVexQueryLink* query) : Query(query) {
  // Registers the SQL expression hooks each time a processor is built, before any statement can be
  // parsed.
  RegisterSqlExpressionHooks();
}

void TVexSQLProcessor::StartScript() {
  // Clears the run-again state, so a fresh parse never reruns an INSERT kept from the earlier
  // text.
  RunAgain_ = false;
  // The previous command is released before the lexer it was built on is released.
  Command.reset();
  Lexer.reset();
  RowsAffected = 0;
  Lexer = std::make_unique<TVexLexer>(SQLText, &Params);
}

bool TVexSQLProcessor::ParseNextCommand() {
  // A missing lexer and a text with no statements both give 30145. A text that has statements but
  // has already been read through returns false on the next line instead.
  if (!Lexer || Lexer->CommandCount() == 0) throw EVexException(30145, "Blank SQL command");
  // Returning here leaves Command as it is, so after the last statement ExecuteScript still finds
  // it in Command.
  if (!Lexer->NextCommand()) return false;
  Command.reset();
  TToken token;
  if (!Lexer->GetCurrentToken(token)) throw EVexException(30146, "Blank SQL command");
  if (token.TokenType == tktReservedWord) {
    TToken next;
    // The lookahead does not consume. CREATE, DROP and RENAME consume that token themselves, and
    // ALTER consumes it only once it is TABLE.
    const bool hasNext = Lexer->LookAheadToken(next);
    switch (token.ReservedWord) {
      case rwSELECT:
        // SELECT has no case of its own and goes on to the union parse below, as an opening
        // parenthesis does.
        break;
      case rwINSERT:
        return FinishWriteCommand(std::make_unique<TVexSQLInsert>(*Lexer, Query));
      case rwUPDATE:
        return FinishWriteCommand(std::make_unique<TVexSQLUpdate>(*Lexer, Query));
      case rwDELETE:
        return FinishWriteCommand(std::make_unique<TVexSQLDelete>(*Lexer, Query));
      case rwSTART:
        return FinishWriteCommand(
            std::make_unique<TVexSQLTransaction>(*Lexer, Query, TVexSQLTransaction::taStart));
      case rwCOMMIT:
        return FinishWriteCommand(
            std::make_unique<TVexSQLTransaction>(*Lexer, Query, TVexSQLTransaction::taCommit));
      case rwROLLBACK:
        return FinishWriteCommand(
            std::make_unique<TVexSQLTransaction>(*Lexer, Query, TVexSQLTransaction::taRollback));
      // TRUNCATE and the other DDL cases below return without the end-of-statement check that
      // FinishWriteCommand and the union path make.
      case rwTRUNCATE:
        Command = std::make_unique<TVexDDLTruncateTable>(*Lexer, Query);
        return true;
      case rwCREATE:
        if (!hasNext) RaiseEnd(30148, token);
        Lexer->GetNextToken(next);
        if (TVexLexer::IsReservedWord(next, rwTABLE)) {
          Command = std::make_unique<TVexDDLCreateTable>(*Lexer, Query);
          return true;
        }
        // UNIQUE is taken here without checking the token after it; that token is left to the
        // index command.
        if (TVexLexer::IsReservedWord(next, rwUNIQUE) || TVexLexer::IsReservedWord(next, rwINDEX)) {
          Command = std::make_unique<TVexDDLCreateIndex>(*Lexer, Query);
          return true;
        }
        Raise(30147, kObjectTypeExpected, next);
      case rwDROP:
        if (!hasNext) RaiseEnd(30150, token);
        Lexer->GetNextToken(next);
        if (TVexLexer::IsReservedWord(next, rwTABLE)) {
          Command = std::make_unique<TVexDDLDropTable>(*Lexer, Query);
          return true;
        }
        if (TVexLexer::IsReservedWord(next, rwINDEX)) {
          Command = std::make_unique<TVexDDLDropIndex>(*Lexer, Query);
          return true;
        }
        Raise(30149, kObjectTypeExpected, next);
      case rwALTER:
        if (!hasNext) RaiseEnd(30152, token);
        // Here next is still only looked at, so TABLE is consumed only after the test succeeds.
        // Any other token raises 30151 without being consumed.
        if (TVexLexer::IsReservedWord(next, rwTABLE)) {
          Lexer->GetNextToken(next);
          Command = std::make_unique<TVexDDLAlterTable>(*Lexer, Query);
          return true;
        }
        Raise(30151, kObjectTypeExpected, next);
      case rwRENAME:
        if (!hasNext) RaiseEnd(30353, token);
        Lexer->GetNextToken(next);
        // TABLE after RENAME may be left out; when it is present it is skipped, so the rename
        // command starts on the same token either way.
        if (TVexLexer::IsReservedWord(next, rwTABLE)) Lexer->GetNextToken(next);
        Command = std::make_unique<TVexDDLRenameTable>(*Lexer, Query);
        return true;
      default:
        Raise(30153, "SQL token expected, but '%s' found at line %d, column %d", token);
    }
  } else if (token.TokenType != tktLeftParenthesis) {
    Raise(30154, "SQL token expected, but '%s' found at line %d, column %d", token);
  }
  // Reached for SELECT and for a statement that opens with a parenthesis; the union command parses
  // the whole query.
  Command = std::make_unique<TVexSQLUnion>(*Lexer, Query);
  TToken rest;
  // Any token left after the query makes the statement an error (20260), for example a second
  // SELECT with no separator before it.
  if (Lexer->GetCurrentToken(rest))
    Raise(20260, "End of SQL command expected, but '%s' found at line %d, column %d", rest);
  return true;
}

bool TVexSQLProcessor::FinishWriteCommand(std::unique_ptr<TVexSQLCommand> command) {
  // The command is kept before the check, so on error 20260 it is freed by the next reset and not
  // here.
  Command = std::move(command);
  TToken rest;
  if (Lexer->GetCurrentToken(rest))
    Raise(20260, "End of SQL command expected, but '%s' found at line %d, column %d", rest);
  return true;
}

bool TVexSQLProcessor::RunAgain(TVexTableService& service) {
  // Only ExecuteScript sets the flag, and StartScript clears it.
  if (!RunAgain_) return false;
  auto* insert = dynamic_cast<TVexSQLInsert*>(Command.get());
  // Rebind may refuse the new parameter values; the caller then parses the text anew.
  if (!insert || !insert->Rebind(Params)) return false;
  // The count is reset, not added to, because this run is a statement of its own.
  RowsAffected = 0;
  ReadOnlyResult = true;
  insert->Execute(service);
  RowsAffected = insert->RowsAffected;
  return true;
}

TVexAO* TVexSQLProcessor::ExecuteScript(TVexTableService& service) {
  // A rerun returns null because an INSERT has no result operator.
  if (RunAgain(service)) return nullptr;
  StartScript();
  while (ParseNextCommand()) {
    // A DDL statement is run as soon as it is parsed, so a later statement in the same script
    // already sees its effect.
    if (auto* ddl = dynamic_cast<TVexDDLCommand*>(Command.get())) ddl->Execute();
    if (auto* write = dynamic_cast<TVexSQLWriteCommand*>(Command.get())) {
      write->Execute(service);
      // The script's count is the sum of its statements, for example 3 updated rows and then 2
      // inserted rows give 5.
      RowsAffected += write->RowsAffected;
      continue;
    }
    auto* command = dynamic_cast<TVexSQLCursorCommand*>(Command.get());
    // A command of none of these three kinds is parsed but has nothing run here.
    if (!command) continue;
    command->Execute(service);
    RowsAffected += command->RowsAffected;
  }
  // Command is the last statement, because ParseNextCommand does not reset it when the text runs
  // out.
  auto* last = dynamic_cast<TVexSQLCursorCommand*>(Command.get());
  ReadOnlyResult = true;
  // The whole text parsed: a lone INSERT of parameter values may run again as it stands.
  auto* insert = dynamic_cast<TVexSQLInsert*>(Command.get());
  // A one-statement text whose INSERT reports Rebindable lets the next call skip the parse. Any
  // second statement in the text rules this out.
  RunAgain_ = Lexer->CommandCount() == 1 && insert && insert->Rebindable();
  // The operator belongs to Command, so it stays valid only until the next statement or the next
  // run frees Command.
  return last ? last->ResultOperator.get() : nullptr;
}

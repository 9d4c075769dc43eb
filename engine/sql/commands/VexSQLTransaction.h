// START TRANSACTION, COMMIT [FLUSH] and ROLLBACK: statements that act on the transaction of
// the query's database.
#pragma once

#include "engine/sql/commands/VexSQLWriteCommand.h"

class TVexSQLTransaction : public TVexSQLWriteCommand {
 public:
  enum TAction { taStart, taCommit, taRollback };
  // Parses from the current token, which is START, COMMIT or ROLLBACK.
  TVexSQLTransaction(TVexLexer& lexer, TVexQueryLink* query, TAction action);
  void Parse() override;
  void Execute(TVexTableService& service) override;

  TAction Action;
  bool Flush = false;
};

// DELETE FROM [MEMORY] [file.]table [pseudonym] [PASSWORD 'p'] [WHERE ...]: the parsed statement
// and its execution, which deletes the selected rows as one unit.
#pragma once

#include <memory>

#include "engine/sql/commands/VexSQLRowChanges.h"
#include "engine/sql/commands/VexSQLWriteCommand.h"

class TVexExpression;

class TVexSQLDelete : public TVexSQLWriteCommand {
 public:
  // Parses from the current token, which is DELETE.
  TVexSQLDelete(TVexLexer& lexer, TVexQueryLink* query);
  ~TVexSQLDelete() override;
  void Parse() override;
  void Execute(TVexTableService& service) override;

  TVexRowChangeTarget Target;
  std::unique_ptr<TVexExpression> Where;
};

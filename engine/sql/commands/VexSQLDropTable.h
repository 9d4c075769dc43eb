// DROP TABLE [IF EXISTS] name, and TRUNCATE [TABLE] name.
#pragma once

#include "engine/sql/commands/VexDDLTableManipulation.h"

class TVexDDLDropTable : public TVexDDLTableManipulation {
 public:
  // The lexer's current token is TABLE.
  TVexDDLDropTable(TVexLexer& lexer, TVexQueryLink* query);
  void Parse() override;
  void Execute() override;
};

class TVexDDLTruncateTable : public TVexDDLTableManipulation {
 public:
  // The lexer's current token is TRUNCATE.
  TVexDDLTruncateTable(TVexLexer& lexer, TVexQueryLink* query);
  void Parse() override;
  void Execute() override;
};

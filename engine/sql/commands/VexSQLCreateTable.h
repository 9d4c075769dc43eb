// CREATE TABLE [IF NOT EXISTS] name (columns and index clauses).
#pragma once

#include "engine/sql/commands/VexDDLTableManipulation.h"

class TVexDDLCreateTable : public TVexDDLTableManipulation {
 public:
  // The lexer's current token is TABLE.
  TVexDDLCreateTable(TVexLexer& lexer, TVexQueryLink* query);
  void Parse() override;
  void Execute() override;

  uint8_t IfNotExists = 0;
};

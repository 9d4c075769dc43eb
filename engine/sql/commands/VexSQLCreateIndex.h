// CREATE [UNIQUE] INDEX name ON table (columns), and DROP INDEX [file.]table.index.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/commands/VexDDLCommand.h"
#include "engine/sql/commands/VexSQLFieldDef.h"

class TVexDDLCreateIndex : public TVexDDLCommand {
 public:
  // The lexer's current token is UNIQUE or INDEX.
  TVexDDLCreateIndex(TVexLexer& lexer, TVexQueryLink* query);
  void Parse() override;
  void Execute() override;

  uint8_t Unique = 0;
  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  std::vector<TVexIndexField> Columns;
};

class TVexDDLDropIndex : public TVexDDLCommand {
 public:
  // The lexer's current token is INDEX.
  TVexDDLDropIndex(TVexLexer& lexer, TVexQueryLink* query);
  void Parse() override;
  void Execute() override;

  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
};

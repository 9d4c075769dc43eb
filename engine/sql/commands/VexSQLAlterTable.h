// ALTER TABLE name ADD | DROP | MODIFY | RENAME ..., and RENAME [TABLE] name TO new.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/commands/VexDDLTableManipulation.h"

class TVexDDLAlterTable : public TVexDDLTableManipulation {
 public:
  enum : uint8_t { kAdd = 0, kDrop = 1, kModify = 2, kRenameColumn = 3, kRenameTable = 4 };
  // The lexer's current token is TABLE.
  TVexDDLAlterTable(TVexLexer& lexer, TVexQueryLink* query);
  void Parse() override;
  void Execute() override;

  uint8_t Action = kAdd;
  std::vector<std::string> DropColumns;
  std::vector<std::string> OldColumnNames;
  std::vector<std::string> NewColumnNames;
  std::string NewTableName;

 protected:
  struct TNoParse {};
  TVexDDLAlterTable(TVexLexer& lexer, TVexQueryLink* query, TNoParse)
      : TVexDDLTableManipulation(lexer, query) {}
};

class TVexDDLRenameTable : public TVexDDLAlterTable {
 public:
  // The lexer's current token is the table name (RENAME and TABLE passed).
  TVexDDLRenameTable(TVexLexer& lexer, TVexQueryLink* query);
  void Parse() override;
};

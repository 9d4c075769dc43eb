// INSERT INTO [MEMORY] [file.]table [PASSWORD 'p'] [(columns)] VALUES (...), (...) or a SELECT:
// the parsed statement and its execution through a cursor on the target table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/commands/VexSQLWriteCommand.h"

class TVexExpression;
class TVexSQLSelect;

class TVexSQLInsert : public TVexSQLWriteCommand {
 public:
  // Parses from the current token, which is INSERT.
  TVexSQLInsert(TVexLexer& lexer, TVexQueryLink* query);
  ~TVexSQLInsert() override;
  void Parse() override;
  void Execute(TVexTableService& service) override;

  std::string DatabaseFileName;
  std::string TableName;
  std::string Password;
  std::vector<std::string> ColumnNames;
  std::vector<std::vector<std::unique_ptr<TVexExpression>>> ValueRows;
  std::unique_ptr<TVexSQLSelect> SourceSelect;

 private:
  void ParseValues();
  void ParseSourceSelect();
  // The target field of value j of a row of count values.
  int32_t TargetField(const TVexCursor& target, size_t j) const;
  void InsertValues(TVexTableService& service, TVexCursor& target);
  void InsertSelected(TVexTableService& service, TVexCursor& target);
};

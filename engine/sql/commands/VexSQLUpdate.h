// UPDATE [MEMORY] [file.]table [pseudonym] [PASSWORD 'p'] SET column = value, ... [WHERE ...]:
// the parsed statement and its execution, which changes each selected row once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/commands/VexSQLRowChanges.h"
#include "engine/sql/commands/VexSQLWriteCommand.h"

class TVexExpression;
class TVexSQLSelect;

class TVexSQLUpdate : public TVexSQLWriteCommand {
 public:
  // Parses from the current token, which is UPDATE.
  TVexSQLUpdate(TVexLexer& lexer, TVexQueryLink* query);
  ~TVexSQLUpdate() override;
  void Parse() override;
  void Execute(TVexTableService& service) override;

  TVexRowChangeTarget Target;
  std::vector<std::string> ColumnNames;
  // List form: one value expression per column. Row form (SET (a, b) = (SELECT ...)): the
  // columns take the values of the subquery's row.
  bool RowForm = false;
  std::vector<std::unique_ptr<TVexExpression>> SetValues;
  std::unique_ptr<TVexSQLSelect> RowValue;
  std::unique_ptr<TVexExpression> Where;

 private:
  void ParseColumnName();
  void ParseRowForm();
  // The row of RowValue: one value per column, NULLs when it has no row.
  std::vector<TVexVariant> FetchRow(TVexTableService& service);
  // Changes the rows of ids through cursor; answers how many were changed.
  int32_t UpdateRows(TVexTableService& service, TVexCursor& cursor,
                     const std::vector<TVexRecordIDBytes>& ids);
};

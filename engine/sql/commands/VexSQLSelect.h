// A SELECT specification as a command object: select list, INTO target, FROM items with their
// joins, WHERE, GROUP BY, HAVING and ORDER BY, parsed from the lexer's tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/commands/VexSQLCommand.h"
#include "engine/sql/commands/VexSelectListItem.h"
#include "engine/sql/commands/VexTableReference.h"
#include "engine/sql/expressions/VexExprNode.h"

class TVexExpression;

class TVexSQLSelect : public TVexSQLCursorCommand {
 public:
  // Parses from the current token, which must be SELECT.
  TVexSQLSelect(TVexLexer& lexer, TVexQueryLink* query);
  ~TVexSQLSelect() override;
  void Parse() override;
  std::unique_ptr<TVexAO> BuildOperatorTree(TVexTableService& service) override;
  bool ReadsTable(const std::string& tableName, bool inMemory) const override;

  // Result columns when the select list names them all (no "*", no "table.*"); else -1.
  int32_t KnownColumnCount() const;

  bool Distinct = false;
  int32_t TopCount = -1;
  int32_t TopFirst = -1;
  bool SelectAll = false;
  TVexSelectList SelectList;
  std::vector<std::unique_ptr<TVexTableReference>> TableReferences;
  std::unique_ptr<TVexExpression> WhereCondition;
  std::unique_ptr<TVexExpression> HavingCondition;
  std::vector<TVexColumnName> GroupByFields;
  bool ReadOnly = false;

 private:
  bool InMemorySetting() const;
  int32_t ParseTopNumber(int32_t code);
  void ParseSelectList();
  void ParseSelectItem(bool first);
  void ParseInto();
  void ParseFrom();
  std::unique_ptr<TVexTableReference> ParseTableReference();
  void ParseTable(TVexTableReference& reference);
  void ParseJoins(TVexTableReference& reference);
  std::unique_ptr<TVexExpression> ParseCondition();
  void ParseGroupBy();
};

// A field-name list (USING, CORRESPONDING BY) at the token after "(": names separated by
// commas; the closing ")" is skipped. Codes 10408 (missing name) and 10406 (after a comma).
void ParseFieldNameList(TVexLexer& lexer, TToken& current, std::vector<std::string>& names);

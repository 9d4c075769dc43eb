// A query expression: SELECT specifications combined by UNION, EXCEPT (MINUS) and INTERSECT,
// with an ORDER BY for the whole. A single SELECT is a one-leaf tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/commands/VexSQLCommand.h"
#include "engine/sql/commands/VexSQLSelect.h"

enum TVexQueryExprKind : uint8_t { qekSelect = 0, qekUnion = 1, qekExcept = 2, qekIntersect = 3 };

struct TVexQueryExprNode {
  uint8_t Kind = qekSelect;
  std::unique_ptr<TVexQueryExprNode> Left;
  std::unique_ptr<TVexQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::unique_ptr<std::vector<std::string>> CorrespondingColumns;
  std::unique_ptr<TVexSQLSelect> Select;  // leaves only
};

class TVexSQLUnion : public TVexSQLCursorCommand {
 public:
  // Parses from the current token: SELECT or "(".
  TVexSQLUnion(TVexLexer& lexer, TVexQueryLink* query);
  ~TVexSQLUnion() override;
  void Parse() override;
  std::unique_ptr<TVexAO> BuildOperatorTree(TVexTableService& service) override;
  bool ReadsTable(const std::string& tableName, bool inMemory) const override;

  std::unique_ptr<TVexQueryExprNode> Tree;
  // The statement and token where the query expression starts, so that it can be parsed again.
  int32_t StartCommand = -1;
  int32_t StartPosition = -1;

 private:
  std::unique_ptr<TVexQueryExprNode> ParseExpression();
  std::unique_ptr<TVexQueryExprNode> ParseTerm();
  std::unique_ptr<TVexQueryExprNode> ParsePrimary();
  void ParseSetOperation(TVexQueryExprNode& node);
};

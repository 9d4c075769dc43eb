// Helpers for tests of the SQL layer: token lists of a text, a compact printed form of
// expression trees, parsing of single conditions and values, and a one-row table to evaluate
// them against.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/VexExprNode.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/lexer/VexLexer.h"
#include "tests/engine/base/TestCursor.h"

// Tokens of the first statement of text.
std::vector<TToken> FirstStatementTokens(const std::string& text,
                                         const TVexSQLParams* params = nullptr);

// The tree in prefix form: "OR(=(a,1),AND(...))"; constants as 1, 'text', NULL, TRUE.
std::string DumpNode(const TVexExprNode& node);
std::string DumpExpression(const TVexExpression& expression);

// Parses text as one search condition (or value) with nothing after it; the expression keeps
// the tree.
std::unique_ptr<TVexExpression> ParseConditionText(const std::string& text,
                                                   const TVexSQLParams* params = nullptr);
std::unique_ptr<TVexExpression> ParseValueText(const std::string& text);

// A table of one row: name STRING(20), n INTEGER, x FLOAT, w WIDESTRING(10); the row is set
// field by field (a null optional leaves the field NULL).
class TOneRowTable {
 public:
  TOneRowTable();
  void SetRow(const char* name, const int32_t* n, const double* x = nullptr);
  // "true", "false" or "null": the condition evaluated on the row (NULL kept).
  std::string Test(const std::string& condition);
  // The value of a value expression on the row, as text ("<null>" for NULL).
  std::string Value(const std::string& expression);

  TTestCursor Cursor;
};

// Helpers for tests of the SQL layer.
#include "tests/engine/sql/SqlTestUtil.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeFunctions.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExprNodeSubquery.h"
#include "engine/sql/expressions/VexSqlExpressionHooks.h"

// Returns an empty vector when the text holds no command. GetCurrentToken gives the first token
// and GetNextToken each later one, until one returns false at the end of that command.
std::vector<TToken> FirstStatementTokens(const std::string& text, const TVexSQLParams* params) {
  TVexLexer lexer(text, params);
  std::vector<TToken> tokens;
  if (!lexer.NextCommand()) return tokens;
  TToken t;
  for (bool more = lexer.GetCurrentToken(t); more; more = lexer.GetNextToken(t))
    tokens.push_back(t);
  return tokens;
}

namespace {
// CASE and COALESCE are told apart by the Coalesce flag. Subquery, CASE and CAST nodes are checked
// by type before the operator; a few operators get fixed names and the rest use ExprOperatorText.
std::string NodeName(const TVexExprNode& node) {
  if (dynamic_cast<const TVexExprNodeSubquery*>(&node)) return "SUBQUERY";
  if (const auto* c = dynamic_cast<const TVexExprNodeCase*>(&node))
    return c->Coalesce ? "COALESCE" : "CASE";
  if (dynamic_cast<const TVexExprNodeCast*>(&node)) return "CAST";
  switch (node.Operator) {
    case eoIn: return "IN";
    case eoNotIn: return "NOT IN";
    case eoExists: return "EXISTS";
    case eoBetween: return "BETWEEN";
    case eoNotBetween: return "NOT BETWEEN";
    case eoLength: return "LENGTH";
    case eoPosition: return "POSITION";
    case eoSubstring: return "SUBSTRING";
    case eoRowNum: return "ROWNUM";
    default: return ExprOperatorText(node.Operator);
  }
}
}  // namespace

// Recursive prefix printing. Fields print as table.field or just field, and constants as NULL,
// 'text', TRUE/FALSE or their text. Any other node prints its name, then its children in
// parentheses, so "t.a > 1" prints ">(t.a,1)".
std::string DumpNode(const TVexExprNode& node) {
  if (const auto* f = dynamic_cast<const TVexExprNodeField*>(&node))
    return f->TableName.empty() ? f->FieldName : f->TableName + "." + f->FieldName;
  if (const auto* c = dynamic_cast<const TVexExprNodeConst*>(&node)) {
    if (c->Value.IsNull()) return "NULL";
    // Quotes keep a text constant x apart from a field named x in the dump.
    if (c->Value.IsText()) return "'" + c->Value.AsString() + "'";
    if (c->Value.StorageType() == vstLogical) return c->Value.AsLogical() ? "TRUE" : "FALSE";
    return c->Value.AsString();
  }
  std::string text = NodeName(node);
  // A node with no children prints its name alone, without parentheses.
  if (node.Children.empty()) return text;
  text += "(";
  for (size_t i = 0; i < node.Children.size(); ++i)
    text += (i ? "," : "") + DumpNode(*node.Children[i]);
  return text + ")";
}

std::string DumpExpression(const TVexExpression& expression) {
  // An expression with no root prints "<empty>".
  return expression.Root ? DumpNode(*expression.Root) : "<empty>";
}

namespace {
// Used by both public parsers. A blank text throws 30145; any token left after the condition or
// value throws 20260 with its line and column, so "a = 1 b" fails at b.
std::unique_ptr<TVexExpression> ParseText(const std::string& text, const TVexSQLParams* params,
                                          bool condition) {
  TVexLexer lexer(text, params);
  if (!lexer.NextCommand()) throw EVexException(30145, "Blank SQL command");
  auto e = std::make_unique<TVexExpression>();
  if (condition) e->ParseCondition(nullptr, lexer);
  else e->ParseValue(nullptr, lexer);
  TToken rest;
  if (lexer.GetCurrentToken(rest))
    throw EVexException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {rest.Text, rest.LineNum, rest.ColumnNum});
  return e;
}
}  // namespace

std::unique_ptr<TVexExpression> ParseConditionText(const std::string& text,
                                                   const TVexSQLParams* params) {
  return ParseText(text, params, true);
}

std::unique_ptr<TVexExpression> ParseValueText(const std::string& text) {
  return ParseText(text, nullptr, false);
}

TOneRowTable::TOneRowTable() {
  RegisterSqlExpressionHooks();
  Cursor.TableName = "T";
  // The field order fixes the indexes SetRow uses: name 0, n 1, x 2, w 3. SetRow never sets w.
  Cursor.Field("name", vdtString, 20).Field("n", vdtInteger).Field("x", vdtFloat);
  Cursor.Field("w", vdtWideString, 10);
  Cursor.InitFieldDefs();
  // One record buffer is allocated here and reused by every SetRow and every evaluation.
  Cursor.RecordBuffer = Cursor.AllocRecordBuffer();
  Cursor.InitRecord(Cursor.RecordBuffer.Data(), false);
}

void TOneRowTable::SetRow(const char* name, const int32_t* n, const double* x) {
  // Re-initialising the record first means a field not passed in this call does not keep its value
  // from an earlier one.
  Cursor.InitRecord(Cursor.RecordBuffer.Data(), false);
  TVexVariant v;
  if (name) {
    v.SetAsString(name);
    Cursor.SetFieldValue(v, 0, nullptr, true);
  }
  if (n) {
    TVexVariant i;
    i.SetAsInteger(*n);
    Cursor.SetFieldValue(i, 1, nullptr, true);
  }
  if (x) {
    TVexVariant f;
    f.SetAsFloat(*x);
    Cursor.SetFieldValue(f, 2, nullptr, true);
  }
}

std::string TOneRowTable::Test(const std::string& condition) {
  // The steps run in this order: parse, bind the field references to the cursor, point at the
  // record buffer, then evaluate.
  std::unique_ptr<TVexExpression> e = ParseConditionText(condition);
  e->BindToCursor(Cursor);
  e->SetRecordBuffer(Cursor.RecordBuffer.Data(), false);
  const TVexVariant& v = e->Evaluate(true);
  // NULL is reported apart from false: with n NULL, "n > 1" gives "null".
  if (v.IsNull()) return "null";
  return v.AsLogical() ? "true" : "false";
}

std::string TOneRowTable::Value(const std::string& expression) {
  std::unique_ptr<TVexExpression> e = ParseValueText(expression);
  // Text that yields no expression tree is reported, not dereferenced.
  if (!e->Root) return "<no expression>";
  e->BindToCursor(Cursor);
  e->SetRecordBuffer(Cursor.RecordBuffer.Data(), false);
  const TVexVariant& v = e->Evaluate(true);
  return v.IsNull() ? "<null>" : v.AsString();
}

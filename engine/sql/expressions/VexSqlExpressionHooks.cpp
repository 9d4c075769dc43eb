// The table layer's expression hooks and default-expression compiler, served by SQL
// expressions.
#include "engine/sql/expressions/VexSqlExpressionHooks.h"

#include <mutex>

#include "engine/base/core/VexExcept.h"
#include "engine/base/core/VexOwned.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexExpressionHooks.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/expressions/VexIndexConditions.h"
#include "engine/sql/lexer/VexLexer.h"

namespace {

bool TestRow(TVexExpression* expression, TVexCursor& cursor, const uint8_t* recordBuffer) {
  if (expression->BoundCursor != &cursor) {
    expression->BindToCursor(cursor);
    expression->BoundCursor = &cursor;
  }
  if (bool holds; expression->TestRowDirect(recordBuffer, holds)) return holds;
  expression->SetRecordBuffer(recordBuffer, false);
  return expression->EvaluateCondition();
}

void EvaluateWithoutRow(TVexExpression* expression, TVexBaseSession*, TVexVariant& result) {
  result.Assign(expression->Evaluate(true), true);
}

bool IsColumn(const TVexExprNode* node) {
  return dynamic_cast<const TVexExprNodeField*>(node) != nullptr;
}

// A default text is an expression when it parses as one value expression, is not a column
// and has no column as a direct operand, and evaluates to something other than its own text.
TVexOwned<TVexExpression> CompileDefault(const std::string& text) {
  try {
    TVexLexer lexer(text, nullptr);
    if (lexer.CommandCount() != 1 || !lexer.NextCommand()) return {};
    auto expression = std::make_unique<TVexExpression>();
    expression->ParseValue(nullptr, lexer);
    TToken rest;
    if (!expression->Root || lexer.GetCurrentToken(rest)) return {};
    if (IsColumn(expression->Root.get())) return {};
    for (const auto& child : expression->Root->Children)
      if (IsColumn(child.get())) return {};
    if (expression->Evaluate(true).AsString() == text) return {};
    return MakeOwned<TVexExpression>(std::move(expression));
  } catch (const EVexException&) {
    return {};  // not an expression: the text is the default value itself
  }
}

}  // namespace

void RegisterSqlExpressionHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    TVexExpressionHooks hooks;
    hooks.Test = TestRow;
    hooks.Evaluate = EvaluateWithoutRow;
    hooks.AddIndexConditions = AddIndexConditions;
    SetExpressionHooks(hooks);
    SetDefaultExpressionCompiler(CompileDefault);
  });
}

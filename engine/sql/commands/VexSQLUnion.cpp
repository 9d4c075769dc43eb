// Parsing of query expressions: set operations over SELECT specifications, left-associative,
// INTERSECT binding tighter than UNION and EXCEPT.
#include "engine/sql/commands/VexSQLUnion.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/parser/VexParseDepth.h"

namespace {

// Answers true when any SELECT leaf has an INTO target; a leaf with no Select counts as having
// none.
bool AnyLeafHasInto(const TVexQueryExprNode& node) {
  if (node.Kind == qekSelect) return node.Select && !node.Select->IntoTableName.empty();
  return (node.Left && AnyLeafHasInto(*node.Left)) || (node.Right && AnyLeafHasInto(*node.Right));
}

// Follows Left links down to the leftmost SELECT. For "(SELECT a, b ...) UNION SELECT c, d ..."
// that is the first SELECT, and its column count bounds the ORDER BY column numbers.
const TVexSQLSelect* FirstLeaf(const TVexQueryExprNode& node) {
  if (node.Kind == qekSelect) return node.Select.get();
  return node.Left ? FirstLeaf(*node.Left) : nullptr;
}

}  // namespace

// StartCommand and StartPosition are read from the lexer before Parse moves it, so they mark where
// the query expression begins.
TVexSQLUnion::TVexSQLUnion(TVexLexer& lexer, TVexQueryLink* query)
    : TVexSQLCursorCommand(lexer, query),
      StartCommand(lexer.CurrentCommandIndex()),
      StartPosition(lexer.GetPosition()) {
  Parse();
}

TVexSQLUnion::~TVexSQLUnion() = default;

void TVexSQLUnion::Parse() {
  if (!GetCurrentToken()) throw EVexException(30155, "Blank SQL command");
  Tree = ParseExpression();
  GetCurrentToken();
  if (AtWord(rwORDER)) {
    ParseOrderBy();
    const TVexSQLSelect* first = FirstLeaf(*Tree);
    // -1 is passed when no first SELECT leaf is found.
    CheckOrderByNumbers(first ? first->KnownColumnCount() : -1);
  }
  // INTO is only taken when the whole tree is one SELECT; its target is then copied onto this
  // command, so CheckIntoTarget and WriteInto act on it.
  if (Tree->Kind != qekSelect) {
    if (AnyLeafHasInto(*Tree))
      throw EVexException(20272,
                          "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table "
                          "FROM (select ... union select ...) instead");
  } else if (Tree->Select) {
    IntoDatabaseName = Tree->Select->IntoDatabaseName;
    IntoTableName = Tree->Select->IntoTableName;
    IntoMemory = Tree->Select->IntoMemory;
    IntoImmediate = Tree->Select->IntoImmediate;
  }
}

// Builds a left-associative chain: "A UNION B EXCEPT C" becomes Except(Union(A, B), C). MINUS
// gives qekExcept like EXCEPT. Operands come from ParseTerm, so "A UNION B INTERSECT C" becomes
// Union(A, Intersect(B, C)).
std::unique_ptr<TVexQueryExprNode> TVexSQLUnion::ParseExpression() {
  std::unique_ptr<TVexQueryExprNode> node = ParseTerm();
  for (int32_t links = 0; AtWord(rwUNION) || AtWord(rwEXCEPT) || AtWord(rwMINUS); ++links) {
    // The chain length is capped at kMaxChainLength links, which bounds the depth of the left
    // spine that the recursive tree walks descend.
    if (links >= TVexLexer::kMaxChainLength) RaiseNestingError(CurrentToken);
    auto operation = std::make_unique<TVexQueryExprNode>();
    operation->Kind = AtWord(rwUNION) ? qekUnion : qekExcept;
    GetNextToken();
    ParseSetOperation(*operation);
    operation->Left = std::move(node);
    operation->Right = ParseTerm();
    node = std::move(operation);
  }
  return node;
}

std::unique_ptr<TVexQueryExprNode> TVexSQLUnion::ParseTerm() {
  std::unique_ptr<TVexQueryExprNode> node = ParsePrimary();
  for (int32_t links = 0; AtWord(rwINTERSECT); ++links) {
    if (links >= TVexLexer::kMaxChainLength) RaiseNestingError(CurrentToken);
    auto operation = std::make_unique<TVexQueryExprNode>();
    operation->Kind = qekIntersect;
    GetNextToken();
    ParseSetOperation(*operation);
    operation->Left = std::move(node);
    operation->Right = ParsePrimary();
    node = std::move(operation);
  }
  return node;
}

// Reads the optional ALL, then an optional CORRESPONDING. Without BY, Corresponding is set and
// CorrespondingColumns stays null.
void TVexSQLUnion::ParseSetOperation(TVexQueryExprNode& node) {
  if (AtWord(rwALL)) {
    node.All = true;
    GetNextToken();
  }
  if (!AtWord(rwCORRESPONDING)) return;
  node.Corresponding = true;
  GetNextToken();
  if (!AtWord(rwBY)) return;
  GetNextToken();
  if (!AtType(tktLeftParenthesis)) FailToken(30193, "(");
  GetNextToken();
  node.CorrespondingColumns = std::make_unique<std::vector<std::string>>();
  ParseFieldNameList(*Lexer, CurrentToken, *node.CorrespondingColumns);
}

std::unique_ptr<TVexQueryExprNode> TVexSQLUnion::ParsePrimary() {
  // The guard is taken on every primary, so each nested parenthesis that recurses through
  // ParseExpression adds one level to the lexer's depth count.
  TVexParseDepthGuard depth(*Lexer);
  if (AtType(tktLeftParenthesis)) {
    GetNextToken();
    std::unique_ptr<TVexQueryExprNode> inner = ParseExpression();
    GetCurrentToken();
    if (AtType(tktRightParenthesis)) GetNextToken();
    return inner;
  }
  if (!AtWord(rwSELECT)) FailToken(30194, "SELECT");
  auto leaf = std::make_unique<TVexQueryExprNode>();
  // The SELECT parses its own specification from the shared lexer. GetCurrentToken then reloads
  // the token where it stopped, so the caller sees the following set operator, ")" or ORDER.
  leaf->Select = std::make_unique<TVexSQLSelect>(*Lexer, Query);
  GetCurrentToken();
  return leaf;
}

// The expression grammar. Predicates are read left-factored: the operand is parsed once and
// the token after it decides between comparison, LIKE, BETWEEN, IN, IS NULL and a plain truth
// value, so no operand is parsed twice. AND and OR chains become one n-ary node each.
#include "engine/sql/expressions/VexExpressionParser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexDecimalRounding.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeFunctions.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExprNodeSubquery.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/parser/VexParseDepth.h"

namespace {

// Filled by FailToken with the expected text, the text actually found, and the line and column of
// the current token.
constexpr const char* kTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
// Filled by FailArgument with the function name and the current token's line and column. The found
// text is not included.
constexpr const char* kArgumentExpected = "Argument expected for function '%s' at line %d, column %d";

using TNode = std::unique_ptr<TVexExprNode>;

// Operator words that are never column names.
bool IsOperatorSymbol(const std::string& text) {
  // An empty text has no characters to test, so it is never an operator word.
  if (text.empty()) return false;
  for (char c : text)
    if (std::string_view("+-*/=<>|").find(c) == std::string_view::npos) return false;
  return true;
}

// Only the six comparison spellings are mapped. Any other text, such as "!=" or "==", gives
// eoNone.
uint8_t ComparisonOperator(const std::string& text) {
  if (text == "=") return eoEqual;
  if (text == "<>") return eoNotEqual;
  if (text == ">") return eoGreater;
  if (text == "<") return eoLess;
  if (text == ">=") return eoGreaterOrEqual;
  if (text == "<=") return eoLessOrEqual;
  return eoNone;
}

// dynamic_cast yields null for any other node kind and for a null node, so callers can test the
// result directly.
TVexExprNodeConst* AsConst(TVexExprNode* node) {
  return dynamic_cast<TVexExprNodeConst*>(node);
}

// Null for non-column nodes and for a null input, as with AsConst.
TVexExprNodeField* AsField(TVexExprNode* node) {
  return dynamic_cast<TVexExprNodeField*>(node);
}

// A term that makes '+' a concatenation: a text constant or a text-valued function.
bool IsTextTerm(TVexExprNode* node) {
  if (TVexExprNodeConst* c = AsConst(node))
    return IsTextStorageType(c->Value.StorageType()) && !IsBlobStorageType(c->Value.StorageType());
  if (dynamic_cast<TVexExprNodeStringFunction*>(node))
    return node->Operator != eoLength && node->Operator != eoPosition;
  if (dynamic_cast<TVexExprNodeDateFunction*>(node)) return node->Operator == eoToString;
  return false;
}

// Negation becomes an arithmetic node. NOT, IS NULL and IS NOT NULL become a Boolean node. In both
// cases the node has the operand as its only child.
TNode MakeUnary(TNode node, uint8_t op) {
  TNode n = op == eoNegate ? TNode(std::make_unique<TVexExprNodeArithmetic>(op))
                           : TNode(std::make_unique<TVexExprNodeBoolean>(op));
  n->AddChild(std::move(node));
  return n;
}

}  // namespace

// Loads the lexer's current token so the first rule sees a valid Tok_ before anything is consumed.
TVexExpressionParser::TVexExpressionParser(TVexExpression& owner, TVexLexer& lexer)
    : Owner_(owner), Lexer_(lexer) {
  Lexer_.GetCurrentToken(Tok_);
}

// ---- Tokens and errors.

const TToken& TVexExpressionParser::Current() {
  // Re-reads the token on every call because Restore or a subquery parser may have moved the
  // lexer. The returned reference is Tok_ itself, so the next Advance changes what it shows.
  Lexer_.GetCurrentToken(Tok_);
  return Tok_;
}

void TVexExpressionParser::Advance() {
  Lexer_.GetNextToken(Tok_);
}

int32_t TVexExpressionParser::Position() const {
  return Lexer_.GetPosition();
}

// Every backtrack goes through here. It rewinds the lexer and refreshes Tok_ so it matches the new
// position.
void TVexExpressionParser::Restore(int32_t position) {
  Lexer_.SetPosition(position);
  Lexer_.GetCurrentToken(Tok_);
}

bool TVexExpressionParser::AtWord(uint16_t word) {
  return TVexLexer::IsReservedWord(Current(), word);
}

bool TVexExpressionParser::AtSymbol(const char* symbol) {
  const TToken& t = Current();
  return t.TokenType == tktString && t.Text == symbol;
}

bool TVexExpressionParser::AtType(TTokenType type) {
  return Current().TokenType == type;
}

// The format receives the found text, line and column, in that order.
void TVexExpressionParser::Fail(int32_t code, const char* format) {
  Current();
  throw EVexException(code, format, {Tok_.Text, Tok_.LineNum, Tok_.ColumnNum});
}

void TVexExpressionParser::FailToken(int32_t code, const std::string& expected) {
  Current();
  throw EVexException(code, kTokenExpected, {expected, Tok_.Text, Tok_.LineNum, Tok_.ColumnNum});
}

void TVexExpressionParser::FailArgument(int32_t code, const std::string& function) {
  Current();
  throw EVexException(code, kArgumentExpected, {function, Tok_.LineNum, Tok_.ColumnNum});
}

void TVexExpressionParser::FailNesting() {
  RaiseNestingError(Current());
}

// Called after each new node is built, so the tree never grows taller than kVexMaxExpressionHeight
// without raising the nesting error.
void TVexExpressionParser::CheckHeight(const TVexExprNode& node) {
  if (node.Height() > kVexMaxExpressionHeight) FailNesting();
}

// On a wrong token type, raises the given code naming text as the expected token. On a match,
// consumes it.
void TVexExpressionParser::Expect(TTokenType type, const char* text, int32_t code) {
  if (!AtType(type)) FailToken(code, text);
  Advance();
}

// The memo key puts the rule in the upper 32 bits and the position in the lower 32 bits. For
// example, rule r at position 17 gives r·2^32+17. Only failures are stored, so a rule that failed
// at a position is not retried there after backtracking.
bool TVexExpressionParser::Failed(TRule rule, int32_t position) const {
  return Failures_.count(uint64_t(rule) << 32 | uint32_t(position)) != 0;
}

void TVexExpressionParser::RememberFailure(TRule rule, int32_t position) {
  Failures_.insert(uint64_t(rule) << 32 | uint32_t(position));
}

// ---- Search conditions.

TNode TVexExpressionParser::SearchCondition() {
  // A condition that already failed at this position returns null at once, without parsing again.
  const int32_t start = Position();
  if (Failed(rCondition, start)) return nullptr;
  // Bounds recursion through nested parentheses and subqueries.
  TVexParseDepthGuard depth(Lexer_);
  TNode first = AndTerm();
  if (!first) {
    RememberFailure(rCondition, start);
    return nullptr;
  }
  // A single AND term is returned as it is; no OR node is created for one child.
  if (!AtWord(rwOR)) return first;
  auto node = std::make_unique<TVexExprNodeBoolean>(eoOr);
  node->AddChild(std::move(first));
  // "a OR b OR c" becomes one eoOr node with three children. Once OR has been consumed, a missing
  // term is an error (30070) rather than a backtrack.
  while (AtWord(rwOR)) {
    Advance();
    TNode next = AndTerm();
    if (!next) Fail(30070, "Boolean expression expected, but '%s' found at line %d, column %d");
    node->AddChild(std::move(next));
  }
  CheckHeight(*node);
  return node;
}

// A failed first factor returns null without memoising. "a AND b AND c" becomes one n-ary eoAnd
// node. A missing factor after AND raises 30069.
TNode TVexExpressionParser::AndTerm() {
  TNode first = Factor();
  if (!first || !AtWord(rwAND)) return first;
  auto node = std::make_unique<TVexExprNodeBoolean>(eoAnd);
  node->AddChild(std::move(first));
  while (AtWord(rwAND)) {
    Advance();
    TNode next = Factor();
    if (!next) Fail(30069, "Boolean expression expected, but '%s' found at line %d, column %d");
    node->AddChild(std::move(next));
  }
  CheckHeight(*node);
  return node;
}

// If the test fails, the lexer is rewound to before any NOT, so the caller still sees the NOT
// token.
TNode TVexExpressionParser::Factor() {
  const int32_t start = Position();
  const bool negated = AtWord(rwNOT);
  if (negated) Advance();
  TNode test = Test();
  if (!test) {
    Restore(start);
    return nullptr;
  }
  if (!negated) return test;
  TNode node = MakeUnary(std::move(test), eoNot);
  CheckHeight(*node);
  return node;
}

// PredicateTail consumes IS [NOT] NULL but rewinds before IS [NOT] TRUE/FALSE/UNKNOWN, so only the
// truth-value forms arrive here.
TNode TVexExpressionParser::Test() {
  TNode primary = BooleanPrimary();
  if (!primary || !AtWord(rwIS)) return primary;
  Advance();
  const bool negated = AtWord(rwNOT);
  if (negated) Advance();
  uint8_t wrap;
  // IS TRUE and IS NOT FALSE keep the value. IS NOT TRUE and IS FALSE wrap it in NOT. IS UNKNOWN
  // becomes IS NULL and IS NOT UNKNOWN becomes IS NOT NULL. Any other word raises 30067.
  if (AtWord(rwTRUE)) wrap = negated ? eoNot : eoNone;
  else if (AtWord(rwFALSE)) wrap = negated ? eoNone : eoNot;
  else if (AtWord(rwUNKNOWN)) wrap = negated ? eoIsNotNull : eoIsNull;
  else FailToken(30067, "TRUE, FALSE or UNKNOWN");
  Advance();
  if (wrap == eoNone) return primary;
  TNode node = MakeUnary(std::move(primary), wrap);
  CheckHeight(*node);
  return node;
}

// Tries EXISTS first, then an operand with its predicate, then a parenthesised condition. For "(a
// = 1)", the operand attempt reads "(a", finds "=" instead of ")", and fails. Only then does the
// parenthesised search condition take over.
TNode TVexExpressionParser::BooleanPrimary() {
  const int32_t start = Position();
  if (AtWord(rwEXISTS)) return Exists();
  if (TNode operand = Operand()) return PredicateTail(std::move(operand));
  if (!AtType(tktLeftParenthesis)) return nullptr;
  Advance();
  TNode inner = SearchCondition();
  // An unclosed or empty parenthesised condition rewinds to the "(" and yields null.
  if (!inner || !AtType(tktRightParenthesis)) {
    Restore(start);
    return nullptr;
  }
  Advance();
  return inner;
}

// Any tail that fails partway rewinds to start and returns the bare operand. That operand then
// serves as the truth value, and the leftover token is reported by the caller.
TNode TVexExpressionParser::PredicateTail(TNode left) {
  const int32_t start = Position();
  const TToken& t = Current();
  if (t.TokenType == tktString) {
    if (const uint8_t op = ComparisonOperator(t.Text)) {
      Advance();
      // ALL is stored as quantifier 1, and ANY or SOME as 2. The right side must be a
      // parenthesised subquery.
      if (AtWord(rwALL) || AtWord(rwANY) || AtWord(rwSOME)) {
        const uint8_t quantifier = AtWord(rwALL) ? 1 : 2;
        Advance();
        TNode subquery = ParenthesizedSubquery();
        if (!subquery) {
          Restore(start);
          return left;
        }
        auto node = std::make_unique<TVexExprNodeComparison>(op);
        node->Quantifier = quantifier;
        node->CaseInsensitive = Owner_.CaseInsensitive;
        node->AddChild(std::move(left));
        node->AddChild(std::move(subquery));
        return node;
      }
      TNode right = Operand();
      if (!right) {
        Restore(start);
        return left;
      }
      return Comparison(op, std::move(left), std::move(right));
    }
  }
  // NOT here only introduces LIKE, BETWEEN or IN. Any other use is undone further down.
  const bool negated = AtWord(rwNOT);
  if (negated) Advance();
  if (AtWord(rwLIKE)) return Like(std::move(left), negated, start);
  // BETWEEN consumes its own AND, so in "x BETWEEN 1 AND 5 AND y" the second AND is left for
  // AndTerm.
  if (AtWord(rwBETWEEN)) {
    Advance();
    TNode low = Operand();
    if (!low || !AtWord(rwAND)) {
      Restore(start);
      return left;
    }
    Advance();
    TNode high = Operand();
    if (!high) {
      Restore(start);
      return left;
    }
    // The children are ordered value, low, high. Case-insensitive comparison is set here whatever
    // the owner's setting.
    auto node = std::make_unique<TVexExprNodeBoolean>(negated ? eoNotBetween : eoBetween);
    node->CaseInsensitive = true;
    node->AddChild(std::move(left));
    node->AddChild(std::move(low));
    node->AddChild(std::move(high));
    CheckHeight(*node);
    return node;
  }
  if (AtWord(rwIN)) {
    Advance();
    if (!AtType(tktLeftParenthesis)) {
      Restore(start);
      return left;
    }
    // SubqueryAhead has confirmed the "(SELECT", so the cast node is a subquery. It must return
    // one column.
    if (SubqueryAhead()) {
      TNode subquery = ParenthesizedSubquery();
      auto* sub = static_cast<TVexExprNodeSubquery*>(subquery.get());
      sub->NeedsOneColumn = true;
      auto node = std::make_unique<TVexExprNodeBoolean>(negated ? eoNotIn : eoIn);
      node->AddChild(std::move(left));
      node->AddChild(std::move(subquery));
      return node;
    }
    // The list form consumes the "(" and reads comma-separated value expressions.
    Advance();
    auto node = std::make_unique<TVexExprNodeBoolean>(negated ? eoNotIn : eoIn);
    node->CaseInsensitive = true;
    node->AddChild(std::move(left));
    for (;;) {
      TNode item = ValueExpression();
      if (!item) {
        Restore(start);
        // On a bad item, the left operand is taken back out of the node, and the partly built IN
        // node is discarded.
        return std::move(node->Children[0]);
      }
      node->AddChild(std::move(item));
      if (!AtType(tktComma)) break;
      Advance();
    }
    if (!AtType(tktRightParenthesis)) {
      Restore(start);
      return std::move(node->Children[0]);
    }
    Advance();
    CheckHeight(*node);
    return node;
  }
  // A NOT followed by anything but LIKE, BETWEEN or IN is given back, with the lexer rewound to
  // before it.
  if (negated) {
    Restore(start);
    return left;
  }
  // IS [NOT] NULL is consumed here. For example, "x IS NOT NULL" becomes an eoIsNotNull node over
  // x.
  if (AtWord(rwIS)) {
    Advance();
    const bool not_ = AtWord(rwNOT);
    if (not_) Advance();
    if (AtWord(rwNULL)) {
      Advance();
      TNode node = MakeUnary(std::move(left), not_ ? eoIsNotNull : eoIsNull);
      CheckHeight(*node);
      return node;
    }
    Restore(start);  // IS [NOT] TRUE, FALSE or UNKNOWN: a test of the truth value
  }
  return left;
}

TNode TVexExpressionParser::Comparison(uint8_t op, TNode left, TNode right) {
  // The column and the constant may sit on either side. For "5 < qty", the field is qty and the
  // constant is 5.
  TVexExprNodeField* field = AsField(left.get()) ? AsField(left.get()) : AsField(right.get());
  TVexExprNodeConst* constant = AsConst(left.get()) ? AsConst(left.get()) : AsConst(right.get());
  const bool columnAndConstant = field && constant;
  const TVexVariant* value = columnAndConstant ? &constant->Value : nullptr;
  const bool textOrDate = value && (value->IsText() || value->IsWideText() || value->IsDateTime());
  // A column against a NULL text or date constant (an empty text literal, a NULL text
  // parameter) tests for NULL.
  if (textOrDate && value->IsNull() && (op == eoEqual || op == eoNotEqual)) {
    // The kept child is whichever side is the column. The constant side is dropped.
    TNode column = AsField(left.get()) ? std::move(left) : std::move(right);
    TNode node = MakeUnary(std::move(column), op == eoEqual ? eoIsNull : eoIsNotNull);
    CheckHeight(*node);
    return node;
  }
  auto node = std::make_unique<TVexExprNodeComparison>(op);
  // SqlNulls is cleared when a column is compared with a text, date or NULL constant. It stays set
  // for "qty = 5" and for "a = b".
  node->SqlNulls = !(value && (textOrDate || value->IsNull()));
  node->CaseInsensitive = Owner_.CaseInsensitive;
  // Only equality against a non-NULL text constant qualifies. 'Sm*' is rewritten in place to 'Sm',
  // and the comparison is marked partial.
  if (Owner_.PartialCompare && op == eoEqual && value && value->IsText() && !value->IsNull()) {
    std::string text = value->AsString();
    if (!text.empty() && text.back() == '*') {
      text.pop_back();
      constant->Value.SetAsString(text);
      node->PartialCompare = true;
    }
  }
  node->AddChild(std::move(left));
  node->AddChild(std::move(right));
  CheckHeight(*node);
  return node;
}

// If no pattern follows LIKE, the lexer rewinds to start and only the left operand is returned.
TNode TVexExpressionParser::Like(TNode left, bool negated, int32_t start) {
  Advance();
  TNode pattern = Operand();
  if (!pattern) {
    Restore(start);
    return left;
  }
  std::string escape;
  // The escape text comes from a quoted string, or from a parameter's value. Anything other than
  // exactly one character raises 20294, including a parameter without a value.
  if (AtWord(rwESCAPE)) {
    Advance();
    const TToken& t = Current();
    std::string text;
    if (t.TokenType == tktQuotedString) text = t.Text;
    else if (t.TokenType == tktParameter && t.ParamValue) text = t.ParamValue->AsString();
    if (text.size() != 1)
      throw EVexException(
          20294,
          "Invalid escape character length (should be a single character) at line %d, column %d",
          {t.LineNum, t.ColumnNum});
    escape = text;
    Advance();
  }
  // A constant prefix pattern ("abc%") is a prefix comparison, which an index can serve.
  if (escape.empty()) {
    if (TVexExprNodeConst* c = AsConst(pattern.get());
        c && c->Value.IsText() && !c->Value.IsNull()) {
      const std::string text = c->Value.AsString();
      // The pattern needs at least two characters, with its only '%' last and no '_'. So 'abc%'
      // becomes a partial equality on 'abc', and NOT LIKE becomes a partial not-equal. 'a%c%' has
      // a '%' at index 1, so it stays a general LIKE. A lone '%' also stays a general LIKE.
      if (text.size() >= 2 && text.find('%') == text.size() - 1 &&
          text.find('_') == std::string::npos) {
        c->Value.SetAsString(text.substr(0, text.size() - 1));
        auto node = std::make_unique<TVexExprNodeComparison>(negated ? eoNotEqual : eoEqual);
        node->PartialCompare = true;
        node->SqlNulls = false;
        node->CaseInsensitive = Owner_.CaseInsensitive;
        node->AddChild(std::move(left));
        node->AddChild(std::move(pattern));
        CheckHeight(*node);
        return node;
      }
    }
  }
  // General LIKE keeps the escape character (empty when there is none) and the owner's case
  // setting.
  auto node = std::make_unique<TVexExprNodeBoolean>(negated ? eoNotLike : eoLike);
  node->EscapeText = escape;
  node->CaseInsensitive = Owner_.CaseInsensitive;
  node->AddChild(std::move(left));
  node->AddChild(std::move(pattern));
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::Exists() {
  Advance();
  // Any number of "(" may open the subquery. The same count of ")" must close it, each one checked
  // after the subquery parser returns.
  int32_t opened = 0;
  while (AtType(tktLeftParenthesis)) {
    Advance();
    ++opened;
  }
  // Without at least one "(" followed by SELECT, raises 30492 naming "(SELECT".
  if (opened == 0 || !AtWord(rwSELECT)) FailToken(30492, "(SELECT");
  TVexParseDepthGuard depth(Lexer_);
  auto subquery = std::make_unique<TVexExprNodeSubquery>(
      std::make_unique<TVexSQLUnion>(Lexer_, Owner_.Query));
  for (int32_t i = 0; i < opened; ++i) {
    if (!AtType(tktRightParenthesis))
      throw EVexException(30492, "Missing symbol ')' at line %d, column %d",
                          {Tok_.LineNum, Tok_.ColumnNum});
    Advance();
  }
  auto node = std::make_unique<TVexExprNodeBoolean>(eoExists);
  node->AddChild(std::move(subquery));
  return node;
}

// Pure lookahead: after counting the parentheses, the lexer is always rewound to where it started.
bool TVexExpressionParser::SubqueryAhead() {
  const int32_t start = Position();
  bool found = false;
  int32_t opened = 0;
  while (AtType(tktLeftParenthesis)) {
    Advance();
    ++opened;
  }
  found = opened > 0 && AtWord(rwSELECT);
  Restore(start);
  return found;
}

// Returns null, with the lexer untouched, when no "(SELECT" follows. Otherwise it consumes the
// parentheses around the subquery, matched one for one.
TNode TVexExpressionParser::ParenthesizedSubquery() {
  if (!SubqueryAhead()) return nullptr;
  int32_t opened = 0;
  while (AtType(tktLeftParenthesis)) {
    Advance();
    ++opened;
  }
  TVexParseDepthGuard depth(Lexer_);
  auto node = std::make_unique<TVexExprNodeSubquery>(
      std::make_unique<TVexSQLUnion>(Lexer_, Owner_.Query));
  for (int32_t i = 0; i < opened; ++i) {
    if (!AtType(tktRightParenthesis))
      throw EVexException(30492, "Missing symbol ')' at line %d, column %d",
                          {Current().LineNum, Tok_.ColumnNum});
    Advance();
  }
  return node;
}

TNode TVexExpressionParser::Operand() {
  const int32_t start = Position();
  if (Failed(rOperand, start)) return nullptr;
  // A subquery used as an operand is a scalar. It must yield one column and one row, unlike the
  // one-column subquery PrimaryValue allows.
  if (AtType(tktLeftParenthesis) && SubqueryAhead()) {
    TNode node = ParenthesizedSubquery();
    auto* sub = static_cast<TVexExprNodeSubquery*>(node.get());
    sub->NeedsOneColumn = sub->NeedsOneRow = true;
    return node;
  }
  TNode value = ValueExpression();
  // A failed operand is memoised for this position, so later retries return at once.
  if (!value) RememberFailure(rOperand, start);
  return value;
}

// ---- Value expressions.

TNode TVexExpressionParser::ValueExpression() {
  const int32_t start = Position();
  if (Failed(rValue, start)) return nullptr;
  TVexParseDepthGuard depth(Lexer_);
  // Terms and their "+", "-" or "||" operators are collected flat, each operator with its
  // position. The choice between concatenation and sum is made only after the whole chain has been
  // read.
  std::vector<TNode> terms;
  std::vector<std::string> ops;
  std::vector<int32_t> opPositions;
  TNode first = Term();
  if (!first) {
    RememberFailure(rValue, start);
    return nullptr;
  }
  terms.push_back(std::move(first));
  while (AtSymbol("+") || AtSymbol("-") || AtSymbol("||")) {
    const int32_t opPosition = Position();
    const std::string op = Tok_.Text;
    Advance();
    TNode next = Term();
    if (!next) {
      // For "a + )", the chain ends at a, and the "+" stays current.
      Restore(opPosition);  // the operator is left for the caller to report
      break;
    }
    ops.push_back(op);
    opPositions.push_back(opPosition);
    terms.push_back(std::move(next));
  }
  if (terms.size() == 1) return std::move(terms[0]);
  bool concatenation = false;
  // The chain is a concatenation if any term is textual or any operator is "||". For example, 'a'
  // + x concatenates.
  for (size_t i = 0; i < terms.size(); ++i)
    concatenation = concatenation || IsTextTerm(terms[i].get()) ||
                    (i < ops.size() && ops[i] == "||");
  // A text term followed by "-" and a term that may be a date (not a text, not a number)
  // starts date arithmetic (a text minus a date): a sum, as for numbers.
  if (concatenation && ops[0] == "-" && !IsTextTerm(terms[1].get())) {
    // Only the first operator is checked. In "'abc' - d", d is a column, so the chain becomes a
    // sum of 'abc' and −d. In "'abc' - 3", concatenation stands.
    const TVexExprNodeConst* c = AsConst(terms[1].get());
    if (!c || !IsNumericStorageType(c->Value.StorageType())) concatenation = false;
  }
  if (concatenation) {
    // Concatenation takes "||" and "+"; a "-" ends it.
    size_t count = 1;
    while (count < terms.size() && ops[count - 1] != "-") ++count;
    if (count < terms.size()) Restore(opPositions[count - 1]);
    if (count == 1) return std::move(terms[0]);
    auto node = std::make_unique<TVexExprNodeStringFunction>(eoConcat);
    for (size_t i = 0; i < count; ++i) node->AddChild(std::move(terms[i]));
    CheckHeight(*node);
    return node;
  }
  // The sum is n-ary, with subtracted terms negated. "a - b + c" becomes sum(a, negate(b), c).
  auto node = std::make_unique<TVexExprNodeArithmetic>(eoSum);
  node->AddChild(std::move(terms[0]));
  for (size_t i = 1; i < terms.size(); ++i)
    node->AddChild(ops[i - 1] == "-" ? MakeUnary(std::move(terms[i]), eoNegate)
                                     : std::move(terms[i]));
  CheckHeight(*node);
  return node;
}

// Left-associative: "a * b / c" becomes divide(multiply(a, b), c).
TNode TVexExpressionParser::Term() {
  TNode left = SignedFactor();
  if (!left) return nullptr;
  while (AtSymbol("*") || AtSymbol("/")) {
    const int32_t opPosition = Position();
    const uint8_t op = Tok_.Text == "*" ? eoMultiply : eoDivide;
    Advance();
    TNode right = SignedFactor();
    // A "*" or "/" without a following factor is given back, so the operator is the current token
    // again.
    if (!right) {
      Restore(opPosition);
      break;
    }
    auto node = std::make_unique<TVexExprNodeArithmetic>(op);
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    CheckHeight(*node);
    left = std::move(node);
  }
  return left;
}

// A leading "+" is consumed and dropped. A leading "-" wraps the value in negation. If no value
// follows, the sign is given back as well.
TNode TVexExpressionParser::SignedFactor() {
  const int32_t start = Position();
  const bool minus = AtSymbol("-");
  const bool plus = AtSymbol("+");
  if (minus || plus) Advance();
  TNode value = PrimaryValue();
  if (!value) {
    Restore(start);
    return nullptr;
  }
  if (!minus) return value;
  TNode node = MakeUnary(std::move(value), eoNegate);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::PrimaryValue() {
  const TToken& t = Current();
  switch (t.TokenType) {
    case tktInt:
    case tktFloat:
    case tktQuotedString:
    case tktParameter:
      return Literal();
    case tktLeftParenthesis: {
      // A parenthesised subquery in value position must give one column. Otherwise the parentheses
      // enclose a value expression and must close, or the lexer rewinds to the "(".
      if (SubqueryAhead()) {
        TNode node = ParenthesizedSubquery();
        static_cast<TVexExprNodeSubquery*>(node.get())->NeedsOneColumn = true;
        return node;
      }
      const int32_t start = Position();
      Advance();
      TNode inner = ValueExpression();
      if (!inner || !AtType(tktRightParenthesis)) {
        Restore(start);
        return nullptr;
      }
      Advance();
      return inner;
    }
    // Plain and bracketed names both go to ColumnReference. It rejects operator words, so a "-" or
    // "*" token yields null there.
    case tktString:
    case tktBracketedString:
      return ColumnReference();
    case tktReservedWord:
      break;
    default:
      return nullptr;
  }
  switch (t.ReservedWord) {
    case rwNULL: {
      Advance();
      // NULL is an integer-typed constant built from vstInteger, with no value set.
      return std::make_unique<TVexExprNodeConst>(TVexVariant(vstInteger), vdtInteger);
    }
    case rwTRUE:
    case rwFALSE: {
      TVexVariant v;
      v.SetAsLogical(t.ReservedWord == rwTRUE);
      Advance();
      return std::make_unique<TVexExprNodeConst>(v, vdtLogical);
    }
    case rwDATE:
    case rwTIME:
    case rwTIMESTAMP:
      return DateLiteral();
    case rwCOUNT:
    case rwSUM:
    case rwAVG:
    case rwMIN:
    case rwMAX:
      return Aggregate();
    case rwUPPER: return TextFunction(eoUpper);
    case rwLOWER: return TextFunction(eoLower);
    case rwTRIM: return TextFunction(eoTrim);
    case rwLTRIM: return TextFunction(eoLTrim);
    case rwRTRIM: return TextFunction(eoRTrim);
    case rwLENGTH: return Length();
    case rwPOSITION:
    case rwPOS:
      return PositionFunction();
    case rwSUBSTRING: return Substring();
    case rwCASE: return Case();
    case rwCOALESCE: return Coalesce();
    case rwCAST: return Cast();
    case rwROWNUM:
      Advance();
      return std::make_unique<TVexExprNodeSystem>(eoRowNum);
    case rwABS: return MathFunction(eoAbs);
    case rwACOS: return MathFunction(eoAcos);
    case rwASIN: return MathFunction(eoAsin);
    case rwATAN: return MathFunction(eoAtan);
    case rwCEIL: return MathFunction(eoCeil);
    case rwCOS: return MathFunction(eoCos);
    case rwEXP: return MathFunction(eoExp);
    case rwFLOOR: return MathFunction(eoFloor);
    case rwLOG: return MathFunction(eoLog);
    case rwRAND: return MathFunction(eoRand);
    case rwSIGN: return MathFunction(eoSign);
    case rwSIN: return MathFunction(eoSin);
    case rwSQR: return MathFunction(eoSqr);
    case rwSQRT: return MathFunction(eoSqrt);
    case rwPOWER: return Power();
    case rwROUND: return Round();
    case rwCURRENT_TIMESTAMP:
    case rwNOW:
    case rwSYSDATE:
    case rwCURRENT_DATE:
    case rwCURRENT_TIME: {
      // CURRENT_TIMESTAMP, NOW and SYSDATE all become eoCurrentTimestamp.
      const uint8_t op = t.ReservedWord == rwCURRENT_DATE   ? eoCurrentDate
                         : t.ReservedWord == rwCURRENT_TIME ? eoCurrentTime
                                                            : eoCurrentTimestamp;
      Advance();
      return std::make_unique<TVexExprNodeDateFunction>(op);
    }
    case rwEXTRACT: return Extract();
    case rwTODATE: return ToDate();
    case rwTOSTRING: return ToString();
    case rwMIMETOBIN: return MimeToBin();
    case rwLASTAUTOINC: return LastAutoInc();
    // Any other reserved word is not a value. The null result lets callers backtrack.
    default:
      return nullptr;
  }
}

TNode TVexExpressionParser::Literal() {
  const TToken t = Current();
  TVexVariant v;
  TVexDataType type = vdtUnknown;
  auto invalidNumber = [&] {
    return EVexException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                         {t.Text, t.LineNum, t.ColumnNum});
  };
  switch (t.TokenType) {
    case tktInt: {
      int64_t n = 0;
      // from_chars rejects overflow and trailing characters alike. For example,
      // "99999999999999999999" is out of range for int64 and raises 30062.
      const auto [end, ec] = std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), n);
      if (ec != std::errc() || end != t.Text.data() + t.Text.size()) throw invalidNumber();
      // Below 2147483647 in magnitude an INTEGER; 2147483647 itself stays LARGEINT.
      if (n < 2147483647 && n > -2147483647) {
        v.SetAsInteger(int32_t(n));
        type = vdtInteger;
      } else {
        v.SetAsLargeInt(n);
        type = vdtLargeInt;
      }
      break;
    }
    case tktFloat: {
      const std::optional<long double> f = TryStrToFloat(t.Text);
      // Text that does not parse, or whose value is not finite as a double, raises 30062. 1e400 is
      // one example: it overflows to infinity as a double.
      if (!f || !std::isfinite(double(*f))) throw invalidNumber();
      v.SetAsFloat(double(*f));
      type = vdtFloat;
      break;
    }
    case tktQuotedString:
      v = TVexVariant(vstString);
      // An empty quoted string leaves the vstString variant without a value set. This is the NULL
      // text constant that Comparison turns into IS NULL.
      if (!t.Text.empty()) v.SetAsString(t.Text);
      type = vdtString;
      break;
    default:  // a parameter: a copy of its value
      if (t.ParamValue) v.Assign(*t.ParamValue, true);
      type = StorageTypeToDataType(v.StorageType());
      // A parameter without a value, or with a storage type that has no data type, is typed as
      // INTEGER.
      if (type == vdtUnknown) type = vdtInteger;
      break;
  }
  Advance();
  return std::make_unique<TVexExprNodeConst>(v, type);
}

TNode TVexExpressionParser::ColumnReference() {
  const int32_t start = Position();
  const TToken first = Current();
  // Operator tokens such as "=" or "*" are not names. This lets value parsing stop cleanly at
  // them.
  if (first.TokenType == tktString && IsOperatorSymbol(first.Text)) return nullptr;
  std::string table, field = first.Text;
  Advance();
  if (AtType(tktDot)) {
    Advance();
    // After a dot, any token other than tktNone becomes the field. An input that ends at "t."
    // rewinds to the table name and yields null.
    if (AtType(tktNone)) {
      Restore(start);
      return nullptr;
    }
    table = first.Text;
    field = Tok_.Text;
    Advance();
  } else if (field == "*") {
    Restore(start);
    return nullptr;
  }
  // A name followed by "(" is a call of a function the grammar does not know. The lexer is rewound
  // to the name, and null is returned.
  if (AtType(tktLeftParenthesis)) {
    Restore(start);
    return nullptr;
  }
  return std::make_unique<TVexExprNodeField>(table, field);
}

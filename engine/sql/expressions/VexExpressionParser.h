// The expression grammar: search conditions (OR of ANDs of optionally negated tests),
// predicates, and value expressions with their precedence, literals, column references and
// functions. Each rule either builds a node or refuses without consuming tokens; failed
// (rule, position) attempts are remembered so that nested parentheses parse in linear time,
// and nesting past a fixed depth is a syntax error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/sql/expressions/VexExprNode.h"
#include "engine/sql/lexer/VexToken.h"

class TDateFormater;
class TVexExpression;
class TVexLexer;

// Height of an expression tree past which the parser refuses it (a syntax error): evaluating
// and freeing a tree recurse once per level.
constexpr int32_t kVexMaxExpressionHeight = 1024;

class TVexExpressionParser {
 public:
  TVexExpressionParser(TVexExpression& owner, TVexLexer& lexer);

  // Each returns null when its rule does not apply at the current token.
  std::unique_ptr<TVexExprNode> SearchCondition();
  std::unique_ptr<TVexExprNode> ValueExpression();
  // A predicate operand: a parenthesized subquery or a value expression.
  std::unique_ptr<TVexExprNode> Operand();
  // "(" ... "(" SELECT ... ")" ... ")": the subquery node, or null when no SELECT follows the
  // parentheses.
  std::unique_ptr<TVexExprNode> ParenthesizedSubquery();

 private:
  enum TRule : uint32_t { rValue = 1, rOperand = 2, rCondition = 3 };

  // Token access: Tok_ is the token at the lexer's cursor.
  const TToken& Current();
  void Advance();
  int32_t Position() const;
  void Restore(int32_t position);
  bool AtWord(uint16_t word);
  bool AtSymbol(const char* symbol);
  bool AtType(TTokenType type);

  [[noreturn]] void Fail(int32_t code, const char* format);
  [[noreturn]] void FailToken(int32_t code, const std::string& expected);
  [[noreturn]] void FailArgument(int32_t code, const std::string& function);
  [[noreturn]] void FailNesting();
  void CheckHeight(const TVexExprNode& node);
  void Expect(TTokenType type, const char* text, int32_t code);

  bool Failed(TRule rule, int32_t position) const;
  void RememberFailure(TRule rule, int32_t position);

  std::unique_ptr<TVexExprNode> AndTerm();
  std::unique_ptr<TVexExprNode> Factor();
  std::unique_ptr<TVexExprNode> Test();
  std::unique_ptr<TVexExprNode> BooleanPrimary();
  std::unique_ptr<TVexExprNode> PredicateTail(std::unique_ptr<TVexExprNode> left);
  std::unique_ptr<TVexExprNode> Comparison(uint8_t op, std::unique_ptr<TVexExprNode> left,
                                           std::unique_ptr<TVexExprNode> right);
  std::unique_ptr<TVexExprNode> Like(std::unique_ptr<TVexExprNode> left, bool negated,
                                     int32_t start);
  std::unique_ptr<TVexExprNode> Exists();
  bool SubqueryAhead();

  std::unique_ptr<TVexExprNode> Term();
  std::unique_ptr<TVexExprNode> SignedFactor();
  std::unique_ptr<TVexExprNode> PrimaryValue();
  std::unique_ptr<TVexExprNode> Literal();
  std::unique_ptr<TVexExprNode> DateLiteral();
  std::unique_ptr<TVexExprNode> ColumnReference();
  std::unique_ptr<TVexExprNode> Aggregate();
  std::unique_ptr<TVexExprNode> TextFunction(uint8_t op);
  std::unique_ptr<TVexExprNode> Length();
  std::unique_ptr<TVexExprNode> PositionFunction();
  std::unique_ptr<TVexExprNode> Substring();
  std::unique_ptr<TVexExprNode> Case();
  std::unique_ptr<TVexExprNode> Coalesce();
  std::unique_ptr<TVexExprNode> Cast();
  std::unique_ptr<TVexExprNode> MathFunction(uint8_t op);
  std::unique_ptr<TVexExprNode> Power();
  std::unique_ptr<TVexExprNode> Round();
  std::unique_ptr<TVexExprNode> Extract();
  std::unique_ptr<TVexExprNode> ToDate();
  std::unique_ptr<TVexExprNode> ToString();
  // The quoted format of TODATE and TOSTRING; another token raises code.
  std::unique_ptr<TDateFormater> DateFormat(int32_t code);
  std::unique_ptr<TVexExprNode> MimeToBin();
  std::unique_ptr<TVexExprNode> LastAutoInc();

  TVexExpression& Owner_;
  TVexLexer& Lexer_;
  TToken Tok_;
  std::unordered_set<uint64_t> Failures_;
};

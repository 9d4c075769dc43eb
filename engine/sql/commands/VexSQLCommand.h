// The base of every statement object: the token helpers all statement parsers share, and the
// base of statements that yield a result set, with their INTO target and ORDER BY list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/lexer/VexToken.h"

#include <memory>

class TVexAO;
class TVexLexer;
class TVexQueryLink;
class TVexTableService;

// Sets of token types that a statement parser expects next (bit n: TTokenType n).
using TTokenTypes = uint32_t;
constexpr TTokenTypes TokenTypes(std::initializer_list<TTokenType> types) {
  TTokenTypes set = 0;
  for (TTokenType t : types) set |= 1u << t;
  return set;
}
constexpr TTokenTypes kNameTokens = TokenTypes({tktString, tktQuotedString, tktBracketedString});
constexpr TTokenTypes kNameOrKeywordTokens = kNameTokens | TokenTypes({tktReservedWord});
constexpr TTokenTypes kTableSourceTokens = kNameOrKeywordTokens | TokenTypes({tktParameter});
constexpr TTokenTypes kTableSourceOrParenthesisTokens =
    kTableSourceTokens | TokenTypes({tktLeftParenthesis});
constexpr TTokenTypes kNameOrParameterTokens = kNameTokens | TokenTypes({tktParameter});
constexpr TTokenTypes kKeywordTokens = TokenTypes({tktReservedWord});
constexpr TTokenTypes kQuotedOrParameterTokens = TokenTypes({tktQuotedString, tktParameter});
constexpr TTokenTypes kSortItemTokens = kNameTokens | TokenTypes({tktInt, tktReservedWord});

class TVexSQLCommand {
 public:
  TVexSQLCommand(TVexLexer& lexer, TVexQueryLink* query) : Lexer(&lexer), Query(query) {}
  TVexSQLCommand(const TVexSQLCommand&) = delete;
  TVexSQLCommand& operator=(const TVexSQLCommand&) = delete;
  virtual ~TVexSQLCommand() = default;

  // Parses the statement from the lexer's current token. Concrete commands call it from their
  // constructor, so a command that exists has parsed.
  virtual void Parse() = 0;

  TVexLexer* Lexer;  // not owned
  TToken CurrentToken;
  TVexQueryLink* Query;  // not owned; may be null
  int32_t RowsAffected = 0;
  bool IntoMemory = false;

 protected:
  // The lexer's current token into CurrentToken; false past the end.
  bool GetCurrentToken();
  // Moves one on and copies that token; false past the end (TokenType tktNone).
  bool GetNextToken();
  // Moves one on; past the end 30161 "Unexpected end of SQL command found at line %d, column
  // %d"; a token of another type raises code with format (text, line, column).
  void NextTokenExpect(TTokenTypes types, int32_t code, const char* format);
  // AS and a name, or a name directly: the pseudonym; false when none follows.
  bool ParsePseudonym(std::string& name);
  bool AtWord(uint16_t word) const;
  bool AtType(TTokenType type) const { return CurrentToken.TokenType == type; }
  // Raises code with format filled with the current token's text, line and column.
  [[noreturn]] void Fail(int32_t code, const char* format) const;
  // "Token '%s' expected, but '%s' found at line %d, column %d".
  [[noreturn]] void FailToken(int32_t code, const std::string& expected) const;
  // The text of a name token; a parameter's value as text.
  std::string NameText() const;
};

// One ORDER BY item: a column name or the decimal text of a 1-based result column number.
struct TVexSortSpecification {
  std::string TableName;
  std::string ColumnName;
  bool Descending = false;
};

class TVexSQLCursorCommand : public TVexSQLCommand {
 public:
  using TVexSQLCommand::TVexSQLCommand;
  ~TVexSQLCursorCommand() override;

  // Builds the operator tree over the service's tables and runs it; the root's result is then
  // the statement's result (ResultOperator).
  void Execute(TVexTableService& service);
  // The tree of this statement (not yet executed); the caller owns it.
  virtual std::unique_ptr<TVexAO> BuildOperatorTree(TVexTableService& service) = 0;
  // Applies OrderBy to a root: names or 1-based result column numbers. 30195 when a column is
  // not in the result.
  void ApplyOrderBy(TVexAO& root) const;

  // Whether the statement reads the table (FROM items and derived tables, at any depth).
  virtual bool ReadsTable(const std::string& tableName, bool inMemory) const = 0;

  std::unique_ptr<TVexAO> ResultOperator;

  std::string IntoDatabaseName;
  std::string IntoTableName;
  // IMMEDIATE after INTO MEMORY: the memory table is to be filled when the statement runs,
  // not when its result is read. Every INTO target is written so (the operators materialise
  // their rows and the target is written before the result is handed out), so the word asks
  // for nothing more; it is kept for the operators' SetInto.
  bool IntoImmediate = false;
  std::vector<TVexSortSpecification> OrderBy;

 protected:
  // ORDER BY at the current token (which is ORDER) into OrderBy. byCode: BY missing;
  // the item codes of the SELECT or of the query expression.
  void ParseOrderBy();
  // Refuses a sort item that names result column 0 or a column past columnCount (-1: the count
  // is known only when the sources are open).
  void CheckOrderByNumbers(int32_t columnCount) const;
  // The INTO target before the statement runs: refuses one of the statement's own tables.
  void CheckIntoTarget() const;
  // Writes the executed root's rows into the INTO table through the query's table operations.
  void WriteInto(TVexAO& root);
};

// The SQL lexer: turns a script into statements of tokens with their line and column, binding
// parameter values to parameter markers as it goes, and offers a read cursor per statement to
// the statement and expression parsers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/lexer/VexSQLParams.h"
#include "engine/sql/lexer/VexToken.h"

class TVexLexer {
 public:
  // Tokenizes the whole text at once; tokenizing errors are raised from here. params may be
  // null (filter texts and single expressions).
  TVexLexer(std::string sqlText, const TVexSQLParams* params);

  int32_t CommandCount() const { return int32_t(Commands_.size()); }
  // Moves to the next statement; true while there is one.
  bool NextCommand();
  // The token at the cursor; past the end false with TokenType tktNone (other fields kept).
  bool GetCurrentToken(TToken& token) const;
  // The token after the cursor, cursor unmoved; none: tktNone, empty text, position kept.
  bool LookAheadToken(TToken& token) const;
  // LookAheadToken, then the cursor moves one on (also when there was no next token).
  bool GetNextToken(TToken& token);
  // The last token of the current statement (for messages at its end); false when empty.
  bool LastToken(TToken& token) const;
  int32_t GetPosition() const;
  bool SetPosition(int32_t index);
  bool SetPositionAndGetToken(int32_t index, TToken& token);
  // Appends an empty statement and makes it current; AppendToken adds a copy of a token to it
  // and moves its cursor onto it.
  void AddCommand();
  void AppendToken(const TToken& token);
  int32_t CurrentCommandIndex() const { return Current_; }
  // The number of parameter markers in the current statement.
  int32_t ParameterCount() const;

  // True for a reserved word that is word (rwNone: any reserved word).
  static bool IsReservedWord(const TToken& token, uint16_t word = rwNone);

  const std::string& SQLText() const { return SQLText_; }
  // The parameters bound to the markers (null: none given).
  const TVexSQLParams* Params() const { return Params_; }

  // Nesting depth of the parse running over this lexer (parentheses, subqueries, nested
  // expressions); parsers raise a syntax error when it grows past kMaxParseDepth.
  int32_t ParseDepth = 0;
  static constexpr int32_t kMaxParseDepth = 256;
  // Chains that build left-deep trees (set operations of one query expression, joins of one
  // FROM item) are bounded too: freeing such a tree recurses once per link.
  static constexpr int32_t kMaxChainLength = 4096;

 private:
  void Tokenize();

  std::string SQLText_;
  const TVexSQLParams* Params_;
  std::vector<TSQLCommand> Commands_;
  int32_t Current_ = -1;
};

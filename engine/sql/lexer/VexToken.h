// One token of an SQL statement (type, reserved-word position, text, bound parameter value,
// line and column) and one statement's token list with its read cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/VexVariant.h"
#include "engine/sql/lexer/VexReservedWords.h"

enum TTokenType : uint8_t {
  tktNone = 0,               // end of a statement
  tktString = 1,             // a word, an operator symbol, '*', or a backquoted name
  tktQuotedString = 2,       // text in single or double quotes
  tktBracketedString = 3,    // text in square brackets
  tktInt = 4,                // a number without decimal point or exponent
  tktFloat = 5,              // a number with a decimal point or an exponent
  tktReservedWord = 6,       // a word of the reserved-word table
  tktParameter = 7,          // ":Name", ":"quoted name"" or "?"
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};

struct TToken {
  TTokenType TokenType = tktNone;
  uint16_t ReservedWord = rwNone;
  std::string Text;
  // For parameters only: the bound value, shared by every copy of the token.
  std::shared_ptr<const TVexVariant> ParamValue;
  // For parameters only: the position of the bound parameter in the parameter list.
  int32_t ParamIndex = -1;
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
};

// One statement: its tokens and the index of the current token.
struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t Position = 0;
  int32_t Count() const { return int32_t(Tokens.size()); }
};

// Token helpers shared by the statement parsers, and the ORDER BY clause of result-set
// statements.
#include "engine/sql/commands/VexSQLCommand.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/operators/VexAO.h"

namespace {
// Operator words are never names.
bool IsOperatorSymbol(const std::string& text) {
  // An empty text is not taken as an operator, so this returns false for it and true only when
  // every character is one of + - * / = < > |. For example "<=" gives true and "a+" gives false.
  if (text.empty()) return false;
  for (char c : text)
    if (std::string_view("+-*/=<>|").find(c) == std::string_view::npos) return false;
  return true;
}
}  // namespace

// When the lexer still has a token, it is copied whole into CurrentToken and the call ends here.
bool TVexSQLCommand::GetCurrentToken() {
  if (Lexer->GetCurrentToken(CurrentToken)) return true;
  // At the end: no text, and the position of the statement's last token for messages.
  TToken last;
  // If the lexer has no last token either, the line and column keep whatever CurrentToken held
  // before.
  if (Lexer->LastToken(last)) {
    CurrentToken.LineNum = last.LineNum;
    CurrentToken.ColumnNum = last.ColumnNum;
  }
  // Clearing the text, the reserved word and the parameter value means that at the end AtWord
  // matches nothing and NameText returns an empty string, so no parser sees the previous token's
  // data.
  CurrentToken.Text.clear();
  CurrentToken.ReservedWord = rwNone;
  CurrentToken.ParamValue.reset();
  return false;
}

bool TVexSQLCommand::GetNextToken() {
  // The lexer's own result is ignored. GetCurrentToken alone decides whether the end has been
  // reached.
  Lexer->GetNextToken(CurrentToken);
  return GetCurrentToken();
}

void TVexSQLCommand::NextTokenExpect(TTokenTypes types, int32_t code, const char* format) {
  // At the end, the position reported is the statement's last token, which GetCurrentToken copied
  // in.
  if (!GetNextToken())
    throw EVexException(30161, "Unexpected end of SQL command found at line %d, column %d",
                        {CurrentToken.LineNum, CurrentToken.ColumnNum});
  // types is a bit set indexed by TokenType. For example, a tktParameter token passes
  // kNameOrParameterTokens because that set includes bit tktParameter.
  if (!(types & (1u << CurrentToken.TokenType))) Fail(code, format);
}

bool TVexSQLCommand::AtWord(uint16_t word) const {
  return TVexLexer::IsReservedWord(CurrentToken, word);
}

void TVexSQLCommand::Fail(int32_t code, const char* format) const {
  throw EVexException(code, format,
                      {CurrentToken.Text, CurrentToken.LineNum, CurrentToken.ColumnNum});
}

void TVexSQLCommand::FailToken(int32_t code, const std::string& expected) const {
  throw EVexException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                      {expected, CurrentToken.Text, CurrentToken.LineNum, CurrentToken.ColumnNum});
}

std::string TVexSQLCommand::NameText() const {
  if (CurrentToken.TokenType == tktParameter)
    return CurrentToken.ParamValue ? CurrentToken.ParamValue->AsString() : std::string();
  return CurrentToken.Text;
}

bool TVexSQLCommand::ParsePseudonym(std::string& name) {
  // After AS, a name or a parameter is required. A quoted string is accepted only in this form,
  // not as a direct pseudonym.
  if (AtWord(rwAS)) {
    NextTokenExpect(kNameOrParameterTokens, 30177,
                    "Field pseudonym expected, but '%s' found at line %d, column %d");
    name = NameText();
    GetNextToken();
    return true;
  }
  // A plain string made only of operator characters is not a pseudonym, so in a text such as "t =
  // 1" the "=" is not read as a name for t. In every case where a pseudonym is read, the current
  // token is left on the token that follows it.
  const bool direct = (AtType(tktString) && !IsOperatorSymbol(CurrentToken.Text)) ||
                      AtType(tktBracketedString) || AtType(tktParameter);
  if (!direct) return false;
  name = NameText();
  GetNextToken();
  return true;
}

void TVexSQLCursorCommand::ParseOrderBy() {
  // Besides names, an integer, a keyword or a parameter can be a sort item. An integer is kept as
  // text and checked later by CheckOrderByNumbers.
  constexpr TTokenTypes items = kSortItemTokens | TokenTypes({tktParameter});
  // The current token is ORDER, so this moves on to the word that must be BY.
  GetNextToken();
  if (!AtWord(rwBY)) FailToken(30188, "BY");
  NextTokenExpect(items, 30187, "Field name expected, but '%s' found at line %d, column %d");
  for (;;) {
    TVexSortSpecification item;
    item.ColumnName = NameText();
    GetNextToken();
    // In "t.a DESC" the first name becomes the table name: TableName "t", ColumnName "a",
    // Descending true.
    if (AtType(tktDot)) {
      NextTokenExpect(items, 30186, "Field name expected, but '%s' found at line %d, column %d");
      item.TableName = item.ColumnName;
      item.ColumnName = NameText();
      GetNextToken();
    }
    // When neither ASC nor DESC is written, Descending keeps its default, false.
    if (AtWord(rwASC) || AtWord(rwDESC)) {
      item.Descending = AtWord(rwDESC);
      GetNextToken();
    }
    OrderBy.push_back(std::move(item));
    // Any token other than a comma ends the list and stays current for the caller.
    if (!AtType(tktComma)) break;
    NextTokenExpect(items, 30189, "Unexpected token '%s' found at line %d, column %d");
  }
}

void TVexSQLCursorCommand::CheckOrderByNumbers(int32_t columnCount) const {
  for (const TVexSortSpecification& item : OrderBy) {
    const std::string& text = item.ColumnName;
    // Only an item with no table part whose text is all digits is taken as a column number. Names
    // are skipped here.
    if (!item.TableName.empty() || text.empty() ||
        text.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // This counts the digits after any leading zeros, and more than 10 digits become INT64_MAX, so
    // stoll cannot overflow. For example "0003" gives 3 - 0... that is, a size of 4 minus the
    // first nonzero at 3, so 1 digit and a number of 3. For "000", npos is clamped to 3, giving 0
    // digits and a number of 0.
    const size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size());
    const int64_t number = digits > 10 ? INT64_MAX : std::stoll(text);
    // Number 0 is always refused. The upper bound is checked only when columnCount is not
    // negative. For example, with columnCount 2 the item "3" throws 30195, and with -1 it passes.
    if (number == 0 || (columnCount >= 0 && number > columnCount))
      throw EVexException(30195, "Column '%s' from ORDER BY clause not found", {text});
  }
}

TVexSQLCursorCommand::~TVexSQLCursorCommand() = default;

// The SQL lexer: one pass over the text that splits statements at ';', skips comments, forms
// tokens and binds parameter markers; then a read cursor over each statement's tokens.
#include "engine/sql/lexer/VexLexer.h"

#include <utility>

#include "engine/base/core/VexExcept.h"

namespace {

bool IsWhitespace(char c) {
  return c == '\t' || c == '\r' || c == '\n' || c == ' ';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The state of one pass over a text.
class TTokenizer {
 public:
  TTokenizer(const std::string& text, const TVexSQLParams* params,
             std::vector<TSQLCommand>& commands)
      : Text_(text), Params_(params), Commands_(commands) {}

  // Reads the text one character at a time. Each position is a ';', a comment, whitespace or a
  // token character. Quoted forms and two-character operators move Pos_ on by themselves. For
  // example, "a>=1;" gives the word a, the operator >= and the number 1, and the ';' closes the
  // statement.
  void Run() {
    while (Pos_ < Text_.size()) {
      const char c = Text_[Pos_];
      // A ';' outside quotes and comments always ends the statement, even inside parentheses.
      // Quoted text and comments never reach here because their own loops consume their
      // characters.
      if (c == ';') {
        EndStatement();
        Count(c);
        ++Pos_;
        continue;
      }
      // The line comment runs up to and including its newline. That newline is skipped without
      // Count, which is why Line_ and Column_ are advanced here instead.
      if (c == '-' && Next() == '-') {
        // A comment ends the token in progress: "a--x" and "a/**/b" are separate words.
        FinishToken();
        ++Line_;
        Column_ = 1;
        while (Pos_ < Text_.size() && Text_[Pos_] != '\n') ++Pos_;
        if (Pos_ < Text_.size()) ++Pos_;
        continue;
      }
      if (c == '/' && Next() == '*') {
        FinishToken();
        Pos_ += 2;
        Column_ += 2;
        while (Pos_ < Text_.size() && !(Text_[Pos_] == '*' && Next() == '/')) {
          Count(Text_[Pos_]);
          ++Pos_;
        }
        if (Pos_ < Text_.size()) {
          Pos_ += 2;
          Column_ += 2;
        }
        continue;
      }
      const bool white = IsWhitespace(c);
      // When no token is in progress, every non-white character counts as a delimiter, meaning it
      // starts a new token.
      const bool delimiter = IsDelimiter(c, white);
      if (InProgress_ && (white || delimiter)) FinishToken();
      if (delimiter) {
        if (StartToken(c)) continue;  // a quoted form consumed its characters itself
      } else if (InProgress_ && !white) {
        TToken& t = Token();
        // Once a number has started, only digits, '.', an exponent letter and signs may continue
        // it. For example, "12x" raises 30062 at the 'x'.
        if (t.TokenType == tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '+' &&
            c != '-')
          throw EVexException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                              {std::string(1, c), Line_, Column_});
        // A lone '.' followed by a digit becomes a number. For example, ".5" becomes tktInt here,
        // and FinishToken then turns it into tktFloat.
        if (t.TokenType == tktDot && IsDigit(c)) t.TokenType = tktInt;
        t.Text += c;
      }
      Count(c);
      if (white) FinishToken();
      // Previous_ lets IsDelimiter tell the exponent sign in "1e-5" (one token) from the minus in
      // "1-5" (three tokens).
      Previous_ = c;
      ++Pos_;
    }
    EndStatement();
  }

 private:
  // Past the end this returns ' ', so a check for a two-character form at the last character finds
  // no second character.
  char Next() const { return Pos_ + 1 < Text_.size() ? Text_[Pos_ + 1] : ' '; }

  // A '\r' does not move the column, and a '\n' starts the next line at column 1. These positions
  // are the ones that tokens and error messages report.
  void Count(char c) {
    if (c == '\n') {
      ++Line_;
      Column_ = 1;
    } else if (c != '\r') {
      ++Column_;
    }
  }

  // This is the token in progress: the last token of the last statement. It is valid only after
  // StartToken has pushed one.
  TToken& Token() { return Commands_.back().Tokens.back(); }

  // While a token is in progress, a quote or '[' is not listed here, so it stays part of the word.
  // Only at a token's start does it open a quoted form.
  bool IsDelimiter(char c, bool white) {
    if (!InProgress_) return !white;
    switch (c) {
      case '>': case '<': case '=': case '(': case ')': case ',': case '/': case '*':
      case ':': case '?': case '|':
        return true;
      default:
        break;
    }
    const TTokenType type = Token().TokenType;
    // A '.' continues only a number, as in "1.5". After any other token it splits, so "t.col"
    // gives t, '.' and col.
    if (c == '.') return type != tktInt;
    if (type == tktDot) return !IsDigit(c) && c != ' ';
    if (type == tktString && (c == '+' || c == '-')) return true;
    if (type == tktInt && (c == '+' || c == '-')) return Previous_ != 'E' && Previous_ != 'e';
    return false;
  }

  // Starts a token with c. Returns true when a quoted form was read to its end, with the
  // position after its closing character.
  bool StartToken(char c) {
    // A statement opens only at its first token. Input such as ";;" or a statement made only of
    // comments therefore adds no command, and Depth_ starts at 0 for each statement.
    if (!StatementOpen_) {
      Commands_.emplace_back();
      Depth_ = 0;
      StatementOpen_ = true;
    }
    TToken token;
    // Every token begins as tktString holding its first character, and the checks below refine its
    // type.
    token.TokenType = tktString;
    token.Text = std::string(1, c);
    token.LineNum = Line_;
    token.ColumnNum = Column_;
    Commands_.back().Tokens.push_back(std::move(token));
    InProgress_ = true;
    Backquoted_ = false;
    TToken& t = Token();
    const char next = Next();
    // A ':' directly followed by a quote or '[' reads a quoted parameter name. For example, :"my
    // name" gives the text ":my name", which FinishToken binds as a named parameter.
    const bool colonQuoted = c == ':' && (next == '"' || next == '\'' || next == '[');
    if (c == '\'' || c == '"' || c == '[' || c == '`' || colonQuoted) {
      ReadQuoted(c, colonQuoted);
      return true;
    }
    switch (c) {
      case '(':
        t.TokenType = tktLeftParenthesis;
        // Depth_ is net, so only the balance at the statement's end is checked. The last '(' and
        // ')' positions are kept for the messages in EndStatement.
        ++Depth_;
        LastOpenLine_ = Line_, LastOpenColumn_ = Column_;
        FinishToken();
        return false;
      case ')':
        t.TokenType = tktRightParenthesis;
        --Depth_;
        LastCloseLine_ = Line_, LastCloseColumn_ = Column_;
        FinishToken();
        return false;
      case ',':
        t.TokenType = tktComma;
        FinishToken();
        return false;
      case '.':
        t.TokenType = tktDot;
        // The '.' is left unfinished so that a following digit can turn it into a number.
        return false;
      case '-': case '+': case '*': case '/': case '=':
        // Single-character operators finish at once. A sign is therefore always its own token, as
        // in "a=-1", which gives a, =, - and 1.
        FinishToken();
        return false;
      case '|':
        if (next == '|') TakeNext(t);
        FinishToken();
        return false;
      case '<':
        if (next == '=' || next == '>') TakeNext(t);
        FinishToken();
        return false;
      case '>':
        if (next == '=') TakeNext(t);
        FinishToken();
        return false;
      default:
        // A digit starts a number. Letters, ':' and '?' start a word that grows until a delimiter,
        // so ":Name" is one token.
        if (IsDigit(c)) t.TokenType = tktInt;
        return false;
    }
  }

  // Moves the following character into the token (two-character operators).
  void TakeNext(TToken& t) {
    t.Text += Text_[Pos_ + 1];
    ++Pos_;
    ++Column_;
  }

  // The text between the quotes replaces the token text, and a doubled closing character stands
  // for one. For example, 'it''s' gives it's, and [a]]b] gives a]b. Backquoted names also take a
  // backslash before any character.
  void ReadQuoted(char open, bool colonForm) {
    TToken& t = Token();
    char close = open == '[' ? ']' : open;
    t.TokenType = open == '\'' || open == '"' ? tktQuotedString
                  : open == '['               ? tktBracketedString
                                              : tktString;
    Backquoted_ = open == '`';
    t.Text.clear();
    QuoteLine_ = Line_, QuoteColumn_ = Column_;
    // Unterminated_ stays true until the closing character is seen. An open quote runs to the end
    // of the text, and EndStatement then raises 30061 at QuoteLine_ and QuoteColumn_.
    Unterminated_ = true;
    Count(open);
    ++Pos_;
    // In the colon form, the character after ':' chooses the closing character. The token text
    // keeps the leading ':' so that it is bound as a parameter.
    if (colonForm) {
      const char q = Text_[Pos_];
      close = q == '[' ? ']' : q;
      t.Text = ":";
      Count(q);
      ++Pos_;
    }
    while (Pos_ < Text_.size()) {
      const char ch = Text_[Pos_];
      if (Backquoted_ && ch == '\\') {
        // A backslash as the last character ends the text while the name is still unterminated.
        if (Pos_ + 1 >= Text_.size()) {
          Pos_ = Text_.size();
          break;
        }
        t.Text += Text_[Pos_ + 1];
        Count(ch);
        Count(Text_[Pos_ + 1]);
        Pos_ += 2;
        continue;
      }
      if (ch == close) {
        if (Next() == close) {
          t.Text += ch;
          Pos_ += 2;
          Column_ += 2;
          continue;
        }
        Unterminated_ = false;
        ++Pos_;
        ++Column_;
        break;
      }
      t.Text += ch;
      Count(ch);
      ++Pos_;
    }
    FinishToken();
    Previous_ = close;
  }

  void FinishToken() {
    if (!InProgress_) return;
    InProgress_ = false;
    TToken& t = Token();
    // The kind of number is decided by its content. For example, "15" stays tktInt, while "1.5"
    // and "1e5" become tktFloat.
    if (t.TokenType == tktInt) {
      for (char ch : t.Text)
        if (ch == '.' || ch == 'e' || ch == 'E') t.TokenType = tktFloat;
      return;
    }
    // Quoted, bracketed and backquoted tokens are never taken as parameters or reserved words.
    if (t.TokenType != tktString || Backquoted_) return;
    if (!t.Text.empty() && (t.Text[0] == ':' || t.Text[0] == '?')) {
      BindParameter(t);
      return;
    }
    const int32_t word = FindReservedWord(t.Text);
    // Position 0 (ABSOLUTE) never counts: it stays an ordinary word.
    if (word > 0) {
      t.TokenType = tktReservedWord;
      t.ReservedWord = uint16_t(word);
    }
  }

  // A named marker loses its ':' and is looked up by name. Each '?' takes the next item in list
  // order across the whole text, not per statement, and is renamed "Param1", "Param2" and so on.
  // With no params at all, any marker raises 30358.
  void BindParameter(TToken& t) {
    t.TokenType = tktParameter;
    const TVexSQLParam* param = nullptr;
    if (t.Text[0] == ':') {
      t.Text.erase(0, 1);
      if (Params_) param = Params_->FindParam(t.Text);
    } else {
      const int32_t index = Positional_++;
      t.Text = "Param" + std::to_string(Positional_);
      if (Params_ && index < Params_->Count()) param = &Params_->Items(index);
    }
    if (!param) throw EVexException(30358, "Value for parameter '%s' not found", {t.Text});
    // ParamIndex is found by identity, so it records the list position of the parameter that was
    // bound.
    for (int32_t i = 0; i < Params_->Count() && t.ParamIndex < 0; ++i)
      if (&Params_->Items(i) == param) t.ParamIndex = i;
    // The value is copied once into a shared variant, so every copy of the token carries that same
    // value.
    auto value = std::make_shared<TVexVariant>();
    value->Assign(*param, true);
    t.ParamValue = std::move(value);
  }

  // This runs at each ';' and at the end of the text. The statement is closed before the checks,
  // so a statement that was never opened raises nothing.
  void EndStatement() {
    FinishToken();
    const bool wasOpen = StatementOpen_;
    StatementOpen_ = false;
    if (!wasOpen) return;
    if (Depth_ > 0)
      throw EVexException(30059, "Missing symbol ')' at line %d, column %d",
                          {LastOpenLine_, LastOpenColumn_});
    if (Depth_ < 0)
      throw EVexException(30060, "Unexpected symbol ')' found at line %d, column %d",
                          {LastCloseLine_, LastCloseColumn_});
    if (Unterminated_)
      throw EVexException(30061, "Unterminated string at line %d, column %d",
                          {QuoteLine_, QuoteColumn_});
    Previous_ = ' ';
  }

  const std::string& Text_;
  const TVexSQLParams* Params_;
  std::vector<TSQLCommand>& Commands_;
  size_t Pos_ = 0;
  int32_t Line_ = 1, Column_ = 1;
  bool InProgress_ = false, StatementOpen_ = false, Backquoted_ = false, Unterminated_ = false;
  int32_t Depth_ = 0;
  int32_t LastOpenLine_ = 0, LastOpenColumn_ = 0, LastCloseLine_ = 0, LastCloseColumn_ = 0;
  int32_t QuoteLine_ = 0, QuoteColumn_ = 0;
  char Previous_ = ' ';
  // Positional_ counts the '?' markers over the whole text and is never reset between statements.
  int32_t Positional_ = 0;
};

}  // namespace

// The whole text is tokenized here, so tokenizing and parameter-binding exceptions leave the
// constructor.
TVexLexer::TVexLexer(std::string sqlText, const TVexSQLParams* params)
    : SQLText_(std::move(sqlText)), Params_(params) {
  Tokenize();
}

void TVexLexer::Tokenize() {
  TTokenizer(SQLText_, Params_, Commands_).Run();
  for (TSQLCommand& c : Commands_) c.Position = 0;
  // Current_ is -1, so NextCommand must be called before the first statement can be read.
  Current_ = -1;
}

int32_t TVexLexer::ParameterCount() const {
  if (Current_ < 0 || Current_ >= CommandCount()) return 0;
  int32_t count = 0;
  for (const TToken& t : Commands_[size_t(Current_)].Tokens) count += t.TokenType == tktParameter;
  return count;
}

bool TVexLexer::NextCommand() {
  // Current_ stops at CommandCount, one past the last statement, so further calls keep returning
  // false.
  if (Current_ < CommandCount()) ++Current_;
  return Current_ < CommandCount();
}

bool TVexLexer::GetCurrentToken(TToken& token) const {
  if (Current_ < 0 || Current_ >= CommandCount()) {
    token.TokenType = tktNone;
    return false;
  }
  const TSQLCommand& c = Commands_[size_t(Current_)];
  if (c.Position < 0 || c.Position >= c.Count()) {
    token.TokenType = tktNone;
    return false;
  }
  token = c.Tokens[size_t(c.Position)];
  return true;
}

bool TVexLexer::LookAheadToken(TToken& token) const {
  if (Current_ >= 0 && Current_ < CommandCount()) {
    const TSQLCommand& c = Commands_[size_t(Current_)];
    const int32_t next = c.Position + 1;
    if (next >= 0 && next < c.Count()) {
      token = c.Tokens[size_t(next)];
      return true;
    }
  }
  token.TokenType = tktNone;
  token.Text.clear();
  token.ReservedWord = rwNone;
  token.ParamValue.reset();
  return false;
}

bool TVexLexer::GetNextToken(TToken& token) {
  // This returns the token after the cursor and moves the cursor onto it. With the cursor on the
  // last token it returns false, and Position becomes Count, so GetCurrentToken then reports
  // tktNone.
  const bool found = LookAheadToken(token);
  if (Current_ >= 0 && Current_ < CommandCount()) {
    TSQLCommand& c = Commands_[size_t(Current_)];
    if (c.Position < c.Count()) ++c.Position;
  }
  return found;
}

bool TVexLexer::LastToken(TToken& token) const {
  if (Current_ < 0 || Current_ >= CommandCount()) return false;
  const TSQLCommand& c = Commands_[size_t(Current_)];
  if (c.Tokens.empty()) return false;
  token = c.Tokens.back();
  return true;
}

int32_t TVexLexer::GetPosition() const {
  if (Current_ < 0 || Current_ >= CommandCount()) return 0;
  return Commands_[size_t(Current_)].Position;
}

bool TVexLexer::SetPosition(int32_t index) {
  if (Current_ < 0 || Current_ >= CommandCount()) return false;
  TSQLCommand& c = Commands_[size_t(Current_)];
  // The index is stored as given, even when out of range. The following reads then report tktNone.
  c.Position = index;
  return index < c.Count();
}

bool TVexLexer::SetPositionAndGetToken(int32_t index, TToken& token) {
  // The result of SetPosition is ignored; only the result of GetCurrentToken decides.
  SetPosition(index);
  return GetCurrentToken(token);
}

void TVexLexer::AddCommand() {
  Commands_.emplace_back();
  Current_ = CommandCount() - 1;
}

void TVexLexer::AppendToken(const TToken& token) {
  // When there is no current statement, one is added first. Hand-built statements go after the
  // tokenized ones.
  if (Current_ < 0 || Current_ >= CommandCount()) AddCommand();
  TSQLCommand& c = Commands_[size_t(Current_)];
  c.Tokens.push_back(token);
  c.Position = c.Count() - 1;
}

bool TVexLexer::IsReservedWord(const TToken& token, uint16_t word) {
  return token.TokenType == tktReservedWord && (word == rwNone || word == token.ReservedWord);
}

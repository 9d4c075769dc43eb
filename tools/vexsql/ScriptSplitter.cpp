// Splitting an SQL script into statements by the engine lexer's rules for ";", quoted forms
// and comments, one character at a time so that the text may arrive in pieces.
#include "tools/vexsql/ScriptSplitter.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsWhitespace(char c) {
  return c == '\t' || c == '\r' || c == '\n' || c == ' ';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The first word of a statement's text after blanks and comments, upper-cased.
std::string FirstWord(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (IsWhitespace(text[i])) {
      ++i;
    } else if (text.compare(i, 2, "--") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) return {};
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < text.size() && IsWordChar(text[i]))
    word += char(std::toupper(static_cast<unsigned char>(text[i++])));
  return word;
}

}  // namespace

std::vector<TScriptStatement> TScriptSplitter::Feed(const std::string& text) {
  Buffer_ += text;
  std::vector<TScriptStatement> out;
  Scan(false, out);
  // Drop what the returned statements used, so a long script is never held whole.
  if (Start_ > 0) {
    Buffer_.erase(0, Start_);
    Pos_ -= Start_;
    Start_ = 0;
  }
  return out;
}

std::vector<TScriptStatement> TScriptSplitter::Finish() {
  std::vector<TScriptStatement> out;
  Scan(true, out);
  Pos_ = Buffer_.size();
  EndStatement(out);
  Reset();
  return out;
}

bool TScriptSplitter::Pending() const {
  return HasToken_ || State_ == TState::Quoted || State_ == TState::BlockComment;
}

void TScriptSplitter::Reset() {
  *this = TScriptSplitter();
}

void TScriptSplitter::Scan(bool atEnd, std::vector<TScriptStatement>& out) {
  while (Pos_ < Buffer_.size()) {
    // Every rule looks at most one character ahead; without it, wait for more text.
    if (!atEnd && Pos_ + 1 >= Buffer_.size()) return;
    const char c = Buffer_[Pos_];
    const char next = Pos_ + 1 < Buffer_.size() ? Buffer_[Pos_ + 1] : ' ';
    const size_t from = Pos_;
    switch (State_) {
      case TState::Normal:
        StepNormal(c, next, out);
        break;
      case TState::Quoted:
        StepQuoted(c, next);
        break;
      case TState::LineComment:
        ++Pos_;
        if (c == '\n') State_ = TState::Normal;
        break;
      case TState::BlockComment:
        if (c == '*' && next == '/') {
          Pos_ += 2;
          State_ = TState::Normal;
        } else {
          ++Pos_;
        }
        break;
    }
    for (size_t i = from; i < Pos_ && i < Buffer_.size(); ++i)
      if (Buffer_[i] == '\n') ++Line_;
  }
}

bool TScriptSplitter::IsDelimiter(char c) const {
  const bool white = IsWhitespace(c);
  if (Token_ == TToken::None) return !white;
  switch (c) {
    case '>':
    case '<':
    case '=':
    case '(':
    case ')':
    case ',':
    case '/':
    case '*':
    case ':':
    case '?':
    case '|':
      return true;
    default:
      break;
  }
  if (c == '.') return Token_ != TToken::Number;
  if (Token_ == TToken::Dot) return !IsDigit(c) && c != ' ';
  if (Token_ == TToken::Word && (c == '+' || c == '-')) return true;
  if (Token_ == TToken::Number && (c == '+' || c == '-'))
    return Previous_ != 'E' && Previous_ != 'e';
  return false;
}

void TScriptSplitter::StepNormal(char c, char next, std::vector<TScriptStatement>& out) {
  if (c == ';') {
    EndStatement(out);
    ++Pos_;
    Start_ = Pos_;
    return;
  }
  // A comment ends the token in progress, as in the lexer.
  if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
    Token_ = TToken::None;
    State_ = c == '-' ? TState::LineComment : TState::BlockComment;
    Pos_ += 2;
    return;
  }
  const bool white = IsWhitespace(c);
  const bool delimiter = IsDelimiter(c);
  if (Token_ != TToken::None && (white || delimiter)) Token_ = TToken::None;
  if (delimiter) {
    StartToken(c, next);
    if (State_ == TState::Quoted) return;  // the opening characters are consumed
  } else if (Token_ == TToken::Dot && IsDigit(c)) {
    Token_ = TToken::Number;
  }
  if (white) Token_ = TToken::None;
  Previous_ = c;
  ++Pos_;
}

void TScriptSplitter::StartToken(char c, char next) {
  if (!HasToken_) {
    HasToken_ = true;
    StartLine_ = Line_;
  }
  const bool colonQuoted = c == ':' && (next == '"' || next == '\'' || next == '[');
  if (c == '\'' || c == '"' || c == '[' || c == '`' || colonQuoted) {
    const char open = colonQuoted ? next : c;
    Close_ = open == '[' ? ']' : open;
    Backquoted_ = c == '`';
    State_ = TState::Quoted;
    Token_ = TToken::None;
    Pos_ += colonQuoted ? 2 : 1;
    return;
  }
  switch (c) {
    case '.':
      Token_ = TToken::Dot;
      return;
    case '|':
    case '<':
    case '>':
      // Two-character operators take their second character with them.
      if ((c == '|' && next == '|') || (c == '<' && (next == '=' || next == '>')) ||
          (c == '>' && next == '='))
        ++Pos_;
      Token_ = TToken::None;
      return;
    case '(':
    case ')':
    case ',':
    case '-':
    case '+':
    case '*':
    case '/':
    case '=':
      Token_ = TToken::None;
      return;
    default:
      Token_ = IsDigit(c) ? TToken::Number : TToken::Word;
      return;
  }
}

void TScriptSplitter::StepQuoted(char c, char next) {
  if (Backquoted_ && c == '\\') {
    Pos_ += 2;  // the next character is taken as it is (past the end: the text ends)
    if (Pos_ > Buffer_.size()) Pos_ = Buffer_.size();
    return;
  }
  if (c == Close_) {
    if (next == Close_) {
      Pos_ += 2;  // a doubled closing character is one character of the text
      return;
    }
    State_ = TState::Normal;
    Previous_ = Close_;
  }
  ++Pos_;
}

void TScriptSplitter::EndStatement(std::vector<TScriptStatement>& out) {
  if (HasToken_) {
    size_t begin = Start_;
    size_t end = std::min(Pos_, Buffer_.size());
    while (begin < end && IsWhitespace(Buffer_[begin])) ++begin;
    while (end > begin && IsWhitespace(Buffer_[end - 1])) --end;
    TScriptStatement statement;
    statement.Text = Buffer_.substr(begin, end - begin);
    statement.FirstWord = FirstWord(statement.Text);
    statement.Line = StartLine_;
    out.push_back(std::move(statement));
  }
  HasToken_ = false;
  Token_ = TToken::None;
  Previous_ = ' ';
}

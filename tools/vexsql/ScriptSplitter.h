// Splitting an SQL script into statements the way the engine's lexer does: a ";" ends a
// statement unless it stands inside a quoted text or name or a comment. Text is fed in pieces
// (lines of a terminal or of a pipe), so a statement may span many feeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One statement of a script: its text without the ending ";" (blanks around it removed), its
// first word upper-cased (empty when it starts with a quoted form or a symbol) and the line of
// the script it starts on (from 1).
struct TScriptStatement {
  std::string Text;
  std::string FirstWord;
  int32_t Line = 0;
};

class TScriptSplitter {
 public:
  // Adds text and returns the statements it completes. A character whose meaning depends on
  // the next one waits for the next feed or for Finish.
  std::vector<TScriptStatement> Feed(const std::string& text);
  // The end of the script: the rest becomes a statement when it holds a token (an unclosed
  // quoted text is passed on whole, so the engine reports it).
  std::vector<TScriptStatement> Finish();
  // True while a statement has begun and is not yet ended, or a quoted text or block comment
  // is open: an interactive reader then asks for a continuation line.
  bool Pending() const;
  // Forgets everything fed and not yet returned.
  void Reset();

 private:
  enum class TState : uint8_t { Normal, LineComment, BlockComment, Quoted };
  // What the lexer's token in progress is, for its delimiter rules.
  enum class TToken : uint8_t { None, Word, Number, Dot };

  void Scan(bool atEnd, std::vector<TScriptStatement>& out);
  void StepNormal(char c, char next, std::vector<TScriptStatement>& out);
  void StepQuoted(char c, char next);
  bool IsDelimiter(char c) const;
  void EndStatement(std::vector<TScriptStatement>& out);
  void StartToken(char c, char next);

  std::string Buffer_;
  size_t Pos_ = 0;         // next character to look at
  size_t Start_ = 0;       // first character of the statement in progress
  bool HasToken_ = false;  // the statement in progress holds a token
  int32_t Line_ = 1;       // line of Pos_
  int32_t StartLine_ = 1;  // line of the statement's first token
  TState State_ = TState::Normal;
  TToken Token_ = TToken::None;
  char Previous_ = ' ';
  char Close_ = 0;  // closing character of the quoted form in progress
  bool Backquoted_ = false;
};

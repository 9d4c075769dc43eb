// Bounds the nesting of one parse: every nested rule (parentheses, subqueries, nested
// expressions) holds a guard; past the lexer's limit the statement is refused as a syntax
// error instead of exhausting the stack.
#pragma once

#include "engine/sql/lexer/VexLexer.h"

class TVexParseDepthGuard {
 public:
  // Raises 30500 "Statement nested too deeply at line %d, column %d" past the limit.
  explicit TVexParseDepthGuard(TVexLexer& lexer);
  ~TVexParseDepthGuard() { --Lexer_.ParseDepth; }
  TVexParseDepthGuard(const TVexParseDepthGuard&) = delete;
  TVexParseDepthGuard& operator=(const TVexParseDepthGuard&) = delete;

 private:
  TVexLexer& Lexer_;
};

// The nesting error at a token's position.
[[noreturn]] void RaiseNestingError(const TToken& token);

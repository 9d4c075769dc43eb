// The nesting bound of a parse.
#include "engine/sql/parser/VexParseDepth.h"

#include "engine/base/core/VexExcept.h"

// Formats only the token's line and column into the message; the token text is not part of it.
void RaiseNestingError(const TToken& token) {
  throw EVexException(30500, "Statement nested too deeply at line %d, column %d",
                      {token.LineNum, token.ColumnNum});
}

TVexParseDepthGuard::TVexParseDepthGuard(TVexLexer& lexer) : Lexer_(lexer) {
  // The depth is checked before it is raised. A refused guard is never constructed, so its
  // destructor does not run and the depth stays balanced.
  if (lexer.ParseDepth >= TVexLexer::kMaxParseDepth) {
    TToken token;
    lexer.GetCurrentToken(token);
    RaiseNestingError(token);
  }
  ++Lexer_.ParseDepth;
}

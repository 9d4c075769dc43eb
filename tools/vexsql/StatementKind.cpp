// Telling reading statements from writing ones.
#include "tools/vexsql/StatementKind.h"

#include <cctype>
#include <string>

namespace {

// The '_' and '$' characters count as part of a word, so names such as INTO_X or X$INTO stay whole
// words and never match INTO.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Whether INTO stands as a word of the text outside quoted texts, names and comments.
bool HasIntoWord(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '[' || c == '`') {
      // Quoted texts and names in quotes, brackets or backquotes are skipped up to their closing
      // character. A bracket closes on ']' and the others close on the same character. A doubled
      // quote such as 'it''s' ends one skip and starts the next at once.
      const char close = c == '[' ? ']' : c;
      ++i;
      while (i < text.size() && text[i] != close) ++i;
      // This steps past the closer. If the closer is missing, i ends at size()+1, which still
      // stops the loop.
      ++i;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (IsWordChar(c)) {
      std::string word;
      while (i < text.size() && IsWordChar(text[i]))
        word += char(std::toupper(static_cast<unsigned char>(text[i++])));
      // Only whole words match, compared in upper case, so "into" matches but INTOX does not.
      if (word == "INTO") return true;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

bool StatementYieldsRows(const TScriptStatement& statement) {
  // A statement with an empty first word counts as one that answers with rows. SELECT a INTO t
  // FROM s counts as a writing statement.
  return statement.FirstWord.empty() ||
         (statement.FirstWord == "SELECT" && !HasIntoWord(statement.Text));
}

bool StatementWrites(const TScriptStatement& statement) {
  return !StatementYieldsRows(statement);
}

bool StatementChangesRows(const TScriptStatement& statement) {
  const std::string& word = statement.FirstWord;
  return word == "INSERT" || word == "UPDATE" || word == "DELETE";
}

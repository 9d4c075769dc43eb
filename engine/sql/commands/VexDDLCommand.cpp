// Shared parsing and service access of the structure statements.
#include "engine/sql/commands/VexDDLCommand.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/lexer/VexLexer.h"

namespace {
constexpr const char* kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";
}  // namespace

TVexDDLService& TVexDDLCommand::Service() const {
  // Without a query, or when the query has no DDL service, every structure statement raises 30036.
  TVexDDLService* service = Query ? Query->GetDDLService() : nullptr;
  if (!service) throw EVexException(30036, "Not implemented yet");
  return *service;
}

bool TVexDDLCommand::AtText(const char* word) const {
  // A quoted string never matches, even when its text equals the word. The word must be given in
  // upper case because only the token's text is mapped.
  return CurrentToken.TokenType != tktQuotedString && CurrentToken.TokenType != tktNone &&
         VexAnsiUpperCase(CurrentToken.Text) == word;
}

void TVexDDLCommand::CheckEnd() {
  TToken next;
  // Any token left after the statement raises 30246 with its position.
  if (Lexer->GetCurrentToken(next))
    throw EVexException(30246, "Unexpected token '%s' found at line %d, column %d",
                        {next.Text, next.LineNum, next.ColumnNum});
}

void TVexDDLCommand::ParseTableName(std::string& databaseFileName, std::string& tableName,
                                    bool& inMemory, std::string& password, std::string& pseudonym) {
  // Accepts [MEMORY] name[.name] [pseudonym] [PASSWORD "text"]. For "MEMORY db.t PASSWORD 'p'",
  // inMemory is true, databaseFileName is db, tableName is t and password is p.
  databaseFileName.clear();
  password.clear();
  inMemory = false;
  if (!GetCurrentToken() || !(kTableSourceTokens & (1u << CurrentToken.TokenType)))
    Fail(30230, kTableNameExpected);
  if (AtWord(rwMEMORY)) {
    inMemory = true;
    // After MEMORY a missing table name raises 30231 instead of 30230.
    NextTokenExpect(kTableSourceTokens, 30231, kTableNameExpected);
  }
  tableName = NameText();
  GetNextToken();
  if (AtType(tktDot)) {
    NextTokenExpect(kTableSourceTokens, 30230, kTableNameExpected);
    // With a dot, the first name is the database file and the second is the table.
    databaseFileName = tableName;
    tableName = NameText();
    GetNextToken();
  }
  // When PASSWORD follows the table name directly, no pseudonym is parsed.
  if (!AtWord(rwPASSWORD)) ParsePseudonym(pseudonym);
  if (AtWord(rwPASSWORD)) {
    NextTokenExpect(kQuotedOrParameterTokens, 30238,
                    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at "
                    "line %d, column %d");
    password = NameText();
    GetNextToken();
  }
}

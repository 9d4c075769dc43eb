// DROP TABLE deletes a table (a missing one is no error); TRUNCATE empties it.
#include "engine/sql/commands/VexSQLDropTable.h"

#include "engine/base/core/VexExcept.h"

TVexDDLDropTable::TVexDDLDropTable(TVexLexer& lexer, TVexQueryLink* query)
    : TVexDDLTableManipulation(lexer, query) {
  Parse();
}

void TVexDDLDropTable::Parse() {
  // The current token is TABLE, and a table reference must follow it.
  GetCurrentToken();
  if (!GetNextToken()) throw EVexException(30251, "Blank SQL command");
  // IF EXISTS is only read over. Execute passes over a missing table whether or not the words were
  // written.
  if (AtWord(rwIF)) {
    GetNextToken();
    if (!AtWord(rwEXISTS)) FailToken(30485, "EXISTS");
    GetNextToken();
  }
  ParseTableName();
  TVexDDLTableManipulation::Parse();
}

void TVexDDLDropTable::Execute() {
  TVexDDLService& service = Service();
  try {
    // The table is deleted only after TableExists confirms it. An error from either call becomes
    // 30250 with its message.
    if (service.TableExists(Target())) service.DeleteTable(Target());
  } catch (const Exception& e) {
    throw EVexException(30250, "Error dropping table: '%s'", {e.Message()});
  }
}

TVexDDLTruncateTable::TVexDDLTruncateTable(TVexLexer& lexer, TVexQueryLink* query)
    : TVexDDLTableManipulation(lexer, query) {
  Parse();
}

void TVexDDLTruncateTable::Parse() {
  GetCurrentToken();
  if (!GetNextToken()) throw EVexException(30490, "Blank SQL command");
  // The word TABLE is optional after TRUNCATE.
  if (AtWord(rwTABLE)) GetNextToken();
  ParseTableName();
  TVexDDLTableManipulation::Parse();
}

void TVexDDLTruncateTable::Execute() {
  TVexDDLService& service = Service();
  try {
    // EmptyTable receives the same target as DROP TABLE. Its errors become 30491.
    service.EmptyTable(Target());
  } catch (const Exception& e) {
    throw EVexException(30491, "Error truncating table: '%s'", {e.Message()});
  }
}

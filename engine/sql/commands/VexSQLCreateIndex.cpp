// CREATE INDEX adds an index to a table (built from its rows); DROP INDEX removes one.
#include "engine/sql/commands/VexSQLCreateIndex.h"

#include "engine/base/core/VexExcept.h"

namespace {
// These messages are shared by the CREATE INDEX and DROP INDEX parsers.
constexpr const char* kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* kIndexExpected =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column "
    "%d";
}  // namespace

TVexDDLCreateIndex::TVexDDLCreateIndex(TVexLexer& lexer, TVexQueryLink* query)
    : TVexDDLCommand(lexer, query) {
  Parse();
}

void TVexDDLCreateIndex::Parse() {
  // The current token must be UNIQUE or INDEX. A statement with no token at all is refused as
  // blank.
  if (!GetCurrentToken()) throw EVexException(30266, "Blank SQL command");
  if (AtWord(rwUNIQUE)) {
    Unique = 1;
    // A non-keyword after UNIQUE fails with 30267, and a keyword other than INDEX fails with
    // 30268.
    NextTokenExpect(kKeywordTokens, 30267, kIndexExpected);
    if (!AtWord(rwINDEX)) Fail(30268, kIndexExpected);
  }
  // The name is read from the token after INDEX. Keywords are accepted as index names.
  NextTokenExpect(kNameOrKeywordTokens, 30269,
                  "index name expected, but '%s' found at line %d, column %d");
  IndexName = NameText();
  constexpr const char* kOnExpected = "'ON' keyword expected, but '%s' found at line %d, column %d";
  NextTokenExpect(kKeywordTokens, 30270, kOnExpected);
  if (!AtWord(rwON)) Fail(30271, kOnExpected);
  // This steps past ON. ParseTableName then reads the table reference and leaves the next token
  // current.
  GetNextToken();
  ParseTableName(DatabaseFileName, TableName, IntoMemory, Password, Pseudonym);
  if (!AtType(tktLeftParenthesis))
    Fail(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  // Each pass starts on '(' or ',' and ends on ',' or ')', so the loop stops once the closing ')'
  // is current. An empty "()" fails at once with 30274 because ')' is not a name token.
  while (!AtType(tktRightParenthesis)) {
    NextTokenExpect(kNameOrKeywordTokens, 30274,
                    "Field name expected, but '%s' found at line %d, column %d");
    // A PASSWORD entry inside the column list sets the table's password and adds no column.
    if (AtWord(rwPASSWORD)) {
      NextTokenExpect(kQuotedOrParameterTokens, 30275, kPasswordExpected);
      Password = NameText();
      if (!GetNextToken() || !(AtType(tktRightParenthesis) || AtType(tktComma)))
        Fail(30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
      continue;
    }
    TVexIndexField column;
    column.Name = NameText();
    // The modifier words after a column name can come in any order. A later word overrides an
    // earlier one, so "a DESC ASC" ends ascending. Any other token is passed over.
    for (;;) {
      if (!GetNextToken())
        throw EVexException(30277, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
      if (AtType(tktRightParenthesis) || AtType(tktComma)) break;
      if (AtWord(rwASC))
        column.Descending = 0;
      else if (AtWord(rwDESC))
        column.Descending = 1;
      else if (AtWord(rwNOCASE))
        column.CaseInsensitive = 1;
      else if (AtWord(rwCASE))
        column.CaseInsensitive = 0;
    }
    Columns.push_back(std::move(column));
  }
  // This steps past ')', then CheckEnd runs at the token that follows.
  GetNextToken();
  CheckEnd();
}

void TVexDDLCreateIndex::Execute() {
  // Columns is empty here only when the list held nothing but PASSWORD entries. The error is then
  // worded as if ')' had been found where a field name belonged.
  if (Columns.empty())
    throw EVexException(30274, "Field name expected, but '%s' found at line %d, column %d",
                        {std::string(")"), CurrentToken.LineNum, CurrentToken.ColumnNum});
  TVexIndexDefs defs;
  TVexIndexDef& index = defs.AddIndexDef();
  index.Name = IndexName;
  // These are three parallel lists, one entry per column in the order written, passed together to
  // SetColumns.
  std::vector<std::string> fields, directions, caseModes;
  for (const TVexIndexField& column : Columns) {
    fields.push_back(column.Name);
    directions.push_back(column.Descending ? "DESC" : "ASC");
    caseModes.push_back(column.CaseInsensitive ? "NO_CASE" : "CASE");
  }
  index.SetColumns(fields, directions, caseModes);
  index.Unique = Unique;
  Service().AddIndex({DatabaseFileName, TableName, Password, IntoMemory, std::string()}, index);
}

TVexDDLDropIndex::TVexDDLDropIndex(TVexLexer& lexer, TVexQueryLink* query)
    : TVexDDLCommand(lexer, query) {
  Parse();
}

void TVexDDLDropIndex::Parse() {
  // The current token is INDEX. The next token must exist and starts the dotted reference.
  GetCurrentToken();
  if (!GetNextToken())
    throw EVexException(30278, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
  std::string first, second;
  // ParseTableName reads up to two dotted parts. A third part, after one more dot, makes this
  // "file.table.index".
  ParseTableName(first, second, IntoMemory, Password, Pseudonym);
  // "db.t.i" gives file "db", table "t" and index "i". "t.i" takes the else branch: table "t",
  // index "i".
  if (AtType(tktDot)) {
    if (!GetNextToken())
      throw EVexException(30281, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
    DatabaseFileName = first;
    TableName = second;
    IndexName = NameText();
    GetNextToken();
  } else {
    TableName = first;
    IndexName = second;
  }
  // If the table part comes out empty, the error shows what was read as the index name.
  if (TableName.empty())
    throw EVexException(30498, "Table name expected, but '%s' found at line %d, column %d",
                        {IndexName, CurrentToken.LineNum, CurrentToken.ColumnNum});
  // An optional PASSWORD after the reference sets the table password.
  if (AtWord(rwPASSWORD)) {
    NextTokenExpect(kQuotedOrParameterTokens, 30282, kPasswordExpected);
    Password = NameText();
    GetNextToken();
  }
  CheckEnd();
}

void TVexDDLDropIndex::Execute() {
  // The index is dropped by name from the table read at parse time, using the same target fields
  // that CREATE INDEX passes.
  Service().DeleteIndex({DatabaseFileName, TableName, Password, IntoMemory, std::string()}, IndexName);
}

// Parsing of a SELECT specification: the clauses in their order, FROM items and joins.
#include "engine/sql/commands/VexSQLSelect.h"

#include <charconv>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/parser/VexParseDepth.h"

namespace {

// The three placeholders are filled from the current token as its text, line and column; FROM,
// INTO and join errors share this text and differ only in their codes.
constexpr const char* kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";

// True only for non-empty text made wholly of the characters + - * / = < > |, so "<=" and "||"
// qualify but "a+" and "" do not; ParseSelectItem uses it so that such a token after an expression
// is not taken as an implicit pseudonym.
bool IsOperatorSymbol(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (std::string_view("+-*/=<>|").find(c) == std::string_view::npos) return false;
  return true;
}

// Case-insensitive comparison through VexAnsiUpperCase: "Name" and "NAME" are the same name.
bool SameName(const std::string& a, const std::string& b) {
  return VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}

// Moves every member of a FROM item into a new item and leaves the old one empty.
std::unique_ptr<TVexTableReference> TakeContent(TVexTableReference& from) {
  auto to = std::make_unique<TVexTableReference>();
  to->Kind = from.Kind;
  to->DatabaseFileName = std::move(from.DatabaseFileName);
  to->TableName = std::move(from.TableName);
  to->Pseudonym = std::move(from.Pseudonym);
  to->Password = std::move(from.Password);
  to->InMemory = from.InMemory;
  to->Natural = from.Natural;
  to->JoinKind = from.JoinKind;
  to->Left = std::move(from.Left);
  to->Right = std::move(from.Right);
  to->UsingColumns = std::move(from.UsingColumns);
  to->OnCondition = std::move(from.OnCondition);
  to->Subquery = std::move(from.Subquery);
  // The moved-from strings and vector are cleared because a moved-from std::string or std::vector
  // is only valid, not guaranteed empty; Kind, InMemory, Natural and JoinKind stay as they were,
  // and ParseJoins overwrites them right after.
  from.DatabaseFileName.clear();
  from.TableName.clear();
  from.Pseudonym.clear();
  from.Password.clear();
  from.UsingColumns.clear();
  return to;
}

}  // namespace

TVexTableReference::TVexTableReference() = default;
TVexTableReference::~TVexTableReference() = default;

void ParseFieldNameList(TVexLexer& lexer, TToken& current, std::vector<std::string>& names) {
  // Every error reports the token where parsing stopped.
  auto fail = [&](int32_t code, const char* format) {
    throw EVexException(code, format, {current.Text, current.LineNum, current.ColumnNum});
  };
  for (;;) {
    // kNameTokens is a bit mask indexed by token type; a first item that is not a name fails with
    // 10408.
    if (!(kNameTokens & (1u << current.TokenType)))
      fail(10408, "Field name expected, but expression '%s...' found at line %d, column %d");
    names.push_back(current.Text);
    lexer.GetNextToken(current);
    lexer.GetCurrentToken(current);
    // Any token other than a comma ends the list, so "(a, b)" yields {a, b} and "(a b" yields {a}
    // with b as the current token.
    if (current.TokenType != tktComma) break;
    lexer.GetNextToken(current);
    lexer.GetCurrentToken(current);
    if (!(kNameTokens & (1u << current.TokenType))) fail(10406, kUnexpectedToken);
  }
  // Only a closing parenthesis is consumed; any other token is left for the caller and is not an
  // error here.
  if (current.TokenType == tktRightParenthesis) {
    lexer.GetNextToken(current);
    lexer.GetCurrentToken(current);
  }
}

TVexSQLSelect::TVexSQLSelect(TVexLexer& lexer, TVexQueryLink* query)
    : TVexSQLCursorCommand(lexer, query) {
  // Construction parses at once, so a syntax error surfaces as an exception from the constructor.
  Parse();
}

TVexSQLSelect::~TVexSQLSelect() = default;

bool TVexSQLSelect::InMemorySetting() const {
  // Without a query link, nothing defaults to in-memory tables.
  return Query && Query->GetInMemory();
}

int32_t TVexSQLSelect::KnownColumnCount() const {
  // "SELECT a, b+1" gives 2, while "SELECT a, t.*" gives -1 because the star's width is not known
  // while parsing.
  if (SelectAll) return -1;
  for (const TVexSelectListItem& item : SelectList)
    if (item.AllColumns) return -1;
  return int32_t(SelectList.size());
}

void TVexSQLSelect::Parse() {
  // The clauses are accepted only in this order: ALL or DISTINCT, TOP, select list, INTO, FROM
  // (required), WHERE, GROUP BY, HAVING, ORDER BY; a word that is out of place is left as the
  // current token.
  if (!GetCurrentToken()) throw EVexException(30155, "Blank SQL command");
  if (!AtWord(rwSELECT)) Fail(30156, "SQL token expected, but '%s' found at line %d, column %d");
  GetNextToken();
  // ALL is accepted and changes nothing.
  if (AtWord(rwALL)) {
    GetNextToken();
  } else if (AtWord(rwDISTINCT)) {
    Distinct = true;
    GetNextToken();
  }
  // ParseTopNumber does not advance, so each call is followed by GetNextToken; "TOP 10, 5" gives
  // TopCount 10 and TopFirst 5, and each stays -1 when it is not given.
  if (AtWord(rwTOP)) {
    GetNextToken();
    TopCount = ParseTopNumber(30158);
    GetNextToken();
    if (AtType(tktComma)) {
      GetNextToken();
      TopFirst = ParseTopNumber(30159);
      GetNextToken();
    }
  }
  ParseSelectList();
  if (AtWord(rwINTO)) ParseInto();
  if (!AtWord(rwFROM)) FailToken(30184, "FROM");
  ParseFrom();
  if (AtWord(rwWHERE)) {
    GetNextToken();
    WhereCondition = ParseCondition();
  }
  if (AtWord(rwGROUP)) ParseGroupBy();
  if (AtWord(rwHAVING)) {
    GetNextToken();
    HavingCondition = ParseCondition();
  }
  if (AtWord(rwORDER)) {
    ParseOrderBy();
    // Positional ORDER BY numbers are checked against the select list's width, or against -1 when
    // stars make the width unknown.
    CheckOrderByNumbers(KnownColumnCount());
  }
}

int32_t TVexSQLSelect::ParseTopNumber(int32_t code) {
  constexpr const char* kIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
  // A parameter supplies its value from the token; an absent or null value fails with the caller's
  // code.
  if (AtType(tktParameter)) {
    if (!CurrentToken.ParamValue || CurrentToken.ParamValue->IsNull()) Fail(code, kIntegerExpected);
    return CurrentToken.ParamValue->AsInteger();
  }
  int32_t value = 0;
  const std::string& text = CurrentToken.Text;
  if (!AtType(tktInt)) Fail(code, kIntegerExpected);
  // The whole text must parse as an int32_t: trailing characters or an out-of-range literal such
  // as "3000000000" fail with the caller's code.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) Fail(code, kIntegerExpected);
  return value;
}

void TVexSQLSelect::ParseSelectList() {
  // The lexer delivers "*" as a string token; SELECT * leaves SelectList empty and sets SelectAll
  // instead.
  if (AtType(tktString) && CurrentToken.Text == "*") {
    SelectAll = true;
    GetNextToken();
    return;
  }
  ParseSelectItem(true);
  while (AtType(tktComma)) {
    GetNextToken();
    ParseSelectItem(false);
  }
}

void TVexSQLSelect::ParseSelectItem(bool first) {
  const int32_t code = first ? 30164 : 30163;
  const char* format = first ? "Field list expected, but '%s' found at line %d, column %d"
                             : "Field name expected, but '%s' found at line %d, column %d";
  // The first item and the later ones report different codes and texts.
  if (AtType(tktNone)) Fail(code, format);
  auto expression = std::make_unique<TVexExpression>();
  expression->InMemory = InMemorySetting();
  expression->ParseValue(Query, *Lexer);
  // ParseValue reads tokens straight from the lexer, so CurrentToken is reloaded from where the
  // expression stopped.
  GetCurrentToken();
  if (!expression->Root) Fail(code, format);
  TVexSelectListItem item;
  // The pseudonym is either "AS name" or an implicit alias: a bare word that is not an operator
  // symbol, or a quoted or bracketed string right after the expression.
  if (AtWord(rwAS)) {
    NextTokenExpect(kNameTokens, 30162,
                    "Field pseudonym expected, but '%s' found at line %d, column %d");
    item.Pseudonym = CurrentToken.Text;
    GetNextToken();
  } else if ((AtType(tktString) && !IsOperatorSymbol(CurrentToken.Text)) ||
             AtType(tktQuotedString) || AtType(tktBracketedString)) {
    item.Pseudonym = CurrentToken.Text;
    GetNextToken();
  }
  // Anything other than a single column reference is kept as a computed item.
  if (!expression->IsSingleColumn()) {
    item.IsExpression = true;
    item.Expression = std::move(expression);
    SelectList.push_back(std::move(item));
    return;
  }
  std::string table, field;
  expression->GetColumnName(table, field);
  bool duplicate = false;
  // A column repeats an earlier one when an earlier plain, non-star item has the same table and
  // field names, case-insensitively; "*" never counts as a repeat.
  if (field != "*")
    for (const TVexSelectListItem& earlier : SelectList)
      duplicate = duplicate || (!earlier.IsExpression && !earlier.AllColumns &&
                                SameName(earlier.TableName, table) &&
                                SameName(earlier.FieldName, field));
  // A repeated column becomes a computed item, so it appears again as its own result column.
  if (duplicate) {
    item.IsExpression = true;
    item.Duplicate = true;
    item.Expression = std::move(expression);
    item.TableName = table;
    item.FieldName = field;
    if (item.Pseudonym.empty()) {
      // The smallest free suffix is chosen among items with the same table name: "SELECT a, a, a"
      // names the second item a_1, and because a_1 is now a pseudonym, the third becomes a_2.
      for (int32_t n = 1;; ++n) {
        const std::string name = field + "_" + std::to_string(n);
        bool taken = false;
        for (const TVexSelectListItem& other : SelectList)
          taken = taken || (SameName(other.TableName, table) &&
                            (SameName(other.FieldName, name) || SameName(other.Pseudonym, name)));
        if (!taken) {
          item.Pseudonym = name;
          break;
        }
      }
    }
  } else {
    item.TableName = table;
    item.FieldName = field;
    // "t.*" is stored as a plain item whose field is "*".
    item.AllColumns = field == "*";
  }
  SelectList.push_back(std::move(item));
}

void TVexSQLSelect::ParseInto() {
  // The current token is INTO; NextTokenExpect advances and checks the next token, and IMMEDIATE
  // is recognised only after MEMORY.
  NextTokenExpect(kTableSourceTokens, 30165, kTableNameExpected);
  if (AtWord(rwMEMORY)) {
    IntoMemory = true;
    NextTokenExpect(kTableSourceTokens, 30165, kTableNameExpected);
    if (AtWord(rwIMMEDIATE)) {
      IntoImmediate = true;
      NextTokenExpect(kTableSourceTokens, 30165, kTableNameExpected);
    }
  }
  std::string name = NameText();
  GetNextToken();
  // With a dot, the name before it is the database: "INTO MEMORY x.t" gives IntoDatabaseName x and
  // IntoTableName t.
  if (AtType(tktDot)) {
    NextTokenExpect(kNameOrParameterTokens, 30166, kTableNameExpected);
    IntoDatabaseName = name;
    name = NameText();
    GetNextToken();
  }
  IntoTableName = name;
}

void TVexSQLSelect::ParseFrom() {
  NextTokenExpect(kTableSourceOrParenthesisTokens, 30180, kTableNameExpected);
  for (bool first = true;; first = false) {
    std::unique_ptr<TVexTableReference> reference = ParseTableReference();
    // The error code tells the first missing item (30183) from a later one (30182).
    if (!reference) Fail(first ? 30183 : 30182, kTableNameExpected);
    TableReferences.push_back(std::move(reference));
    if (!AtType(tktComma)) break;
    NextTokenExpect(kTableSourceOrParenthesisTokens, 30181, kTableNameExpected);
  }
}

std::unique_ptr<TVexTableReference> TVexSQLSelect::ParseTableReference() {
  // The guard counts this recursion level on the lexer for the duration of the call, because
  // parentheses and derived tables nest through this function.
  TVexParseDepthGuard depth(*Lexer);
  if (AtType(tktLeftParenthesis)) {
    GetNextToken();
    std::unique_ptr<TVexTableReference> inner = ParseTableReference();
    if (!inner) Fail(30179, "Field name expected, but '%s' found at line %d, column %d");
    // A missing ")" is not reported here; a pseudonym after the parenthesis goes to the inner
    // reference, and joins may continue after it.
    if (AtType(tktRightParenthesis)) GetNextToken();
    ParsePseudonym(inner->Pseudonym);
    ParseJoins(*inner);
    return inner;
  }
  auto reference = std::make_unique<TVexTableReference>();
  if (AtWord(rwSELECT)) {
    reference->Kind = trkDerived;
    // The subquery parser handles set operations as well; it consumes the tokens itself, so the
    // current token is reloaded afterwards.
    reference->Subquery = std::make_unique<TVexSQLUnion>(*Lexer, Query);
    GetCurrentToken();
  } else if (kTableSourceTokens & (1u << CurrentToken.TokenType)) {
    ParseTable(*reference);
  } else {
    // Callers raise the error with their own code.
    return nullptr;
  }
  ParseJoins(*reference);
  return reference;
}

void TVexSQLSelect::ParseTable(TVexTableReference& reference) {
  // The query's in-memory setting is the default, and MEMORY forces it on.
  reference.InMemory = InMemorySetting();
  if (AtWord(rwMEMORY)) {
    reference.InMemory = true;
    NextTokenExpect(kTableSourceTokens, 30183, kTableNameExpected);
  }
  if (AtType(tktParameter)) {
    // A parameter may carry "file"<separator>table.
    const std::string text = NameText();
    // A parameter whose text begins with a quote is split into file and table: for the text
    // "db.dat"|t the closing quote is at index 7, the file is db.dat, and the table starts two
    // characters after the quote, giving t; without a closing quote the whole text is the table
    // name.
    const size_t close = text.size() > 1 && text[0] == '"' ? text.find('"', 1) : std::string::npos;
    if (close != std::string::npos) {
      reference.DatabaseFileName = text.substr(1, close - 1);
      reference.TableName = close + 2 <= text.size() ? text.substr(close + 2) : std::string();
    } else {
      reference.TableName = text;
    }
  } else {
    reference.TableName = CurrentToken.Text;
  }
  GetNextToken();
  // After a dot, the name read so far becomes the database file name.
  if (AtType(tktDot)) {
    NextTokenExpect(kNameOrParameterTokens, 30183, kTableNameExpected);
    reference.DatabaseFileName = reference.TableName;
    reference.TableName = NameText();
    GetNextToken();
  }
  ParsePseudonym(reference.Pseudonym);
  if (AtWord(rwPASSWORD)) {
    NextTokenExpect(kQuotedOrParameterTokens, 30178,
                    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at "
                    "line %d, column %d");
    reference.Password = NameText();
    GetNextToken();
  }
}

void TVexSQLSelect::ParseJoins(TVexTableReference& reference) {
  // Each JOIN wraps everything parsed so far as its left side, so "a JOIN b ON c1 LEFT JOIN c
  // USING (x)" becomes join(join(a, b), c); chains longer than kMaxChainLength raise the nesting
  // error.
  for (int32_t links = 0;; ++links) {
    if (links >= TVexLexer::kMaxChainLength) RaiseNestingError(CurrentToken);
    uint8_t kind = jkInner;
    bool natural = false, given = false;
    // Marks that a join keyword was written, so that a missing JOIN after it becomes an error
    // instead of ending the chain.
    auto wordAfter = [&](int32_t code) {
      given = true;
      NextTokenExpect(kKeywordTokens, code, kUnexpectedToken);
    };
    if (AtWord(rwCROSS)) {
      kind = jkCross;
      wordAfter(30168);
    } else {
      bool outerAllowed = false;
      if (AtWord(rwNATURAL)) {
        natural = outerAllowed = true;
        wordAfter(30169);
      }
      if (AtWord(rwINNER)) {
        wordAfter(30170);
      } else if (AtWord(rwLEFT) || AtWord(rwRIGHT) || AtWord(rwFULL)) {
        kind = AtWord(rwLEFT) ? jkLeft : AtWord(rwRIGHT) ? jkRight : jkFull;
        wordAfter(kind == jkLeft ? 30171 : kind == jkRight ? 30172 : 30173);
        outerAllowed = true;
      }
      // OUTER is accepted only after NATURAL, LEFT, RIGHT or FULL.
      if (outerAllowed && AtWord(rwOUTER)) wordAfter(30174);
    }
    if (!AtWord(rwJOIN)) {
      if (given) FailToken(30175, "JOIN");
      return;
    }
    GetNextToken();
    std::unique_ptr<TVexTableReference> right = ParseTableReference();
    if (!right) Fail(30176, kTableNameExpected);
    std::unique_ptr<TVexExpression> on;
    std::vector<std::string> usingColumns;
    // With neither ON nor USING, both stay empty, as in CROSS and NATURAL joins.
    if (AtWord(rwON)) {
      GetNextToken();
      on = ParseCondition();
    } else if (AtWord(rwUSING)) {
      GetNextToken();
      if (!AtType(tktLeftParenthesis)) FailToken(30167, "(");
      GetNextToken();
      ParseFieldNameList(*Lexer, CurrentToken, usingColumns);
    }
    // TakeContent must run first: it moves the current contents into Left before this node is
    // turned into the join.
    reference.Left = TakeContent(reference);
    reference.Kind = trkJoin;
    reference.InMemory = false;
    reference.Right = std::move(right);
    reference.JoinKind = kind;
    reference.Natural = natural;
    reference.OnCondition = std::move(on);
    reference.UsingColumns = std::move(usingColumns);
  }
}

std::unique_ptr<TVexExpression> TVexSQLSelect::ParseCondition() {
  auto condition = std::make_unique<TVexExpression>();
  condition->InMemory = InMemorySetting();
  condition->ParseCondition(Query, *Lexer);
  GetCurrentToken();
  // The select list is passed so the condition can be matched against its items; with SELECT * the
  // list is empty, so this step is skipped.
  if (!SelectAll) condition->ResolvePseudonyms(SelectList);
  return condition;
}

void TVexSQLSelect::ParseGroupBy() {
  GetNextToken();
  if (!AtWord(rwBY)) FailToken(30185, "BY");
  GetNextToken();
  for (;;) {
    // The expression is only parsed to obtain its table and field names and is discarded
    // afterwards.
    TVexExpression item;
    item.ParseValue(Query, *Lexer);
    GetCurrentToken();
    if (!item.IsSingleColumn())
      Fail(10409, "Field name expected, but expression '%s...' found at line %d, column %d");
    TVexColumnName name;
    item.GetColumnName(name.TableName, name.FieldName);
    GroupByFields.push_back(std::move(name));
    if (!AtType(tktComma)) break;
    // After a comma the next token must be a name or keyword, else 10410.
    NextTokenExpect(kNameOrKeywordTokens, 10410, kUnexpectedToken);
  }
}

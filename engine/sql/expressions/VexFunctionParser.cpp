// The function rules of the expression grammar: date and time literals, aggregates, text,
// math and date functions, CASE, COALESCE, CAST, MIMETOBIN and LASTAUTOINC. Each commits at
// its keyword: a missing parenthesis or argument after it is an error with the function's code
// and position.
#include <string>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexDecimalRounding.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/expressions/VexExprNodeFunctions.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExprResultShape.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/expressions/VexExpressionParser.h"
#include "engine/sql/lexer/VexLexer.h"

namespace {
// The message of a date or time literal whose string is malformed, filled with the expected form,
// the found text and the token's line and column.
constexpr const char* kTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
using TNode = std::unique_ptr<TVexExprNode>;
}  // namespace

// Called with the cursor on the keyword and returns with it past the quoted string. DATE reads
// three groups, TIME three, and any other word six (date then time); the node is a constant of the
// matching storage and data type.
TNode TVexExpressionParser::DateLiteral() {
  const uint16_t word = Current().ReservedWord;
  Advance();
  const TToken& t = Current();
  // Used only in the malformed-string error: every word other than TIME shows the date form.
  const char* expected = word == rwTIME ? "HH:MM:SS" : "YYYY-MM-DD";
  if (t.TokenType != tktQuotedString) {
    const bool date = word == rwDATE;
    // A token other than a quoted string is refused before any digit is read. The code follows the
    // word, but only DATE gets the date wording; every other word gets the time wording.
    throw EVexException(date ? 20283 : word == rwTIME ? 20285 : 20287,
                        date ? "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line "
                               "%d, column %d"
                             : "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, "
                               "column %d",
                        {t.Text, t.LineNum, t.ColumnNum});
  }
  // Digit groups of the exact widths, separated by one blank, '-' or ':' each.
  const std::vector<size_t> widths = word == rwDATE   ? std::vector<size_t>{4, 2, 2}
                                     : word == rwTIME ? std::vector<size_t>{2, 2, 2}
                                                      : std::vector<size_t>{4, 2, 2, 2, 2, 2};
  // Worked example for TIME with "07:30:15.25": groups 7, 30 and 15 leave at on the point, the
  // fraction adds 2*100 and 5*10 for 250 milliseconds, and at ends equal to the length, so the
  // text is accepted.
  std::vector<int> parts;
  size_t at = 0;
  bool ok = true;
  for (size_t i = 0; i < widths.size() && ok; ++i) {
    if (i > 0) {
      // Any of the three separators is accepted between any two groups, so "07-30 15" reads the
      // same as "07:30:15". at moves on even when the test fails, but ok then stops both loops.
      ok = at < t.Text.size() && (t.Text[at] == ' ' || t.Text[at] == '-' || t.Text[at] == ':');
      ++at;
    }
    int value = 0;
    // A group must have exactly its width in digits: "7:30:15" fails on the colon where the second
    // digit of the hour should be.
    for (size_t k = 0; k < widths[i] && ok; ++k, ++at) {
      ok = at < t.Text.size() && t.Text[at] >= '0' && t.Text[at] <= '9';
      if (ok) value = value * 10 + (t.Text[at] - '0');
    }
    // A partly read group is still pushed; parts is only used while ok holds, so its value never
    // matters then.
    parts.push_back(value);
  }
  // A time may go on with a fraction of a second: a point and one to three digits.
  int milliseconds = 0;
  // Only forms with a time part take a fraction; a point after a DATE is left in place and fails
  // the end-of-text check.
  if (ok && word != rwDATE && at < t.Text.size() && t.Text[at] == '.') {
    const size_t first = ++at;
    // scale gives the first digit hundreds of milliseconds; at most three digits are read, so
    // "00:00:00.1234" leaves the 4 and fails at the end-of-text check.
    for (int scale = 100; at < t.Text.size() && at - first < 3 && t.Text[at] >= '0' &&
                          t.Text[at] <= '9';
         ++at, scale /= 10)
      milliseconds += (t.Text[at] - '0') * scale;
    // A point with no digit after it is refused.
    ok = at > first;
  }
  // Any character left after the last group or fraction refuses the literal.
  ok = ok && at == t.Text.size();
  TVexVariant v;
  TDateTime date = 0, time = 0;
  // The encoding calls decide whether the numbers form a real date or time; their refusal raises
  // the same error as a malformed string.
  if (ok && word != rwTIME) ok = TryEncodeDate(parts[0], parts[1], parts[2], date);
  if (ok && word != rwDATE) {
    // In the six-group form the hour, minute and second are groups 3 to 5.
    const size_t h = word == rwTIME ? 0 : 3;
    ok = TryEncodeTime(parts[h], parts[h + 1], parts[h + 2], milliseconds, time);
  }
  if (!ok)
    throw EVexException(word == rwDATE ? 20284 : word == rwTIME ? 20286 : 20288, kTokenExpected,
                        {expected, t.Text, t.LineNum, t.ColumnNum});
  TVexDataType type;
  if (word == rwDATE) {
    v = TVexVariant(vstDate);
    v.SetAsDate(date);
    type = vdtDate;
  } else if (word == rwTIME) {
    v = TVexVariant(vstTime);
    v.SetAsTime(time);
    type = vdtTime;
  } else {
    v = TVexVariant(vstDateTime);
    v.SetAsDateTime(CombineDateAndTime(date, time));
    type = vdtDateTime;
  }
  // The string is consumed only once the literal is accepted, so every error reports the string's
  // own position.
  Advance();
  return std::make_unique<TVexExprNodeConst>(v, type);
}

// Called with the cursor on the aggregate word. Every word other than SUM, AVG, MIN and MAX builds
// a COUNT node.
TNode TVexExpressionParser::Aggregate() {
  const uint16_t word = Current().ReservedWord;
  const std::string name(ReservedWordText(word));
  Advance();
  // The token after "(" is looked at without consuming it, so COUNT(x) still takes the general
  // path below.
  if (word == rwCOUNT && AtType(tktLeftParenthesis)) {
    TToken star;
    Lexer_.LookAheadToken(star);
    if (star.TokenType == tktString && star.Text == "*") {
      // These two steps skip "(" and "*"; COUNT(*) has no child node.
      Advance();
      Advance();
      Expect(tktRightParenthesis, ")", 30073);
      return std::make_unique<TVexExprNodeAggregated>(eoAggCountAll);
    }
  }
  const uint8_t op = word == rwSUM   ? eoAggSum
                     : word == rwAVG ? eoAggAvg
                     : word == rwMIN ? eoAggMin
                     : word == rwMAX ? eoAggMax
                                     : eoAggCount;
  auto node = std::make_unique<TVexExprNodeAggregated>(op);
  // DISTINCT is taken here, between the word and "(", before the parenthesis is expected.
  if (AtWord(rwDISTINCT)) {
    node->Distinct = true;
    Advance();
  }
  Expect(tktLeftParenthesis, "(", 30074);
  TNode argument = ValueExpression();
  // A null argument means ValueExpression refused without consuming, so the cursor is still on the
  // offending token for the error.
  if (!argument) FailArgument(30102, name);
  node->AddChild(std::move(argument));
  Expect(tktRightParenthesis, ")", 30075);
  return node;
}

// op gives both the operator of the node and the function name in its messages.
TNode TVexExpressionParser::TextFunction(uint8_t op) {
  const std::string name = ExprOperatorText(op);
  Advance();
  Expect(tktLeftParenthesis, "(", 30090);
  TNode argument = ValueExpression();
  if (!argument) {
    // Current() brings Tok_ to the token at the cursor before its text and position go into the
    // message.
    Current();
    throw EVexException(30092,
                        "String argument expected for function '%s', but '%s' found at line %d, "
                        "column %d",
                        {name, Tok_.Text, Tok_.LineNum, Tok_.ColumnNum});
  }
  auto node = std::make_unique<TVexExprNodeStringFunction>(op);
  node->AddChild(std::move(argument));
  Expect(tktRightParenthesis, ")", 30091);
  return node;
}

TNode TVexExpressionParser::Length() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30083);
  TNode argument = ValueExpression();
  if (!argument) FailArgument(30085, "LENGTH");
  auto node = std::make_unique<TVexExprNodeStringFunction>(eoLength);
  node->AddChild(std::move(argument));
  Expect(tktRightParenthesis, ")", 30084);
  return node;
}

TNode TVexExpressionParser::PositionFunction() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30078);
  TNode needle = ValueExpression();
  if (!needle) FailArgument(30079, "POS");
  // Either a comma or IN separates the two arguments; whichever it is, the next step consumes it.
  if (!AtType(tktComma) && !AtWord(rwIN)) FailToken(30080, ",' or 'IN");
  Advance();
  TNode hay = ValueExpression();
  if (!hay) FailArgument(30081, "POS");
  auto node = std::make_unique<TVexExprNodeStringFunction>(eoPosition);
  // The first argument is the searched-for text and the second the text searched in, in that child
  // order.
  node->AddChild(std::move(needle));
  node->AddChild(std::move(hay));
  Expect(tktRightParenthesis, ")", 30082);
  return node;
}

TNode TVexExpressionParser::Substring() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30098);
  TNode text = ValueExpression();
  if (!text) FailArgument(30099, "SUBSTRING");
  // A comma or FROM may follow the text, and a comma or FOR may follow the start.
  if (!AtType(tktComma) && !AtWord(rwFROM)) FailToken(30100, ",' or 'from");
  Advance();
  TNode start = ValueExpression();
  if (!start) FailArgument(30101, "SUBSTRING");
  auto node = std::make_unique<TVexExprNodeStringFunction>(eoSubstring);
  node->AddChild(std::move(text));
  node->AddChild(std::move(start));
  if (AtType(tktComma) || AtWord(rwFOR)) {
    Advance();
    TNode length = ValueExpression();
    if (!length) FailArgument(30101, "SUBSTRING");
    node->AddChild(std::move(length));
  } else if (!AtType(tktRightParenthesis)) {
    FailToken(30103, ")' or ',' or 'FOR");
  }
  Expect(tktRightParenthesis, ")", 30104);
  // Built nodes are checked against the height limit, so a deeply nested argument is a syntax
  // error rather than a tree too deep to evaluate or free.
  CheckHeight(*node);
  return node;
}

// Children are laid out as the optional input, then a WHEN and THEN pair per branch, then the
// optional ELSE result; HasInput and HasElse tell where the pairs begin and whether the last child
// is the ELSE result.
TNode TVexExpressionParser::Case() {
  Advance();
  auto node = std::make_unique<TVexExprNodeCase>();
  // WHEN right after CASE marks the searched form; otherwise an input expression must come first.
  const bool searched = AtWord(rwWHEN);
  if (!searched) {
    TNode input = ValueExpression();
    if (!input)
      Fail(30467, "Input expression for CASE function expected, but '%s' found at line %d, "
                  "column %d");
    node->HasInput = true;
    node->AddChild(std::move(input));
  }
  // At least one WHEN is required in both forms.
  if (!AtWord(rwWHEN)) FailToken(searched ? 30473 : 30468, "WHEN");
  while (AtWord(rwWHEN)) {
    Advance();
    // The searched form takes a search condition per WHEN; the simple form takes a value
    // expression.
    TNode when = searched ? SearchCondition() : ValueExpression();
    if (!when) {
      if (searched)
        Fail(30474, "Search Condition for CASE function expected, but '%s' found at line %d, "
                    "column %d");
      Fail(30469, "When Expression for CASE function expected, but '%s' found at line %d, "
                  "column %d");
    }
    if (!AtWord(rwTHEN)) FailToken(searched ? 30475 : 30470, "THEN");
    Advance();
    TNode then = ValueExpression();
    if (!then)
      Fail(searched ? 30476 : 30469,
           "When Expression for CASE function expected, but '%s' found at line %d, column %d");
    node->AddChild(std::move(when));
    node->AddChild(std::move(then));
  }
  if (AtWord(rwELSE)) {
    Advance();
    TNode otherwise = ValueExpression();
    if (!otherwise)
      Fail(searched ? 30477 : 30471,
           "'Else Result Expression' for CASE function expected, but '%s' found at line %d, "
           "column %d");
    node->HasElse = true;
    node->AddChild(std::move(otherwise));
  }
  if (!AtWord(rwEND)) FailToken(searched ? 30478 : 30472, "END");
  Advance();
  CheckHeight(*node);
  return node;
}

// COALESCE reuses the CASE node, told apart by its Coalesce flag; its children are the arguments
// in order.
TNode TVexExpressionParser::Coalesce() {
  Advance();
  Expect(tktLeftParenthesis, "(", 20275);
  auto node = std::make_unique<TVexExprNodeCase>();
  node->Coalesce = true;
  for (;;) {
    TNode item = ValueExpression();
    // A refused argument ends the list, leaving the cursor on that token for the closing
    // parenthesis check.
    if (!item) break;
    node->AddChild(std::move(item));
    if (!AtType(tktComma)) break;
    Advance();
  }
  // An empty list, such as COALESCE(), is refused with the position of the token that follows "(".
  if (node->Children.empty()) {
    Current();
    throw EVexException(20276, "COALESCE arguments are missed at line %d, column %d",
                        {Tok_.LineNum, Tok_.ColumnNum});
  }
  Expect(tktRightParenthesis, ")", 20276);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::Cast() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30076);
  TNode argument = ValueExpression();
  if (!argument) FailArgument(30076, "CAST");
  // A comma or AS may stand between the argument and the type name; without one, the next token is
  // read as the type name.
  if (AtType(tktComma) || AtWord(rwAS)) Advance();
  const TToken typeToken = Current();
  // The type is looked up from the token's text, whatever kind of token it is.
  const TVexDataType type = SqlNameToDataType(typeToken.Text);
  // No conversion leads to BLOB, MEMO or byte types.
  if (type == vdtUnknown || IsBlobDataType(type) || IsBytesDataType(type))
    throw EVexException(30077, "Cannot convert an expression to specified type: '%s'",
                        {typeToken.Text});
  Advance();
  auto node = std::make_unique<TVexExprNodeCast>();
  node->TargetType = type;
  node->AddChild(std::move(argument));
  // An optional size in parentheses follows the type name; for CAST(x AS VARCHAR(20)) n becomes
  // 20, and the closing parentheses of the size and of CAST are expected in turn.
  if (AtType(tktLeftParenthesis)) {
    Advance();
    TNode size = ValueExpression();
    if (!size) FailArgument(30465, "CAST");
    Expect(tktRightParenthesis, ")", 30465);
    // The size sizes the result column: it is taken once, here, and must be a constant from
    // 1 to the largest text size.
    if (!IsConstantExpression(*size)) CheckExprTextSize(0, "CAST");
    const TVexVariant& sizeValue = size->GetValue();
    // A NULL size counts as 0 and so is refused by the range check.
    const int64_t n = sizeValue.IsNull() ? 0 : sizeValue.AsLargeInt();
    CheckExprTextSize(n, "CAST");
    node->HasSize = true;
    node->Size = int32_t(n);
    // The size node stays in the tree as the last child, after the value being cast.
    node->AddChild(std::move(size));
  }
  Expect(tktRightParenthesis, ")", 30076);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::MathFunction(uint8_t op) {
  const std::string name = ExprOperatorText(op);
  Advance();
  Expect(tktLeftParenthesis, "(", 20261);
  TNode argument = ValueExpression();
  if (!argument) FailArgument(20262, name);
  // One-argument math functions build an arithmetic node whose operator is the function's own.
  auto node = std::make_unique<TVexExprNodeArithmetic>(op);
  node->AddChild(std::move(argument));
  Expect(tktRightParenthesis, ")", 20263);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::Power() {
  Advance();
  Expect(tktLeftParenthesis, "(", 20264);
  TNode base = ValueExpression();
  if (!base) FailArgument(20265, "POWER");
  // The comma between base and exponent is required; its absence is reported with the current
  // token's position.
  if (!AtType(tktComma)) {
    Current();
    throw EVexException(20267, "comma (\",\") expected but not found at line %d, column %d",
                        {Tok_.LineNum, Tok_.ColumnNum});
  }
  Advance();
  TNode exponent = ValueExpression();
  if (!exponent) FailArgument(20268, "POWER");
  auto node = std::make_unique<TVexExprNodeArithmetic>(eoPower);
  node->AddChild(std::move(base));
  node->AddChild(std::move(exponent));
  Expect(tktRightParenthesis, ")", 20266);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::Round() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30502);
  TNode value = ValueExpression();
  if (!value) FailArgument(30503, "ROUND");
  auto node = std::make_unique<TVexExprNodeArithmetic>(eoRound);
  node->AddChild(std::move(value));
  // Digits and mode are optional, and a mode may follow only after digits.
  if (AtType(tktComma)) {
    Advance();
    TNode digits = ValueExpression();
    if (!digits) FailArgument(30504, "ROUND");
    node->AddChild(std::move(digits));
    if (AtType(tktComma)) {
      Advance();
      // The mode is one of the nine rounding words; any other token is refused.
      const int mode = AtType(tktReservedWord) ? VexRoundingModeByName(Tok_.Text) : -1;
      if (mode < 1) FailArgument(30505, "ROUND");
      node->RoundingMode = uint8_t(mode);
      Advance();
    }
  }
  Expect(tktRightParenthesis, ")", 30506);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::Extract() {
  constexpr const char* kParts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
  Advance();
  Expect(tktLeftParenthesis, "(", 20277);
  if (!AtType(tktReservedWord)) FailToken(20278, kParts);
  uint8_t part;
  switch (Tok_.ReservedWord) {
    case rwYEAR: part = TVexExprNodeDateFunction::dpYear; break;
    case rwMONTH: part = TVexExprNodeDateFunction::dpMonth; break;
    case rwDAY: part = TVexExprNodeDateFunction::dpDay; break;
    case rwHOUR: part = TVexExprNodeDateFunction::dpHour; break;
    case rwMINUTE: part = TVexExprNodeDateFunction::dpMinute; break;
    case rwSECOND: part = TVexExprNodeDateFunction::dpSecond; break;
    // FailToken does not return, so part is set on every path that reaches the FROM check.
    default: FailToken(20279, kParts);
  }
  Advance();
  if (!AtWord(rwFROM)) FailToken(20280, "FROM");
  Advance();
  // Only a primary value follows FROM: in EXTRACT(YEAR FROM a + b) the cursor stops on "+" and the
  // closing parenthesis check fails.
  TNode argument = PrimaryValue();
  if (!argument) FailArgument(20281, "EXTRACT (... FROM ...)");
  auto node = std::make_unique<TVexExprNodeDateFunction>(eoExtract);
  node->DatePart = part;
  node->AddChild(std::move(argument));
  Expect(tktRightParenthesis, ")", 20282);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::ToDate() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30105);
  TNode text = ValueExpression();
  if (!text) FailArgument(30107, "ToDate");
  Expect(tktComma, ",", 30108);
  auto node = std::make_unique<TVexExprNodeDateFunction>(eoToDate);
  // The format is a literal read now, so each TODATE node holds one fixed formatter.
  node->Formatter = DateFormat(30109);
  node->AddChild(std::move(text));
  Expect(tktRightParenthesis, ")", 30106);
  CheckHeight(*node);
  return node;
}

TNode TVexExpressionParser::ToString() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30093);
  TNode value = ValueExpression();
  if (!value) FailArgument(30094, "ToString");
  // TOSTRING takes a comma or FROM before the format.
  if (!AtType(tktComma) && !AtWord(rwFROM)) FailToken(30095, ",");
  Advance();
  auto node = std::make_unique<TVexExprNodeDateFunction>(eoToString);
  node->Formatter = DateFormat(30096);
  node->AddChild(std::move(value));
  Expect(tktRightParenthesis, ")", 30097);
  CheckHeight(*node);
  return node;
}

std::unique_ptr<TDateFormater> TVexExpressionParser::DateFormat(int32_t code) {
  if (!AtType(tktQuotedString))
    Fail(code, "Const DateFormat string expected, but '%s' found at line %d, column %d");
  // The formatter is built from the quoted text itself, so the format cannot come from a column or
  // parameter.
  auto formatter = std::make_unique<TDateFormater>(Tok_.Text);
  Advance();
  return formatter;
}

TNode TVexExpressionParser::MimeToBin() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30479);
  // Only a quoted string is accepted as the argument; the node keeps its text.
  if (!AtType(tktQuotedString))
    throw EVexException(30480,
                        "String argument expected for function '%s', but '%s' found at line %d, "
                        "column %d",
                        {"MimeToBin()", Tok_.Text, Tok_.LineNum, Tok_.ColumnNum});
  auto node = std::make_unique<TVexExprNodeBlob>(Tok_.Text);
  Advance();
  Expect(tktRightParenthesis, ")", 30481);
  return node;
}

TNode TVexExpressionParser::LastAutoInc() {
  Advance();
  Expect(tktLeftParenthesis, "(", 30086);
  auto node = std::make_unique<TVexExprNodeSystem>(eoLastAutoInc);
  // A name may be a plain, bracketed or quoted token.
  auto isName = [&] {
    return AtType(tktString) || AtType(tktBracketedString) || AtType(tktQuotedString);
  };
  if (!isName()) FailToken(30334, ",");
  node->TableName = Tok_.Text;
  Advance();
  // MEMORY after the table name marks the table as an in-memory one on the node.
  if (AtWord(rwMEMORY)) {
    node->InMemory = true;
    Advance();
  }
  Expect(tktComma, ",", 30334);
  if (!isName()) FailToken(30089, ")");
  node->FieldName = Tok_.Text;
  Advance();
  Expect(tktRightParenthesis, ")", 30089);
  // The table is opened now, during parsing, with the owning expression's database name and
  // InMemory setting and, only when a query is attached, its table service; otherwise a null
  // service is passed.
  node->OpenTable(Owner_.DatabaseName, Owner_.InMemory,
                  Owner_.Query ? Owner_.Query->GetTableService() : nullptr);
  return node;
}

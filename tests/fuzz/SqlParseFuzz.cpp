// Fuzzes the SQL front end: any text (mutated from a small corpus, or generated from the
// grammar when the input starts with 0xA5) is tokenized and parsed statement by statement,
// parsed as a filter and evaluated on a row, and parsed as a value, sized and evaluated.
// Every outcome is a parse result or an EVexException, never a crash, hang or unbounded
// memory.
#include <cstring>
#include <string>

#include "engine/base/core/VexExcept.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/expressions/VexSqlExpressionHooks.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/parser/VexSQLProcessor.h"
#include "tests/engine/base/TestCursor.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

// A leading byte equal to this marker turns the rest of the input into grammar choices instead of
// text.
constexpr uint8_t kGenerated = 0xA5;

// Reads choices from the input; past its end every choice is 0.
class TChoices {
 public:
  TChoices(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}
  uint8_t Next() { return At_ < Size_ ? Data_[At_++] : 0; }
  // Gives the next byte modulo n; for example, byte 23 with n = 10 gives 3.
  uint8_t Pick(uint8_t n) { return uint8_t(Next() % n); }
  bool Done() const { return At_ >= Size_; }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t At_ = 0;
};

const char* const kColumns[] = {"n", "name", "x", "t.n", "[w]", "u.name", "*"};
const char* const kLiterals[] = {"1", "2147483647", "'abc'", "''", "NULL", "1.5e3", ":ID",
                                 "?", "DATE '2006-03-15'", "TRUE", "'a%'", ":NAME"};
const char* const kCompare[] = {"=", "<>", "<", ">", "<=", ">=", "LIKE", "NOT LIKE"};

// The three generators call one another, so they are declared first. Each call goes one level
// deeper, and the depth limits keep the recursion finite: past depth 4, Value yields only a column
// or a literal, and Condition yields only a comparison.
std::string Value(TChoices& c, int depth);
std::string Condition(TChoices& c, int depth);
std::string Select(TChoices& c, int depth);

std::string Value(TChoices& c, int depth) {
  // Past depth 4 only cases 0 and 1 are possible, so no further recursion starts here.
  const uint8_t k = depth > 4 ? c.Pick(2) : c.Pick(10);
  switch (k) {
    // Pick(6) covers the first six columns only; "*" enters a statement only through Select's item
    // list.
    case 0: return kColumns[c.Pick(6)];
    case 1: return kLiterals[c.Pick(12)];
    case 2: return Value(c, depth + 1) + " + " + Value(c, depth + 1);
    case 3: return Value(c, depth + 1) + " * " + Value(c, depth + 1);
    case 4: return Value(c, depth + 1) + " || " + Value(c, depth + 1);
    case 5: return "(" + Value(c, depth + 1) + ")";
    case 6: return std::string(c.Pick(2) ? "UPPER(" : "LENGTH(") + Value(c, depth + 1) + ")";
    case 7: {
      const char* const functions[] = {"COUNT(*)", "SUM(n)", "COUNT DISTINCT (name)",
                                       "ROUND(x, 1)", "SQRT(n)", "LOG(x)", "CEIL(x)", "RAND(n)",
                                       "SUBSTRING(name FROM n FOR 2)", "CAST(n AS CHAR(3))",
                                       "TOSTRING(NOW, 'YYYY')", "MIMETOBIN('aGk=')"};
      return functions[c.Pick(12)];
    }
    case 8: return "CASE WHEN " + Condition(c, depth + 1) + " THEN " + Value(c, depth + 1) +
                   " ELSE " + Value(c, depth + 1) + " END";
    // Pick 9 wraps a whole SELECT as a subquery; it can only be reached while depth is 4 or less.
    default: return "(" + Select(c, depth + 1) + ")";
  }
}

std::string Condition(TChoices& c, int depth) {
  // Past depth 4 only a comparison is built, and its values are then leaves.
  const uint8_t k = depth > 4 ? 0 : c.Pick(8);
  switch (k) {
    case 0: return Value(c, depth + 1) + " " + kCompare[c.Pick(8)] + " " + Value(c, depth + 1);
    case 1: return Condition(c, depth + 1) + " AND " + Condition(c, depth + 1);
    case 2: return Condition(c, depth + 1) + " OR " + Condition(c, depth + 1);
    case 3: return "NOT (" + Condition(c, depth + 1) + ")";
    case 4: return Value(c, depth + 1) + " BETWEEN " + Value(c, depth + 1) + " AND " +
                   Value(c, depth + 1);
    case 5: return Value(c, depth + 1) + " IN (" + Value(c, depth + 1) + ", " +
                   Value(c, depth + 1) + ")";
    case 6: return Value(c, depth + 1) + " IS " + (c.Pick(2) ? "NOT NULL" : "UNKNOWN");
    default: return "EXISTS (" + Select(c, depth + 1) + ")";
  }
}

// Builds one SELECT over t, optionally combined with u. When the choices are used up, every part
// that tests for 0 is taken: DISTINCT, TOP 3, *, the JOIN on n, GROUP BY with HAVING and ORDER BY
// 1 DESC, with a UNION added at depths 0 and 1 only.
std::string Select(TChoices& c, int depth) {
  std::string s = "SELECT ";
  if (c.Pick(4) == 0) s += "DISTINCT ";
  if (c.Pick(6) == 0) s += "TOP 3 ";
  // An items value of 0 gives *, 1 gives one value and 2 gives two values separated by a comma.
  const uint8_t items = c.Pick(3);
  s += items == 0 ? "*" : Value(c, depth + 1) + (items == 2 ? ", " + Value(c, depth + 1) : "");
  s += " FROM t";
  switch (c.Pick(5)) {
    case 0: s += " JOIN u ON t.n = u.n"; break;
    case 1: s += " LEFT OUTER JOIN u USING (n)"; break;
    case 2: s += ", u"; break;
    default: break;
  }
  if (c.Pick(2)) s += " WHERE " + Condition(c, depth + 1);
  if (c.Pick(4) == 0) s += " GROUP BY n HAVING COUNT(*) > 1";
  // The ORDER BY position is 1 or 2.
  if (c.Pick(3) == 0) s += " ORDER BY " + std::to_string(1 + c.Pick(2)) + " DESC";
  // Only depths 0 and 1 add a UNION, so a chain holds at most three SELECTs.
  if (depth < 2 && c.Pick(5) == 0) s += " UNION " + Select(c, depth + 1);
  return s;
}

// A table of one row that filters are evaluated on.
struct TRow {
  // Registers the expression hooks, then builds table t with n, name, x and w, and one record
  // where n is 5 and name is 'abc'; x and w are not set after InitRecord.
  TRow() {
    RegisterSqlExpressionHooks();
    Cursor.TableName = "t";
    Cursor.Field("n", vdtInteger).Field("name", vdtString, 20).Field("x", vdtFloat);
    Cursor.Field("w", vdtWideString, 10);
    Cursor.InitFieldDefs();
    Cursor.RecordBuffer = Cursor.AllocRecordBuffer();
    Cursor.InitRecord(Cursor.RecordBuffer.Data(), false);
    TVexVariant v;
    v.SetAsInteger(5);
    Cursor.SetFieldValue(v, 0, nullptr, true);
    // The variant is cleared to the string type before the string for field 1 is set.
    v.Clear(vstString);
    v.SetAsString("abc");
    Cursor.SetFieldValue(v, 1, nullptr, true);
  }
  TTestCursor Cursor;
};

// Parses the text as a script of at most 64 commands, with parameters ID = 7 and NAME = 'abc'
// matching the :ID and :NAME literals of the grammar; an EVexException ends the script.
void ParseScript(const std::string& text) {
  TVexSQLProcessor processor(nullptr);
  TVexSQLParam& id = processor.Params.AddParam();
  id.Name = "ID";
  id.SetAsInteger(7);
  TVexSQLParam& name = processor.Params.AddParam();
  name.Name = "NAME";
  name.SetAsString("abc");
  processor.SetSQL(text);
  try {
    processor.StartScript();
    for (int i = 0; i < 64 && processor.ParseNextCommand(); ++i) {
    }
  } catch (const EVexException&) {
  }
}

void FilterOnRow(const std::string& text) {
  // Built on the first call and shared by later inputs.
  static TRow row;
  try {
    TVexExpression filter;
    // Both flags come from the text length, so inputs vary them: length 6 sets both, length 7
    // neither, length 4 only the first.
    filter.ParseFilter(&row.Cursor, text, text.size() % 2 == 0, text.size() % 3 == 0);
    filter.SetRecordBuffer(row.Cursor.RecordBuffer.Data(), false);
    (void)filter.EvaluateCondition();
  } catch (const EVexException&) {
  }
}

// The text as one value expression over the row: typed, sized (which gives operands their
// implicit CASTs) and evaluated.
void ValueOnRow(const std::string& text) {
  // A second row, separate from the one in FilterOnRow, built on the first call.
  static TRow row;
  try {
    TVexLexer lexer(text, nullptr);
    // Without a first command there is nothing to parse.
    if (!lexer.NextCommand()) return;
    TVexExpression value;
    value.ParseValue(nullptr, lexer);
    // A parse that leaves no root has nothing to bind or evaluate.
    if (!value.Root) return;
    // Binds the expression to the row's cursor before its type, size and value are asked for.
    value.BindToCursor(row.Cursor);
    value.SetRecordBuffer(row.Cursor.RecordBuffer.Data(), false);
    (void)value.Root->GetDataType();
    (void)value.Root->GetDataSize();
    (void)value.Evaluate(true);
  } catch (const EVexException&) {
  }
}

}  // namespace

// Seeds mix full statements, multi-statement scripts and bare expressions, since every input goes
// to script, filter and value parsing alike.
std::vector<std::vector<uint8_t>> VexFuzzSeeds() {
  const char* const statements[] = {
      "SELECT fLicenseID FROM tLicense;",
      "SELECT * FROM tLicense JOIN tLicenseTitles ON tLicense.fLicenseID = "
      "tLicenseTitles.fLicenseID WHERE tLicense.fLicenseID = :ID",
      "SELECT DISTINCT TOP 10, 5 a, a, t.a AS b, n + 1 total FROM t WHERE b = 1 GROUP BY a "
      "HAVING COUNT(*) > 1 ORDER BY 1 DESC",
      "SELECT a FROM t LEFT OUTER JOIN u USING (a) UNION ALL SELECT b FROM v ORDER BY 1",
      "SELECT * FROM (SELECT a FROM t) d WHERE a IN (SELECT b FROM u) AND EXISTS (SELECT * "
      "FROM v)",
      "n = 1 OR name LIKE 'a\\%' ESCAPE '\\' AND x BETWEEN 1 AND 2.5e1 -- comment\n",
      "CASE WHEN n = 5 THEN UPPER(name) ELSE SUBSTRING(name FROM 2 FOR 1) END = 'A'",
      "COALESCE(NULL, n) * -2 / 3 - 1 = CAST('12' AS INTEGER) /* block */",
      "(((name || 'x'))) <> '' AND DATE '2006-03-15' < TIMESTAMP '2006-03-15 10:00:00'",
      "SELECT a FROM t; SELECT ? FROM u WHERE [w] = :\"NAME\"; DROP TABLE t",
      "ROUND(x, 2, HALFUP) + CEIL(x) - FLOOR(-x) * POWER(2, n) / SQRT(ABS(n)) > LOG(EXP(1))",
      "TOSTRING(TODATE('15.03.2006 7 pm', 'DD.MM.YYYY H AMPM'), 'YYYY-MM-DD HH24:NN') = "
      "TOSTRING(NOW FROM 'Q RM DY DW') OR EXTRACT(YEAR FROM CURRENT_DATE) > 2000",
      "SELECT COUNT DISTINCT (n), SUM DISTINCT(x), AVG(n), MIN(name), ROWNUM FROM t GROUP BY "
      "name HAVING MAX(n) > RAND(10)",
      "CAST(MIMETOBIN('aGVsbG8=') AS STRING(0)) = CAST(n AS CHAR(70000)) || POSITION('b' IN name)",
      "CASE name WHEN 'a' THEN LENGTH(TRIM(name)) END = COALESCE(SIGN(x), SQR(n), LTRIM(RTRIM(w)))",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* s : statements) seeds.emplace_back(s, s + std::strlen(s));
  // One generated seed: the marker and 48 choice bytes from a fixed formula, cut to a byte by the
  // cast.
  std::vector<uint8_t> generated = {kGenerated};
  for (int i = 0; i < 48; ++i) generated.push_back(uint8_t(i * 37 + 11));
  seeds.push_back(generated);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 65536 bytes are skipped.
  if (size > 1 << 16) return 0;
  std::string text;
  if (size > 0 && data[0] == kGenerated) {
    TChoices choices(data + 1, size - 1);
    // The first choice decides whether the grammar starts from a statement, a condition or a
    // value.
    const uint8_t kind = choices.Pick(3);
    text = kind == 0 ? Select(choices, 0) : kind == 1 ? Condition(choices, 0) : Value(choices, 0);
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  // Every text goes through all three parsers in turn.
  ParseScript(text);
  FilterOnRow(text);
  ValueOnRow(text);
  return 0;
}

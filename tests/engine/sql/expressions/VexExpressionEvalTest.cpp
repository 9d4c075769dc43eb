// Tests of expression evaluation against a row: the NULL and comparison rules, three-valued
// logic, LIKE, IN and BETWEEN, arithmetic and text functions through the variant layer,
// aggregates, join-pair extraction and the table layer's hooks.
#include <gtest/gtest.h>

#include <map>

#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexExpressionHooks.h"
#include "engine/sql/expressions/VexExprNodeFunctions.h"
#include "engine/sql/expressions/VexSqlExpressionHooks.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/sql/SqlTestUtil.h"

namespace {

class VexExpressionEval : public ::testing::Test {
 protected:
  // Each test gets its own table; Test and Value read whatever row SetRow last stored, so a case
  // that depends on the row sets it first.
  TOneRowTable Table;
  // SetRow takes column values by pointer, with nullptr standing for NULL, so the number is kept
  // in the fixture to have an address to pass.
  const int32_t Five = 5;
};

TEST_F(VexExpressionEval, ConditionsOnRowsWithAndWithoutNulls) {
  // Table.Test reports the three-valued result as the text "true", "false" or "null", so each case
  // compares plain strings.
  struct Case {
    const char* condition;
    const char* onValues;  // name 'abc', n 5
    const char* onNulls;   // name NULL, n NULL
  };
  // On the NULL row, "NOT (n = 5)" gives true rather than null: the number comparison with a NULL
  // operand is plainly false, and NOT turns that false into true.
  const Case cases[] = {
      // A text column against a text constant compares with NULL first; numbers do not.
      {"name <> 'x'", "true", "true"},
      {"n <> 5", "false", "false"},
      {"n <> 4", "true", "false"},
      {"NOT (n = 5)", "false", "true"},
      {"name = ''", "false", "true"},
      {"name > 'abb'", "true", "false"},
      {"n = 5 OR n IS NULL", "true", "true"},
      {"n = 5 AND name = 'abc'", "true", "false"},
      {"n IN (1, 5)", "true", "null"},
      {"n NOT IN (1, 2)", "true", "null"},
      {"n IN (1, NULL)", "false", "null"},
      {"n BETWEEN 1 AND 5", "true", "null"},
      {"n NOT BETWEEN 1 AND 4", "true", "null"},
      {"name LIKE '%'", "true", "true"},  // a NULL value matches as the empty text
      {"name LIKE 'a_c'", "true", "false"},
      {"name LIKE 'ab%'", "true", "false"},
      {"name NOT LIKE 'ab%'", "false", "true"},
      {"n + 1 = 6", "true", "false"},
      {"n * 2 - 4 = 6", "true", "false"},
      {"LENGTH(name) = 3", "true", "false"},
      {"LENGTH(name) = 0", "false", "true"},
      {"UPPER(name) = 'ABC'", "true", "false"},
      {"name IS NULL", "false", "true"},
      {"name IS NOT UNKNOWN", "true", "false"},
      {"(n = 5) IS NOT TRUE", "false", "true"},
      {"COALESCE(n, 7) = 5", "true", "false"},
      {"COALESCE(n, 7) = 7", "false", "true"},
      {"CASE WHEN n = 5 THEN 'five' ELSE 'other' END = 'five'", "true", "false"},
      {"CASE n WHEN 5 THEN 1 ELSE 2 END = 1", "true", "false"},
  };
  // Every case sets both rows itself, so the order of the cases does not change any result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    Table.SetRow("abc", &Five);
    EXPECT_EQ(Table.Test(c.condition), c.onValues);
    // Two null pointers make both name and n NULL.
    Table.SetRow(nullptr, nullptr);
    EXPECT_EQ(Table.Test(c.condition), c.onNulls);
  }
}

// No row is set; every condition here uses only literals or the clock, so the row's content does
// not matter.
TEST_F(VexExpressionEval, ConstantConditions) {
  struct Case {
    const char* condition;
    const char* result;
  };
  // Plain text equality is case-sensitive ('abc' = 'ABC' is false), while IN and BETWEEN match
  // across case; ROUND with no mode gives 2 for 2.5, while HALFUP gives 3.
  const Case cases[] = {
      {"'abc' = 'ABC'", "false"},
      {"'abc' IN ('ABC')", "true"},
      {"'abc' BETWEEN 'ABA' AND 'ABD'", "true"},
      {"'abc' LIKE 'a_c'", "true"},
      {"'abc' LIKE 'A%'", "false"},
      {"'a%' LIKE 'a\\%' ESCAPE '\\'", "true"},
      {"'ab' LIKE 'a\\%' ESCAPE '\\'", "false"},
      {"1 BETWEEN NULL AND 2", "null"},
      {"NOT (1 BETWEEN NULL AND 2)", "null"},
      {"NULL = NULL", "false"},
      {"1 = 1 AND NULL IS NULL", "true"},
      {"TRUE AND (1 BETWEEN NULL AND 2)", "null"},
      {"FALSE AND (1 BETWEEN NULL AND 2)", "false"},
      {"TRUE OR (1 BETWEEN NULL AND 2)", "true"},
      {"FALSE OR (1 BETWEEN NULL AND 2)", "null"},
      {"'ab' || 'c' = 'abc'", "true"},
      {"'ab' + 'c' = 'abc'", "true"},
      {"POSITION('b' IN 'abc') = 2", "true"},
      {"POS('z', 'abc') = 0", "true"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3) = 'bcd'", "true"},
      {"SUBSTRING('abcdef', 0) = 'abcdef'", "true"},
      {"COALESCE(NULL, NULL, 3) = 3", "true"},
      {"CASE WHEN 1 = 1 THEN 'a' ELSE 'b' END = 'a'", "true"},
      {"CASE NULL WHEN NULL THEN 1 END = 1", "true"},
      {"CAST('12345' AS CHAR(3)) = '123'", "true"},
      {"TRIM('  x  ') || '|' = 'x|'", "true"},
      {"LTRIM('  x ') || '|' = 'x |'", "true"},
      {"DATE '2006-03-15' < DATE '2006-03-16'", "true"},
      {"ROUND(2.5) = 2", "true"},
      {"ROUND(2.345, 2) = 2.34", "true"},
      {"ROUND(2.5, 0, HALFUP) = 3", "true"},
      {"ABS(-3) = 3 AND SIGN(-2.5) = -1 AND SQR(3) = 9", "true"},
      {"CEIL(1.2) = 2 AND FLOOR(-1.2) = -2", "true"},
      {"POWER(2, 10) = 1024 AND SQRT(16) = 4", "true"},
      {"RAND(1) = 0", "true"},
      {"EXTRACT(MONTH FROM DATE '2006-03-15') = 3", "true"},
      {"EXTRACT(YEAR FROM TIMESTAMP '2006-03-15 10:20:30') = 2006", "true"},
      {"EXTRACT(SECOND FROM TIME '10:20:30') = 30", "true"},
      {"CURRENT_DATE > DATE '2020-01-01' AND NOW >= CURRENT_DATE", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Table.Test(c.condition), c.result) << c.condition;
}

// The third SetRow argument fills the floating column x, here with 2.5.
TEST_F(VexExpressionEval, Values) {
  const double half = 2.5;
  Table.SetRow("abc", &Five, &half);
  struct Case {
    const char* expression;
    const char* value;
  };
  // Value renders the result as text, with "<null>" for NULL; for example, x - 1 - 2 with x at 2.5
  // stays a float, -0.5, while n / 2 with n at 5 stays an integer, 2.
  const Case cases[] = {
      {"x - 1 - 2", "-0.5"},
      {"n - 1 - 2", "2"},
      {"n / 2", "2"},  // integer arithmetic stays integer
      {"name || n", "abc5"},
      {"UPPER(NULL)", "<null>"},
      {"LENGTH(NULL)", "0"},
      {"LOWER('\xC0" "B')", "\xE0" "b"},  // Windows-1252 letters map too
      {"-n", "-5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Table.Value(c.expression), c.value) << c.expression;
  // ExpectVexError checks the raised code and, when a message is given, the whole message text.
  ExpectVexError([&] { Table.Value("n / 0"); }, 30128);
  // LIKE on a number column raises an error instead of converting the number to text.
  ExpectVexError([&] { Table.Test("n LIKE 5"); }, 30120,
                 "Not string argument in function 'LIKE' - Native error: 30120");
  // An unknown column surfaces only when the condition is tested against the table.
  ExpectVexError([&] { Table.Test("nothing = 1"); }, 30027,
                 "Field 'nothing' not found - Native error: 30027");
}

// Each aggregate sees three rows; the NULL row counts for COUNT(*) but not COUNT(n), so COUNT
// gives 3 and 2 and AVG gives 12 / 2 = 6.
TEST_F(VexExpressionEval, Aggregates) {
  struct Case {
    const char* expression;
    const char* value;
  };
  // Rows: n = 5, NULL, 7.
  const Case cases[] = {
      {"COUNT(*)", "3"}, {"COUNT(n)", "2"},  {"SUM(n)", "12"},
      {"AVG(n)", "6"},   {"MIN(n)", "5"},    {"MAX(n)", "7"},
      {"MAX(name)", "B"}, {"MIN(name)", "a"},  // case-insensitive order
  };
  const int32_t seven = 7;
  // Each case builds a fresh expression, so no running total leaks from one case into the next.
  for (const Case& c : cases) {
    auto e = ParseValueText(c.expression);
    e->BindToCursor(Table.Cursor);
    // ResetAggregate clears the running state before the first Accumulate.
    e->Root->ResetAggregate();
    Table.SetRow("a", &Five);
    // The buffer is given once; the later SetRow calls rewrite that same buffer, so each
    // Accumulate reads the row just set.
    e->SetRecordBuffer(Table.Cursor.RecordBuffer.Data(), false);
    e->Root->Accumulate();
    Table.SetRow(nullptr, nullptr);
    e->Root->Accumulate();
    Table.SetRow("B", &seven);
    e->Root->Accumulate();
    // Evaluate(true) reads the accumulated result rather than the current row.
    const TVexVariant& v = e->Evaluate(true);
    EXPECT_EQ(v.IsNull() ? "<null>" : v.AsString(), std::string(c.value)) << c.expression;
  }
  // Without a new SetRow, the single accumulated row is the one the loop left, name "B" and n 7.
  auto sum = ParseValueText("SUM(n)");
  sum->BindToCursor(Table.Cursor);
  sum->SetRecordBuffer(Table.Cursor.RecordBuffer.Data(), false);
  sum->Root->ResetAggregate();
  sum->Root->Accumulate();
  // SUM over an integer column widens to a large integer, both in the stored value and in the type
  // the node declares.
  EXPECT_EQ(sum->Evaluate(true).StorageType(), vstLargeInt);
  EXPECT_EQ(sum->Root->GetDataType(), vdtLargeInt);

  // AVG over only a NULL row yields NULL rather than zero or a division error.
  auto avg = ParseValueText("AVG(n)");
  avg->BindToCursor(Table.Cursor);
  avg->SetRecordBuffer(Table.Cursor.RecordBuffer.Data(), false);
  avg->Root->ResetAggregate();
  Table.SetRow(nullptr, nullptr);
  avg->Root->Accumulate();
  EXPECT_TRUE(avg->Evaluate(true).IsNull());

  // SUM over text is refused only when Accumulate runs, not when the expression is parsed or
  // bound.
  auto text = ParseValueText("SUM(name)");
  text->BindToCursor(Table.Cursor);
  text->SetRecordBuffer(Table.Cursor.RecordBuffer.Data(), false);
  Table.SetRow("a", &Five);
  ExpectVexError([&] { text->Root->Accumulate(); }, 30132);
}

TEST_F(VexExpressionEval, LookupConditions) {
  // none is typed integer but never given a value; the first case below shows it matching the NULL
  // column n.
  TVexVariant abc, none(vstInteger), five, upper;
  abc.SetAsString("abc");
  five.SetAsInteger(5);
  upper.SetAsString("ABC");
  // Points the expression at the current row's buffer, then evaluates it as a condition.
  auto holds = [&](TVexExpression& e) {
    e.SetRecordBuffer(Table.Cursor.RecordBuffer.Data(), false);
    return e.EvaluateCondition();
  };
  // The row has name 'abc' and a NULL n for every lookup below.
  Table.SetRow("abc", nullptr);
  // names lists columns separated by ';', matched to keys by position; the second case shows that
  // a space after ';' is accepted, and it fails only because the key 5 differs from the NULL n.
  struct Case {
    const char* names;
    std::vector<const TVexVariant*> keys;
    bool caseInsensitive;
    bool found;
  };
  const Case cases[] = {
      {"name;n", {&abc, &none}, false, true},  // a NULL key finds the NULL value
      {"name; n", {&abc, &five}, false, false},
      {"name", {&upper}, false, false},
      {"NAME", {&upper}, true, true},
  };
  // A fresh expression per case, so each built condition starts empty.
  for (const Case& c : cases) {
    TVexExpression e;
    e.BuildLookupCondition(Table.Cursor, c.names, c.keys, c.caseInsensitive, false);
    EXPECT_EQ(holds(e), c.found) << c.names;
  }
  // Two column names against one key is refused while the condition is built, before any
  // evaluation.
  TVexExpression mismatch;
  const TVexVariant* one[] = {&abc};
  ExpectVexError([&] { mismatch.BuildLookupCondition(Table.Cursor, "name;n", one, false, false); },
                 30112, "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: "
                        "30112");
  // A comparison in the SQL NULL mode does not find NULL.
  TVexExpression comparison;
  comparison.BuildFieldComparison(Table.Cursor, "n", none, eoEqual);
  EXPECT_FALSE(holds(comparison));
  // name 'abc' against the key 'abc' with greater-or-equal holds.
  comparison.BuildFieldComparison(Table.Cursor, "name", abc, eoGreaterOrEqual);
  EXPECT_TRUE(holds(comparison));
}

// Columns of one side of a join, by qualified name.
class TNamedColumns : public TVexColumnSource {
 public:
  TNamedColumns(std::string table, std::vector<std::string> fields)
      : Table_(std::move(table)), Fields_(std::move(fields)) {}
  // Counts the fields named field, or returns 0 when a table is given and differs; an empty table
  // matches any side, so CountColumns("", "fLicenseID") is 1 here for each side.
  int32_t CountColumns(const std::string& table, const std::string& field) const override {
    if (!table.empty() && table != Table_) return 0;
    int32_t n = 0;
    for (const std::string& f : Fields_) n += f == field;
    return n;
  }

 private:
  std::string Table_;
  std::vector<std::string> Fields_;
};

TEST(VexJoinPairs, OnlyPlainColumnsPair) {
  // Both sides have fLicenseID, so that column left unqualified is ambiguous (the last check
  // below).
  const TNamedColumns licenses("tLicense", {"fLicenseID", "fLicenseDesc", "fLicenseQty"});
  const TNamedColumns titles("tLicenseTitles", {"fLicenseID", "fTitleString"});
  struct Case {
    const char* condition;
    const char* left;   // the pairs' left columns, joined by ","
    const char* right;
    const char* rest;   // what stays of the condition
  };
  // A pair moves out only when each side of an equality is a bare column from a different source;
  // left lists the column written on the left, and rest is what stays in the condition, "<empty>"
  // when nothing does.
  const Case cases[] = {
      {"tLicense.fLicenseID = tLicenseTitles.fLicenseID", "tLicense.fLicenseID",
       "tLicenseTitles.fLicenseID", "<empty>"},
      {"tLicenseTitles.fLicenseID = tLicense.fLicenseID", "tLicenseTitles.fLicenseID",
       "tLicense.fLicenseID", "<empty>"},
      // Under UPPER the pair would join case-sensitively on the bare columns: it stays a
      // condition.
      {"UPPER(fLicenseDesc) = UPPER(fTitleString) AND tLicense.fLicenseID = "
       "tLicenseTitles.fLicenseID",
       "tLicense.fLicenseID", "tLicenseTitles.fLicenseID",
       "AND(=(UPPER(fLicenseDesc),UPPER(fTitleString)))"},
      {"fLicenseDesc = fTitleString AND fLicenseQty > 1", "fLicenseDesc", "fTitleString",
       "AND(>(fLicenseQty,1))"},
      {"tLicense.fLicenseID = tLicense.fLicenseQty", "", "", "=(tLicense.fLicenseID,"
                                                            "tLicense.fLicenseQty)"},
      {"fLicenseDesc <> fTitleString", "", "", "<>(fLicenseDesc,fTitleString)"},
      {"fLicenseDesc = 'x'", "", "", "=(fLicenseDesc,'x')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    auto e = ParseConditionText(c.condition);
    std::vector<TVexColumnName> left, right;
    const int32_t count = e->ExtractJoinPairs(licenses, titles, left, right);
    // Joins the names with "," and prefixes each with its table when one was written.
    auto join = [](const std::vector<TVexColumnName>& names) {
      std::string s;
      for (const auto& n : names)
        s += (s.empty() ? "" : ",") + (n.TableName.empty() ? "" : n.TableName + ".") + n.FieldName;
      return s;
    };
    // The returned count equals the number of pairs taken, one left and one right name each.
    EXPECT_EQ(count, int32_t(left.size()));
    EXPECT_EQ(join(left), c.left);
    EXPECT_EQ(join(right), c.right);
    EXPECT_EQ(DumpExpression(*e), c.rest);
  }
  // fLicenseID resolves on both sides, so extraction raises an error rather than picking one.
  auto ambiguous = ParseConditionText("fLicenseID = fTitleString");
  std::vector<TVexColumnName> l, r;
  ExpectVexError([&] { ambiguous->ExtractJoinPairs(licenses, titles, l, r); }, 10404,
                 "Ambiguous field reference to 'fLicenseID' - Native error: 10404");
}

TEST(VexPushDown, ConjunctsASourceCanDecide) {
  const TNamedColumns licenses("tLicense", {"fLicenseID", "fLicenseDesc"});
  struct Case {
    const char* condition;
    const char* taken;
    const char* rest;
  };
  // Only top-level AND terms that the source can decide move out: terms using an unknown column or
  // an aggregate stay, an OR mixing sources stays whole, and a constant term such as 1 = 1 moves
  // along.
  const Case cases[] = {
      {"tLicense.fLicenseID = 7", "=(tLicense.fLicenseID,7)", "<empty>"},
      {"fLicenseID = 7 AND fTitleString = 'x' AND 1 = 1",
       "AND(=(fLicenseID,7),=(1,1))", "AND(=(fTitleString,'x'))"},
      {"fLicenseID = 7 OR fTitleString = 'x'", "<none>", "OR(=(fLicenseID,7),=(fTitleString,'x'))"},
      {"tLicenseTitles.fLicenseID = 7", "<none>", "=(tLicenseTitles.fLicenseID,7)"},
      {"COUNT(*) > 1 AND fLicenseDesc = 'x'", "=(fLicenseDesc,'x')", "AND(>(COUNT(*),1))"},
      {"fLicenseID IN (SELECT a FROM b) AND UPPER(fLicenseDesc) LIKE 'A_'",
       "AND(IN(fLicenseID,SUBQUERY),LIKE(UPPER(fLicenseDesc),'A_'))", "<empty>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    auto e = ParseConditionText(c.condition);
    std::unique_ptr<TVexExpression> taken = e->TakeApplicableConjuncts(licenses);
    EXPECT_EQ(taken ? DumpExpression(*taken) : "<none>", c.taken);
    EXPECT_EQ(DumpExpression(*e), c.rest);
  }
}

TEST(VexSqlExpressionHooks, FiltersAndDefaults) {
  // Registration must come before ExpressionHooks() is used; the ASSERT below checks that Test was
  // filled in.
  RegisterSqlExpressionHooks();
  TOneRowTable table;
  const int32_t five = 5;
  table.SetRow("abc", &five);
  TVexExpression filter;
  // Parsed without a cursor; the hook receives the cursor and record buffer on each call.
  filter.ParseFilter(nullptr, "n > 4 AND name LIKE 'a%'", false, false);
  ASSERT_NE(ExpressionHooks().Test, nullptr);
  EXPECT_TRUE(ExpressionHooks().Test(&filter, table.Cursor, table.Cursor.RecordBuffer.Data()));
  // 'xyz' fails LIKE 'a%', so the same filter now rejects the row.
  table.SetRow("xyz", &five);
  EXPECT_FALSE(ExpressionHooks().Test(&filter, table.Cursor, table.Cursor.RecordBuffer.Data()));

  // A filter with case-insensitive and partial comparison, as datasets ask for.
  TVexExpression partial;
  // The row still holds 'xyz' from above, which 'XY*' matches only because comparison ignores case
  // and treats '*' as any tail.
  partial.ParseFilter(&table.Cursor, "name = 'XY*'", true, true);
  partial.SetRecordBuffer(table.Cursor.RecordBuffer.Data(), false);
  EXPECT_TRUE(partial.EvaluateCondition());

  // Defaults: an expression text is kept compiled, a plain value stays a value.
  struct Case {
    const char* text;
    bool expression;
  };
  // Only texts built entirely from constants are kept compiled; column references, bare words and
  // unparsable text stay plain values without raising an error.
  const Case cases[] = {{"1 + 2", true}, {"'a' || 'b'", true}, {"abc", false},
                        {"42", false},   {"n + 1", false},    {"UPPER(n)", false},
                        {"(", false}};
  for (const Case& c : cases) {
    TVexFieldDef def;
    def.SetDataType(vdtString, 10);
    def.DefaultValue.SetAsString(c.text);
    // Decides from the text of DefaultValue whether a compiled default expression is kept.
    def.UpdateDefaultExpression();
    EXPECT_EQ(def.DefaultExpression() != nullptr, c.expression) << c.text;
    if (!def.DefaultExpression()) continue;
    TVexVariant value;
    // A null cursor suffices, since a compiled default here refers to no column.
    ExpressionHooks().Evaluate(def.DefaultExpression(), nullptr, value);
    // Only the two compiled cases reach this line, giving "3" and "ab".
    EXPECT_EQ(value.AsString(), std::string(c.text) == "1 + 2" ? "3" : "ab");
  }
}

}  // namespace

// Tests of the expression grammar: precedence and grouping, predicate forms, the comparison
// modes chosen for column and constant pairs, literals, functions, parse errors, and the
// bounds that keep hostile nesting linear and finite.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpressionParser.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/sql/SqlTestUtil.h"

namespace {

// A tree is shown as the operator followed by its children in parentheses: AND and OR chains
// flatten into one node, subtraction becomes addition of negated terms, and + between two text
// constants becomes ||.
TEST(VexExpressionParser, TreesOfConditions) {
  struct Case {
    const char* sql;
    const char* tree;
  };
  // Comparison with '' becomes IS NULL, because the empty text literal parses as NULL (see the
  // Literals test).
  const Case cases[] = {
      {"a = 1 OR b = 2 AND c = 3", "OR(=(a,1),AND(=(b,2),=(c,3)))"},
      {"a OR b OR c OR d", "OR(a,b,c,d)"},
      {"a AND (b AND c) AND d", "AND(a,b,c,d)"},  // lifted into the root
      {"NOT a = 1", "NOT(=(a,1))"},
      {"a IS TRUE", "a"},
      {"a IS NOT TRUE", "NOT(a)"},
      {"a IS FALSE", "NOT(a)"},
      {"a IS NOT FALSE", "a"},
      {"a IS UNKNOWN", "IS NULL(a)"},
      {"a IS NOT UNKNOWN", "IS NOT NULL(a)"},
      {"a IS NULL OR b IS NOT NULL", "OR(IS NULL(a),IS NOT NULL(b))"},
      {"x - 1 - 2 = 0", "=(+(x,-(1),-(2)),0)"},
      {"a + b * c = 1", "=(+(a,*(b,c)),1)"},
      {"a * b / c = 1", "=(/(*(a,b),c),1)"},
      {"-a = 1", "=(-(a),1)"},
      {"'ab' || 'c' = s", "=(||('ab','c'),s)"},
      {"'ab' + 'c' = s", "=(||('ab','c'),s)"},
      {"a || b = s", "=(||(a,b),s)"},
      {"((a = 1))", "=(a,1)"},
      {"(a + 1) = 2", "=(+(a,1),2)"},
      {"((a)) = (((2)))", "=(a,2)"},
      {"(a = 1 OR b = 2) AND c = 3", "AND(OR(=(a,1),=(b,2)),=(c,3))"},
      {"a BETWEEN 1 AND 2 AND b = 1", "AND(BETWEEN(a,1,2),=(b,1))"},
      {"a NOT BETWEEN 1 AND 2", "NOT BETWEEN(a,1,2)"},
      {"a NOT IN (1, 2, NULL)", "NOT IN(a,1,2,NULL)"},
      {"a LIKE 'x_'", "LIKE(a,'x_')"},
      {"a NOT LIKE '%x'", "NOT LIKE(a,'%x')"},
      {"a LIKE 'ab%'", "=(a,'ab')"},       // a constant prefix: a prefix comparison
      {"a NOT LIKE 'ab%'", "<>(a,'ab')"},
      {"a LIKE 'a%b%'", "LIKE(a,'a%b%')"},
      {"name = ''", "IS NULL(name)"},
      {"name <> ''", "IS NOT NULL(name)"},
      {"t.a = u.b", "=(t.a,u.b)"},
      {"[my col] >= 'x'", ">=(my col,'x')"},
      {"EXISTS (SELECT * FROM t)", "EXISTS(SUBQUERY)"},
      {"EXISTS ((SELECT * FROM t))", "EXISTS(SUBQUERY)"},
      {"a IN (SELECT b FROM u)", "IN(a,SUBQUERY)"},
      {"a = ANY (SELECT b FROM u)", "=(a,SUBQUERY)"},
      {"a = (SELECT MAX(b) FROM u)", "=(a,SUBQUERY)"},
      {"UPPER(a) = 'X'", "=(UPPER(a),'X')"},
      {"COUNT(*) > 1 AND SUM(n) < AVG(n)", "AND(>(COUNT(*),1),<(SUM(n),AVG(n)))"},
      {"CASE WHEN a = 1 THEN 'x' ELSE 'y' END = 'x'", "=(CASE(=(a,1),'x','y'),'x')"},
      {"COALESCE(a, b, 3) = 3", "=(COALESCE(a,b,3),3)"},
      {"SUBSTRING(s FROM 2 FOR 3) = 'bcd'", "=(SUBSTRING(s,2,3),'bcd')"},
      {"POSITION('b' IN s) = 2", "=(POSITION('b',s),2)"},
      {"TRUE", "TRUE"},
      {"flag", "flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(DumpExpression(*ParseConditionText(c.sql)), c.tree);
  }
}

// SqlNulls is false when a column meets a text or date constant or NULL, and true otherwise; the
// evaluation tests show name <> 'x' holding on a NULL name while n <> 5 does not.
TEST(VexExpressionParser, ComparisonModes) {
  struct Case {
    const char* sql;
    bool raw;  // any NULL operand makes the comparison false
  };
  const Case cases[] = {
      {"name <> 'x'", false}, {"'x' <> name", false}, {"d = DATE '2006-03-15'", false},
      {"n = NULL", false},    {"n <> 5", true},       {"a = b", true},
      {"a + 1 = 'x'", true},  {"1 = 1", true},
  };
  for (const Case& c : cases) {
    auto e = ParseConditionText(c.sql);
    // The root must itself be a comparison node; a null cast means the parser built some other
    // shape.
    auto* node = dynamic_cast<TVexExprNodeComparison*>(e->Root.get());
    ASSERT_NE(node, nullptr) << c.sql;
    EXPECT_EQ(node->SqlNulls, c.raw) << c.sql;
  }
  // LIKE with a constant prefix and a trailing % becomes an equality flagged for partial
  // comparison.
  auto like = ParseConditionText("a LIKE 'ab%'");
  EXPECT_TRUE(like->Root->PartialCompare);
}

TEST(VexExpressionParser, Literals) {
  struct Case {
    const char* sql;
    TVexDataType type;
    const char* text;
  };
  // 2147483647 already parses as a large integer though it fits in 32 bits; the last value kept as
  // an integer is 2147483646.
  const Case cases[] = {
      {"2147483646", vdtInteger, "2147483646"}, {"2147483647", vdtLargeInt, "2147483647"},
      {"-2147483646", vdtInteger, "2147483646"}, {"1.5", vdtFloat, "1.5"},
      {"'abc'", vdtString, "'abc'"},            {"''", vdtString, "NULL"},
      {"NULL", vdtInteger, "NULL"},             {"FALSE", vdtLogical, "FALSE"},
  };
  for (const Case& c : cases) {
    auto e = ParseValueText(c.sql);
    ASSERT_TRUE(e->Root) << c.sql;
    TVexExprNode* node = e->Root.get();
    // A negative literal parses as negation over a positive constant, so the constant is its only
    // child.
    if (node->Operator == eoNegate) node = node->Children[0].get();
    auto* constant = dynamic_cast<TVexExprNodeConst*>(node);
    ASSERT_NE(constant, nullptr) << c.sql;
    EXPECT_EQ(e->Root->GetDataType(), c.type) << c.sql;
    EXPECT_EQ(DumpNode(*constant), c.text) << c.sql;
  }
  // A named parameter is replaced by its value while parsing, so :ID appears in the tree as 17.
  TVexSQLParams params;
  TVexSQLParam& id = params.AddParam();
  id.Name = "ID";
  id.SetAsInteger(17);
  EXPECT_EQ(DumpExpression(*ParseConditionText("tLicense.fLicenseID = :ID", &params)),
            "=(tLicense.fLicenseID,17)");
}

TEST(VexExpressionParser, Errors) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* message;  // empty: the code is enough
  };
  const Case cases[] = {
      {"a = 1 OR", 30070, "Boolean expression expected, but '' found at line 1, column 7"},
      {"a = 1 AND FROM", 30069, "Boolean expression expected, but 'FROM' found at line 1, column 11"},
      {"a IS 5", 30067,
       "Token 'TRUE, FALSE or UNKNOWN' expected, but '5' found at line 1, column 6"},
      {"a LIKE 'x' ESCAPE 'ab'", 20294,
       "Invalid escape character length (should be a single character) at line 1, column 19"},
      {"UPPER a", 30090, "Token '(' expected, but 'a' found at line 1, column 7"},
      {"UPPER() = 1", 30092,
       "String argument expected for function 'UPPER', but ')' found at line 1, column 7"},
      {"SUM(a b) = 1", 30075, "Token ')' expected, but 'b' found at line 1, column 7"},
      {"COUNT(DISTINCT a) = 1", 30102,
       "Argument expected for function 'COUNT' at line 1, column 7"},
      {"COUNT DISTINCT (a) = 1 AND COUNT(* b) = 1", 30073, ""},
      {"COALESCE() = 1", 20276, "COALESCE arguments are missed at line 1, column 10"},
      {"d = DATE 'x'", 20284, "Token 'YYYY-MM-DD' expected, but 'x' found at line 1, column 10"},
      {"d = DATE '2006-02-30'", 20284, ""},
      {"d = DATE 5", 20283,
       "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 10"},
      {"t = TIME '25:00:00'", 20286, ""},
      {"n = 99999999999999999999", 30062, ""},
      {"CASE a WHEN 1 THEN 2", 30472, ""},
      {"CAST(a AS BLOB) = 1", 30077, ""},
      {"ABS() = 1", 20262, "Argument expected for function 'ABS' at line 1, column 5"},
      {"POWER(2 3) = 1", 20267, "comma (\",\") expected but not found at line 1, column 9"},
      {"ROUND(2, 1, NOCASE) = 1", 30505, ""},
      {"ROUND(2, 1, x) = 1", 30505, ""},
      {"EXTRACT(WEEK FROM d) = 1", 20278, ""},
      {"EXTRACT(ZONE FROM d) = 1", 20279, ""},
      {"EXTRACT(DAY d) = 1", 20280, "Token 'FROM' expected, but 'd' found at line 1, column 13"},
      {"FROM", 30066, "Boolean expression expected, but 'FROM' found at line 1, column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // An empty message checks only the code; otherwise the expected text is the message followed
    // by " - Native error: " and the code.
    const std::string full =
        c.message[0] ? std::string(c.message) + " - Native error: " + std::to_string(c.code) : "";
    ExpectVexError([&] { ParseConditionText(c.sql); }, c.code, full);
  }
}

// Returns n copies of s, and the empty string when n is zero or less.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Depths 25 and 200 must both still parse to the plain comparison once the parentheses are
// removed.
TEST(VexExpressionParser, NestingIsLinearAndBounded) {
  // Text constants under many parentheses: every level is tried as a value and as a condition;
  // remembered refusals keep this linear (an exponential parse would never finish).
  for (int depth : {25, 200}) {
    const std::string text = Repeat("(", depth) + "'x'" + Repeat(")", depth) + " = s";
    EXPECT_EQ(DumpExpression(*ParseConditionText(text)), "=('x',s)") << depth;
    const std::string condition = Repeat("(", depth) + "a = 1" + Repeat(")", depth);
    EXPECT_EQ(DumpExpression(*ParseConditionText(condition)), "=(a,1)") << depth;
  }
  // Past the bound the statement is refused, not the stack exhausted.
  const std::string deep = Repeat("(", 5000) + "1" + Repeat(")", 5000) + " = 1";
  ExpectVexError([&] { ParseConditionText(deep); }, 30500);
  ExpectVexError([&] { ParseConditionText("a = " + Repeat("a * ", 3000) + "1"); }, 30500);
  ExpectVexError([&] { ParseConditionText(Repeat("a = 1 AND (", 400) + "b = 2" + Repeat(")", 400)); },
                 30500);
}

// 100000 OR terms make one OR node with one child each; its height of 3 is the OR, each comparison
// and their leaves.
TEST(VexExpressionParser, LongChainsAreFlat) {
  std::string text = "n = 0";
  for (int i = 1; i < 100000; ++i) text += " OR n = " + std::to_string(i);
  auto e = ParseConditionText(text);
  ASSERT_EQ(e->Root->Operator, eoOr);
  EXPECT_EQ(e->Root->Children.size(), 100000u);
  EXPECT_EQ(e->Root->Height(), 3);

  std::string sum = "n";
  for (int i = 0; i < 50000; ++i) sum += " + 1";
  auto s = ParseValueText(sum);
  // The sum keeps n plus 50000 ones, 50001 children in one flat node.
  EXPECT_EQ(s->Root->Children.size(), 50001u);
}

}  // namespace

// Tests of the SELECT and query-expression parsers through statement dispatch: the command
// objects built for the tool's statements and for each clause, and the errors with their
// codes and positions.
#include <gtest/gtest.h>

#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/parser/VexSQLProcessor.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/sql/SqlTestUtil.h"

namespace {

// Parses the first statement of a script.
class TParsed {
 public:
  // Each instance defines one parameter, ID, with the value id, so ":ID" becomes that number in
  // the parsed tree (1234 in the join test). Only the first statement is parsed, and parse errors
  // leave the constructor as exceptions.
  explicit TParsed(const std::string& sql, int32_t id = 0) : Processor(nullptr) {
    TVexSQLParam& p = Processor.Params.AddParam();
    p.Name = "ID";
    p.SetAsInteger(id);
    Processor.SetSQL(sql);
    Processor.StartScript();
    Processor.ParseNextCommand();
  }
  // Unchecked casts. They hold only when the statement was a query, whose command is a
  // TVexSQLUnion. Select() is for a root that is a single SELECT.
  TVexSQLUnion& Union() { return static_cast<TVexSQLUnion&>(*Processor.Command); }
  TVexSQLSelect& Select() { return *Union().Tree->Select; }

  TVexSQLProcessor Processor;
};

// A table prints as [file.]name [alias] and a derived table as "(subquery) alias". A join prints
// as [left NATURAL? KIND right ON cond USING col…], describing both sides recursively.
std::string Describe(const TVexTableReference& r) {
  switch (r.Kind) {
    case trkTable:
      return (r.DatabaseFileName.empty() ? "" : r.DatabaseFileName + ".") + r.TableName +
             (r.Pseudonym.empty() ? "" : " " + r.Pseudonym);
    case trkDerived:
      return "(subquery)" + (r.Pseudonym.empty() ? "" : " " + r.Pseudonym);
    default: {
      // Indexed by JoinKind, so this order must match that value's order for the names to be
      // right.
      static const char* kinds[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
      std::string s = "[" + Describe(*r.Left) + (r.Natural ? " NATURAL " : " ") +
                      kinds[r.JoinKind] + " " + Describe(*r.Right);
      if (r.OnCondition) s += " ON " + DumpExpression(*r.OnCondition);
      for (const std::string& u : r.UsingColumns) s += " USING " + u;
      return s + "]";
    }
  }
}

TEST(VexSQLSelect, TheToolsStatements) {
  TParsed list("SELECT fLicenseID FROM tLicense;");
  TVexSQLSelect& s = list.Select();
  EXPECT_FALSE(s.SelectAll);
  ASSERT_EQ(s.SelectList.size(), 1u);
  EXPECT_EQ(s.SelectList[0].FieldName, "fLicenseID");
  EXPECT_EQ(s.SelectList[0].TableName, "");
  EXPECT_FALSE(s.SelectList[0].IsExpression);
  ASSERT_EQ(s.TableReferences.size(), 1u);
  EXPECT_EQ(Describe(*s.TableReferences[0]), "tLicense");

  TParsed join(
      "SELECT * FROM tLicense JOIN tLicenseTitles ON tLicense.fLicenseID = "
      "tLicenseTitles.fLicenseID WHERE tLicense.fLicenseID = :ID",
      1234);
  TVexSQLSelect& j = join.Select();
  EXPECT_TRUE(j.SelectAll);
  ASSERT_EQ(j.TableReferences.size(), 1u);
  // A bare JOIN parses as INNER.
  EXPECT_EQ(Describe(*j.TableReferences[0]),
            "[tLicense INNER tLicenseTitles ON =(tLicense.fLicenseID,tLicenseTitles.fLicenseID)]");
  EXPECT_EQ(DumpExpression(*j.WhereCondition), "=(tLicense.fLicenseID,1234)");
}

TEST(VexSQLSelect, FromItemsAndJoins) {
  struct Case {
    const char* from;
    const char* items;  // each FROM item described, joined by " | "
  };
  // "MEMORY t PASSWORD 'pw'" prints only "t", because the flag and password are checked below. In
  // "a JOIN b JOIN c ON y = 2 ON x = 1" the first ON binds to the nearer JOIN. Parenthesised joins
  // give the same tree as the plain left-to-right chain.
  const Case cases[] = {
      {"a, b", "a | b"},
      {"a x, b AS y", "a x | b y"},
      {"db.t", "db.t"},
      {"MEMORY t PASSWORD 'pw'", "t"},
      {"a LEFT OUTER JOIN b ON a.x = b.y", "[a LEFT b ON =(a.x,b.y)]"},
      {"a RIGHT JOIN b ON a.x = b.y", "[a RIGHT b ON =(a.x,b.y)]"},
      {"a FULL OUTER JOIN b ON a.x = b.y", "[a FULL b ON =(a.x,b.y)]"},
      {"a NATURAL JOIN b", "[a NATURAL INNER b]"},
      {"a NATURAL LEFT OUTER JOIN b", "[a NATURAL LEFT b]"},
      {"a CROSS JOIN b", "[a CROSS b]"},
      {"a INNER JOIN b USING (x, y)", "[a INNER b USING x USING y]"},
      {"a JOIN b ON x = 1 JOIN c ON y = 2", "[[a INNER b ON =(x,1)] INNER c ON =(y,2)]"},
      {"a JOIN b JOIN c ON y = 2 ON x = 1", "[a INNER [b INNER c ON =(y,2)] ON =(x,1)]"},
      {"(a JOIN b ON x = 1) JOIN c ON y = 2", "[[a INNER b ON =(x,1)] INNER c ON =(y,2)]"},
      {"(SELECT a FROM t) d", "(subquery) d"},
      {"(SELECT a FROM t UNION SELECT b FROM u) d, e", "(subquery) d | e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    TParsed p(std::string("SELECT * FROM ") + c.from);
    std::string items;
    for (const auto& r : p.Select().TableReferences)
      items += (items.empty() ? "" : " | ") + Describe(*r);
    EXPECT_EQ(items, c.items);
  }
  TParsed password("SELECT * FROM MEMORY t PASSWORD 'pw'");
  EXPECT_TRUE(password.Select().TableReferences[0]->InMemory);
  EXPECT_EQ(password.Select().TableReferences[0]->Password, "pw");
}

TEST(VexSQLSelect, ClausesIntoCommandObjects) {
  TParsed p(
      "SELECT DISTINCT TOP 10, 5 a, a, t.a AS b, n + 1 total, t.* INTO MEMORY IMMEDIATE r "
      "FROM t WHERE b = 1 GROUP BY a, t.c HAVING COUNT(*) > 1 ORDER BY 1 DESC, t.a, total ASC");
  TVexSQLSelect& s = p.Select();
  // "TOP 10, 5" sets TopCount to 10 and TopFirst to 5.
  EXPECT_TRUE(s.Distinct);
  EXPECT_EQ(s.TopCount, 10);
  EXPECT_EQ(s.TopFirst, 5);
  ASSERT_EQ(s.SelectList.size(), 5u);
  // The second plain "a" is renamed a_1, flagged Duplicate and treated as an expression.
  EXPECT_EQ(s.SelectList[1].Pseudonym, "a_1");  // a plain column named twice
  EXPECT_TRUE(s.SelectList[1].Duplicate);
  EXPECT_TRUE(s.SelectList[1].IsExpression);
  EXPECT_EQ(s.SelectList[2].TableName, "t");
  EXPECT_EQ(s.SelectList[2].Pseudonym, "b");
  EXPECT_TRUE(s.SelectList[3].IsExpression);
  EXPECT_EQ(s.SelectList[3].Pseudonym, "total");
  EXPECT_TRUE(s.SelectList[4].AllColumns);
  EXPECT_TRUE(s.IntoMemory);
  EXPECT_TRUE(s.IntoImmediate);
  EXPECT_EQ(s.IntoTableName, "r");
  // The pseudonym of a plain column is resolved in WHERE.
  EXPECT_EQ(DumpExpression(*s.WhereCondition), "=(t.a,1)");
  ASSERT_EQ(s.GroupByFields.size(), 2u);
  EXPECT_EQ(s.GroupByFields[1].TableName, "t");
  EXPECT_EQ(DumpExpression(*s.HavingCondition), ">(COUNT(*),1)");
  ASSERT_EQ(s.OrderBy.size(), 3u);
  // A positional ORDER BY keeps the number as text in ColumnName. An item with no direction is
  // ascending, like one marked ASC.
  EXPECT_EQ(s.OrderBy[0].ColumnName, "1");
  EXPECT_TRUE(s.OrderBy[0].Descending);
  EXPECT_EQ(s.OrderBy[1].TableName, "t");
  EXPECT_FALSE(s.OrderBy[2].Descending);
  // The INTO target also reaches the union command.
  EXPECT_EQ(p.Union().IntoTableName, "r");
}

TEST(VexSQLSelect, QueryExpressions) {
  TParsed all("SELECT a FROM t UNION ALL SELECT b FROM u EXCEPT SELECT c FROM v");
  const TVexQueryExprNode& root = *all.Union().Tree;
  // Set operators without parentheses group from the left: (t UNION ALL u) EXCEPT v, and ALL stays
  // on the inner node.
  EXPECT_EQ(root.Kind, qekExcept);
  EXPECT_EQ(root.Left->Kind, qekUnion);
  EXPECT_TRUE(root.Left->All);

  TParsed intersect("SELECT a FROM t UNION SELECT b FROM u INTERSECT SELECT c FROM v");
  // INTERSECT binds tighter than UNION: t UNION (u INTERSECT v).
  EXPECT_EQ(intersect.Union().Tree->Kind, qekUnion);
  EXPECT_EQ(intersect.Union().Tree->Right->Kind, qekIntersect);

  TParsed corresponding(
      "SELECT a FROM t UNION CORRESPONDING BY (a, [b c]) SELECT a FROM u MINUS SELECT a FROM w");
  const TVexQueryExprNode& u = *corresponding.Union().Tree->Left;
  EXPECT_TRUE(u.Corresponding);
  // A bracketed name keeps its inner space: [b c] becomes "b c".
  EXPECT_EQ(*u.CorrespondingColumns, (std::vector<std::string>{"a", "b c"}));

  // An ORDER BY after the last operand belongs to that SELECT, unless it is parenthesized.
  TParsed last("SELECT a FROM t UNION SELECT b FROM u ORDER BY 1");
  EXPECT_TRUE(last.Union().OrderBy.empty());
  EXPECT_EQ(last.Union().Tree->Right->Select->OrderBy.size(), 1u);
  TParsed whole("(SELECT a FROM t UNION SELECT b FROM u) ORDER BY 1 DESC");
  ASSERT_EQ(whole.Union().OrderBy.size(), 1u);
  EXPECT_TRUE(whole.Union().OrderBy[0].Descending);
}

TEST(VexSQLSelect, Errors) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* message;  // empty: the code is enough
  };
  // ORDER BY 0, 2 and a 20-digit number all fail with 30195 when the list has one column. The
  // CREATE, DROP, ALTER and INSERT cases show that the same dispatch covers other statements.
  const Case cases[] = {
      {"", 30145, "Blank SQL command"},
      {"-- nothing\n;;", 30145, "Blank SQL command"},
      {"SELECT *, a FROM t", 30184, "Token 'FROM' expected, but ',' found at line 1, column 9"},
      {"SELECT FROM t", 30164, "Field list expected, but 'FROM' found at line 1, column 8"},
      {"SELECT a, FROM t", 30163, "Field name expected, but 'FROM' found at line 1, column 11"},
      {"SELECT TOP x a FROM t", 30158, "Integer expected, but 'x' found at line 1, column 12"},
      {"SELECT TOP 1, y a FROM t", 30159, ""},
      {"SELECT a AS FROM t", 30162, ""},
      {"SELECT a FROM", 30161, "Unexpected end of SQL command found at line 1, column 10"},
      {"SELECT a FROM t WHERE", 30118, ""},
      {"SELECT a FROM t WHERE a = 1 b", 20260,
       "End of SQL command expected, but 'b' found at line 1, column 29"},
      {"SELECT a FROM t OUTER JOIN u", 20260,
       "End of SQL command expected, but 'OUTER' found at line 1, column 17"},
      {"SELECT a FROM t INNER OUTER JOIN u ON a = b", 30175,
       "Token 'JOIN' expected, but 'OUTER' found at line 1, column 23"},
      {"SELECT a FROM t LEFT u", 30171, "Unexpected token 'u' found at line 1, column 22"},
      {"SELECT a FROM t JOIN u USING a", 30167, ""},
      {"SELECT a FROM t JOIN u USING (a,)", 10406, ""},
      {"SELECT a FROM t GROUP a", 30185, ""},
      {"SELECT a FROM t GROUP BY a + 1", 10409,
       "Field name expected, but expression '...' found at line 1, column 30"},
      {"SELECT a FROM t ORDER a", 30188, ""},
      {"SELECT a FROM t ORDER BY 0", 30195, "Column '0' from ORDER BY clause not found"},
      {"SELECT a FROM t ORDER BY 2", 30195, "Column '2' from ORDER BY clause not found"},
      {"SELECT a FROM t ORDER BY 99999999999999999999", 30195, ""},
      {"SELECT a, b FROM t UNION SELECT c, d FROM u ORDER BY 3", 30195, ""},
      {"(SELECT a FROM t UNION SELECT b FROM u) ORDER BY 2", 30195, ""},
      {"SELECT a INTO t2 FROM t UNION SELECT b FROM u", 20272, ""},
      {"SELECT a FROM t PASSWORD x", 30178, ""},
      {"SELECT a FROM t UNION b", 30194, "Token 'SELECT' expected, but 'b' found at line 1, column 23"},
      {"FOO", 30154, "SQL token expected, but 'FOO' found at line 1, column 1"},
      {"WHERE a", 30153, "SQL token expected, but 'WHERE' found at line 1, column 1"},
      {"CREATE FOO", 30147, "Object type keyword expected, but 'FOO' found at line 1, column 8"},
      {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
      {"DROP VIEW v", 30149, ""},
      {"ALTER", 30152, ""},
      {"INSERT INTO t (a, b) VALUES (1)", 20259,
       "Number of field names doesn't equal to the number of field values: 2 <> 1. Found at "
       "line 1, column 31"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE)", 30066,
       "Boolean expression expected, but ')' found at line 1, column 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The full expected text is the message, then " - Native error: ", then the code. With no
    // message an empty string is passed.
    const std::string full =
        c.message[0] ? std::string(c.message) + " - Native error: " + std::to_string(c.code) : "";
    ExpectVexError([&] { TParsed p(c.sql); }, c.code, full);
  }
  // Where the count of result columns is known only with the tables, a number passes here.
  EXPECT_NO_THROW(TParsed("SELECT * FROM t ORDER BY 5"));
  EXPECT_NO_THROW(TParsed("SELECT t.*, a FROM t ORDER BY 5"));
}

TEST(VexSQLProcessor, StatementsOneAfterAnother) {
  TVexSQLProcessor processor(nullptr);
  processor.SetSQL("SELECT a FROM t; SELECT b FROM u WHERE; SELECT c FROM v");
  processor.StartScript();
  // ParseNextCommand returns true for each parsed statement and false once the script has no more.
  ASSERT_TRUE(processor.ParseNextCommand());
  EXPECT_EQ(static_cast<TVexSQLUnion&>(*processor.Command).Tree->Select->SelectList[0].FieldName,
            "a");
  // The error of the second statement comes after the first was parsed (and run).
  ExpectVexError([&] { processor.ParseNextCommand(); }, 30118);
  // After the error, parsing goes on with the third statement.
  ASSERT_TRUE(processor.ParseNextCommand());
  EXPECT_FALSE(processor.ParseNextCommand());
}

TEST(VexSQLProcessor, HostileTextIsRefusedCleanly) {
  std::string deep;
  // 2000 nested parentheses around a query, 2000 around a FROM item and 300 nested IN subqueries
  // each end in error 30500.
  for (int i = 0; i < 2000; ++i) deep += "(";
  deep += "SELECT a FROM t";
  for (int i = 0; i < 2000; ++i) deep += ")";
  ExpectVexError([&] { TParsed p(deep); }, 30500);

  std::string from = "SELECT * FROM ";
  for (int i = 0; i < 2000; ++i) from += "(";
  from += "t";
  for (int i = 0; i < 2000; ++i) from += ")";
  ExpectVexError([&] { TParsed p(from); }, 30500);

  std::string sub = "SELECT a FROM t WHERE a IN ";
  for (int i = 0; i < 300; ++i) sub += "(SELECT a FROM t WHERE a IN ";
  sub += "(1)";
  for (int i = 0; i < 300; ++i) sub += ")";
  ExpectVexError([&] { TParsed p(sub); }, 30500);

  // Chains that build left-deep trees are bounded; shorter ones parse.
  for (int links : {100, 5000}) {
    std::string unions = "SELECT a FROM t", joins = "SELECT * FROM t0";
    for (int i = 0; i < links; ++i) {
      // Alternates EXCEPT and UNION. The joins add t1 … tN, each with an ON condition.
      unions += i % 2 ? " UNION SELECT a FROM t" : " EXCEPT SELECT a FROM t";
      joins += " JOIN t" + std::to_string(i + 1) + " ON a = b";
    }
    // The limit is read from TVexLexer::kMaxChainLength. A chain below it must parse; the longer
    // chain gets one more EXCEPT and must fail with 30500.
    if (links < TVexLexer::kMaxChainLength) {
      EXPECT_NO_THROW(TParsed p(unions));
      EXPECT_NO_THROW(TParsed p(joins));
    } else {
      ExpectVexError([&] { TParsed p(unions + " EXCEPT SELECT a FROM t"); }, 30500);
      ExpectVexError([&] { TParsed p(joins); }, 30500);
    }
  }

  // A long text literal and a long list stay ordinary.
  TParsed literal("SELECT a FROM t WHERE a = '" + std::string(1 << 20, 'x') + "'");
  std::string list = "SELECT a FROM t WHERE a IN (0";
  for (int i = 1; i < 20000; ++i) list += "," + std::to_string(i);
  TParsed in(list + ")");
  // The IN node has 20001 children: the tested column plus the 20000 values 0 to 19999.
  EXPECT_EQ(in.Select().WhereCondition->Root->Children.size(), 20001u);
}

}  // namespace

// Tests of the function catalogue: values and value types of the arithmetic, math, string,
// date, system and conversion functions over constants and a row; their declared types and
// sizes; the errors of bad arguments and bad syntax; aggregates with DISTINCT over a group.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/expressions/VexExprNodeFunctions.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/sql/SqlTestUtil.h"

namespace {

// Holds one evaluation's outcome as plain data, so each case can compare a single string and a
// storage type after the expression that produced them has been destroyed.
struct TResult {
  std::string Text;  // "<null>" for NULL
  TVexStorageType Type;
};

// Each test gets a fresh fixture with one row. Expressions bound by Bound read that row's record
// buffer in place, so a later SetRow changes what they see without binding again.
class VexFunctionCatalogue : public ::testing::Test {
 protected:
  // Row: name 'abc', n 5, x 2.5, w NULL.
  VexFunctionCatalogue() { Table.SetRow("abc", &Five, &Half); }

  // Parses the text as a value expression, binds its field references to the fixture cursor and
  // points it at the cursor's record buffer, so that it can be evaluated. Parse errors surface
  // here as EVexException, like evaluation errors do.
  std::unique_ptr<TVexExpression> Bound(const std::string& text) {
    auto e = ParseValueText(text);
    // A parse that yields no root is raised as an engine error, so the catch blocks and
    // ExpectVexError handle it like any other failure instead of dereferencing a null root.
    if (!e->Root) throw EVexException(30136, "no value expression");
    e->BindToCursor(Table.Cursor);
    e->SetRecordBuffer(Table.Cursor.RecordBuffer.Data(), false);
    return e;
  }

  // Converts the result to text inside the call: v is a reference obtained from e, and e is
  // destroyed on return.
  TResult Evaluate(const std::string& text) {
    auto e = Bound(text);
    const TVexVariant& v = e->Evaluate(true);
    return {v.IsNull() ? "<null>" : v.AsString(), v.StorageType()};
  }

  TOneRowTable Table;
  // SetRow in the constructor takes the addresses of Five and Half. Those members are declared
  // after Table, but the constructor body runs only once all members are initialised, so their
  // values are in place when the row is set.
  const int32_t Five = 5;
  const double Half = 2.5;
};

// Each case is parsed, bound and evaluated on its own, so ROWNUM starts at 1 and no case sees
// another's state.
TEST_F(VexFunctionCatalogue, ValuesAndTheirTypes) {
  struct Case {
    const char* expression;
    const char* text;
    TVexStorageType type;
  };
  // A worked sum: EXP(0)+LOG(1)+COS(0)+SIN(0)+ATAN(0)+ACOS(1)+ASIN(0) is 1+0+1+0+0+0+0 = 2.
  // ROUND(2.5) gives 2 and ROUND(3.5) gives 4, so ties go to the even neighbour, as does
  // ROUND(1250, -2) → 1200 at the hundreds. RAND(1) has only one value to choose from, so it is
  // fixed at 0. The SUBSTRING cases pin the clipping: a start of -3 FOR 2 still gives 'ab', an
  // overlong FOR stops at the end, and a start past the end gives the empty text, that is NULL.
  const Case cases[] = {
      // Math: ABS and SQR keep the argument's type; CEIL, FLOOR, SIGN, RAND and ROUND(x) give
      // INTEGER; the others FLOAT.
      {"ABS(-3)", "3", vstInteger},
      {"ABS(-x)", "2.5", vstFloat},
      {"ABS(NULL)", "<null>", vstInteger},
      {"SQR(n)", "25", vstInteger},
      {"CEIL(1.2)", "2", vstInteger},
      {"CEIL(-1.2)", "-1", vstInteger},
      {"FLOOR(-1.2)", "-2", vstInteger},
      {"SIGN(-2.5)", "-1", vstInteger},
      {"SIGN(0)", "0", vstInteger},
      {"RAND(1)", "0", vstInteger},
      {"ROUND(2.5)", "2", vstInteger},
      {"ROUND(3.5)", "4", vstInteger},
      {"ROUND(2.345, 2)", "2.34", vstFloat},
      {"ROUND(-2.5, 0, HALFUP)", "-3", vstFloat},
      {"ROUND(-2.7, 0, RNDDOWN)", "-2", vstFloat},
      {"ROUND(1250, -2)", "1200", vstFloat},
      {"POWER(2, 10)", "1024", vstFloat},
      {"SQRT(16)", "4", vstFloat},
      {"EXP(0) + LOG(1) + COS(0) + SIN(0) + ATAN(0) + ACOS(1) + ASIN(0)", "2", vstFloat},
      // Strings.
      {"LENGTH(NULL)", "0", vstInteger},
      {"LENGTH(name || 'de')", "5", vstInteger},
      {"POSITION('b' IN 'abc')", "2", vstInteger},
      {"POS(NULL, 'abc')", "0", vstInteger},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd", vstString},
      {"SUBSTRING(name, 2)", "bc", vstString},
      {"SUBSTRING(name FROM -3 FOR 2)", "ab", vstString},
      {"SUBSTRING(name FROM 2 FOR 99)", "bc", vstString},
      {"SUBSTRING(name FROM 4)", "<null>", vstString},  // an empty text is NULL
      {"SUBSTRING(NULL FROM 1)", "<null>", vstInteger},
      {"UPPER(NULL)", "<null>", vstInteger},
      {"UPPER(name) || LOWER('XY')", "ABCxy", vstString},
      {"RTRIM(' x ') || '|' || LTRIM(' y ') || TRIM(' z ')", " x|y z", vstString},
      {"'n=' || n", "n=5", vstString},
      // CAST, CASE, COALESCE.
      {"CAST('12345' AS CHAR(3))", "123", vstChar},
      {"CAST(n AS STRING)", "5", vstString},
      {"CAST(' 7' AS INTEGER) + 1", "8", vstInteger},
      {"CAST(NULL AS DATE)", "<null>", vstDate},
      {"CAST(n, SMALLINT)", "5", vstSmallInt},
      {"CAST(CAST('abcd' AS WIDESTRING) AS WIDECHAR(2))", "ab", vstWideChar},
      {"CAST(name AS CHAR(65535))", "abc", vstChar},
      {"CASE n WHEN 4 THEN 'four' WHEN 5 THEN 'five' END", "five", vstString},
      {"CASE name WHEN 'ABC' THEN 1 ELSE 2 END", "1", vstInteger},  // case-insensitive
      {"CASE NULL WHEN NULL THEN 1 END", "1", vstInteger},
      {"CASE WHEN n > 9 THEN 1 END", "<null>", vstUnknown},
      {"CASE WHEN n > 9 THEN 1 WHEN x > 2 THEN 2 ELSE 3 END", "2", vstInteger},
      {"COALESCE(NULL, NULL, 3)", "3", vstInteger},
      {"COALESCE(w, name)", "abc", vstString},
      // Dates and times.
      {"EXTRACT(MONTH FROM DATE '2006-03-15')", "3", vstWord},
      {"EXTRACT(HOUR FROM TIMESTAMP '2006-03-15 10:20:30')", "10", vstWord},
      {"EXTRACT(MINUTE FROM TIME '10:20:30')", "20", vstWord},
      {"EXTRACT(DAY FROM NULL)", "<null>", vstWord},
      {"TOSTRING(DATE '2006-03-15', 'DD.MM.YYYY')", "15.03.2006", vstString},
      {"TOSTRING(TIMESTAMP '2006-03-15 13:05:00' FROM 'HH:NN AMPM, \"Q\"Q')", "01:05 PM, Q1",
       vstString},
      {"TOSTRING(NULL, 'YYYY')", "<null>", vstString},
      {"TOSTRING(DATE '2006-03-15', 'YYYY') + '!'", "2006!", vstString},
      {"TOSTRING(TODATE('15.03.2006', 'DD.MM.YYYY'), 'YYYY-MM-DD') || '!'", "2006-03-15!",
       vstString},
      {"TOSTRING(TODATE('7:5 pm', 'H24:N AMPM'), 'HH24.NN')", "19.05", vstString},
      {"TOSTRING(TODATE('2006-03-15 10', 'YYYY-MM-DD HH24') + 1, 'DD HH24')", "16 10", vstString},
      {"TODATE('0' || 6, 'YY')", nullptr, vstDate},
      {"TODATE(NULL, 'HH24')", "<null>", vstTime},
      {"TODATE('99 10', 'YY HH24')", nullptr, vstDateTime},
      // MIMETOBIN and ROWNUM.
      {"MIMETOBIN('aGVs bG8=')", "hello", vstBlob},
      {"MIMETOBIN('aGk')", "hi", vstBlob},
      {"MIMETOBIN('=')", "<null>", vstBlob},
      {"ROWNUM", "1", vstInteger},
  };
  // A null text checks the type alone, and vstUnknown checks the text alone. A thrown error
  // becomes a failure for that case only, so the remaining cases still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      const TResult r = Evaluate(c.expression);
      if (c.text) {
        EXPECT_EQ(r.Text, c.text);
      }
      if (c.type != vstUnknown) {
        EXPECT_EQ(int(r.Type), int(c.type));
      }
    } catch (const EVexException& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

// A text minus a date reads the text as a date: the result is the DATE difference of their
// day numbers (its raw count, shown here as INTEGER), also chained with numbers.
TEST_F(VexFunctionCatalogue, TextMinusDateIsADateDifference) {
  // When days is set, the case expects a DATE whose integer cast equals it. When days is nullptr,
  // the case expects an EVexException with code.
  struct Case {
    const char* expression;
    const char* days;  // the result as INTEGER; nullptr: raises code
    int32_t code;
  };
  // Worked number: February 2026 has 28 days, so '2026-03-01' minus DATE '2026-02-01' is 28, and
  // subtracting 1 gives 27.
  const Case cases[] = {
      {"'2026-01-02' - DATE '2026-01-01'", "1", 0},
      {"'2026-03-01' - DATE '2026-02-01' - 1", "27", 0},
      {"'2026-01-01' - DATE '2026-01-01' + 31", "31", 0},
      {"'2026-01-01' - TODATE('2026-01-11', 'YYYY-MM-DD')", "-10", 0},
      {"'soon' - DATE '2026-01-01'", nullptr, 30051},
      // Date-times and times have no negation in the value layer.
      {"'2026-01-02' - TIMESTAMP '2026-01-01 10:00:00'", nullptr, 30123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      auto e = Bound(c.expression);
      TVexVariant v;
      // The result is assigned into a local variant so that the later CastTo works on v, not on
      // the variant the expression returned.
      v.Assign(e->Evaluate(true), true);
      // Cases without days expect an exception, so reaching this point means the error did not
      // come.
      if (!c.days) {
        ADD_FAILURE() << "no error";
        continue;
      }
      EXPECT_EQ(int(v.StorageType()), int(vstDate));
      // Both the stored value and the declared type of the root must be DATE, before the cast to
      // INTEGER exposes the raw day count.
      EXPECT_EQ(int(e->Root->GetDataType()), int(vdtDate));
      v.CastTo(vstInteger);
      EXPECT_EQ(v.AsString(), c.days);
    } catch (const EVexException& e) {
      // For cases that expect a value, code is 0, so any exception fails here and prints its
      // message.
      EXPECT_EQ(e.NativeError(), c.code) << e.Message();
    }
  }
}

// ROWNUM counts the evaluations of one bound expression: the first gives 1*10 and the second 2*10.
TEST_F(VexFunctionCatalogue, RowNumCountsEvaluations) {
  auto e = Bound("ROWNUM * 10");
  EXPECT_EQ(e->Evaluate(true).AsInteger(), 10);
  EXPECT_EQ(e->Evaluate(true).AsInteger(), 20);
}

// Every case goes through Evaluate, so errors from parsing, binding and evaluation are all caught
// by the same check.
TEST_F(VexFunctionCatalogue, Errors) {
  struct Case {
    const char* expression;
    int32_t code;
  };
  const Case cases[] = {
      // Outside a function's domain or range: an error, never a NaN or an infinity.
      {"LOG(0)", 30054},
      {"LOG(-1)", 30054},
      {"SQRT(-1)", 30054},
      {"ACOS(2)", 30054},
      {"ASIN(-1.5)", 30054},
      {"EXP(1000)", 30054},
      {"POWER(0, -1)", 30054},
      {"POWER(-8, 0.5)", 30054},
      {"POWER(10, 400)", 30054},
      // INTEGER results that do not fit.
      {"CEIL(3e9)", 30054},
      {"FLOOR(-3e9)", 30054},
      {"ROUND(1e10)", 30054},
      {"RAND(1e12)", 30054},
      // RAND needs at least one value to choose from.
      {"RAND(0)", 30128},
      {"RAND(-5)", 30128},
      {"RAND(0.5)", 30128},
      {"SQRT(NULL)", 30016},
      {"n / 0", 30128},
      // Text sizes.
      {"CAST('abc' AS CHAR(0))", 30291},
      {"CAST('abc' AS CHAR(-1))", 30291},
      {"CAST('abc' AS CHAR(70000))", 30291},
      {"CAST('abc' AS WIDESTRING(NULL))", 30291},
      {"CAST('abc' AS CHAR(n))", 30291},
      {"SUBSTRING(name FROM 1 FOR -1)", 30291},
      // Conversions.
      {"CAST('a' AS BLOB)", 30077},
      {"CAST('a' AS MEMO)", 30077},
      {"CAST('a' AS BYTES)", 30077},
      {"CAST('a' AS NOTYPE)", 30077},
      {"CAST('x' AS INTEGER)", 30051},
      {"CAST(MIMETOBIN('aGk=') AS STRING)", 30052},
      {"TODATE('abcd', 'YYYY')", 30051},
      {"TODATE('10 XM', 'HH AMPM')", 30129},
      {"TOSTRING('soon', 'YYYY')", 30051},
      // Syntax of the functions.
      {"ABS 1", 20261},
      {"ABS()", 20262},
      {"ABS(1 2)", 20263},
      {"POWER 2", 20264},
      {"POWER(, 2)", 20265},
      {"POWER(1 2)", 20267},
      {"POWER(1, )", 20268},
      {"POWER(1, 2 3)", 20266},
      {"ROUND 1", 30502},
      {"ROUND()", 30503},
      {"ROUND(1, )", 30504},
      {"ROUND(1, 2, 3)", 30505},
      {"ROUND(1, 2, SELECT)", 30505},
      {"ROUND(1, 2, HALFUP 3)", 30506},
      {"UPPER 'a'", 30090},
      {"UPPER('a' 'b')", 30091},
      {"TRIM()", 30092},
      {"LENGTH 'a'", 30083},
      {"LENGTH()", 30085},
      {"LENGTH('a' 'b')", 30084},
      {"POSITION('a' 'b')", 30080},
      {"POSITION('a' IN )", 30081},
      {"SUBSTRING('a' 1)", 30100},
      {"SUBSTRING('a' FROM 1 2)", 30103},
      {"TODATE 'x'", 30105},
      {"TODATE(, 'YYYY')", 30107},
      {"TODATE('x' 'YYYY')", 30108},
      {"TODATE('2006', YYYY)", 30109},
      {"TODATE('x', 'YYYY' 1)", 30106},
      {"TOSTRING NOW", 30093},
      {"TOSTRING()", 30094},
      {"TOSTRING(NOW 'YYYY')", 30095},
      {"TOSTRING(NOW, 1)", 30096},
      {"TOSTRING(NOW, 'YYYY' 1)", 30097},
      {"EXTRACT(YEAR DATE '2006-03-15')", 20280},
      {"EXTRACT(NOW FROM NOW)", 20279},
      {"EXTRACT(YEAR FROM NOW 1)", 20282},
      {"MIMETOBIN 'x'", 30479},
      {"MIMETOBIN(1)", 30480},
      {"MIMETOBIN('aGk=' 1)", 30481},
      {"CAST('a' AS CHAR(3) 1)", 30076},
      {"CAST('a' AS CHAR(3 AS))", 30465},
      {"COUNT(DISTINCT n)", 30102},
      {"COUNT(* 1)", 30073},
      {"SUM n", 30074},
      {"SUM(n 1)", 30075},
      {"CASE n WHEN 1 THEN 2", 30472},
      {"CASE WHEN THEN 1 END", 30474},
      {"CASE n THEN 1 END", 30468},
      {"CASE WHEN n = 1 THEN 1 ELSE END", 30477},
      {"COALESCE 1", 20275},
      {"COALESCE()", 20276},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ExpectVexError([&] { Evaluate(c.expression); }, c.code);
  }
  // The message gives the accepted size range, 1..65535, which is why CHAR(65535) works and
  // CHAR(70000) fails.
  ExpectVexError([&] { Evaluate("CAST(name AS CHAR(0))"); }, 30291,
                 "Text size 0 out of range 1..65535 in function 'CAST' - Native error: 30291");
  // Column 11 is where the '2' starts in "TODATE(1, 2)", counting from 1, so the position names
  // the bad format argument.
  ExpectVexError([&] { Evaluate("TODATE(1, 2)"); }, 30109,
                 "Const DateFormat string expected, but '2' found at line 1, column 11 - Native "
                 "error: 30109");
}

// Type and size are read from the root before any evaluation, and only then is the value's storage
// type checked.
TEST_F(VexFunctionCatalogue, DeclaredTypesAndSizes) {
  struct Case {
    const char* expression;
    TVexDataType type;
    int32_t size;
    // Worked size: an INTEGER operand of || counts as 11 characters, the length of "-2147483648",
    // so 'ab' || n is sized 2 + 11. TOSTRING with 'YYYY-MM-DD' is sized 10, the format's length.
    // SUBSTRING without FOR over an unsized text falls back to 4096.
    TVexStorageType valueType;  // after sizing; vstUnknown: not checked
  };
  const Case cases[] = {
      {"CAST(n AS CHAR(8))", vdtChar, 8, vstChar},
      {"CAST(n AS STRING)", vdtString, 11, vstString},
      {"CAST(name AS VARCHAR)", vdtString, 20, vstString},
      {"CAST(x AS WIDESTRING)", vdtWideString, 24, vstWideString},
      {"CAST(name AS INTEGER)", vdtInteger, 0, vstUnknown},
      // Concatenation gives every operand its own type and sums their sizes.
      {"'ab' || n", vdtString, 2 + 11, vstString},
      {"name || w", vdtWideString, 20 + 10, vstWideString},
      {"name || NULL", vdtString, 20 + 11, vstString},
      // CASE: the promoted type of the results, the largest size.
      {"CASE WHEN n = 5 THEN name ELSE 'abcdef' END", vdtString, 20, vstString},
      {"CASE WHEN n = 5 THEN 1 ELSE 2.5 END", vdtFloat, 0, vstFloat},
      {"CASE n WHEN 5 THEN n ELSE x END", vdtFloat, 0, vstFloat},
      {"COALESCE(w, name)", vdtWideString, 20, vstWideString},
      {"SUBSTRING(name FROM 2)", vdtString, 20, vstString},
      {"SUBSTRING(UPPER(NULL) FROM 1 FOR 3)", vdtString, 3, vstUnknown},
      {"SUBSTRING(UPPER(NULL) FROM 1)", vdtString, 4096, vstUnknown},
      {"UPPER(name)", vdtString, 20, vstString},
      {"TOSTRING(NOW, 'YYYY-MM-DD')", vdtString, 10, vstString},
      {"TODATE('10:20', 'HH24:NN')", vdtTime, 0, vstTime},
      {"TODATE('2006 10', 'YYYY HH24')", vdtDateTime, 0, vstDateTime},
      {"SUM(n)", vdtLargeInt, 0, vstUnknown},
      {"SUM(x)", vdtFloat, 0, vstUnknown},
      {"AVG(n)", vdtFloat, 0, vstUnknown},
      {"MIN(name)", vdtString, 20, vstUnknown},
      {"COUNT(name)", vdtInteger, 0, vstUnknown},
      {"ROUND(x)", vdtInteger, 0, vstInteger},
      {"ROUND(x, 1)", vdtFloat, 0, vstFloat},
      {"ABS(n)", vdtInteger, 0, vstInteger},
      {"SQRT(n)", vdtFloat, 0, vstFloat},
      {"EXTRACT(DAY FROM NOW)", vdtWord, 0, vstWord},
      {"MIMETOBIN('aGk=')", vdtBlob, 2, vstBlob},
      {"n + x", vdtFloat, 0, vstFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      auto e = Bound(c.expression);
      EXPECT_EQ(int(e->Root->GetDataType()), int(c.type));
      EXPECT_EQ(e->Root->GetDataSize(), c.size);
      if (c.valueType != vstUnknown) {
        EXPECT_EQ(int(e->Evaluate(true).StorageType()), int(c.valueType));
      }
    } catch (const EVexException& e) {
      ADD_FAILURE() << e.Message();
    }
  }
  // Sizes that cannot be a column: refused when the result is sized.
  auto zero = Bound("SUBSTRING(UPPER(NULL) FROM 1 FOR 0)");
  ExpectVexError([&] { zero->Root->GetDataSize(); }, 30291);
  auto blob = Bound("CAST(MIMETOBIN('aGk=') AS STRING)");
  ExpectVexError([&] { blob->Root->GetDataSize(); }, 30466,
                 "Unsupported data type 'BLOB' - Native error: 30466");
}

// A table whose field "id" last gave 41 (memory tables) or 42 (disk tables).
class TCountedTable : public TVexAutoIncTable {
 public:
  // inMemory comes from the opener, which passes it on from the MEMORY keyword in the LASTAUTOINC
  // call.
  explicit TCountedTable(bool inMemory) : InMemory_(inMemory) {}
  // Only "id" reports an auto-increment type. Any other name gives vdtUnknown, and LASTAUTOINC
  // refuses that with 30337.
  TVexDataType FieldType(const std::string& field) override {
    return field == "id" ? vdtAutoIncLargeInt : vdtUnknown;
  }
  // The field name is not looked at; the value depends only on whether the table was opened as a
  // memory table.
  int64_t LastAutoInc(const std::string&) override { return InMemory_ ? 41 : 42; }

 private:
  bool InMemory_;
};

// Until an opener is installed, LASTAUTOINC fails with 30036.
TEST_F(VexFunctionCatalogue, LastAutoIncReadsTheTable) {
  ExpectVexError([&] { Evaluate("LASTAUTOINC(t, id)"); }, 30036);
  std::string opened;
  // The opener records the table name it was asked for, so the check after each case can see that
  // [t] reaches it as plain t.
  SetAutoIncTableOpener([&](const std::string&, const std::string& table, bool inMemory) {
    opened = table;
    return std::make_unique<TCountedTable>(inMemory);
  });
  struct Case {
    const char* expression;
    const char* value;
  };
  const Case cases[] = {{"LASTAUTOINC(t, id)", "42"},
                        {"LASTAUTOINC([t], id) + 1", "43"},
                        {"LASTAUTOINC(t MEMORY, id)", "41"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const TResult r = Evaluate(c.expression);
    EXPECT_EQ(r.Text, c.value);
    EXPECT_EQ(int(r.Type), int(vstLargeInt));
    EXPECT_EQ(opened, "t");
  }
  EXPECT_EQ(int(Bound("LASTAUTOINC(t, id)")->Root->GetDataType()), int(vdtAutoIncLargeInt));
  // The error codes are kept as text so the same Case struct serves; std::stoi turns them back
  // into numbers.
  const Case errors[] = {{"LASTAUTOINC t", "30086"},
                         {"LASTAUTOINC(t id)", "30334"},
                         {"LASTAUTOINC(t, id 1)", "30089"},
                         {"LASTAUTOINC(t, other)", "30337"}};
  for (const Case& c : errors) {
    SCOPED_TRACE(c.expression);
    ExpectVexError([&] { Evaluate(c.expression); }, std::stoi(c.value));
  }
  // The opener captures the local opened by reference, so it is cleared before that local goes out
  // of scope and before other tests run.
  SetAutoIncTableOpener(nullptr);
}

// Accumulates an aggregate expression over the rows (name, n) of one group.
class VexAggregateGroup : public VexFunctionCatalogue {
 protected:
  // A nullptr name or n writes NULL to that field of the row.
  struct TRow {
    const char* name;
    const int32_t* n;
  };

  // ResetAggregate runs first, so no state carries over from the previous group. Each row is
  // written into the shared record buffer before Accumulate reads it through the bound expression.
  std::string Aggregate(TVexExpression& e, const std::vector<TRow>& rows) {
    e.Root->ResetAggregate();
    for (const TRow& row : rows) {
      Table.SetRow(row.name, row.n);
      e.Root->Accumulate();
    }
    const TVexVariant& v = e.Evaluate(true);
    return v.IsNull() ? "<null>" : v.AsString();
  }

  // A member, like Five, because TRow keeps a pointer to it.
  const int32_t Seven = 7;
};

// n is 5, NULL, 7, 5, 7, 5. So COUNT(n) is 5, SUM 29 and AVG 29/5 = 5.8. The distinct values {5,
// 7} give COUNT 2, SUM 12 and AVG 6. n * 0 makes every non-NULL value 0, so COUNT DISTINCT gives
// 1. The names a, B, A, b count as 4 distinct values, and the NULL name is left out.
TEST_F(VexAggregateGroup, DistinctCountsEachValueOnce) {
  const std::vector<TRow> rows = {{"a", &Five}, {nullptr, nullptr}, {"B", &Seven},
                                  {"A", &Five}, {"b", &Seven},      {"a", &Five}};
  struct Case {
    const char* expression;
    const char* value;
  };
  const Case cases[] = {
      {"COUNT(*)", "6"},
      {"COUNT(n)", "5"},
      {"COUNT DISTINCT (n)", "2"},
      {"SUM(n)", "29"},
      {"SUM DISTINCT(n)", "12"},
      {"AVG(n)", "5.8"},
      {"AVG DISTINCT(n)", "6"},
      {"COUNT DISTINCT(name)", "4"},  // DISTINCT tells case apart
      {"MIN DISTINCT(name)", "a"},
      {"MAX(n) - MIN(n)", "2"},
      {"COUNT DISTINCT(n * 0)", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    auto e = Bound(c.expression);
    // Running the same expression twice checks that a new group starts from nothing, with no
    // values left over from the last one.
    EXPECT_EQ(Aggregate(*e, rows), c.value);
    // A new group starts from nothing, the values of the last one included.
    EXPECT_EQ(Aggregate(*e, rows), c.value);
  }
  auto onlyNulls = Bound("AVG DISTINCT(n)");
  // A group whose values are all NULL has no average, so the result is NULL. An empty group gives
  // a COUNT of 0, not NULL.
  EXPECT_EQ(Aggregate(*onlyNulls, {{nullptr, nullptr}, {"x", nullptr}}), "<null>");
  auto count = Bound("COUNT DISTINCT(n)");
  EXPECT_EQ(Aggregate(*count, {}), "0");
  // The average of CURRENCY values is a FLOAT, as declared.
  auto money = Bound("AVG(CAST(n AS CURRENCY))");
  EXPECT_EQ(Aggregate(*money, rows), "5.8");
  EXPECT_EQ(int(money->Evaluate(true).StorageType()), int(vstFloat));
}

}  // namespace

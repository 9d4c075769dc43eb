// Variant arithmetic: wrap-around, promotion by operand order, NULLs, dates, logical values,
// division errors and negation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/VariantTestValues.h"

TEST(VexVariantArithmetic, Add) {
  struct Case {
    TVexVariant left, right;
    TVexVariant expected;  // type and value
  };
  // Fixed-width integers wrap: INT32_MAX + 1 gives INT32_MIN and BYTE 255 + 1 gives 0. The result
  // type depends on operand order, so SHORTINT + WORD is WORD but WORD + SHORTINT is INTEGER. On
  // logical values Add is OR. ANSI text plus wide text becomes wide text, and memo plus memo
  // becomes CHAR text. Date-time sums carry whole days: (1, 86000000) + (1, 86000000) = (2,
  // 172000000), which becomes (3, 85600000) after 86400000 ms is carried.
  const Case cases[] = {
      {VInt(vstInteger, INT32_MAX), VInt(vstInteger, 1), VInt(vstInteger, INT32_MIN)},
      {VInt(vstShortInt, 1), VInt(vstWord, 2), VInt(vstWord, 3)},
      {VInt(vstWord, 2), VInt(vstShortInt, 1), VInt(vstInteger, 3)},
      {VInt(vstByte, 255), VInt(vstByte, 1), VInt(vstByte, 0)},
      {VInt(vstLargeInt, INT64_MAX), VInt(vstLargeInt, 1), VInt(vstLargeInt, INT64_MIN)},
      {VFlt(vstFloat, 0.5), VInt(vstInteger, 2), VFlt(vstFloat, 2.5)},
      {VFlt(vstCurrency, 1.25), VInt(vstSmallInt, 1), VFlt(vstCurrency, 2.25)},
      {VStr("ab"), VStr("cd"), VStr("abcd")},
      {VStr("a"), VInt(vstInteger, 1), VStr("a1")},
      {VStr("\xE9"), VWStr(u"\u20AC"), VWStr(u"\u00E9\u20AC", vstWideString)},
      {VStr("x"), VStr(""), VStr("x")},
      {VBytes("ab", vstMemo), VBytes("c", vstMemo), VStr("abc", vstChar)},
      {VDate(738916), VInt(vstInteger, 1), VDate(738917)},
      {VTime(1000), VTime(500), VTime(1500)},
      {VDateTime(738916, 86399999), VDateTime(0, 2), VDateTime(738917, 1)},
      {VDateTime(1, 86000000), VDateTime(1, 86000000), VDateTime(3, 85600000)},
      {VBool(false), VBool(true), VBool(true)},
      {VBool(false), VBool(false), VBool(false)},
      // NULLs: a text left operand ignores a NULL right one and takes a right one when NULL.
      {VStr("abc"), VNull(vstInteger), VStr("abc")},
      {VInt(vstInteger, 5), VNull(vstInteger), VNull(vstInteger)},
      {VNull(vstString), VStr("abc"), VStr("abc")},
      {VNull(vstInteger), VInt(vstInteger, 5), VNull(vstInteger)},
      // A TIME added to a DATE or DATETIME is that day at that time (later days carried).
      {VDate(738916), VTime(21600000), VDateTime(738916, 21600000)},
      {VTime(21600000), VDate(738916), VDateTime(738916, 21600000)},
      {VDateTime(738916, 80000000), VTime(10000000), VDateTime(738917, 3600000)},
      {VTime(86399999), VDateTime(693593, 1), VDateTime(693594, 0)},
      {VDate(693593), VTime(86399000), VDateTime(693593, 86399000)},
  };
  // The left operand is copied into v before Add, because Add changes v in place.
  for (size_t i = 0; i < std::size(cases); ++i) {
    TVexVariant v(cases[i].left);
    v.Add(cases[i].right);
    EXPECT_EQ(v.StorageType(), cases[i].expected.StorageType()) << "case " << i;
    EXPECT_EQ(v.IsNull(), cases[i].expected.IsNull()) << "case " << i;
    // Bytes are compared only when both sides are non-NULL, since a NULL variant's bytes carry no
    // value.
    if (!v.IsNull() && !cases[i].expected.IsNull()) {
      EXPECT_EQ(Bytes(v), Bytes(cases[i].expected)) << "case " << i;
    }
  }
}

TEST(VexVariantArithmetic, MultiplyDivideSubtract) {
  struct Case {
    char op;
    TVexVariant left, right, expected;
  };
  // Integer products wrap, so 65536 * 65536 = 2^32 becomes 0 in INTEGER. DATE times DATE
  // multiplies the day numbers, 10 * 3 = 30. A NULL on either side gives a NULL of the left
  // operand's type. INT32_MIN / -1 and INT64_MIN / -1 return the dividend instead of trapping.
  // UINT32_MAX / 2 divides unsigned and gives 2147483647. FLOAT minus CURRENCY gives CURRENCY.
  // BYTE 5 - BYTE 200 gives SMALLINT -195.
  const Case cases[] = {
      {'*', VInt(vstInteger, 65536), VInt(vstInteger, 65536), VInt(vstInteger, 0)},
      {'*', VInt(vstSmallInt, -3), VFlt(vstFloat, 0.5), VFlt(vstFloat, -1.5)},
      {'*', VBool(false), VBool(true), VBool(true)},  // logical OR
      {'*', VDate(10), VDate(3), VDate(30)},
      {'*', VNull(vstInteger), VInt(vstInteger, 2), VNull(vstInteger)},
      {'*', VInt(vstInteger, 2), VNull(vstFloat), VNull(vstInteger)},
      {'/', VInt(vstInteger, 7), VInt(vstInteger, -2), VInt(vstInteger, -3)},  // truncating
      {'/', VInt(vstInteger, INT32_MIN), VInt(vstInteger, -1), VInt(vstInteger, INT32_MIN)},
      {'/', VInt(vstLargeInt, INT64_MIN), VInt(vstLargeInt, -1), VInt(vstLargeInt, INT64_MIN)},
      {'/', VInt(vstCardinal, UINT32_MAX), VInt(vstCardinal, 2), VInt(vstCardinal, 2147483647)},
      {'/', VFlt(vstFloat, 1), VInt(vstInteger, 4), VFlt(vstFloat, 0.25)},
      {'/', VBool(false), VBool(false), VBool(false)},
      {'-', VInt(vstInteger, 5), VInt(vstInteger, 7), VInt(vstInteger, -2)},
      {'-', VDate(738916), VInt(vstInteger, 16), VDate(738900)},
      {'-', VFlt(vstFloat, 1), VFlt(vstCurrency, 0.25), VFlt(vstCurrency, 0.75)},
      {'-', VStr("a"), VNull(vstInteger), VStr("a")},
      // Unsigned subtrahends are negated into a signed type that holds every negated value.
      {'-', VInt(vstInteger, 10), VInt(vstByte, 5), VInt(vstInteger, 5)},
      {'-', VInt(vstInteger, 10), VInt(vstWord, 5), VInt(vstInteger, 5)},
      {'-', VFlt(vstFloat, 10), VInt(vstWord, 5), VFlt(vstFloat, 5)},
      {'-', VInt(vstInteger, 10), VInt(vstCardinal, 5), VInt(vstLargeInt, 5)},
      {'-', VInt(vstCardinal, 5), VInt(vstCardinal, 10), VInt(vstLargeInt, -5)},
      {'-', VInt(vstByte, 5), VInt(vstByte, 200), VInt(vstSmallInt, -195)},
      {'-', VInt(vstShortInt, 10), VInt(vstByte, 200), VInt(vstSmallInt, -190)},
      {'-', VInt(vstWord, 0), VInt(vstWord, 65535), VInt(vstInteger, -65535)},
      {'-', VInt(vstLargeInt, 0), VInt(vstCardinal, UINT32_MAX), VInt(vstLargeInt, -4294967295LL)},
      {'-', VFlt(vstCurrency, 1), VInt(vstByte, 255), VFlt(vstCurrency, -254)},
      // Date-time results keep 0 <= ms < 86400000 for every operator.
      {'*', VDateTime(1, 43200000), VDateTime(2, 2), VDateTime(3, 0)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TVexVariant v(c.left);
    // At most one of these branches runs for each case, chosen by the operator character.
    if (c.op == '*') v.Multiply(c.right);
    if (c.op == '/') v.Divide(c.right);
    if (c.op == '-') v.Subtract(c.right);
    EXPECT_EQ(v.StorageType(), c.expected.StorageType()) << "case " << i;
    EXPECT_EQ(v.IsNull(), c.expected.IsNull()) << "case " << i;
    if (!v.IsNull() && !c.expected.IsNull()) {
      EXPECT_EQ(Bytes(v), Bytes(c.expected)) << "case " << i;
    }
  }
}

TEST(VexVariantArithmetic, Errors) {
  struct Case {
    char op;
    TVexVariant left, right;
    int32_t code;
    const char* message;
  };
  // Division by zero is always 30128, with different text for integer zero, floating zero and 0/0.
  // A non-numeric operand gets a code that depends on the operator: 30124 for '+', 30126 for '*'
  // and 30127 for '/'. Floating overflow is 30054, except in division, where it is reported as the
  // division error 30128.
  const Case cases[] = {
      {'/', VInt(vstInteger, 1), VInt(vstInteger, 0), 30128,
       "Division error: Division by zero - Native error: 30128"},
      {'/', VFlt(vstFloat, 1), VFlt(vstFloat, 0), 30128,
       "Division error: Floating point division by zero - Native error: 30128"},
      {'/', VFlt(vstFloat, 0), VInt(vstInteger, 0), 30128,
       "Division error: Invalid floating point operation - Native error: 30128"},
      {'/', VDate(1), VDate(0), 30128, nullptr},
      {'*', VStr("a"), VStr("b"), 30126,
       "Not numeric argument in numeric operator '*' - Native error: 30126"},
      {'/', VStr("a"), VInt(vstInteger, 1), 30127,
       "Not numeric argument in numeric operator '/' - Native error: 30127"},
      {'+', VBytes("a", vstBlob), VStr("b"), 30124,
       "Not numeric argument in numeric operator '+' - Native error: 30124"},
      {'+', VBool(true), VDate(1), 30124, nullptr},
      {'+', VBytes("a", vstBytes), VBytes("b", vstBytes), 30124, nullptr},
      {'+', VStr("x"), VDate(1), 0, nullptr},             // text + date concatenates: no error
      {'+', VInt(vstInteger, 1), VStr("x"), 0, nullptr},  // INTEGER + STRING gives STRING
      // Floating-point results beyond the type's range, or no number at all, are errors.
      {'*', VFlt(vstFloat, 1e308), VInt(vstInteger, 10), 30054,
       "Arithmetic overflow - Native error: 30054"},
      {'+', VFlt(vstFloat, 1e308), VFlt(vstFloat, 1e308), 30054, nullptr},
      {'+', VFlt(vstFloat, -1e308), VFlt(vstFloat, -1e308), 30054, nullptr},
      {'*', VFlt(vstSingle, 1e38), VFlt(vstSingle, 10), 30054, nullptr},
      {'*', VFlt(vstCurrency, 1e300), VFlt(vstCurrency, 1e300), 30054, nullptr},
      {'*', VFlt(vstExtended, LDBL_MAX), VInt(vstInteger, 2), 30054, nullptr},
      {'+', VFlt(vstFloat, INFINITY), VFlt(vstFloat, 1), 30054, nullptr},
      {'+', VFlt(vstFloat, INFINITY), VFlt(vstFloat, -INFINITY), 30054,
       "Invalid floating point operation - Native error: 30054"},
      {'*', VFlt(vstFloat, NAN), VInt(vstInteger, 0), 30054,
       "Invalid floating point operation - Native error: 30054"},
      {'/', VFlt(vstFloat, 1e308), VFlt(vstFloat, 1e-10), 30128,
       "Division error: Floating point overflow - Native error: 30128"},
      {'/', VFlt(vstFloat, INFINITY), VFlt(vstFloat, INFINITY), 30128,
       "Division error: Invalid floating point operation - Native error: 30128"},
      {'*', VFlt(vstFloat, 1e154), VFlt(vstFloat, 1e154), 0, nullptr},  // 1e308 still fits
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TVexVariant v(c.left);
    // The lambda captures v by reference, so the variant checked after an error is the one the
    // operation ran on.
    const auto run = [&] {
      if (c.op == '+') v.Add(c.right);
      if (c.op == '*') v.Multiply(c.right);
      if (c.op == '/') v.Divide(c.right);
    };
    // Code 0 means the operation must succeed. Its result is not checked here.
    if (c.code == 0) {
      EXPECT_NO_THROW(run()) << "case " << i;
      continue;
    }
    ExpectVexError(run, c.code, c.message ? c.message : "");
    // A failed operation must leave the left operand's bytes exactly as they were before the call.
    EXPECT_EQ(Bytes(v), Bytes(c.left)) << "left operand unchanged, case " << i;
  }
}

TEST(VexVariantArithmetic, Negate) {
  struct Case {
    TVexVariant value, expected;
  };
  // Signed minimums wrap back onto themselves: -INT32_MIN is INT32_MIN and -(-128) is -128 in
  // SHORTINT. A DATE negates its day number. A logical value flips. A NULL stays NULL with its
  // type kept.
  const Case cases[] = {
      {VInt(vstInteger, 5), VInt(vstInteger, -5)},
      {VInt(vstInteger, INT32_MIN), VInt(vstInteger, INT32_MIN)},
      {VInt(vstShortInt, -128), VInt(vstShortInt, -128)},
      // Unsigned values are negated into the next wider signed type.
      {VInt(vstByte, 200), VInt(vstSmallInt, -200)},
      {VInt(vstByte, 0), VInt(vstSmallInt, 0)},
      {VInt(vstWord, 1), VInt(vstInteger, -1)},
      {VInt(vstWord, 65535), VInt(vstInteger, -65535)},
      {VInt(vstCardinal, 0), VInt(vstLargeInt, 0)},
      {VInt(vstCardinal, 5), VInt(vstLargeInt, -5)},
      {VInt(vstCardinal, UINT32_MAX), VInt(vstLargeInt, -4294967295LL)},
      {VFlt(vstExtended, 2.5), VFlt(vstExtended, -2.5)},
      {VFlt(vstCurrency, -1), VFlt(vstCurrency, 1)},
      {VDate(738916), VDate(-738916)},
      {VBool(true), VBool(false)},
      {VBool(false), VBool(true)},
      {VNull(vstTime), VNull(vstTime)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TVexVariant v(cases[i].value);
    v.Negate();
    EXPECT_EQ(v.StorageType(), cases[i].expected.StorageType()) << "case " << i;
    EXPECT_EQ(v.IsNull(), cases[i].expected.IsNull()) << "case " << i;
    if (!v.IsNull()) {
      EXPECT_EQ(Bytes(v), Bytes(cases[i].expected)) << "case " << i;
    }
  }
  // Each variant in the list is copied by value, so Negate runs on the copy captured by the
  // lambda.
  for (TVexVariant v : {VFlt(vstFloat, NAN), VFlt(vstExtended, INFINITY)}) {
    ExpectVexError([&] { v.Negate(); }, 30054);
  }
  for (TVexVariant v : {VTime(1), VDateTime(1, 1), VStr("a"), VBytes("a", vstBlob)}) {
    // TIME, DATETIME, text and blob values refuse negation with 30123, whereas NaN and infinity
    // above give 30054.
    ExpectVexError([&] { v.Negate(); }, 30123);
  }
  TVexVariant t = VTime(1);
  // The message names the refused type by its storage name.
  ExpectVexError([&] { t.Negate(); }, 30123,
                 "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
}

// An expression's result variant serves row after row: one variant takes each left operand,
// then the operation, whatever type and size the one before left in it, and ends as a fresh
// variant would.
TEST(VexVariantArithmetic, OneVariantServesOperationAfterOperation) {
  enum class Step { Add, Multiply, Negate };
  struct Case {
    TVexVariant left, right;
    Step step;
  };
  // The cases are ordered so that each one follows a result of another type or size. For example,
  // an 8-byte LARGEINT result is followed by WORD + SHORTINT, and long text is followed by INTEGER
  // + FLOAT. Bytes left over from the previous step would then show up as a size or byte mismatch.
  const Case cases[] = {
      {VInt(vstLargeInt, 1LL << 40), VInt(vstLargeInt, 1), Step::Add},
      {VInt(vstWord, 2), VInt(vstShortInt, 1), Step::Add},
      {VFlt(vstExtended, 2.5), VInt(vstInteger, 2), Step::Multiply},
      {VInt(vstByte, 200), VNull(vstInteger), Step::Negate},
      {VStr("a longer text value"), VStr("!"), Step::Add},
      {VInt(vstInteger, 7), VFlt(vstFloat, 0.5), Step::Add},
      {VInt(vstSmallInt, 3), VInt(vstSmallInt, 4), Step::Multiply},
      {VInt(vstInteger, 5), VNull(vstInteger), Step::Add},
      {VInt(vstInteger, 5), VInt(vstLargeInt, 6), Step::Add},
      {VFlt(vstCurrency, -1), VNull(vstInteger), Step::Negate},
      {VDate(738916), VInt(vstInteger, 1), Step::Add},
      {VFlt(vstSingle, 1.5), VFlt(vstExtended, 2.25), Step::Add},
      {VInt(vstInteger, -9), VNull(vstInteger), Step::Negate},
  };
  const auto apply = [](TVexVariant& v, const Case& c) {
    if (c.step == Step::Add) v.Add(c.right);
    if (c.step == Step::Multiply) v.Multiply(c.right);
    if (c.step == Step::Negate) v.Negate();
  };
  TVexVariant v;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The reference result comes from a fresh copy of the left operand put through the same step.
    TVexVariant fresh(c.left);
    apply(fresh, c);
    // The left operand is assigned into the reused variant before the step, replacing whatever the
    // previous step left in it.
    v.Assign(c.left, true);
    apply(v, c);
    EXPECT_EQ(v.StorageType(), fresh.StorageType()) << "case " << i;
    EXPECT_EQ(v.IsNull(), fresh.IsNull()) << "case " << i;
    // Comparing ValueSize catches a buffer that kept the previous, larger size even when the
    // leading bytes agree.
    EXPECT_EQ(v.ValueSize(), fresh.ValueSize()) << "case " << i;
    if (!v.IsNull()) {
      EXPECT_EQ(Bytes(v), Bytes(fresh)) << "case " << i;
    }
  }
  // A sum of integers: 2 + 3 in the reused variant.
  v.Assign(VInt(vstInteger, 2), true);
  v.Add(VInt(vstInteger, 3));
  EXPECT_EQ(v.AsInteger(), 5);
}

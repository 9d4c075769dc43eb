// Comparison of variants across storage types, NULLs, texts and dates; the promotion table.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexValueCompare.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/VariantTestValues.h"

// Each row gives the left and right storage type, the common type expected and the preferDate
// flag, and order matters: ShortInt with Word gives Word, but Word with ShortInt gives Integer.
// Text with a date stays text unless preferDate is set, and even then text with Integer stays
// text. An unknown operand, or the out-of-range code 25, gives vstUnknown.
TEST(VexTypePromotion, OperandOrderDecides) {
  struct Case {
    // Held as uint8_t so that a raw code with no enumerator, such as 25, can be listed; each is
    // cast to TVexStorageType at the call.
    uint8_t left, right, result;
    bool preferDate;
  };
  const Case cases[] = {
      {vstShortInt, vstWord, vstWord, false},
      {vstWord, vstShortInt, vstInteger, false},
      {vstSmallInt, vstCardinal, vstCardinal, false},
      {vstCardinal, vstSmallInt, vstLargeInt, false},
      {vstChar, vstWideMemo, vstWideChar, false},
      {vstString, vstWideMemo, vstWideString, false},
      {vstMemo, vstMemo, vstChar, false},
      {vstWideMemo, vstWideMemo, vstWideChar, false},
      {vstCurrency, vstSingle, vstSingle, false},
      {vstInteger, vstCurrency, vstCurrency, false},
      {vstDate, vstTime, vstDateTime, false},
      {vstLogical, vstDate, vstUnknown, false},
      {vstBlob, vstBlob, vstUnknown, false},
      {vstBytes, vstBytes, vstUnknown, false},
      {vstString, vstDate, vstString, false},
      {vstString, vstDate, vstDate, true},
      {vstTime, vstWideChar, vstTime, true},
      {vstDateTime, vstChar, vstDateTime, true},
      {vstString, vstInteger, vstString, true},
      {vstUnknown, vstInteger, vstUnknown, false},
      {vstInteger, 25, vstUnknown, false},
  };
  // The two codes are streamed so that a failing row can be found in the output.
  for (const Case& c : cases)
    EXPECT_EQ(PromoteStorageTypes(TVexStorageType(c.left), TVexStorageType(c.right), c.preferDate),
              c.result)
        << int(c.left) << " " << int(c.right);
}

// Declared types follow the storage rules: AutoInc with Integer keeps AutoInc in either order, two
// Memos give Char, TimeStamp with Date gives TimeStamp, and Blob with Integer has no common type.
TEST(VexTypePromotion, DeclaredTypes) {
  EXPECT_EQ(PromoteDataTypes(vdtAutoInc, vdtInteger), vdtAutoInc);  // left has INTEGER storage
  EXPECT_EQ(PromoteDataTypes(vdtSmallInt, vdtAutoInc), vdtAutoInc);
  EXPECT_EQ(PromoteDataTypes(vdtMemo, vdtMemo), vdtChar);
  EXPECT_EQ(PromoteDataTypes(vdtTimeStamp, vdtDate), vdtTimeStamp);
  EXPECT_EQ(PromoteDataTypes(vdtBlob, vdtInteger), vdtUnknown);
}

TEST(VexVariantCompare, PairsOfTypes) {
  struct Case {
    TVexVariant left, right;
    // When true, letter case is ignored: the same "abc" and "ABC" pair gives 0 with it and 1
    // without.
    int raw;  // 0 equal, 1 less, 2 greater, 3..5 NULL states
    bool ci = false;
  };
  // Some worked cases: "10" against 9 is compared as text, and "10" sorts before "9", so it is
  // less. True against 7 is less because true becomes 1. The null date sorts before day 1 without
  // being NULL, so the raw result is 1, not 3. An Extended of 1e4000 stays greater than a Float's
  // 1e308. The pair ShortInt -1 and Word 65535 promotes to Word, where -1 does not fit, yet the
  // result is still less.
  const Case cases[] = {
      {VNull(vstInteger), VInt(vstInteger, 5), 3},
      {VInt(vstInteger, 5), VNull(vstString), 4},
      {VNull(vstInteger), VNull(vstString), 5},
      {VNull(vstBlob), VInt(vstInteger, 5), 3},  // NULL needs no common type
      {VInt(vstInteger, 1), VInt(vstLargeInt, 2), 1},
      {VInt(vstShortInt, -1), VInt(vstByte, 255), 1},
      {VInt(vstCardinal, UINT32_MAX), VInt(vstInteger, -1), 2},
      {VInt(vstWord, 65535), VInt(vstSmallInt, -1), 2},
      {VInt(vstLargeInt, INT64_MIN), VInt(vstLargeInt, INT64_MAX), 1},
      {VFlt(vstFloat, 1.5), VInt(vstInteger, 2), 1},
      {VFlt(vstCurrency, 2.5), VFlt(vstSingle, 2.5), 0},
      {VFlt(vstExtended, 1e4000L), VFlt(vstFloat, 1e308), 2},
      {VStr("abc"), VWStr(u"ABC"), 0, true},
      {VStr("abc"), VWStr(u"ABC"), 1},
      {VStr("\xE9t\xE9"), VStr("\xC9T\xC9"), 0, true},
      {VStr("\xE9"), VStr("f"), 1},
      {VStr(""), VStr("a"), 1},
      {VStr("10"), VInt(vstInteger, 9), 1},  // compared as text
      {VStr("2024-01-31"), VDate(738916), 0},
      {VDate(738916), VStr("2024-02-01"), 1},
      {VWStr(u"12:00:00"), VTime(43200000), 0},
      {VDate(738916), VDateTime(738916, 1), 1},
      {VTime(1000), VDateTime(693594, 1000), 0},
      {VDateTime(738916, 5), VDateTime(738916, 4), 2},
      {VDate(kVexNullDate), VDate(1), 1},
      // Date-times before 1899-12-30.
      {VStr("1899-12-29 23:59:59"), VDateTime(693593, 86399000), 0},
      {VDateTime(EncodeDayNumber(1800, 1, 1), 21600000), VStr("1800-01-01 06:00:00"), 0},
      {VDateTime(693593, 86399000), VDateTime(693594, 0), 1},
      {VDate(693593), VDateTime(693593, 21600000), 1},
      {VBool(false), VBool(true), 1},
      {VBool(true), VInt(vstInteger, 1), 0},  // promoted to INTEGER: true is 1
      {VBool(true), VInt(vstInteger, 7), 1},
      {VBytes("abc", vstMemo), VBytes("abd", vstMemo), 1},
      {VBytes(std::string("a\0b\0", 4), vstWideMemo), VStr("a"), 2},
      {VBytes("ab", vstBytes), VBytes("ab", vstBytes), 0},
      // Integers of any two types compare by their values, whatever the promotion says.
      {VInt(vstShortInt, -1), VInt(vstWord, 65535), 1},
      {VInt(vstShortInt, -1), VInt(vstWord, 5), 1},
      {VInt(vstWord, 5), VInt(vstShortInt, -1), 2},
      {VInt(vstShortInt, 5), VInt(vstWord, 5), 0},
      {VInt(vstSmallInt, -1), VInt(vstCardinal, UINT32_MAX), 1},
      {VInt(vstSmallInt, -1), VInt(vstCardinal, 0), 1},
      {VInt(vstCardinal, UINT32_MAX), VInt(vstSmallInt, -1), 2},
      {VInt(vstShortInt, -56), VInt(vstByte, 200), 1},
      {VInt(vstInteger, -1), VInt(vstCardinal, UINT32_MAX), 1},
      {VInt(vstLargeInt, INT64_MIN), VInt(vstCardinal, 0), 1},
      {VInt(vstWord, 40000), VInt(vstSmallInt, -25536), 2},
      // NaN is equal to nothing but NaN and sorts after every number; infinities at the ends.
      {VFlt(vstFloat, NAN), VInt(vstInteger, 5), 2},
      {VFlt(vstFloat, NAN), VFlt(vstFloat, -1e300), 2},
      {VFlt(vstFloat, NAN), VFlt(vstFloat, 0), 2},
      {VInt(vstInteger, 0), VFlt(vstFloat, NAN), 1},
      {VFlt(vstFloat, NAN), VFlt(vstFloat, INFINITY), 2},
      {VFlt(vstSingle, NAN), VFlt(vstFloat, NAN), 0},
      {VFlt(vstExtended, NAN), VFlt(vstExtended, NAN), 0},
      {VFlt(vstFloat, INFINITY), VFlt(vstFloat, 1e308), 2},
      {VFlt(vstCurrency, -INFINITY), VFlt(vstFloat, -1e308), 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The second argument true asks for the raw code, in which the NULL cases come back as 3 (left
    // NULL), 4 (right NULL) or 5 (both).
    EXPECT_EQ(c.left.Compare(c.right, true, false, c.ci), c.raw) << "case " << i;
    // Folding maps the NULL states onto ordinary results so that NULL sorts first: 3 becomes 1, 4
    // becomes 2 and 5 becomes 0. For example, VNull against 5 gives raw 3 and folded 1.
    const int folded = c.raw == 3 ? 1 : c.raw == 4 ? 2 : c.raw == 5 ? 0 : c.raw;
    EXPECT_EQ(c.left.Compare(c.right, false, false, c.ci), folded) << "case " << i;
  }
}

// A logical read from a record slot may hold any nonzero bytes, and Compare must treat them as
// true.
TEST(VexVariantCompare, LogicalTreatsEveryNonzeroValueAsTrue) {
  // Two bytes, as a logical is stored, holding a value other than the all-ones true of the stream
  // form.
  const uint8_t one[2] = {1, 0};
  TVexVariant oddTrue;
  // The third argument true copies the bytes into the variant rather than pointing at the array.
  oddTrue.SetFromBuffer(one, 2, true, vstLogical);
  EXPECT_EQ(oddTrue.Compare(VBool(true)), 0);
}

// The third argument true compares only as far as the right operand's length. "abcdef" matches
// "abc", but "ab" is still less than "abc" because the left side runs out first.
TEST(VexVariantCompare, PartialComparesThePrefix) {
  EXPECT_EQ(VStr("abcdef").Compare(VStr("abc"), false, true), 0);
  EXPECT_EQ(VStr("abcdef").Compare(VStr("abd"), false, true), 1);
  EXPECT_EQ(VStr("ab").Compare(VStr("abc"), false, true), 1);
  EXPECT_EQ(VWStr(u"ABCdef").Compare(VWStr(u"abc"), false, true, true), 0);
}

// Types with no common type raise 30044 naming both types. Two BLOBs raise 30047 instead, because
// BLOB with BLOB promotes to vstUnknown. Text that cannot be read as a date raises the cast error
// 30051.
TEST(VexVariantCompare, IncompatibleTypes) {
  ExpectVexError(
      [] { VBytes("x", vstBlob).Compare(VInt(vstInteger, 1)); }, 30044,
      "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER' - Native error: 30044");
  ExpectVexError([] { VStr("x").Compare(VBytes("x", vstBytes)); }, 30044);
  ExpectVexError([] { VBool(true).Compare(VDate(1)); }, 30044);
  ExpectVexError([] { VBytes("x", vstBlob).Compare(VBytes("x", vstBlob)); }, 30047,
                 "Unknown DataType: 'BLOB' - Native error: 30047");
  // A text that is no date cannot be compared with a date.
  ExpectVexError([] { VStr("tomorrow").Compare(VDate(1)); }, 30051);
}

// The three-way form takes raw operands (data, size, storage type, NULL flag) and returns -1, 0 or
// 1, with NULL sorting before any value and two NULLs equal.
TEST(VexVariantCompare, ThreeWayForm) {
  const TVexVariant a = VInt(vstInteger, 1), n = VNull(vstInteger);
  // Each operand holds the variant's data pointer, so it is used only while a and n are alive.
  const auto op = [](const TVexVariant& v) {
    return TVexCompareOperand{v.ValueData(), v.ValueSize(), v.StorageType(), v.IsNull()};
  };
  EXPECT_EQ(VexCompareThreeWay(op(n), op(a), false), -1);
  EXPECT_EQ(VexCompareThreeWay(op(a), op(n), false), 1);
  EXPECT_EQ(VexCompareThreeWay(op(n), op(n), false), 0);
}

TEST(VexVariantCompare, StoredTextsEndAtTheirTerminatorOrTheirSlot) {
  // Slots as a record holds them: the text, then zeros up to the slot size, or no zero at all
  // when the text fills the slot; a slot may also be read with a shorter size.
  struct Case {
    std::string left, right;
    int sign;
  };
  // 300 characters, so that these texts go past the length the short-text cases use.
  const std::string longA(300, 'a');
  const Case cases[] = {
      {std::string("abc\0\0\0", 6), std::string("abc\0xy", 6), 0},  // bytes after the end
      {std::string("abc\0\0\0", 6), std::string("abcd\0\0", 6), -1},
      {std::string("abcdef", 6), std::string("abcdeg", 6), -1},  // no terminator
      {std::string("\0\0\0", 3), std::string("a\0\0", 3), -1},
      {std::string("b\0\0", 3), std::string("B\0\0", 3), -1},  // collation: lower case first
      {longA + "b", longA + "c", -1},                           // longer than a short text
      {longA + std::string("\0", 1), longA + "a", -1},
      {longA, longA, 0},
  };
  for (const Case& c : cases) {
    const auto op = [](const std::string& s) {
      return TVexCompareOperand{reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()),
                                vstString, false};
    };
    // Each pair is also checked swapped, and must give the negated sign, so the order is
    // antisymmetric.
    EXPECT_EQ(VexCompareThreeWay(op(c.left), op(c.right), false), c.sign)
        << c.left.size() << " " << c.right.size();
    EXPECT_EQ(VexCompareThreeWay(op(c.right), op(c.left), false), -c.sign);
  }
}

// Byte values are compared as unsigned bytes with no collation: "\x80\x00" beats "\x7F\xFF" on its
// first byte. When one value is a prefix of the other, the shorter sorts first.
TEST(VexVariantCompare, ByteValuesCompareAsUnsignedBytesThenByLength) {
  struct Case {
    std::string left, right;
    int raw;
  };
  const Case cases[] = {
      {std::string("\x01\x02", 2), std::string("\x01\x03", 2), 1},
      {std::string("A\0", 2), std::string("A\x01", 2), 1},
      {std::string("a", 1), std::string("B", 1), 2},  // no case folding, no collation
      {std::string("\xFF", 1), std::string("\x01", 1), 2},
      {std::string("\x80\x00", 2), std::string("\x7F\xFF", 2), 2},
      {std::string("ab", 2), std::string("ab\0", 3), 1},  // the shorter first
      {std::string("\0\0", 2), std::string("\0\0", 2), 0},
  };
  // Both byte storage types must order the same way, so every case runs under each.
  for (TVexStorageType type : {vstBytes, vstVarBytes}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      // The case-insensitive flag is passed as true, yet "a" still sorts after "B", which shows
      // byte values ignore it.
      EXPECT_EQ(VBytes(c.left, type).Compare(VBytes(c.right, type), true, false, true), c.raw)
          << "case " << i << " type " << int(type);
    }
  }
}

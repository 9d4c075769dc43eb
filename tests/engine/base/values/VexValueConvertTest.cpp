// The conversion routine between storage types: which pairs are defined, and values across
// limits, NULLs, empty text and non-ASCII Windows-1252 letters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "engine/base/values/VexFormatSettings.h"
#include "engine/base/values/VexValueConvert.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/VariantTestValues.h"

namespace {

// One value of each storage type (index = type code).
TVexVariant Sample(int t) {
  // Codes are grouped by the helper that builds them. Code 22 is built as a floating value like 12
  // to 14, and any code outside 1 to 24 falls through to a default-constructed variant.
  switch (t) {
    case 1:
      // The text samples are "xyz", which parses as no number, date or logical value. That is why
      // the matrix marks those destinations 'f' and not 'x'.
      return VStr("xyz", vstChar);
    case 2:
      return VWStr(u"xyz", vstWideChar);
    case 3:
      return VStr("xyz");
    case 4:
      return VWStr(u"xyz");
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      return VInt(TVexStorageType(t), 3);
    case 12:
    case 13:
    case 14:
    case 22:
      return VFlt(TVexStorageType(t), 2.5);
    case 15:
      return VDate(738916);
    case 16:
      return VTime(1000);
    case 17:
      return VDateTime(738916, 1000);
    case 18:
      return VBytes("xyz", vstBlob);
    case 19:
      return VBytes("xyz", vstMemo);
    case 20:
      // Wide memo content is given as raw two-byte units. The explicit length 4 keeps the embedded
      // zero bytes that a C-string constructor would cut off.
      return VBytes(std::string("x\0y\0", 4), vstWideMemo);
    case 21:
      return VBool(true);
    case 23:
      return VBytes("xyz", vstBytes);
    case 24:
      return VBytes("xyz", vstVarBytes);
  }
  return TVexVariant();
}

// A conversion and the bytes it gives; no bytes: the conversion fails with 30051.
struct ConvertCase {
  TVexVariant from;
  TVexStorageType to;
  // The expected buffer is compared up to the size the conversion reports, not up to the block's
  // capacity.
  std::vector<uint8_t> bytes;
};

// An ANSI text value's bytes, terminator included.
std::vector<uint8_t> Ansi(const std::string& text) {
  // c_str() always ends in a NUL, so copying size() + 1 bytes takes the terminator that text
  // conversions are expected to end with.
  return std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1);
}

void CheckConversions(const ConvertCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ConvertCase& c = cases[i];
    // The size is written by VexConvertValue through this reference.
    int32_t size = 0;
    try {
      TVexMemoryBlock b =
          VexConvertValue(c.from.ValueData(), c.from.ValueSize(), c.from.StorageType(), c.to, size);
      // Only the first size bytes of the block are compared.
      EXPECT_EQ(std::vector<uint8_t>(b.Data(), b.Data() + size), c.bytes) << "case " << i;
    } catch (const EVexException& e) {
      // Only EVexException is caught, so any other exception escapes and fails the test. A thrown
      // error is accepted only when the case lists no bytes.
      EXPECT_TRUE(c.bytes.empty()) << "case " << i << ": " << e.Message();
      EXPECT_EQ(e.NativeError(), 30051) << "case " << i;
    }
  }
}

}  // namespace

TEST(VexValueConvert, DefinedPairs) {
  // Rows: source type 1..24; columns: destination 1..24.
  // o converts, f is defined but fails for the sample value (text "xyz"), x is not defined.
  const char* kMatrix[24] = {
      //         1   5     10   15   20   24
      /* 1 */ "oooofffffffffffffoxxofxx",
      /* 2 */ "oooofffffffffffffoxxofxx",
      /* 3 */ "oooofffffffffffffoxxofxx",
      /* 4 */ "oooofffffffffffffoxxofxx",
      /* 5 */ "oooooooooooooooooxxxooxx",
      /* 6 */ "oooooooooooooooooxxxooxx",
      /* 7 */ "oooooooooooooooooxxxooxx",
      /* 8 */ "oooooooooooooooooxxxooxx",
      /* 9 */ "oooooooooooooooooxxxooxx",
      /*10 */ "oooooooooooooooooxxxooxx",
      /*11 */ "oooooooooooooooooxxxooxx",
      /*12 */ "oooooooooooooooooxxxooxx",
      /*13 */ "oooooooooooooooooxxxooxx",
      /*14 */ "oooooooooooooooooxxxooxx",
      /*15 */ "oooooooooooooooooxxxooxx",
      /*16 */ "oooooooooooooooooxxxooxx",
      /*17 */ "oooooooooooooooooxxxooxx",
      /*18 */ "xxxxxxxxxxxxxxxxxoxxxxxx",
      /*19 */ "oooofffffffffffffooxofxx",
      /*20 */ "oooofffffffffffffoxoofxx",
      /*21 */ "ooooooooooooooxxxxxxoxxx",
      /*22 */ "ooooooooooooooxxxxxxooxx",
      /*23 */ "xxxxxxxxxxxxxxxxxxxxxxox",
      /*24 */ "xxxxxxxxxxxxxxxxxxxxxxxo",
  };
  // Every pair of types 1 to 24 is tried with the source type's sample. A success must report a
  // positive size. A failure must carry 30051 where the cell is 'f' and 30052 where it is 'x'. For
  // example, row 18 accepts only column 18, and rows 21 and 22 refuse the date and time columns 15
  // to 17.
  for (int s = 1; s <= 24; ++s) {
    const TVexVariant v = Sample(s);
    for (int d = 1; d <= 24; ++d) {
      const char expected = kMatrix[s - 1][d - 1];
      int32_t size = 0;
      int32_t code = 0;
      try {
        TVexMemoryBlock b = VexConvertValue(v.ValueData(), v.ValueSize(), TVexStorageType(s),
                                            TVexStorageType(d), size);
        EXPECT_GT(size, 0);
      } catch (const EVexException& e) {
        code = e.NativeError();
      }
      // Code 0 stands for "no exception was thrown", matching the initial value of code.
      const int32_t expectedCode = expected == 'o' ? 0 : expected == 'f' ? 30051 : 30052;
      EXPECT_EQ(code, expectedCode) << "from " << s << " to " << d;
    }
  }
  int32_t size;
  // Raising this error does not depend on the value bytes. The message names both types by their
  // storage names.
  ExpectVexError([&] { VexConvertValue(nullptr, 0, vstUnknown, vstString, size); }, 30052,
                 "Cannot cast from 'Unknown' to 'STRING' - Native error: 30052");
}

TEST(VexValueConvert, TextSources) {
  // The format settings are global, so they are copied here and assigned back at the end, keeping
  // the separator change out of other tests.
  TVexFormatSettings saved = VexFormatSettings();
  // Under a ',' separator, FLOAT parsing still accepts "1.5" and refuses "1,5". Yet the CURRENCY
  // case below parses "1,23456" under this same setting.
  VexFormatSettings().DecimalSeparator = ',';
  // Values outside the integer destination's range fail, as "2147483648" does for INTEGER, while
  // "3000000000" fits CARDINAL. A '$' prefix reads hexadecimal. A date keeps only the day of
  // "2024/01/31 23:59:59" and refuses "31.01.2024". "true" and "1" become logical true, "yes"
  // becomes false without error, and empty text fails only for numbers. Of the three floating
  // types, only EXTENDED takes 1e400, and its expected bytes come from the same literal.
  const ConvertCase cases[] = {
      {VStr("123"), vstInteger, {123, 0, 0, 0}},
      {VStr(" -129"), vstShortInt, {0x7F}},  // narrowed to the low-order byte
      {VStr("2147483648"), vstInteger, {}},
      {VStr("3000000000"), vstCardinal, {0x00, 0x5E, 0xD0, 0xB2}},
      {VStr("-9223372036854775808"), vstLargeInt, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {VStr("$FF"), vstWord, {0xFF, 0}},
      {VStr("1.5"), vstFloat, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {VStr("1,5"), vstFloat, {}},  // whatever the locale's separator
      {VStr("1.5"), vstSingle, {0, 0, 0xC0, 0x3F}},
      {VStr("1,23456"), vstCurrency, {0xFE, 0x43, 0xFA, 0xED, 0xEB, 0xC0, 0xF3, 0x3F}},  // 1.2346
      {VStr("2024-01-31"), vstDate, {0x64, 0x46, 0x0B, 0}},
      {VStr("2024/01/31 23:59:59"), vstDate, {0x64, 0x46, 0x0B, 0}},
      {VStr("31.01.2024"), vstDate, {}},
      {VStr("12:34:56"), vstTime, {0x80, 0x29, 0xB3, 0x02}},
      {VStr("2024-01-31"), vstDateTime, {0x64, 0x46, 0x0B, 0, 0, 0, 0, 0}},
      {VStr("true"), vstLogical, {0xFF, 0xFF}},
      {VStr("1"), vstLogical, {0xFF, 0xFF}},
      {VStr("yes"), vstLogical, {0, 0}},
      {VStr("abc"), vstBlob, {'a', 'b', 'c', 0}},
      {VStr("\xE9t\xE9"), vstWideString, {0xE9, 0, 't', 0, 0xE9, 0, 0, 0}},
      {VStr("\x80"), vstWideChar, {0xAC, 0x20, 0, 0}},  // euro sign
      {VWStr(u"\u20AC\u4E2D"), vstString, {0x80, '?', 0}},
      {VWStr(u"42"), vstInteger, {42, 0, 0, 0}},
      {VWStr(u"TRUE", vstWideChar), vstLogical, {0xFF, 0xFF}},
      {VBytes("hello", vstMemo), vstString, {'h', 'e', 'l', 'l', 'o', 0}},
      {VBytes(std::string("h\0i\0", 4), vstWideMemo), vstWideString, {'h', 0, 'i', 0, 0, 0}},
      {VStr(""), vstString, {0}},  // empty text stays empty text
      {VStr(""), vstInteger, {}},
      // Date-times before 1899-12-30 keep their day and time of day.
      {VStr("1899-12-29 23:59:59"), vstDateTime, Bytes(VDateTime(693593, 86399000))},
      {VStr("1800-01-01 06:00:00"), vstDateTime,
       Bytes(VDateTime(EncodeDayNumber(1800, 1, 1), 21600000))},
      {VStr("1800-01-01 06:00:00"), vstDate, Bytes(VDate(EncodeDayNumber(1800, 1, 1)))},
      // Numbers beyond the destination's range fail instead of becoming infinities.
      {VStr("1e39"), vstSingle, {}},
      {VStr("-1e39"), vstSingle, {}},
      {VStr("3.4028234e38"), vstSingle, {0xFF, 0xFF, 0x7F, 0x7F}},
      {VStr("1e400"), vstFloat, {}},
      {VStr("1e400"), vstCurrency, {}},
      {VStr("1e400"), vstExtended, Bytes(VFlt(vstExtended, 1e400L))},
  };
  // std::size gives the element count of the local array.
  CheckConversions(cases, std::size(cases));
  VexFormatSettings() = saved;
}

TEST(VexValueConvert, NumberAndDateSources) {
  TVexFormatSettings saved = VexFormatSettings();
  VexFormatSettings().DecimalSeparator = '.';
  // Integer narrowing keeps the low-order bytes, so INT32_MAX becomes 0xFF in one byte. Widening
  // sign-extends INT32_MIN but zero-extends UINT32_MAX. Floating values that are out of range, NaN
  // or infinite fail for every destination, EXTENDED included. CURRENCY text keeps four decimals,
  // so 2.71828 prints as "2.7183". The null date reads as empty text and as false. VTime(45296000)
  // prints "12:34:56" because 12*3600000 + 34*60000 + 56000 = 45296000. A date-time is false only
  // when both of its parts are zero.
  const ConvertCase cases[] = {
      {VInt(vstInteger, INT32_MAX), vstShortInt, {0xFF}},
      {VInt(vstInteger, INT32_MAX), vstByte, {0xFF}},
      {VInt(vstInteger, INT32_MAX),
       vstString,
       {'2', '1', '4', '7', '4', '8', '3', '6', '4', '7', 0}},
      {VInt(vstInteger, INT32_MIN), vstLargeInt, {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
      {VInt(vstCardinal, UINT32_MAX), vstLargeInt, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {VInt(vstCardinal, UINT32_MAX),
       vstString,
       {'4', '2', '9', '4', '9', '6', '7', '2', '9', '5', 0}},
      {VInt(vstWord, 65535), vstSmallInt, {0xFF, 0xFF}},
      {VInt(vstShortInt, -1), vstWideString, {'-', 0, '1', 0, 0, 0}},
      {VInt(vstInteger, 2), vstFloat, {0, 0, 0, 0, 0, 0, 0, 0x40}},
      {VInt(vstInteger, 2), vstCurrency, {0, 0, 0, 0, 0, 0, 0, 0x40}},
      {VInt(vstInteger, 738916), vstDate, {0x64, 0x46, 0x0B, 0}},
      {VInt(vstInteger, 738916), vstDateTime, {0x64, 0x46, 0x0B, 0, 0, 0, 0, 0}},
      {VInt(vstByte, 0), vstLogical, {0, 0}},
      {VInt(vstLargeInt, INT64_MIN), vstLogical, {0xFF, 0xFF}},
      {VFlt(vstFloat, -2.7), vstInteger, {0xFE, 0xFF, 0xFF, 0xFF}},  // toward zero
      {VFlt(vstFloat, 1e30), vstInteger, {}},
      {VFlt(vstFloat, NAN), vstLargeInt, {}},
      {VFlt(vstFloat, 1.5), vstString, {'1', '.', '5', 0}},
      {VFlt(vstFloat, 1e300), vstSingle, {}},  // no infinity is made
      {VFlt(vstFloat, -1e300), vstSingle, {}},
      {VFlt(vstFloat, FLT_MAX), vstSingle, {0xFF, 0xFF, 0x7F, 0x7F}},
      {VFlt(vstExtended, 1e4000L), vstFloat, {}},
      {VFlt(vstExtended, -1e4000L), vstCurrency, {}},
      {VFlt(vstFloat, INFINITY), vstExtended, {}},
      {VFlt(vstFloat, NAN), vstSingle, {}},
      {VFlt(vstSingle, -INFINITY), vstFloat, {}},
      {VFlt(vstFloat, INFINITY), vstInteger, {}},
      {VFlt(vstSingle, 0.5), vstExtended, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
      {VFlt(vstCurrency, 2.71828), vstString, {'2', '.', '7', '1', '8', '3', 0}},
      {VFlt(vstFloat, 0), vstLogical, {0, 0}},
      {VFlt(vstFloat, 738916.9), vstDate, {0x64, 0x46, 0x0B, 0}},
      {VDate(738916), vstString, {'2', '0', '2', '4', '-', '0', '1', '-', '3', '1', 0}},
      {VDate(kVexNullDate), vstString, {0}},
      {VDate(738916), vstInteger, {0x64, 0x46, 0x0B, 0}},
      {VDate(738916), vstTime, {0x64, 0x46, 0x0B, 0}},  // day number modulo 86400000
      {VDate(738916), vstDateTime, {0x64, 0x46, 0x0B, 0, 0, 0, 0, 0}},
      {VDate(738916), vstLogical, {0xFF, 0xFF}},
      {VDate(kVexNullDate), vstLogical, {0, 0}},
      {VTime(45296000), vstString, {'1', '2', ':', '3', '4', ':', '5', '6', 0}},
      {VTime(45296000), vstInteger, {0x80, 0x29, 0xB3, 0x02}},
      {VTime(45296000), vstDateTime, {0x5A, 0x95, 0x0A, 0, 0x80, 0x29, 0xB3, 0x02}},
      {VDateTime(738916, 43200000), vstInteger, {0x64, 0x46, 0x0B, 0}},
      {VDateTime(738916, 43200000), vstFloat, {0, 0, 0, 0, 0x50, 0x21, 0xE6, 0x40}},  // 45322.5
      {VDateTime(kVexNullDate, 0), vstFloat, {0, 0, 0, 0, 0, 0, 0, 0}},
      {VDateTime(kVexNullDate, 0), vstLogical, {0, 0}},
      {VDateTime(kVexNullDate, 5), vstLogical, {0xFF, 0xFF}},
      {VDateTime(738916, 43200000), vstTime, {0x00, 0x2E, 0x93, 0x02}},
      {VDateTime(738916, 43200000), vstDate, {0x64, 0x46, 0x0B, 0}},
      {VDateTime(738916, 43200000), vstString, {'2', '0', '2', '4', '-', '0', '1', '-', '3', '1',
                                                ' ', '1', '2', ':', '0', '0', ':', '0', '0', 0}},
      // Date-times before 1899-12-30, also as stored with negative milliseconds.
      {VDateTime(693593, 86399000), vstString, Ansi("1899-12-29 23:59:59")},
      {VDateTime(EncodeDayNumber(1800, 1, 1), 21600000), vstString, Ansi("1800-01-01 06:00:00")},
      {VDateTime(693593, 21600000), vstFloat, Bytes(VFlt(vstFloat, -1.25))},
      {VDateTime(693594, -1000), vstString, Ansi("1899-12-29 23:59:59")},
      {VDateTime(693594, -1000), vstDate, Bytes(VDate(693593))},
      {VDateTime(693594, -1000), vstTime, Bytes(VTime(86399000))},
      {VDateTime(693594, -1000), vstFloat, Bytes(VFlt(vstFloat, -1 - 86399.0 / 86400))},
      {VBool(true), vstString, {'T', 'r', 'u', 'e', 0}},
      {VBool(false), vstWideString, {'F', 0, 'a', 0, 'l', 0, 's', 0, 'e', 0, 0, 0}},
      {VBool(true), vstInteger, {1, 0, 0, 0}},
      {VBool(true), vstExtended, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
  };
  // Each row builds the day before 693594 as the day number 693593, which prints as 1899-12-29.
  // Its FLOAT value applies the sign to the time fraction too, so 06:00 on that day gives -(1 +
  // 0.25) = -1.25, not -0.75. A negative millisecond count borrows a day, so (693594, -1000) reads
  // as 1899-12-29 23:59:59.
  CheckConversions(cases, std::size(cases));
  VexFormatSettings().DecimalSeparator = ',';
  // Text output follows the configured separator even though FLOAT parsing above ignores it.
  EXPECT_EQ(VFlt(vstFloat, 1.5).AsString(), "1,5");
  VexFormatSettings() = saved;
}

TEST(VexValueConvert, ExtendedTextReadsBackAsTheSameValue) {
  TVexFormatSettings saved = VexFormatSettings();
  // The '.' separator is set so that AsString produces text that VStr and TryStrToFloat read back.
  VexFormatSettings().DecimalSeparator = '.';
  // The value starts as the double nearest 0.1 widened to EXTENDED. The text must therefore parse
  // back to that widened double, not to the long double nearest 0.1.
  TVexVariant v = VFlt(vstFloat, 0.1);
  v.CastTo(vstExtended);
  const std::string text = v.AsString();
  EXPECT_EQ(TryStrToFloat(text), (long double)0.1) << text;
  TVexVariant back = VStr(text);
  back.CastTo(vstExtended);
  // Identical bytes after the round trip show that the text carries every digit needed to rebuild
  // the same EXTENDED value.
  EXPECT_EQ(Bytes(back), Bytes(v)) << text;
  EXPECT_EQ(VFlt(vstExtended, 0.1L).AsString(), "0.1");
  // The exact values are printed without padding digits, and small ones switch to an exponent
  // form.
  EXPECT_EQ(VFlt(vstExtended, 1e-5L).AsString(), "1E-05");
  VexFormatSettings() = saved;
}

TEST(VexValueConvert, NullValuesReadThroughVariants) {
  for (int t = 1; t <= 24; ++t) {
    // A variant is built from a storage type alone. For every type 1 to 24 it reads as empty text,
    // while reading it as a float or a logical raises 30016.
    TVexVariant n{TVexStorageType(t)};
    EXPECT_EQ(n.AsString(), "") << t;
    ExpectVexError([&] { n.AsFloat(); }, 30016);
    ExpectVexError([&] { n.AsLogical(); }, 30016);
  }
}

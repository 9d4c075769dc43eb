// Exchange of variants with the platform's variant value, both ways.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/VariantTestValues.h"

// Each platform kind must map to one storage type, and converting back must reproduce all four
// payload members, including those the kind does not use.
TEST(VexVariantPlatform, FromPlatformVariant) {
  struct Case {
    TPlatformVariant value;
    TVexStorageType type;  // of an untyped variant afterwards
  };
  const Case cases[] = {
      {TPlatformVariant::OfInt(varSmallint, -2), vstSmallInt},
      {TPlatformVariant::OfInt(varInteger, 7), vstInteger},
      {TPlatformVariant::OfFloat(varSingle, 1.5), vstSingle},
      {TPlatformVariant::OfFloat(varDouble, 1.5), vstFloat},
      {TPlatformVariant::OfFloat(varCurrency, 1.5), vstCurrency},
      {TPlatformVariant::OfFloat(varDate, 45322.5), vstDateTime},
      {TPlatformVariant::OfFloat(varDate, -1.25), vstDateTime},  // 1899-12-29 06:00
      {TPlatformVariant::OfFloat(varDate, -36522.75), vstDateTime},
      {TPlatformVariant::OfOleStr(u"\u00E9"), vstWideString},
      {TPlatformVariant::OfBool(true), vstLogical},
      {TPlatformVariant::OfInt(varShortInt, -1), vstShortInt},
      {TPlatformVariant::OfInt(varByte, 255), vstByte},
      {TPlatformVariant::OfInt(varWord, 65535), vstWord},
      {TPlatformVariant::OfInt(varLongWord, 4294967295), vstCardinal},
      {TPlatformVariant::OfInt(varInt64, INT64_MIN), vstLargeInt},
      {TPlatformVariant::OfString("abc"), vstString},
  };
  for (const Case& c : cases) {
    TVexVariant v;
    v.FromPlatformVariant(c.value);
    EXPECT_EQ(v.StorageType(), c.type) << c.value.VType;
    EXPECT_FALSE(v.IsNull());
    // All of Int, Float, Ansi and Wide are compared, so a round trip may not leave stray data in
    // any member.
    const TPlatformVariant back = v.ToPlatformVariant();
    EXPECT_EQ(back.Int, c.value.Int) << c.value.VType;
    EXPECT_EQ(back.Float, c.value.Float) << c.value.VType;
    EXPECT_EQ(back.Ansi, c.value.Ansi);
    EXPECT_EQ(back.Wide, c.value.Wide);
  }
  // Null keeps the type; a typed variant converts into its own type.
  TVexVariant typed(vstString);
  // A typed variant keeps its type and converts the value into it, so the integer 12 becomes the
  // text "12".
  typed.FromPlatformVariant(TPlatformVariant::OfInt(varInteger, 12));
  EXPECT_EQ(typed.AsString(), "12");
  // A platform NULL makes the variant NULL but leaves its storage type as it was.
  typed.FromPlatformVariant(TPlatformVariant::Null());
  EXPECT_TRUE(typed.IsNull());
  EXPECT_EQ(typed.StorageType(), vstString);
  // Dates before 1899-12-30: the day, then the fraction's size as the time of day.
  TVexVariant early;
  // -1.25 splits into day -1, stored as 693593, and the fraction's size, 0.25. 0.25 × 86400000
  // gives 21600000 ms, which is 06:00.
  early.FromPlatformVariant(TPlatformVariant::OfFloat(varDate, -1.25));
  EXPECT_EQ(early.AsDateTimeRaw(), (TVexDateTimeRaw{693593, 21600000}));
  EXPECT_EQ(early.AsString(), "1899-12-29 06:00:00");
  TVexVariant v;
  // A kind with no mapping raises 30113, and the message gives the kind's number.
  ExpectVexError([&] { v.FromPlatformVariant(TPlatformVariant(varDispatch)); }, 30113,
                 "Unsupported Variant Type 9 - Native error: 30113");
  // No infinity or NaN is taken in.
  for (const TPlatformVariant& bad :
       {TPlatformVariant::OfFloat(varDouble, NAN), TPlatformVariant::OfFloat(varDouble, INFINITY),
        TPlatformVariant::OfFloat(varCurrency, -INFINITY),
        TPlatformVariant::OfFloat(varSingle, 1e39)}) {
    // Each of these must raise 30054 and leave the target NULL. The value 1e39 is included because
    // it does not fit in a Single.
    TVexVariant target;
    ExpectVexError([&] { target.FromPlatformVariant(bad); }, 30054);
    EXPECT_TRUE(target.IsNull());
  }
}

// Extended and Currency both go out as varDouble, dates and times as varDate, and a BLOB as
// varString holding its raw bytes.
TEST(VexVariantPlatform, ToPlatformVariantKinds) {
  struct Case {
    TVexVariant value;
    TVarType kind;
  };
  const Case cases[] = {
      {VNull(vstInteger), varNull},
      {VStr("a", vstChar), varString},
      {VWStr(u"a", vstWideChar), varOleStr},
      {VFlt(vstExtended, 2), varDouble},
      {VFlt(vstCurrency, 2), varDouble},
      {VDate(738916), varDate},
      {VTime(43200000), varDate},
      {VBytes("xy", vstBlob), varString},
      {VBool(false), varBoolean},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.ToPlatformVariant().VType, c.kind);
  // A time of 43200000 ms goes out as half a day.
  EXPECT_EQ(VTime(43200000).ToPlatformVariant().Float, 0.5);
  EXPECT_EQ(VBytes("xy", vstBlob).ToPlatformVariant().Ansi, "xy");
  // Memo and byte types have no platform form and raise 30114.
  for (TVexStorageType t : {vstMemo, vstWideMemo, vstBytes, vstVarBytes}) {
    ExpectVexError([&] { VBytes("x", t).ToPlatformVariant(); }, 30114);
  }
  // The message names the type by its name, not by a number.
  ExpectVexError([] { VBytes("x", vstMemo).ToPlatformVariant(); }, 30114,
                 "Unsupported Variant Type MEMO - Native error: 30114");
}

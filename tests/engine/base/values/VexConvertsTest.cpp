// Date and time encodings, ISO parsing and the text forms of numbers.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexFormatSettings.h"

// Each case is checked through every day-number path (encoding, the TDateTime round trip and
// decoding), so the table pins down one calendar. 1899-12-30 is day 693594, and 1970-01-01 is
// 719163, which is 25569 days later.
TEST(VexConverts, DayNumbers) {
  struct Case {
    int y, m, d;
    int32_t day;
  };
  // Day 1 is 0001-01-01 and 9999-12-31 is the top of the range. 2000-02-29 covers a century leap
  // year, and 1600-03-01 is the day after a 400-year leap day.
  const Case cases[] = {
      {1, 1, 1, 1},          {1899, 12, 30, 693594},  {1970, 1, 1, 719163},
      {2000, 2, 29, 730179}, {9999, 12, 31, 3652059}, {1600, 3, 1, 584083},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDayNumber(c.y, c.m, c.d), c.day) << c.y;
    TDateTime dt;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, dt));
    EXPECT_EQ(DateTimeToDayNumber(dt), c.day);
    EXPECT_EQ(DayNumberToDateTime(c.day), dt);
    int y, m, d;
    DecodeDayNumber(c.day, y, m, d);
    // Packing year, month and day into one number shows all three fields in a single failure
    // message.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  TDateTime dt;
  // Refused: 29 February in a non-leap year, year 0, and month 13.
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, dt));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, dt));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1, dt));
}

TEST(VexConverts, TimeEncodings) {
  TDateTime noon;
  ASSERT_TRUE(TryEncodeTime(12, 0, 0, 0, noon));
  // Noon is half a day: 12 * 3600000 = 43200000 ms, and 43200000 ms maps back to exactly 0.5.
  EXPECT_EQ(DateTimeToMs(noon), 43200000);
  EXPECT_EQ(MsToDateTime(43200000), 0.5);
  // A fraction that rounds to the full day stays on its own day as the last millisecond; the
  // 8-byte DATETIME carries it into the next day instead.
  EXPECT_EQ(DateTimeToMs(1.0 - 1e-12), kVexMsPerDay - 1);
  // 1.0 - 1e-12 lies on 1899-12-30 with a fraction that rounds to a whole day. The raw form
  // therefore moves to the next day number, kVexDateDelta + 1, with 0 ms, so kVexDateDelta is the
  // day number of 1899-12-30.
  EXPECT_EQ(DateTimeToDateTimeRaw(1.0 - 1e-12), (TVexDateTimeRaw{kVexDateDelta + 1, 0}));
  // Before the epoch, -2.0 + 1e-12 is 1899-12-29 just short of midnight, so its rounded time
  // carries forward to 1899-12-30 00:00, which is kVexDateDelta.
  EXPECT_EQ(DateTimeToDateTimeRaw(-2.0 + 1e-12), (TVexDateTimeRaw{kVexDateDelta, 0}));
  // 1/2048 day is exactly 42187.5 ms and 3/2048 is 126562.5 ms: halves go to even.
  EXPECT_EQ(DateTimeToMs(1.0 / 2048), 42188);
  EXPECT_EQ(DateTimeToMs(3.0 / 2048), 126562);
  TDateTime t;
  // Hours run from 0 to 23 only, so 24:00 is refused.
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  // 8-byte DATETIME: 2024-01-31 06:00 both ways.
  TDateTime d;
  ASSERT_TRUE(TryEncodeDate(2024, 1, 31, d));
  // 21600000 ms is 6 h, a quarter day, so d + 0.25 is 06:00.
  const TVexDateTimeRaw raw{EncodeDayNumber(2024, 1, 31), 21600000};
  EXPECT_EQ(DateTimeToDateTimeRaw(d + 0.25), raw);
  EXPECT_EQ(DateTimeRawToDateTime(raw), d + 0.25);
  int h, n, s, ms;
  // Adding 1/86400 day adds one second, so DecodeTime yields 06:00:01, packed as 6 * 10000 + 0 *
  // 100 + 1 = 60001.
  DecodeTime(d + 0.25 + 1.0 / 86400, h, n, s, ms);
  EXPECT_EQ(h * 10000 + n * 100 + s, 60001);
}

TEST(VexConverts, ValuesOutsideTheCalendar) {
  // NaN, infinities and values far past either end of the calendar give the null date, while the
  // time part still stays within one day either way.
  for (double v : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -3e9}) {
    EXPECT_EQ(DateTimeToDayNumber(v), kVexNullDate) << v;
    const int32_t ms = DateTimeToMs(v);
    EXPECT_TRUE(ms >= -kVexMsPerDay && ms <= kVexMsPerDay) << v;
  }
  EXPECT_EQ(DateTimeToDayNumber(-693593.5), 1);  // 0001-01-01 12:00 before the epoch
  EXPECT_EQ(DateTimeToMs(-0.25), 21600000);      // the time of day is the fraction's size
}

// Before 1899-12-30 the day-plus-fraction value is the day minus the time of day: -1.25 is
// 1899-12-29 06:00. The 8-byte form always holds the calendar day and 0 <= ms < 86400000.
TEST(VexConverts, DateTimesBeforeTheEpoch) {
  struct Case {
    const char* text;
    TVexDateTimeRaw raw;
    double value;  // the platform's day-plus-fraction value
  };
  // Each row gives one instant in three ways: ISO text, raw day number with milliseconds, and the
  // signed day value. In the first row, -1 - 86399/86400 is day -1 with 23:59:59 subtracted,
  // stored as day 693593 and 86399000 ms.
  const Case cases[] = {
      {"1899-12-29 23:59:59", {693593, 86399000}, -1 - 86399.0 / 86400},
      {"1899-12-29 06:00:00", {693593, 21600000}, -1.25},
      {"1899-12-28 00:00:00", {693592, 0}, -2},
      {"1800-01-01 06:00:00",
       {EncodeDayNumber(1800, 1, 1), 21600000},
       double(EncodeDayNumber(1800, 1, 1) - kVexDateDelta) - 0.25},
      {"0001-01-01 12:00:00", {1, 43200000}, -693593.5},
      {"1899-12-30 06:00:00", {693594, 21600000}, 0.25},
      {"1899-12-31 18:00:00", {693595, 64800000}, 1.75},
  };
  for (const Case& c : cases) {
    const std::optional<TDateTime> parsed = TryParseIsoDateTime(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_DOUBLE_EQ(*parsed, c.value) << c.text;
    // The general text reader must agree with the ISO parser, including on failure.
    EXPECT_EQ(TryStrToDateTime(c.text), parsed) << c.text;
    EXPECT_EQ(DateTimeToDateTimeRaw(c.value), c.raw) << c.text;
    EXPECT_DOUBLE_EQ(DateTimeRawToDateTime(c.raw), c.value) << c.text;
    // Text output must be exactly the ISO form given in the row.
    EXPECT_EQ(DateTimeToStr(c.value), c.text);
    EXPECT_EQ(DateTimeToDayNumber(c.value), c.raw.Date) << c.text;
    EXPECT_EQ(DateTimeToMs(c.value), c.raw.Time) << c.text;
  }
  // A date-time stored with negative milliseconds reads as the time before its day.
  EXPECT_EQ(DateTimeToStr(DateTimeRawToDateTime({693594, -1000})), "1899-12-29 23:59:59");
  // Milliseconds past a full day carry forward: day 693594 with 86401000 ms reads as 1899-12-31
  // 00:00:01.
  EXPECT_EQ(DateTimeToStr(DateTimeRawToDateTime({693594, 86400000 + 1000})), "1899-12-31 00:00:01");
  // Normalising borrows a day so the time lands in 0..86399999: -1000 ms on day 693594 becomes
  // 86399000 ms on day 693593.
  EXPECT_EQ(NormalizeDateTimeRaw({693594, -1000}), (TVexDateTimeRaw{693593, 86399000}));
  // The null date is left as it is, even when its time lies outside a day.
  EXPECT_EQ(NormalizeDateTimeRaw({kVexNullDate, 0}), (TVexDateTimeRaw{kVexNullDate, 0}));
  EXPECT_EQ(NormalizeDateTimeRaw({kVexNullDate, -1}), (TVexDateTimeRaw{kVexNullDate, -1}));
  // With a negative date the time is subtracted, so day -3 at 12:00 is -3.5; from 0 upward the
  // time is added.
  EXPECT_EQ(CombineDateAndTime(-3, 0.5), -3.5);
  EXPECT_EQ(CombineDateAndTime(0, 0.5), 0.5);
}

TEST(VexConverts, WeekdayAndDayOfYear) {
  TDateTime d;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 3, d));  // a Sunday
  // ISO weekdays run from Monday 1 to Sunday 7, so the Sunday gives 7 and the next day gives 1.
  EXPECT_EQ(IsoDayOfWeek(d), 7);
  EXPECT_EQ(IsoDayOfWeek(d + 1), 1);
  // 2024 is a leap year: January's 31 plus February's 29 plus 3 gives day 63.
  EXPECT_EQ(DayOfYear(d), 31 + 29 + 3);
}

// A date needs hyphen, slash or point separators with a two-digit month and day. A trailing Z is
// allowed, but other trailing text, the compact form and impossible dates are refused. A time
// needs seconds and an hour below 24, and a date-time needs both parts.
TEST(VexConverts, IsoParsing) {
  struct Case {
    const char* text;
    int kind;  // 0 date, 1 time, 2 date-time
    bool ok;
  };
  const Case cases[] = {
      {"2024-01-31", 0, true},
      {"2024/01/31", 0, true},
      {"2024.01.31Z", 0, true},
      {"20240131", 0, false},
      {"2024-1-31", 0, false},
      {"2024-01-31xx", 0, false},
      {"2024-02-30", 0, false},
      {"2024-01", 0, false},
      {"", 0, false},
      {"12:34:56", 1, true},
      {"12:34", 1, false},
      {"24:00:00", 1, false},
      {"2024-01-31 12:34:56", 2, true},
      {"2024-01-31T12:34:56Z", 2, true},
      {"2024-01-31", 2, false},
      {"2024-01-31 1:34:56", 2, false},
  };
  for (const Case& c : cases) {
    // kind picks the parser, so each row is judged by the parser that matches its form.
    std::optional<TDateTime> r = c.kind == 0   ? TryParseIsoDate(c.text)
                                 : c.kind == 1 ? TryParseIsoTime(c.text)
                                               : TryParseIsoDateTime(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
  }
  TDateTime expected;
  TryEncodeDate(2024, 1, 31, expected);
  EXPECT_EQ(*TryParseIsoDate("2024/01/31"), expected);
  // 12:34:56 is 12 * 3600000 + 34 * 60000 + 56 * 1000 = 45296000 ms.
  EXPECT_EQ(DateTimeToMs(*TryParseIsoDateTime("2024-01-31 12:34:56")), 45296000);
}

TEST(VexConverts, IntegerTexts) {
  // Leading spaces are skipped, but "12 " below fails, so trailing ones are not.
  EXPECT_EQ(TryStrToInt("  -42"), -42);
  EXPECT_EQ(TryStrToInt("2147483647"), INT32_MAX);
  EXPECT_EQ(TryStrToInt("-2147483648"), INT32_MIN);
  // One past INT32_MAX is refused rather than wrapped.
  EXPECT_FALSE(TryStrToInt("2147483648"));
  // A leading $ reads the digits as hexadecimal, so FF is 255.
  EXPECT_EQ(TryStrToInt("$FF"), 255);
  EXPECT_EQ(TryStrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808"));
  // Empty text, a lone sign, fractions, exponents and letters all fail.
  for (const char* bad : {"", "-", "1.5", "12 ", "abc", "1e3"})
    EXPECT_FALSE(TryStrToInt64(bad)) << bad;
}

TEST(VexConverts, FloatTextsIgnoreTheLocaleWhenParsing) {
  TVexFormatSettings saved = VexFormatSettings();
  // Whatever DecimalSeparator holds, reading accepts only the point; surrounding spaces and an
  // exponent are allowed.
  for (char separator : {'.', ','}) {
    VexFormatSettings().DecimalSeparator = separator;
    EXPECT_EQ(TryStrToFloat("1.5"), 1.5L);
    EXPECT_FALSE(TryStrToFloat("1,5"));
    EXPECT_EQ(TryStrToFloat(" -2.5E3 "), -2500.0L);
  }
  // Special words, hexadecimal floats, a second point and a bare exponent are not numbers here.
  for (const char* bad : {"", ".", "inf", "nan", "0x1p3", "1.5.2", "e5"})
    EXPECT_FALSE(TryStrToFloat(bad)) << bad;
  // Float to text uses the locale's separator.
  VexFormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.5L), "1,5");
  // Currency text keeps four decimals, so 2.71828 becomes 2.7183.
  EXPECT_EQ(CurrToStr(2.71828), "2,7183");
  // Reading currency text uses the locale's comma, unlike TryStrToFloat, and rounds to four
  // decimals in the same way.
  EXPECT_EQ(TryStrToCurr("2,71828"), 2.7183);
  // The saved settings are put back before the point is forced for the checks that follow.
  VexFormatSettings() = saved;
  VexFormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(FloatToStr(0.1L), "0.1");
  // Whole values print with no point and no trailing zeros.
  EXPECT_EQ(FloatToStr(100.0L), "100");
  // -0.00001 rounds to zero at four decimals and prints without a minus sign.
  EXPECT_EQ(CurrToStr(-0.00001), "0");
  EXPECT_EQ(CurrToStr(1234.5), "1234.5");
  VexFormatSettings() = saved;
}

// Currency text never switches to an exponent: each value prints every integer digit exactly as
// "%.0f" does and reads back to the same double.
TEST(VexConverts, LongCurrencyTextsAreWhole) {
  TVexFormatSettings saved = VexFormatSettings();
  VexFormatSettings().DecimalSeparator = '.';
  for (double v : {1e75, 1e100, -1e100, 1.5e300, -DBL_MAX}) {
    const std::string text = CurrToStr(v);
    // DBL_MAX has 309 integer digits, so 400 bytes hold it along with its sign and terminator.
    char exact[400];
    std::snprintf(exact, sizeof exact, "%.0f", v);
    EXPECT_EQ(text, exact);
    EXPECT_EQ(TryStrToCurr(text), v) << text;
  }
  // 1e400 is beyond the double range.
  EXPECT_FALSE(TryStrToCurr("1e400"));  // beyond every currency value
  VexFormatSettings() = saved;
}

// EXTENDED text is the shortest that reads back as the same EXTENDED value.
TEST(VexConverts, ExtendedTextsReadBack) {
  TVexFormatSettings saved = VexFormatSettings();
  VexFormatSettings().DecimalSeparator = '.';
  struct Case {
    long double value;
    const char* text;  // nullptr: only the read-back is checked
  };
  const Case cases[] = {
      {0.1L, "0.1"},
      {2.5L, "2.5"},
      {-1e4000L, "-1E+4000"},
      {(long double)0.1, nullptr},  // a FLOAT 0.1 is no EXTENDED 0.1
      {1.0L / 3, nullptr},
      {LDBL_MAX, nullptr},
      {LDBL_TRUE_MIN, nullptr},
      {-123456789.123456789L, nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = ExtendedToStr(c.value);
    // Every case must read back exactly through TryStrToFloat.
    EXPECT_EQ(TryStrToFloat(text), c.value) << text;
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    // Where more than 18 significant digits are needed, one digit less does not read back.
    std::string digits;
    // Collects the mantissa's significant digits: sign, point and leading zeros are skipped and
    // trailing zeros dropped, so "-0.00120E+5" yields "12".
    for (char ch : text.substr(0, text.find_first_of("eE")))
      if (std::isdigit(static_cast<unsigned char>(ch)) && (ch != '0' || !digits.empty()))
        digits += ch;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.size() > 18) {
      // Printing with one digit fewer must give a different value, which shows the text is no
      // longer than it needs to be.
      EXPECT_NE(TryStrToFloat(FloatToStr(c.value, int(digits.size()) - 1)), c.value) << text;
    }
  }
  VexFormatSettings() = saved;
}

// The default text forms are ISO, and reading them back tolerates a missing seconds part.
TEST(VexConverts, DateTexts) {
  TDateTime d;
  TryEncodeDate(2024, 1, 31, d);
  EXPECT_EQ(DateToStr(d), "2024-01-31");
  EXPECT_EQ(TimeToStr(0.75), "18:00:00");
  EXPECT_EQ(DateTimeToStr(d + 0.75), "2024-01-31 18:00:00");
  EXPECT_EQ(TryStrToDateTime("2024-01-31 18:00:00"), d + 0.75);
  // Unlike TryParseIsoDateTime, the general reader accepts a time without seconds.
  EXPECT_EQ(TryStrToDateTime("2024-01-31 18:00"), d + 0.75);
  EXPECT_EQ(TryStrToTime("18:00"), 0.75);
  // Month names are not read.
  EXPECT_FALSE(TryStrToDate("31 January"));
}

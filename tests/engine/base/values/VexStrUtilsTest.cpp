// Windows-1252 conversion, locale comparison, case mapping, LIKE and unique names.
#include <gtest/gtest.h>

#include "engine/base/values/VexStrUtils.h"

TEST(VexStrUtils, Windows1252RoundTripsEveryByte) {
  std::string all;
  // Covers bytes 1 to 255; 0 is left out.
  for (int b = 1; b < 256; ++b) all += char(b);
  const std::u16string wide = AnsiToWide(all);
  // Each byte becomes exactly one UTF-16 unit.
  ASSERT_EQ(wide.size(), 255u);
  EXPECT_EQ(wide[0x80 - 1], u'\u20AC');  // euro sign
  EXPECT_EQ(wide[0x9F - 1], u'\u0178');  // Y with diaeresis
  EXPECT_EQ(wide[0x81 - 1], u'\u0081');  // unassigned byte keeps its value
  EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
  EXPECT_EQ(WideToAnsi(wide), all);
  // Characters outside Windows-1252 become '?', and the surrogate pair gives a single '?' for its
  // one character.
  EXPECT_EQ(WideToAnsi(u"\u4E2D\U0001F600x"), "??x");
  // UTF-8 output goes through the Windows-1252 mapping, so 0xE9 takes two bytes and 0x80 takes
  // three.
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  // A two-byte UTF-8 sequence becomes one Windows-1252 byte above 0x7F.
  EXPECT_EQ(Utf8ToAnsi("\xC5\x92uvre"), "\x8Cuvre");
}

TEST(VexStrUtils, LocaleComparison) {
  struct Case {
    const char* a;
    const char* b;
    bool ci;
    int count;
    int sign;
  };
  // count limits the comparison to that many characters, and -1 means the whole text: "abcdef" and
  // "abcxyz" agree in their first 3, while "ab" runs out before "abc" does.
  const Case cases[] = {
      {"abc", "abd", false, -1, -1},
      {"abc", "ABC", true, -1, 0},
      {"abc", "ABC", false, -1, -1},            // lower case first
      {"\xE9t\xE9", "\xC9T\xC9", true, -1, 0},  // accented letters fold case
      {"\xE9", "f", false, -1, -1},             // e-acute sorts with e, before f
      {"\xE9", "e", true, -1, 1},               // accents count even without case
      {"a-b", "ab", false, -1, -1},             // punctuation is not ignored
      {"", "a", false, -1, -1},
      {"", "", false, -1, 0},
      {"abcdef", "abcxyz", false, 3, 0},
      {"ab", "abc", false, 3, -1},
  };
  for (const Case& c : cases) {
    const int r = VexAnsiCompare(c.a, c.b, c.ci, c.count);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    const int w = VexWideCompare(AnsiToWide(c.a), AnsiToWide(c.b), c.ci, c.count);
    // The wide comparison must give the same sign as the ANSI one for each row.
    EXPECT_EQ((w > 0) - (w < 0), c.sign) << c.a << " " << c.b;
  }
}

TEST(VexStrUtils, LocaleComparisonOfLongTexts) {
  // Texts past any short buffer collate as their short forms do, accents and case included.
  const std::string pad(400, 'x');
  struct Case {
    std::string a, b;
    bool ci;
    int sign;
  };
  const Case cases[] = {
      {pad + "abc", pad + "abd", false, -1},
      {pad + "\xE9", pad + "f", false, -1},
      {pad + "\xE9t\xE9", pad + "\xC9T\xC9", true, 0},
      {pad + "abc", pad + "ABC", false, -1},
      {pad + "\x80", pad + "\x80", false, 0},
      {pad, pad + "a", false, -1},
      {"b" + pad, "a" + pad + pad, false, 1},
  };
  for (const Case& c : cases) {
    const int r = VexAnsiCompare(c.a, c.b, c.ci, -1);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.size() << " " << c.b.size();
    // Swapping the arguments must flip the sign.
    const int back = VexAnsiCompare(c.b, c.a, c.ci, -1);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

TEST(VexStrUtils, CaseMappingKeepsLength) {
  // Lengths stay fixed: 0xFF uppercases to 0x9F, and sharp s stays as it is in both the ANSI and
  // wide forms.
  EXPECT_EQ(VexAnsiUpperCase("abc\xE9\xFF\xDF"), "ABC\xC9\x9F\xDF");  // y-diaeresis -> 0x9F
  EXPECT_EQ(VexAnsiLowerCase("ABC\xC9\x8C"), "abc\xE9\x9C");
  EXPECT_EQ(VexWideUpperCase(u"stra\u00DFe \u03B1"), u"STRA\u00DFE \u0391");
  // Characters beyond 16 bits are mapped through their surrogate pairs.
  EXPECT_EQ(VexWideLowerCase(u"\U00010400"), u"\U00010428");  // surrogate pair
}

TEST(VexStrUtils, Like) {
  struct Case {
    const char* value;
    const char* pattern;
    bool escape;
    bool ci;
    bool match;
  };
  // % matches any run of characters, even an empty one, and _ matches exactly one. With escaping
  // on, a backslash makes the next % literal, and a pattern that ends in a lone backslash matches
  // nothing.
  const Case cases[] = {
      {"abc", "a%", false, false, true},
      {"abc", "%c", false, false, true},
      {"abc", "a_c", false, false, true},
      {"abc", "%", false, false, true},
      {"", "%", false, false, true},
      {"", "_", false, false, false},
      {"", "", false, false, true},
      // Any run of "%" matches the empty rest of the value.
      {"", "%%", false, false, true},
      {"", "%%%", false, false, true},
      {"a", "a%%", false, false, true},
      {"abc", "abc%%", false, false, true},
      {"abc", "%%abc%%%", false, false, true},
      {"abc", "abc%%d", false, false, false},
      {"abc", "abc%_%", false, false, false},
      {"a%", "a\\%%", true, false, true},
      {"a", "a\\%%", true, false, false},
      {"ab", "a%%", false, false, true},
      {"a%c", "a\\%c", true, false, true},
      {"abc", "a\\%c", true, false, false},
      {"a\\bc", "a\\%c", false, false, true},  // escaping off: backslash is literal
      {"abc", "ABC", false, false, false},
      {"abc", "ABC", false, true, true},
      {"\xE9t\xE9", "\xC9T_", false, true, true},
      {"\xE9t\xE9", "et_", false, true, false},
      {"abc", "ab", false, false, false},
      {"ab", "abc", false, false, false},
      {"abcabc", "%b%b%", false, false, true},
      {"a", "a\\", true, false, false},
  };
  for (const Case& c : cases) {
    // Each row must give the same answer in the ANSI and wide forms.
    EXPECT_EQ(VexAnsiLike(c.value, c.pattern, c.escape, c.ci, '\\'), c.match)
        << c.value << " LIKE " << c.pattern;
    EXPECT_EQ(VexWideLike(AnsiToWide(c.value), AnsiToWide(c.pattern), c.escape, c.ci, u'\\'),
              c.match)
        << c.value << " LIKE " << c.pattern;
  }
}

TEST(VexStrUtils, LikeWithManyPercentSignsStaysFast) {
  const std::string value(2000, 'a');
  // Forty leading % and a final b that never occurs must still fail quickly over 2000 characters.
  const std::string pattern = std::string(40, '%') + "a%a%a%a%a%b";
  EXPECT_FALSE(VexAnsiLike(value, pattern, false, false, '\\'));
  // A very long pattern does not exhaust the stack.
  std::string longPattern;
  // The pattern is 400000 characters of alternating % and a, so 1000 a's are too few, while 200000
  // a's match exactly.
  for (int i = 0; i < 200000; ++i) longPattern += "%a";
  EXPECT_FALSE(VexAnsiLike(std::string(1000, 'a'), longPattern, false, false, '\\'));
  EXPECT_TRUE(VexAnsiLike(std::string(200000, 'a'), longPattern, false, false, '\\'));
}

TEST(VexStrUtils, UniqueName) {
  for (int i = 0; i < 50; ++i) {
    // Each name is the prefix followed by one to six decimal digits.
    const std::string name = VexUniqueName("tmp");
    ASSERT_EQ(name.rfind("tmp", 0), 0u);
    const std::string digits = name.substr(3);
    ASSERT_FALSE(digits.empty());
    ASSERT_LE(digits.size(), 6u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  }
}

// Plain-text keys against the locale comparison: random texts of letters in both cases,
// digits, spaces and punctuation compare bytewise as the comparison orders them in both case
// modes; texts with a character outside the plain set get no key.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/base/values/VexPlainTextKeys.h"
#include "engine/base/values/VexStrUtils.h"

namespace {

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

TEST(VexPlainTextKeys, KeysOrderAsTheLocaleComparison) {
  // Few distinct characters, so that texts often share a start, differ only in case or only
  // in their punctuation, or are the start of one another.
  const std::string alphabet = "aAbBzZ019 -_.,'/()~!@#$%^&*+=:;?[]{}|<>\"`\\";
  for (const bool ci : {false, true}) {
    SCOPED_TRACE(ci ? "case-insensitive" : "case-sensitive");
    const TVexPlainTextKeys* keys = TVexPlainTextKeys::For(ci);
    ASSERT_NE(keys, nullptr);
    std::mt19937 rng(ci ? 7 : 3);
    const auto text = [&] {
      std::string t(rng() % 7, ' ');
      for (char& c : t) c = alphabet[rng() % (rng() % 2 ? 6 : alphabet.size())];  // letters half the time
      return t;
    };
    for (int i = 0; i < 20000; ++i) {
      const std::string a = text(), b = rng() % 4 == 0 ? VexAnsiUpperCase(a) : text();
      std::string ka, kb;
      ASSERT_TRUE(keys->Append(a, ka));
      ASSERT_TRUE(keys->Append(b, kb));
      // One closing 0 byte, none before it: no key is the start of another.
      ASSERT_EQ(ka.find('\0'), ka.size() - 1) << a;
      ASSERT_EQ(Sign(ka.compare(kb)), Sign(VexAnsiCompare(a, b, ci))) << '"' << a << "\" \"" << b << '"';
    }
  }
}

TEST(VexPlainTextKeys, TextsOutsideThePlainSetHaveNoKey) {
  const TVexPlainTextKeys* keys = TVexPlainTextKeys::For(false);
  ASSERT_NE(keys, nullptr);
  for (const char* text : {"caf\xE9", "\x80", "tab\x01", "\x7F", "ok\xFF"}) {
    std::string out = "kept";
    EXPECT_FALSE(keys->Append(text, out)) << text;
    EXPECT_EQ(out, "kept");
  }
}

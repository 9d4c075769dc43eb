// Decimal rounding in every mode, with digits on both sides of the point.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/values/VexDecimalRounding.h"

// Each row rounds x to digits places after the point, where negative digits mean places before it.
// 1.005 still rounds up to 1.01 in half-up mode although its double lies just below the half, and
// 2.0000000001 still rounds up in up mode.
TEST(VexDecimalRounding, Modes) {
  struct Case {
    double x;
    int digits;
    int mode;
    double expected;
  };
  // 4503599627370496 is 2^52, where doubles still hold halves exactly, so those rows test true
  // ties. Digits of 400 leave 1e300 unchanged, and -400 sends 5e10 to 0.
  const Case cases[] = {
      {2.5, 0, rmHalfEven, 2},
      {3.5, 0, rmHalfEven, 4},
      {-2.5, 0, rmHalfEven, -2},
      {2.345, 2, rmHalfEven, 2.34},
      {2.355, 2, rmHalfEven, 2.36},
      {2.346, 2, rmHalfEven, 2.35},
      {2.5, 0, rmHalfPos, 3},
      {-2.5, 0, rmHalfPos, -2},
      {2.5, 0, rmHalfNeg, 2},
      {-2.5, 0, rmHalfNeg, -3},
      {2.5, 0, rmHalfDown, 2},
      {-2.5, 0, rmHalfDown, -2},
      {2.5, 0, rmHalfUp, 3},
      {-2.5, 0, rmHalfUp, -3},
      {1.005, 2, rmHalfUp, 1.01},
      {2.1, 0, rmRndNeg, 2},
      {-2.1, 0, rmRndNeg, -3},
      {3.0, 0, rmRndNeg, 3},
      {2.1, 0, rmRndPos, 3},
      {-2.1, 0, rmRndPos, -2},
      {0.3, 1, rmRndPos, 0.3},
      {-2.7, 0, rmRndDown, -2},
      {2.7, 0, rmRndDown, 2},
      {-2.1, 0, rmRndUp, -3},
      {2.0000000001, 0, rmRndUp, 3},
      {25, -1, rmHalfEven, 20},
      {35, -1, rmHalfEven, 40},
      {1234.5678, -2, rmHalfEven, 1200},
      {1234.5678, 3, rmHalfEven, 1234.568},
      {2.5, 0, 42, 2},  // other codes: nearest, halves to even
      {2.7, 0, rmNone, 2.7},
      {1e300, 400, rmHalfEven, 1e300},
      {5e10, -400, rmHalfUp, 0},
      // Large values: the tolerance never moves a value that has no more than the digits.
      {10000000000000, 2, rmHalfEven, 10000000000000},
      {123456789012.5, 4, rmHalfEven, 123456789012.5},
      {1e15, 0, rmHalfEven, 1e15},
      {1e15 + 1, 0, rmHalfEven, 1e15 + 1},
      {-1e15 - 1, 0, rmHalfUp, -1e15 - 1},
      {4503599627370495.5, 0, rmHalfEven, 4503599627370496},
      {4503599627370494.5, 0, rmHalfEven, 4503599627370494},
      {4503599627370494.5, 0, rmHalfUp, 4503599627370495},
      {4503599627370494.5, 0, rmRndDown, 4503599627370494},
      {1e15 + 0.125, 2, rmHalfPos, 1e15 + 0.125},
      {1e15 + 0.875, 0, rmHalfEven, 1e15 + 1},
      {1e15 + 1.125, 0, rmHalfEven, 1e15 + 1},
      {123456789012.25, 1, rmHalfEven, 123456789012.2},
      {123456789012.75, 1, rmHalfUp, 123456789012.8},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(VexDecimalRound(c.x, c.digits, c.mode), c.expected)
        << c.x << " digits " << c.digits << " mode " << c.mode;
  // NaN passes through unrounded.
  EXPECT_TRUE(std::isnan(VexDecimalRound(NAN, 2, rmHalfUp)));
  // A value with at most the asked digits comes back unchanged in every mode.
  for (int mode = rmHalfEven; mode <= rmRndUp; ++mode)
    for (double x : {1e15, -1e15 - 1, 10000000000000.0, 123456789012.5, 0.1, 2.34, 1e22}) {
      // Digits are chosen so that each value already has no more decimals than asked.
      const int digits = x == 123456789012.5 ? 4 : x == 0.1 ? 1 : 2;
      EXPECT_EQ(VexDecimalRound(x, digits, mode), x) << x << " mode " << mode;
    }
  // Huge digit counts end quickly.
  EXPECT_EQ(VexDecimalRound(1.25, INT32_MAX, rmHalfEven), 1.25);
  // INT32_MIN digits rounds every digit away, leaving 0.
  EXPECT_EQ(VexDecimalRound(1.25, INT32_MIN, rmHalfEven), 0);
}

TEST(VexDecimalRounding, KeywordNames) {
  // Names match in any letter case and map to their mode codes; an unknown name gives -1.
  EXPECT_EQ(VexRoundingModeByName("HALFEVEN"), 1);
  EXPECT_EQ(VexRoundingModeByName("halfup"), 5);
  EXPECT_EQ(VexRoundingModeByName("RNDUP"), 9);
  EXPECT_EQ(VexRoundingModeByName("UP"), -1);
}

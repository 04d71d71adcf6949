/*
 * Pins number formatting and parsing to the results of the C locale, whatever locale the process
 * runs under, including the values at the edges of double and of the 32-bit integers.
 */
#include "platform/c_numbers.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/locale_scope.h"

namespace qv {
namespace {

TEST(CNumbers, FormatsWithAPointUnderAnyLocale) {
  qv::testing::GermanLocaleScope german;
  // Without the German locale in force, with its decimal comma, the checks below would pass
  // without proving anything.
  ASSERT_TRUE(german.active());
  EXPECT_EQ(FormatC("%.15g", 0.1), "0.1");
  EXPECT_EQ(FormatC("%.8g", 1e20), "1e+20");
  EXPECT_EQ(FormatC("%d-%s", 7, "x"), "7-x");
  // 300 characters show that long output is neither cut nor limited to a small buffer.
  std::string long_text(300, 'a');
  EXPECT_EQ(FormatC("%s", long_text.c_str()), long_text);
  EXPECT_EQ(StrToDoubleC("2.5"), 2.5);
}

TEST(CNumbers, FifteenDigitsUnlessTheyWouldReadBackAsInfinite) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    double value;
    const char* general;
    const char* exponent;
  } cases[] = {
      {0.1, "0.1", "1.00000000000000e-01"},
      {1.0 / 3.0, "0.333333333333333", "3.33333333333333e-01"},
      {1e20, "1e+20", "1.00000000000000e+20"},
      // 15 digits give 1.79769313486232e+308, beyond the largest double.
      {kMax, "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {-kMax, "-1.7976931348623157e+308", "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFifteenDigits(c.value, 'g'), c.general) << c.general;
    EXPECT_EQ(FormatFifteenDigits(c.value, 'e'), c.exponent) << c.general;
    // One third is the one value in the table that 15 digits do not bring back exactly, so it is
    // compared with its shortened form.
    EXPECT_EQ(StrToDoubleC(FormatFifteenDigits(c.value, 'g').c_str()), c.value == 1.0 / 3.0 ? 0.333333333333333 : c.value);
  }
}

TEST(CNumbers, ParsesThirtyTwoBitValuesAsTheCFunctionsDo) {
  struct Case {
    const char* text;
    int32_t as_signed;
    uint32_t as_unsigned;
  } cases[] = {
      {"0x1F", 31, 31},
      {"010", 8, 8},
      {" -12abc", -12, 0xFFFFFFF4u},
      {"", 0, 0},
      {"abc", 0, 0},
      {"99999999999", INT32_MAX, UINT32_MAX},
      {"-99999999999", INT32_MIN, UINT32_MAX},
      {"4294967295", INT32_MAX, 4294967295u},
      {"-1", -1, 0xFFFFFFFFu},
      {"-999999999999999999999999", INT32_MIN, UINT32_MAX},
  };
  // The prefix picks the base, so "010" is octal 8. A negative text wraps when read as unsigned:
  // -12 gives 2^32 - 12, or 0xFFFFFFF4. A magnitude beyond 32 bits is clamped instead, which is
  // why "-99999999999" gives UINT32_MAX.
  for (const auto& c : cases) {
    EXPECT_EQ(StrToInt32C(c.text), c.as_signed) << c.text;
    EXPECT_EQ(StrToUInt32C(c.text), c.as_unsigned) << c.text;
  }
  char* end = nullptr;
  const char* text = "12z";
  StrToUInt32C(text, &end);
  EXPECT_EQ(end, text + 2);
}

}  // namespace
}  // namespace qv

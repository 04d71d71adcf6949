#include "app/exchange/export_number.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/c_numbers.h"
#include "testing/locale_scope.h"

namespace qv::app {
namespace {

std::string Format(double v, char separator = '.') {
  char buffer[kExportNumberRoom];
  return std::string(buffer, FormatExportNumber(buffer, v, separator));
}

// The same number through printf's "%.14E" (correctly rounded by glibc), with the exponent's leading
// zeros taken out.
std::string Reference(double v) {
  std::string text = FormatC("%.14E", v);
  const size_t e = text.find('E');
  size_t digits = e + 2;
  while (digits + 1 < text.size() && text[digits] == '0') ++digits;
  return text.substr(0, e + 2) + text.substr(digits);
}

TEST(ExportNumber, WritesFifteenDigitsAndAShortExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.50000000000000E+0"},
      {-0.00125, "-1.25000000000000E-3"},
      {0.0, "0.00000000000000E+0"},
      {-0.0, "0.00000000000000E+0"},
      {123456.0, "1.23456000000000E+5"},
      {0.1 + 0.2, "3.00000000000000E-1"},  // 17 digits when shortest: rounded to 15
      {1.0 / 3.0, "3.33333333333333E-1"},
      {2.0 / 3.0, "6.66666666666667E-1"},
      {0.99999999999999989, "1.00000000000000E+0"},  // rounding carries into the exponent
      {1e300, "1.00000000000000E+300"},
      {-1.7976931348623157e308, "-1.79769313486232E+308"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},
      {1e-10, "1.00000000000000E-10"},
      {65535.0, "6.55350000000000E+4"},
      // Exactly halfway between two 15-digit numbers: to the even one, as the C library rounds.
      {123456789012345.5, "1.23456789012346E+14"},
      {123456789012344.5, "1.23456789012344E+14"},
      {999999999999999.5, "1.00000000000000E+15"},
      {1e15, "1.00000000000000E+15"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.text) << c.value;
  EXPECT_EQ(Format(-1.5, ','), "-1,50000000000000E+0");
}

TEST(ExportNumber, AgreesWithCorrectlyRoundedPrintfOverTheWholeRange) {
  std::mt19937_64 random(41);
  std::uniform_int_distribution<int> decimals(0, 6);
  for (int i = 0; i < 200000; ++i) {
    double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    // Mix in values of the kind measurements hold: few decimals, scaled integers.
    if (i % 2 == 0) v = std::round(std::fmod(v, 1e6)) / std::pow(10.0, decimals(random));
    if (i % 4 == 1) v = static_cast<double>(random() % 65536) * 0.0030517578125 - 100.0;
    // 16 digits ending in 5: halfway between two 15-digit roundings, as far as the short text tells.
    if (i % 8 == 3) {
      const std::string text = std::to_string(1000000000000000 + random() % 9000000000000000).substr(0, 15) + "5e" +
                               std::to_string(static_cast<int>(random() % 600) - 300);
      v = StrToDoubleC(text.c_str());
    }
    if (v == 0.0) continue;  // printf keeps the sign of -0
    ASSERT_EQ(Format(v), Reference(v)) << std::hexfloat << v;
  }
}

TEST(ExportNumber, UserSeparatorComesFromTheRegionalSettings) {
  EXPECT_EQ(UserDecimalSeparator(), '.');
  testing::GermanLocaleScope german;
  if (!german.active()) GTEST_SKIP() << "no German locale on this machine";
  EXPECT_EQ(UserDecimalSeparator(), ',');
}

}  // namespace
}  // namespace qv::app

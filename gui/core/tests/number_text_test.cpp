/*
 * Checks the text made from a double, with up to fifteen significant digits and a choice of
 * decimal separator, and that StrToNumber reads such a text back as the same value.
 */
#include "gui/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/core/str_to_number.h"

namespace qv::gui {
namespace {

TEST(NumberText, GeneralFormatWithFifteenSignificantDigits) {
  // The form is chosen after rounding: 999999999999999.9 becomes 1E15 because its fifteen digits
  // round up to a sixteenth place. At the small end 0.00001 is still written plainly and 0.000001
  // takes an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {100.0, "100"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-0.0000015, "-1.5E-6"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {1.0 / 3.0, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {999999999999999.9, "1E15"},
      {65535.0, "65535"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {1.79769313486231e308, "1.79769313486231E308"},
      // 15 digits would round these beyond the largest double.
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157E308"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  EXPECT_EQ(NumberText(-0.5, ','), "-0,5");
  EXPECT_EQ(NumberText(1.25e-7, ','), "1,25E-7");
}

// Exact equality holds only for values that fifteen digits can carry, and for the largest double,
// which gets seventeen.
TEST(NumberText, ReadsBackAsTheSameNumber) {
  for (double v : {0.5, 1e-6, -123.456, 1.5e20, 12345.678901234, std::numeric_limits<double>::max(),
                   -std::numeric_limits<double>::max()})
    EXPECT_EQ(StrToNumber(NumberText(v, ',')), v) << v;
}

}  // namespace
}  // namespace qv::gui

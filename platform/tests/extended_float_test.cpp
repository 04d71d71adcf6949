#include "platform/extended_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qv {
namespace {

TEST(ExtendedFloat, KnownEncodingsAndRoundTrips) {
  // 1.0 = mantissa 0x8000000000000000, exponent 0x3FFF.
  const unsigned char one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(DoubleFromExtended(one), 1.0);
  unsigned char bytes[10];
  ExtendedFromDouble(1.0, bytes);
  EXPECT_EQ(0, std::memcmp(bytes, one, 10));
  for (double v : {0.0, -0.0, 0.1, -123.456, 1e300, 5e-324, std::numeric_limits<double>::max()}) {
    ExtendedFromDouble(v, bytes);
    EXPECT_EQ(DoubleFromExtended(bytes), v) << v;
    EXPECT_EQ(std::signbit(DoubleFromExtended(bytes)), std::signbit(v));
  }
  ExtendedFromDouble(std::numeric_limits<double>::infinity(), bytes);
  EXPECT_TRUE(std::isinf(DoubleFromExtended(bytes)));
  ExtendedFromDouble(std::nan(""), bytes);
  EXPECT_TRUE(std::isnan(DoubleFromExtended(bytes)));
}

}  // namespace
}  // namespace qv

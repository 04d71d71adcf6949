#include "platform/extended_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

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


// Bytes as written in a file: mantissa (little-endian) then sign and exponent.
void Encode(uint16_t sign_exponent, uint64_t mantissa, unsigned char bytes[10]) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(mantissa >> (8 * i));
  bytes[8] = static_cast<unsigned char>(sign_exponent);
  bytes[9] = static_cast<unsigned char>(sign_exponent >> 8);
}

TEST(ExtendedFloat, RoundsOnceIntoTheDenormalRange) {
  struct Case {
    uint16_t sign_exponent;
    uint64_t mantissa;
    double expected;
  };
  const double smallest = std::numeric_limits<double>::denorm_min();
  const Case cases[] = {
      // Just above half the smallest denormal: rounding the mantissa to 53 bits first would make it
      // exactly half, which then ties to 0.
      {0x3BCC, 0x8000000000000001ULL, smallest},
      {0x3BCC, 0x8000000000000000ULL, 0.0},           // exactly half: ties to even
      {0x3BCD, 0xC000000000000000ULL, 2 * smallest},  // 1.5 * smallest: ties to even (2)
      {0x3BCD, 0xA000000000000000ULL, smallest},      // 1.25 * smallest
      {0x3BCB, 0xFFFFFFFFFFFFFFFFULL, 0.0},           // below half
      {0xBBCC, 0x8000000000000001ULL, -smallest},
      {0x43FE, 0xFFFFFFFFFFFFFFFFULL, std::numeric_limits<double>::infinity()},  // 2^1024 after rounding
      {0x43FE, 0xFFFFFFFFFFFFF800ULL, std::numeric_limits<double>::max()},
      {0x3FFF, 0x8000000000000400ULL, 1.0},                     // half an ulp above 1: ties to even
      {0x3FFF, 0x8000000000000401ULL, 1.0 + 2.220446049250313e-16},
  };
  unsigned char bytes[10];
  for (const Case& c : cases) {
    Encode(c.sign_exponent, c.mantissa, bytes);
    EXPECT_EQ(DoubleFromExtended(bytes), c.expected) << std::hex << c.sign_exponent << " " << c.mantissa;
  }
}

TEST(ExtendedFloat, UnnormalsAreNotANumber) {
  unsigned char bytes[10];
  Encode(0x3FFF, 0x4000000000000000ULL, bytes);  // integer bit clear, exponent non-zero
  EXPECT_TRUE(std::isnan(DoubleFromExtended(bytes)));
  Encode(0x0000, 0x4000000000000000ULL, bytes);  // a true denormal stays a number
  EXPECT_EQ(DoubleFromExtended(bytes), 0.0);     // 2^-16384 is far below the double range
}

TEST(ExtendedFloat, AgreesWithTheX87UnitOnRandomBitPatterns) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    GTEST_SKIP() << "long double is not the ten-byte format here";
  } else {
    std::mt19937_64 random(20261214);
    unsigned char bytes[16] = {};
    for (int i = 0; i < 200000; ++i) {
      // Exponents around the double range, where rounding matters most, and anywhere.
      uint16_t exponent = i % 2 == 0 ? static_cast<uint16_t>(0x3BB0 + random() % 0x900)
                                     : static_cast<uint16_t>(random() & 0xFFFF);
      Encode(exponent, random(), bytes);
      long double reference;
      std::memcpy(&reference, bytes, sizeof reference);
      double expected = static_cast<double>(reference);
      double actual = DoubleFromExtended(bytes);
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(actual)) << i;
      } else {
        ASSERT_EQ(actual, expected) << i;
        ASSERT_EQ(std::signbit(actual), std::signbit(expected)) << i;
      }
    }
  }
}

}  // namespace
}  // namespace qv

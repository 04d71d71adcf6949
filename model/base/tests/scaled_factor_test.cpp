/*
 * Checks a scaled factor's value and its reciprocal in chosen decimal units, for both signs of the
 * mantissa, for zero and for exponents far outside the range of a double.
 */
#include "model/base/scaled_factor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv;

struct FactorCase {
  double mantissa;
  int16_t exponent;
  int32_t k;
  double get;
  double reciprocal;
};

TEST(ScaledFactor, GetAndReciprocalInDecimalUnits) {
  const FactorCase cases[] = {
      {5, -3, 0, 0.005, 200},        // 5 ms as a period
      {5, -3, -3, 5, 200000},        // the same in ms; the rate in units of 1/1000
      {-3, 0, 0, 1.0 / 3, 3},        // a third, given as its reciprocal
      {-3, 0, 3, 1.0 / 3000, 0.003},
      {2.5, 2, 1, 25, 1.0 / 2500},
  };
  for (const auto& c : cases) {
    tScaledFactor f;
    f.Set(c.exponent, c.mantissa);
    EXPECT_DOUBLE_EQ(f.Get(c.k), c.get) << c.mantissa << "e" << c.exponent << " k=" << c.k;
    EXPECT_DOUBLE_EQ(f.GetReciprocal(c.k), c.reciprocal) << c.mantissa << "e" << c.exponent << " k=" << c.k;
  }
}

TEST(ScaledFactor, SetReciprocalStoresTheNegatedValue) {
  tScaledFactor f;
  f.SetReciprocal(2, 5);
  EXPECT_EQ(f.mantissa, -5);
  EXPECT_EQ(f.exponent, 2);
  // The stored form means 1 / (5 * 10^2) = 0.002.
  EXPECT_DOUBLE_EQ(f.Get(0), 0.002);
  EXPECT_DOUBLE_EQ(f.GetReciprocal(0), 500);
}

// Zero takes the multiplying branch in both methods. GetReciprocal negates the mantissa there,
// hence the negative zero.
TEST(ScaledFactor, ZeroMantissaDividesByNothing) {
  tScaledFactor f;
  for (int32_t k : {-300, -3, 0, 3, 300}) {
    EXPECT_EQ(f.Get(k), 0.0);
    double r = f.GetReciprocal(k);
    EXPECT_EQ(r, 0.0);
    EXPECT_TRUE(std::signbit(r));
  }
}

TEST(ScaledFactor, ExtremeExponentsDoNotOverflowTheSum) {
  tScaledFactor f;
  f.Set(INT16_MIN, 1);
  // The power is -32768 - 2147483647, which a 32-bit sum could not hold; it underflows to 0.
  EXPECT_EQ(f.Get(INT32_MAX), 0.0);
  EXPECT_TRUE(std::isinf(f.Get(INT32_MIN)));
}

}  // namespace

#include "model/base/scaled_factor.h"

#include <cmath>

namespace qv {

namespace {

// Powers of ten as doubles from an integer exponent; the exponent sum is formed in 64 bits so that
// no pair of a stored exponent and a requested unit can overflow it.
double PowerOfTen(int64_t n) { return std::pow(10.0, static_cast<double>(n)); }

}  // namespace

double tScaledFactor::Get(int32_t k) const {
  if (mantissa >= 0) return mantissa * PowerOfTen(int64_t(exponent) - k);
  return 1.0 / (PowerOfTen(int64_t(exponent) + k) * -mantissa);
}

double tScaledFactor::GetReciprocal(int32_t k) const {
  if (mantissa > 0) return 1.0 / (PowerOfTen(int64_t(exponent) + k) * mantissa);
  return PowerOfTen(int64_t(exponent) - k) * -mantissa;
}

}  // namespace qv

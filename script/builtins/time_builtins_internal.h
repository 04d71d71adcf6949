// The fraction search of the time built-ins, for their tests.
#pragma once

#include <cstdint>

namespace qv::script::detail {

struct Fraction {
  uint32_t numerator = 0;
  uint32_t denominator = 1;
};

// A fraction close to x with numerator and denominator at most bound: x of 0 or less (and NaN)
// gives 0 over 1; x below 1 is searched as 1 / x with the result turned over; x at or beyond the
// bound gives bound over 1. Otherwise each denominator up to bound / x is tried, keeping the first
// best, until one hits exactly.
Fraction ApproximateFraction(double x, uint32_t bound);

}  // namespace qv::script::detail

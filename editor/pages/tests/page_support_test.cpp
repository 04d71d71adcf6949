/*
 * Checks that ReplaceInvalidDouble overwrites infinities and NaNs with the given fallback and
 * leaves finite values, from the largest down to the smallest denormal, exactly as they were.
 */
#include "editor/pages/page_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace qv::editor {
namespace {

TEST(ReplaceInvalidDouble, OnlyInfinitiesAndNaNsGiveWayToTheFallback) {
  using L = std::numeric_limits<double>;
  struct Case {
    double stored;
    bool replaced;
  } cases[] = {
      {L::infinity(), true},
      {-L::infinity(), true},
      {L::quiet_NaN(), true},
      {std::bit_cast<double>(uint64_t{0xFFF0000000000001u}), true},  // a NaN with the sign bit set
      {L::max(), false},
      {L::denorm_min(), false},
      {-0.0, false},
      {12.5, false},
  };
  for (const Case& c : cases) {
    double value = c.stored;
    ReplaceInvalidDouble(&value, 7.0);
    if (c.replaced) {
      EXPECT_EQ(value, 7.0) << c.stored;
    } else {
      // Bits are compared because -0.0 == 0.0 holds: a lost sign would pass an ordinary
      // comparison.
      EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.stored)) << c.stored;
    }
  }
}

}  // namespace
}  // namespace qv::editor

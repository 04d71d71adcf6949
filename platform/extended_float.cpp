#include "platform/extended_float.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/byte_order.h"

namespace qv {

namespace {

// mantissa * 2^exponent rounded once, to nearest with ties to even, to the precision a double has at
// that magnitude (53 bits for normal results, fewer in the denormal range). Converting the mantissa to
// double first and scaling afterwards would round twice on the way into the denormal range.
double ScaleRoundedOnce(uint64_t mantissa, int exponent) {
  int leading_zeros = std::countl_zero(mantissa);
  mantissa <<= leading_zeros;
  exponent -= leading_zeros;
  int top_bit_exponent = exponent + 63;  // the value lies in [2^top, 2^(top+1))
  if (top_bit_exponent > 1023) return std::numeric_limits<double>::infinity();
  // Bits a double keeps at this magnitude: 53 down to 1 in the denormal range (2^-1074 is the last).
  int kept = top_bit_exponent >= -1022 ? 53 : top_bit_exponent + 1075;
  if (kept < 0) return 0.0;  // below half the smallest denormal
  int dropped = 64 - kept;   // 11 .. 64
  uint64_t high = dropped == 64 ? 0 : mantissa >> dropped;
  uint64_t rest = dropped == 64 ? mantissa : mantissa << (64 - dropped);  // dropped bits, left-aligned
  const uint64_t half = 0x8000000000000000ULL;
  if (rest > half || (rest == half && (high & 1) != 0)) ++high;
  // high has at most 54 bits and the scale is in range, so this product is exact.
  return std::ldexp(static_cast<double>(high), exponent + dropped);
}

}  // namespace

double DoubleFromExtended(const unsigned char bytes[10]) {
  uint64_t mantissa = LoadLE64(bytes);
  uint16_t top = LoadLE16(bytes + 8);
  bool negative = (top & 0x8000) != 0;
  int exponent = top & 0x7FFF;
  const bool integer_bit = (mantissa >> 63) != 0;
  double value;
  if (exponent == 0x7FFF) {
    value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN();
  } else if (exponent != 0 && !integer_bit) {
    // An unnormal: the x87 unit refuses it as an invalid operand.
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (mantissa == 0) {
    value = 0.0;
  } else {
    // value = mantissa * 2^(exponent - 16383 - 63); denormals have exponent 0 meaning 1 - 16383.
    int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
    value = ScaleRoundedOnce(mantissa, e);
  }
  return negative ? -value : value;
}

void ExtendedFromDouble(double value, unsigned char bytes[10]) {
  uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  uint64_t mantissa = 0;
  int exponent = 0;
  if (std::isnan(value)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ULL;
  } else if (std::isinf(value)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ULL;
  } else if (value != 0.0) {
    int e = 0;
    double fraction = std::frexp(std::fabs(value), &e);  // fraction in [0.5, 1)
    mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    exponent = e - 1 + 16383;
  }
  StoreLE64(bytes, mantissa);
  StoreLE16(bytes + 8, static_cast<uint16_t>(sign | exponent));
}

}  // namespace qv

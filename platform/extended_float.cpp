#include "platform/extended_float.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/byte_order.h"

namespace qv {

double DoubleFromExtended(const unsigned char bytes[10]) {
  uint64_t mantissa = LoadLE64(bytes);
  uint16_t top = LoadLE16(bytes + 8);
  bool negative = (top & 0x8000) != 0;
  int exponent = top & 0x7FFF;
  double value;
  if (exponent == 0x7FFF) {
    value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN();
  } else if (mantissa == 0) {
    value = 0.0;
  } else {
    // value = mantissa * 2^(exponent - 16383 - 63); denormals have exponent 0 meaning 1 - 16383.
    int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
    value = std::ldexp(static_cast<double>(mantissa), e);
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

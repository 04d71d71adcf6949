// A rate, period or scale factor kept as a decimal mantissa and a power-of-ten exponent, so that
// values such as 0.001 s or 1/3 s are held exactly as the device or the user gave them.
#pragma once

#include <cstdint>

namespace qv {

// The value F is m * 10^e for m >= 0 and 1 / (|m| * 10^e) for m < 0: the negative mantissa marks the
// reciprocal form, which lets a rate be given as a period and a period as a rate without rounding.
struct tScaledFactor {
  double mantissa = 0.0;
  int16_t exponent = 0;

  // Stores both as given; a negative mantissa stores the reciprocal form.
  void Set(int16_t e, double m) {
    exponent = e;
    mantissa = m;
  }
  // The factor 1 / (value * 10^e) for a positive value.
  void SetReciprocal(int16_t e, double value) {
    exponent = e;
    mantissa = -value;
  }

  // F in units of 10^k, i.e. F / 10^k.
  double Get(int32_t k) const;
  // 1/F in units of 10^k, i.e. (1/F) / 10^k.
  double GetReciprocal(int32_t k) const;

  friend bool operator==(const tScaledFactor&, const tScaledFactor&) = default;
};

}  // namespace qv

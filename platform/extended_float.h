// Ten-byte x87 extended floats as stored in files (64-bit mantissa with explicit integer bit,
// 15-bit exponent, sign), converted portably without assuming the layout of long double.
#pragma once

namespace qv {

double DoubleFromExtended(const unsigned char bytes[10]);
// Exact for every finite double; infinities and NaN keep their class.
void ExtendedFromDouble(double value, unsigned char bytes[10]);

}  // namespace qv

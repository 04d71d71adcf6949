// Showing a number to a user: the general format of the forms, the counterpart of StrToNumber.
#pragma once

#include <string>

namespace qv::gui {

// 15 significant digits with trailing zeros dropped and no thousands separator; fixed notation when
// the magnitude is at least 0.00001 and has at most 15 digits before the decimal point, otherwise a
// mantissa, "E" and the exponent without sign or leading zeros for positive exponents ("1E-6",
// "1.5E20"). Zero is "0"; a NaN "NAN", infinities "INF" and "-INF". A finite value that 15 digits
// would round beyond the largest double is shown with 17 digits ("1.7976931348623157E308").
std::string NumberText(double value, char decimal_point = '.');

}  // namespace qv::gui

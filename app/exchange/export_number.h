// The numbers of the text export: scientific notation with 15 significant digits, trailing zeros
// kept, and an exponent without leading zeros, e.g. "-1.25000000000000E-3". The decimal separator is
// passed in, never taken from the locale per value, so a whole export costs one locale look-up.
#pragma once

#include <cstddef>

namespace qv::app {

// Room that FormatExportNumber may need for one value.
inline constexpr size_t kExportNumberRoom = 32;

// Writes v at out (which has kExportNumberRoom bytes) and returns the end of what was written.
// The digits are the exact value rounded to 15 significant digits (halfway cases to the even digit,
// as the C library's "%.14E"). Zero has no sign; values that are not numbers give "NAN", "INF" and
// "-INF".
char* FormatExportNumber(char* out, double v, char separator);

// The decimal separator of the user's regional settings: the C library's current numeric locale, as
// the program set it from the environment at start-up. A separator that is not one Windows-1252
// character gives '.'.
char UserDecimalSeparator();

}  // namespace qv::app

// Number texts of the chart: tick labels and the numbers of slots, cursor readouts and printouts.
// Both use the user's decimal separator.
#pragma once

#include <string>

namespace qv::chart {

// The decimal separator of the C library's current locale (a Qt program sets it from the user's).
char UserDecimalSeparator();

// A tick label: at most 12 significant digits, trailing zeros removed; fixed notation for at most 12
// integer digits and magnitudes from 0.00001 on, else scientific ("1.5E-6"). Magnitudes below 2^-51
// (the residue of a tick computed near zero) print as 0.
std::string FormatTickLabel(double value);

// With digits > 0 that many significant digits, zeros and point kept ("%#.*lg"); with digits <= 0,
// -digits decimals ("%.*lf"). Magnitudes below 2^-51 are taken as 0.
std::string FormatChartNumber(double value, int digits);

}  // namespace qv::chart

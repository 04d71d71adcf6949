// The value range of each signal of a measurement, taken from its sample data.
#pragma once

#include "model/measurement/measurement.h"

namespace qv {

// Reads every row of the measurement's data file and sets each signal's Minimum and Maximum to the
// smallest and largest value it shows there (decoded as a chart decodes it: calibration unless the
// measurement ignores it, then the signal's scaling). A signal whose values are all NaN, and every
// signal of a measurement without rows, keeps the range it had. False, with the ranges as they
// were, when the data file cannot be read to the end of the data.
bool MeasureSignalRanges(tMeasurement& measurement);

}  // namespace qv

/*
 * Resets a signal to an unsigned 16-bit column with identity scaling; the constructor calls it
 * too, so these are also a new signal's values.
 */
#include "model/measurement/meas_signal.h"

namespace qv {

void tMeasSignal::Clear() {
  Name.clear();
  Text2.clear();
  ScalePoints[0] = 0, ScalePoints[1] = 0, ScalePoints[2] = 1, ScalePoints[3] = 1;
  Unit.clear();
  ScalePoints2[0] = 0, ScalePoints2[1] = 0, ScalePoints2[2] = 1, ScalePoints2[3] = 1;
  Unit2.clear();
  Range[0] = Range[1] = 0;
  Channel = 0;
  Factor = 1.0;
  Offset = 0.0;
  DataType = SampleType::U16;
  SampleSize = 2;
  Flags = 0;
  Kind = 0;
  // Minimum above Maximum makes HasValueRange() return false.
  Minimum = 1.0;
  Maximum = 0.0;
}

}  // namespace qv

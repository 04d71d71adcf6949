// The chart window's own keys, seen before the slot headers and the chart: a script may take any
// key (event 6), the digits 0, 1 and 2 set the selected signal's scaling from its live value while
// the window is online, M opens the marker menu at a single cursor, S runs the statistics between
// two cursors, F1 opens the help. Keys nobody took go on to the slot headers.
#pragma once

#include <cstdint>

#include "chart/core/chart.h"
#include "model/measurement/meas_signal.h"

namespace qv::chartwin {

class ChartKeyHost {
 public:
  virtual ~ChartKeyHost() = default;
  virtual bool HasEventFunction() const = 0;
  // Event 6 with the key, the shift bits, the online state and the newest sample; its number result.
  virtual double KeyEvent(int key, chart::ShiftState shift) = 0;
  virtual int32_t OnlineState() const = 0;
  // The scaling of the selected signal from its live value (digit 0, 1 or 2), then one poll.
  virtual void ScalingFromLiveValue(int digit) = 0;
  virtual int CursorCount() const = 0;
  virtual void MarkerMenu() = 0;
  virtual void Statistics() = 0;
  virtual void Help() = 0;
};

// Handles the key (a virtual key code); true when it was consumed (key is then 0).
bool RouteChartKey(int& key, chart::ShiftState shift, ChartKeyHost& host);

// Input flags that refuse the live-value keys: this bit refuses key 0, the other keys 1 and 2.
inline constexpr uint32_t kRefuseZeroKey = 2;
inline constexpr uint32_t kRefuseScaleKeys = 1;

// Sets the signal's electrical characteristic from the live electrical value v: key 0 moves both
// points by (v - first), key 1 sets the first point to v, key 2 the second. input_flags are the
// analog input's flags (0 for other inputs). True when the scaling changed.
bool ScalingFromLiveValue(int key, double v, uint32_t input_flags, tMeasSignal& signal);

}  // namespace qv::chartwin

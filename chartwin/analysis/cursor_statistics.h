// Statistics between the two cursors: which slot and range the command evaluates, the figures of the
// range and the message text, and for a GPS track drawn as latitude over longitude the circle fitted
// through the track by the optional circle-fit module, its drawing into the chart and the status text
// with the driving values of that radius.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chart/core/chart.h"
#include "chart/core/chart_slots.h"
#include "chartwin/document/chart_document.h"

namespace qv::chartwin {

inline constexpr char kLatitudeUnit[] = "\xB0N";
inline constexpr char kLongitudeUnit[] = "\xB0" "E";
// The fit takes fewer samples than this.
inline constexpr int32_t kCircleFitLimit = 10000;

struct CursorRange {
  enum class Kind { None, Statistics, CircleFit };
  Kind kind = Kind::None;
  tKoraxChartSlot* slot = nullptr;
  chart::TQvChartCurve* curve = nullptr;
  double lo = 0, hi = 0;  // the cursor positions in ascending order
  std::string x_unit;     // the unit of the x signal's slot
  std::string why;        // None: what is missing, and how to mend it
};

// What the command would evaluate: None unless both cursors are placed on the curve of the selected
// slot, the lower one at or after sample 0, the slot's measurement has samples, the curve is visible
// and the cursors lie more than one sample apart.
CursorRange CheckCursorRange(chart::TQvChart& chart, chart::TQvChartSlotControl& slots, const tKoraxChart& document);

// The figures of the samples from trunc(lo) to trunc(hi + 1) (both cursor samples included). The user
// may interrupt the walk; false when interrupted or the curve is hidden. The chart shows the start-up
// mouse cursor meanwhile.
bool ComputeRangeStatistics(chart::TQvChart& chart, const CursorRange& range, chart::TQvChartStatistics& statistics);

// The same walk as a task of the chart, which a window runs on its worker thread: any input ends it,
// and then nothing is shown. done receives the figures on the GUI thread when the walk went through.
void StartRangeStatistics(chart::TQvChart& chart, const CursorRange& range,
                          std::function<void(const chart::TQvChartStatistics&)> done);

// The message: minimum, maximum, mean, count, deviations and the regression line, each value with
// the slot's unit and the slope with "unit/x unit".
std::string StatisticsText(const chart::TQvChartStatistics& s, const std::string& unit, const std::string& x_unit);

// The circle-fit module's entry, as the model calls it (see model/calc/outside_modules.h).
using CircleFitCall = int32_t (*)(const char* module, int32_t count, const double* x, const double* y, int32_t mode,
                                  double* cx, double* cy, double* radius, double* deviation);

struct CircleFit {
  std::vector<double> x, y;  // the track: longitude and latitude in degrees
  double cx = 0, cy = 0;     // centre, degrees
  double radius = 0, deviation = 0;  // metres
};

// Copies the track between the cursors (1 to 9999 samples) and fits the circle through the module
// given by its absolute path; false when the range does not fit or the module fails or is missing.
bool FitCircleToRange(const CursorRange& range, const std::string& module, CircleFitCall call, CircleFit& fit);

// Draws the two radii to the first and the last sample and the circle straight onto the chart's
// window, clipped to the plot; the next repaint removes them.
void DrawCircleFit(chart::TQvChart& chart, const CursorRange& range, const CircleFit& fit);

// The status text: radius with deviation, centre, the speed with 9.81 m/s² lateral acceleration on
// this radius and the lateral acceleration at 100 km/h.
std::string CircleFitText(const CircleFit& fit);

}  // namespace qv::chartwin

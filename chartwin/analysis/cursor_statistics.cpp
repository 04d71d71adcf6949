/*
 * Evaluates the part of a signal between the chart's two cursors, either as statistics or as a
 * circle fitted to a GPS track. CheckCursorRange comes first and yields the range that the other
 * functions take. The statistics run either at once or as a chart task, and both ways borrow the
 * chart's interrupt flag and mouse cursor and put them back. A circle is fitted into a CircleFit,
 * which is then drawn over the plot or turned into text. The ranges hold plain pointers to the
 * slot and curve, so both must still exist when a range is used.
 */
#include "chartwin/analysis/cursor_statistics.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "chart/core/chart_axis.h"

namespace qv::chartwin {

namespace {

// Together with kDegree this gives about 111199 metres for one degree of latitude.
constexpr double kEarthRadius = 6371221.0;  // metres
constexpr double kDegree = 0.017453292519943295;
constexpr double kGravity = 9.81;
// (100 km/h in m/s) squared: the lateral acceleration at 100 km/h is this over the radius.
constexpr double kSquared100KmH = 771.604938271605;

// Formats twice: the first pass only measures, the second writes into a buffer with one extra byte
// for the terminator, which is then cut off. An error or an empty result gives an empty string.
// The values go through C variable arguments, so strings must be passed as char pointers.
std::string Format(const char* format, auto... values) {
  const int n = std::snprintf(nullptr, 0, format, values...);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.resize(static_cast<size_t>(n));
  return text;
}

// The samples from the lower cursor's to the upper cursor's, both included.
int32_t RangeFirst(const CursorRange& range) { return static_cast<int32_t>(std::trunc(range.lo)); }
// One past the last sample, as FitCircleToRange uses it: cursors at 2.6 and 7.4 give 2 and 8,
// hence the six samples 2 to 7.
int32_t RangeLast(const CursorRange& range) { return static_cast<int32_t>(std::trunc(range.hi + 1.0)); }

}  // namespace

// The checks run in order and the first that fails supplies the message, with kind left at None.
// Later checks rely on earlier ones: the curve is known before its slot is read, and the slot
// before its signal.
CursorRange CheckCursorRange(chart::TQvChart& chart, chart::TQvChartSlotControl& slots, const tKoraxChart& document) {
  auto none = [](const char* why) {
    CursorRange range;
    range.why = why;
    return range;
  };
  if (!chart.CursorMode || chart.CursorState != 3 || chart.CursorCurve == nullptr)
    return none("Statistics evaluate the selected signal between two cursors. Switch on Cursor > Cursor mode (F9), "
                "click the curve for the first cursor and Ctrl+click it for the second.");
  chart::TQvChartCurve* curve = chart.CursorCurve;
  // The cast gives null for a slot of another type as well as for a curve without one, and both
  // are refused here.
  auto* slot = dynamic_cast<tKoraxChartSlot*>(curve->Slot);
  if (slot == nullptr || slot != slots.VisibleSlotAt(slots.SelectedIndex()))
    return none("The cursors lie on the curve of another signal than the selected one. Select the slot of the "
                "signal to evaluate: the cursors move onto its curve.");
  const double p0 = chart.GetCursorPosition(0), p1 = chart.GetCursorPosition(1);
  const double lo = std::min(p0, p1), hi = std::max(p0, p1);
  if (lo < 0) return none("A cursor lies before the signal's first sample. Place both cursors on its curve.");
  const tKoraxChartSignal* signal = slot->Signal;
  if (signal == nullptr || signal->MeasurementNode()->Measurement->SampleCount == 0)
    return none("The selected signal has no samples to evaluate.");
  if (!curve->Visible) return none("The selected signal's curve is hidden. Show it (V on its slot) first.");
  // Exactly one sample apart is refused too: 5.0 and 6.0 fail, 5.0 and 6.1 pass. Written as a
  // negated comparison, it also refuses positions that are not numbers.
  if (!(hi - 1.0 > lo))
    return none("The cursors lie one sample apart or closer. Move one of them further along the curve.");
  CursorRange range;
  range.slot = slot;
  range.curve = curve;
  range.lo = lo;
  range.hi = hi;
  // Without an x signal or its slot the unit stays empty, and the range can then only be of the
  // Statistics kind.
  if (document.XSignal != nullptr && document.XSignal->Slot != nullptr) range.x_unit = document.XSignal->Slot->Unit;
  range.kind = slot->Unit == kLatitudeUnit && range.x_unit == kLongitudeUnit ? CursorRange::Kind::CircleFit
                                                                             : CursorRange::Kind::Statistics;
  return range;
}

// Blocks until the walk ends. When it returns false, statistics may be untouched or hold only part
// of the range, so the caller must not show it.
bool ComputeRangeStatistics(chart::TQvChart& chart, const CursorRange& range, chart::TQvChartStatistics& statistics) {
  const bool was_interruptible = chart.Interruptible;
  chart.Interruptible = true;
  chart.Aborted = false;
  const chart::MouseCursor saved = chart.GetMouseCursor();
  chart.SetMouseCursor(chart::MouseCursor::AppStart);
  bool done = false;
  if (range.curve != nullptr && range.curve->Visible && range.curve->PrepareMapping()) {
    range.curve->Data->GetStatistics(RangeFirst(range), RangeLast(range), statistics);
    // Read before Aborted is cleared below, or an interrupted walk would pass as complete.
    done = !chart.Aborted;
  }
  chart.SetMouseCursor(saved);
  chart.Aborted = false;
  chart.Interruptible = was_interruptible;
  return done;
}

namespace {

// The walk of the statistics on the chart's worker; the chart's pointer and interruptibility come
// back when it ends.
class RangeStatisticsTask : public chart::ChartTask {
 public:
  RangeStatisticsTask(chart::TQvChart& chart, const CursorRange& range, bool was_interruptible,
                      chart::MouseCursor saved, std::function<void(const chart::TQvChartStatistics&)> done)
      : chart_(chart), range_(range), was_interruptible_(was_interruptible), saved_(saved), done_(std::move(done)) {}

  // Returns true when the walk was cut short, the opposite sense to ComputeRangeStatistics. The
  // figures stay in the task until Finish hands them on.
  bool Run() override {
    range_.curve->Data->GetStatistics(RangeFirst(range_), RangeLast(range_), statistics_);
    return chart_.Aborted;
  }
  // The chart gets its pointer and flags back before done_ is called, so the callback finds it in
  // its normal state and may start something new. An aborted walk restores the same things but
  // reports nothing.
  void Finish(bool aborted) override {
    chart_.TaskEnded(aborted);
    chart_.SetMouseCursor(saved_);
    chart_.Aborted = false;
    chart_.Interruptible = was_interruptible_;
    if (!aborted) done_(statistics_);
  }

 private:
  chart::TQvChart& chart_;
  // A copy, since the caller's range may be gone before the task ends; the curve it points to must
  // still outlive the task.
  const CursorRange range_;
  const bool was_interruptible_;
  const chart::MouseCursor saved_;
  const std::function<void(const chart::TQvChartStatistics&)> done_;
  chart::TQvChartStatistics statistics_;
};

}  // namespace

// Returns without calling done when the curve is missing, hidden or can't be mapped. The mapping
// is prepared here, before the task is handed over, and the old state is saved before it is
// changed so that Finish can restore it.
void StartRangeStatistics(chart::TQvChart& chart, const CursorRange& range,
                          std::function<void(const chart::TQvChartStatistics&)> done) {
  if (range.curve == nullptr || !range.curve->Visible || !range.curve->PrepareMapping()) return;
  const bool was_interruptible = chart.Interruptible;
  chart.Interruptible = true;
  const chart::MouseCursor saved = chart.GetMouseCursor();
  chart.SetMouseCursor(chart::MouseCursor::AppStart);
  chart.RunTask(std::make_unique<RangeStatisticsTask>(chart, range, was_interruptible, saved, std::move(done)));
}

// With unit V and x unit s, a slope of 2 reads "a = 2 V/s", while the intercept carries V alone.
std::string StatisticsText(const chart::TQvChartStatistics& s, const std::string& unit, const std::string& x_unit) {
  const char* u = unit.c_str();
  return Format(
      "Minimum: %g %s\r\nMaximum: %g %s\r\nMean: %g %s\r\n\r\nSample Count: %u\r\nStandard Deviation: %g %s\r\n"
      "Mean abs. Deviation: %g %s\r\n\r\nLinear Regression: y(x) = a * x + b\r\na = %g %s/%s\r\nb = %g %s\r\n",
      s.YMinimum, u, s.YMaximum, u, s.YMean, u, s.Count, s.YStandardDeviation, u, s.YMeanAbsoluteDeviation, u,
      s.Slope, u, x_unit.c_str(), s.Intercept, u);
}

bool FitCircleToRange(const CursorRange& range, const std::string& module, CircleFitCall call, CircleFit& fit) {
  chart::TQvChartCurve* curve = range.curve;
  if (curve == nullptr || call == nullptr || !curve->PrepareMapping()) return false;
  chart::TQvChartData& data = *curve->Data;
  // The range is clamped to the samples the data holds, as the upper cursor's end may lie beyond
  // them. An empty range, or one of 10000 samples or more, is refused before fit is touched.
  const int32_t first = std::max(RangeFirst(range), data.FirstIndex);
  const int32_t last = std::min(RangeLast(range), data.EndIndex);
  const int32_t n = last - first;
  if (n <= 0 || n >= kCircleFitLimit) return false;
  fit.x.resize(static_cast<size_t>(n));
  fit.y.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    fit.x[static_cast<size_t>(i)] = data.GetX(first + i);
    fit.y[static_cast<size_t>(i)] = data.GetY(first + i);
  }
  if (call(module.c_str(), n, fit.x.data(), fit.y.data(), 1, &fit.cx, &fit.cy, &fit.radius, &fit.deviation) == 0) {
    // Emptying the track marks the fit as failed: DrawCircleFit draws nothing for an empty one.
    fit.x.clear();
    fit.y.clear();
    return false;
  }
  return true;
}

// Relies on the Factor and Offset of the curve's axes, which turn values into pixels, so the axes
// must still be mapped as the chart shows them.
void DrawCircleFit(chart::TQvChart& chart, const CursorRange& range, const CircleFit& fit) {
  chart::TQvChartCurve* curve = range.curve;
  if (curve == nullptr || curve->XAxis == nullptr || curve->YAxis == nullptr || fit.x.empty()) return;
  const chart::TQvChartAxis& ax = *curve->XAxis;
  const chart::TQvChartAxis& ay = *curve->YAxis;
  // A value pair on the curve's axes, whichever of them is horizontal.
  auto pixel = [&](double x, double y, int& px, int& py) {
    const int a = static_cast<int>(ax.Factor * x + ax.Offset);
    const int b = static_cast<int>(ay.Factor * y + ay.Offset);
    if (ax.IsHorizontal()) {
      px = a, py = b;
    } else {
      px = b, py = a;
    }
  };
  // Paired with EndDirectDraw at the end, which is reached even when there is no device to draw
  // on.
  chart.BeginDirectDraw();
  chart::DrawBackend* dc = chart.DrawCanvas.DC;
  if (dc != nullptr) {
    const chart::DrawRect plot = chart.PlotRegion->Rect();
    chart::SetClipRect(dc, plot.left, plot.top, plot.right, plot.bottom);
    chart.DrawPen.SetDC(dc);
    chart.DrawPen.SetPen({0, 0, -1, 1});
    const size_t n = fit.x.size();
    int x0, y0, xc, yc, x1, y1;
    pixel(fit.x[0], fit.y[0], x0, y0);
    pixel(fit.cx, fit.cy, xc, yc);
    pixel(fit.x[n - 1], fit.y[n - 1], x1, y1);
    chart.DrawPen.MoveTo(x0, y0);
    chart.DrawPen.LineTo(xc, yc);
    chart.DrawPen.LineTo(x1, y1);
    // Turns the radius from metres into degrees for each axis. A degree of longitude shrinks with
    // the cosine of the latitude, taken from the middle sample of the track: 500 m are about
    // 0.0045 degrees of latitude, and at 60 degrees north about 0.0090 of longitude. The circle
    // therefore becomes an ellipse in axis units.
    const double r_lat = fit.radius / (kEarthRadius * kDegree);
    const double r_lon = fit.radius / (kEarthRadius * kDegree * std::cos(fit.y[(n - 1) / 2] * kDegree));
    int ex0, ey0, ex1, ey1;
    pixel(fit.cx - r_lon, fit.cy - r_lat, ex0, ey0);
    pixel(fit.cx + r_lon, fit.cy + r_lat, ex1, ey1);
    // Pixel rows may run against the axis values, so the corners are sorted into left, top, right
    // and bottom.
    dc->Ellipse({std::min(ex0, ex1), std::min(ey0, ey1), std::max(ex0, ex1), std::max(ey0, ey1)});
    chart::ClearClipRect(dc);
  }
  chart.EndDirectDraw();
}

// Speed follows from v = sqrt(g * r), with 3.6 turning m/s into km/h. A radius of 100 m gives
// about 112.8 km/h, and 7.716 m/s² at 100 km/h.
std::string CircleFitText(const CircleFit& fit) {
  const double v = std::sqrt(kGravity * fit.radius) * 3.6;
  const double a = kSquared100KmH / fit.radius;
  // The literal is split before the E because a hex escape takes in every hex digit after it, and
  // E is one. The escapes are single Latin-1 bytes, not UTF-8.
  return Format("Radius: %.6lg\xB1%.4lg m (%.6lg\xB0" "E/%.6lg\xB0N); v(9,81m/s\xB2)= %.4lg km/h; a(100 km/h) = %.4lg m/s\xB2",
                fit.radius, fit.deviation, fit.cx, fit.cy, v, a);
}

}  // namespace qv::chartwin

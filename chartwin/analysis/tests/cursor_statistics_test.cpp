/*
 * Tests the statistics and the circle fit over the samples between two chart cursors.
 * StatisticsChart writes a record file of computed columns, shows it in a chart and switches that
 * chart to cursor mode. A test then places the cursors, asks CheckCursorRange what can run there
 * and hands the resulting range to ComputeRangeStatistics, StartRangeStatistics or
 * FitCircleToRange. The chart's host is the shared state: the tests set its pending-input flag and
 * read back its mouse pointer and the calls drawn on its window.
 */
#include "chartwin/analysis/cursor_statistics.h"

#include <gtest/gtest.h>

#include <memory>

#include "chart/core/tests/chart_test_host.h"
#include "chart/draw/recording_backend.h"
#include "chartwin/data/tests/record_file_fixture.h"
#include "model/calc/outside_modules.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin {
namespace {

using test::Column;
using test::RecordFile;

// The order has to match the push order in Columns(), because Signal() uses these values as
// indices into SignalNodes().
enum : size_t { kT, kY, kLon, kLat };

// Time in s, "y" in V alternating 1 and 3, and a track heading east.
std::vector<Column> Columns() {
  std::vector<Column> c;
  // The counter column has size 0 and no value function: its value is the row number times 0.1, so
  // row 15 is at 1.5 s.
  c.push_back(Column("t", SampleType::Counter, 0, nullptr).Scale(0.1));
  c.back().unit = "s";
  c.push_back(Column("y", SampleType::I16, 2, [](uint32_t r) { return r % 2 == 0 ? 1.0 : 3.0; }));
  c.back().unit = "V";
  c.push_back(Column("lon", SampleType::Double, 8, [](uint32_t r) { return 11.0 + 1e-5 * r; }));
  c.back().unit = kLongitudeUnit;
  c.push_back(Column("lat", SampleType::Double, 8, [](uint32_t r) { return 48.0 + 1e-6 * (r % 7); }));
  c.back().unit = kLatitudeUnit;
  return c;
}

// The measurement in a chart laid out on a 600 x 400 window, in cursor mode.
struct StatisticsChart {
  explicit StatisticsChart(uint32_t rows = 20) : file(scratch.File("s.bin"), Columns(), rows) {
    file.measurement.SampleInterval.SetReciprocal(0, 10);
    slots.Chart = &chart;
    document = std::make_unique<tKoraxChart>(&chart, &slots);
    document->AddMeasurement(&file.measurement);
    chart.SetBounds(600, 400);
    Paint();
    chart.SetCursorMode(true);
  }
  // Paints on a backend of its own, so this painting adds no calls to `window`, whose recorded
  // calls the circle test reads by index.
  void Paint() {
    chart::RecordingBackend screen(96, 96, {0, 0, 600, 400});
    chart.Paint(screen, 1, {0, 0, 600, 400});
  }
  tKoraxChartSignal* Signal(size_t n) { return document->SignalNodes().at(n); }
  void UseX(size_t n) {
    document->SetXSignal(Signal(n));
    document->AssignSignals();
    Paint();
  }
  // Positions are in samples, not in seconds: 1.5 lies halfway between samples 1 and 2. With the
  // second value left out, only cursor 0 is set.
  void Place(size_t n, double first, double second = -1) {
    chart.SetCursorCurve(Signal(n)->Curve);
    chart.SetCursorPosition(0, first);
    if (second >= 0) chart.SetCursorPosition(1, second);
  }
  CursorRange Check() { return CheckCursorRange(chart, slots, *document); }

  // Members are built in this order and destroyed in reverse. The file needs the scratch
  // directory, the host needs the window and the chart needs the host; the document is given
  // pointers to chart and slots, so it comes last and goes first.
  testing::ScratchDirectory scratch;
  RecordFile file;
  chart::RecordingBackend window{96, 96, {0, 0, 600, 400}};
  chart::test::TestHost host{&window};
  chart::TQvChart chart{&host};
  chart::TQvChartSlotControl slots;
  std::unique_ptr<tKoraxChart> document;
};

TEST(CursorStatistics, TwoSamplesGiveTheFiguresInTheMessageInEitherCursorOrder) {
  StatisticsChart f;
  const chart::MouseCursor before = f.host.cursor;
  for (auto [first, second] : {std::pair{0.0, 1.5}, std::pair{1.5, 0.0}}) {
    f.Place(kY, first, second);
    const CursorRange range = f.Check();
    ASSERT_EQ(range.kind, CursorRange::Kind::Statistics);
    chart::TQvChartStatistics s;
    ASSERT_TRUE(ComputeRangeStatistics(f.chart, range, s));
    // Samples 0 and 1 hold 1 V and 3 V, 0.1 s apart. The slope is 2 V / 0.1 s = 20 V/s, and the
    // standard deviation divides by n - 1: sqrt((1 + 1) / 1) = 1.41421.
    EXPECT_EQ(StatisticsText(s, range.slot->Unit, range.x_unit),
              "Minimum: 1 V\r\nMaximum: 3 V\r\nMean: 2 V\r\n\r\nSample Count: 2\r\nStandard Deviation: 1.41421 V\r\n"
              "Mean abs. Deviation: 1 V\r\n\r\nLinear Regression: y(x) = a * x + b\r\na = 20 V/s\r\nb = 1 V\r\n");
  }
  // The start-up pointer while computing, the previous one afterwards.
  EXPECT_EQ(f.host.cursor, before);
  // The pointer is back to the old one by now, so the start-up pointer can only be found in the
  // host's history.
  EXPECT_NE(std::find(f.host.cursors.begin(), f.host.cursors.end(), chart::MouseCursor::AppStart),
            f.host.cursors.end());
}

TEST(CursorStatistics, TheCursorsDecideWhetherAndOverWhichSamplesItRuns) {
  // Cursors less than one sample apart give nothing: 10.2 to 11.1 spans 0.9, while 10.2 to 11.3
  // spans 1.1 and takes two samples. Both ends count, so 10 to 12 gives 3 samples, and 19 back to
  // 0 gives all 20 rows.
  struct Case {
    double first, second;
    uint32_t count;  // 0: nothing happens
  } cases[] = {{10.2, 11.1, 0}, {10.2, 11.3, 2}, {10.0, 12.0, 3}, {12.0, 10.0, 3}, {19.0, 0.0, 20}};
  StatisticsChart f;
  for (const Case& c : cases) {
    f.Place(kY, c.first, c.second);
    const CursorRange range = f.Check();
    if (c.count == 0) {
      EXPECT_EQ(range.kind, CursorRange::Kind::None) << c.first << " " << c.second;
      continue;
    }
    chart::TQvChartStatistics s;
    ASSERT_TRUE(ComputeRangeStatistics(f.chart, range, s));
    EXPECT_EQ(s.Count, c.count) << c.first << " " << c.second;
  }
  // The last case left two cursors behind, so this passes only if setting the curve and the first
  // cursor anew drops the second one.
  f.Place(kY, 3);
  EXPECT_EQ(f.Check().kind, CursorRange::Kind::None) << "one cursor";
  f.Place(kY, 3, 8);
  // Selecting the x signal's slot leaves the cursors where they are.
  f.slots.SelectSlot(f.Signal(kT)->Slot);
  ASSERT_EQ(f.chart.CursorCurve, f.Signal(kY)->Curve);
  const CursorRange other = f.Check();
  EXPECT_EQ(other.kind, CursorRange::Kind::None) << "the cursor curve's slot is not the selected one";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // leaves the rest of the message open.
  EXPECT_EQ(other.why.rfind("The cursors lie on the curve of another signal than the selected one.", 0), 0u)
      << other.why;
}

TEST(CursorStatistics, AKeyWaitingInterruptsTheComputation) {
  StatisticsChart f;
  f.Place(kY, 0, 10);
  const chart::MouseCursor before = f.host.cursor;
  f.host.input_pending = true;
  chart::TQvChartStatistics s;
  EXPECT_FALSE(ComputeRangeStatistics(f.chart, f.Check(), s));
  EXPECT_EQ(f.host.cursor, before);
  // As the window runs it, a task of the chart: ended by the input, it shows nothing.
  int shown = 0;
  StartRangeStatistics(f.chart, f.Check(), [&](const chart::TQvChartStatistics&) { ++shown; });
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(f.host.cursor, before);
  EXPECT_FALSE(f.chart.TaskRunning());
  f.host.input_pending = false;
  // Positions 0 to 10 include both ends, hence 11 samples. The count of calls is checked right
  // after the return, so the task has to finish within this call.
  StartRangeStatistics(f.chart, f.Check(), [&](const chart::TQvChartStatistics& figures) {
    ++shown;
    EXPECT_EQ(figures.Count, 11u);
  });
  EXPECT_EQ(shown, 1);
}

int fit_calls = 0;
// Passes the call on unchanged and counts it, which tells a range refused beforehand from a fit
// that the module itself turned down.
int32_t CountingFit(const char* module, int32_t count, const double* x, const double* y, int32_t mode, double* cx,
                    double* cy, double* radius, double* deviation) {
  ++fit_calls;
  return CallRingmossModule(module, count, x, y, mode, cx, cy, radius, deviation);
}

TEST(CursorStatistics, ALatitudeOverLongitudeTrackGetsTheFittedCircle) {
  StatisticsChart f;
  f.Place(kLat, 2, 9);
  EXPECT_EQ(f.Check().kind, CursorRange::Kind::Statistics) << "latitude over time";
  f.UseX(kLon);
  f.Place(kLat, 2, 9);
  const CursorRange range = f.Check();
  ASSERT_EQ(range.kind, CursorRange::Kind::CircleFit);

  CircleFit fit;
  EXPECT_FALSE(FitCircleToRange(range, f.scratch.File("ringmoss.dll"), &CallRingmossModule, fit)) << "no module";
  ASSERT_TRUE(FitCircleToRange(range, QV_FIXED_CIRCLE_MODULE, &CallRingmossModule, fit));
  EXPECT_EQ(fit.x.size(), 8u);
  // With r = 100 m, v is sqrt(9.81 * 100) = 31.32 m/s = 112.8 km/h, and a is (100 / 3.6)^2 / 100 =
  // 7.716 m/s². The literals are split after \xB1 and \xB0 because a hex escape would swallow a
  // following 0 or E as further digits.
  EXPECT_EQ(CircleFitText(fit),
            "Radius: 100\xB1" "0.5 m (11\xB0" "E/48\xB0N); v(9,81m/s\xB2)= 112.8 km/h; a(100 km/h) = 7.716 m/s\xB2");

  f.window.Clear();
  DrawCircleFit(f.chart, range, fit);
  std::vector<chart::DrawCall::Kind> kinds;
  for (const chart::DrawCall& call : f.window.Calls()) kinds.push_back(call.kind);
  using K = chart::DrawCall::Kind;
  // The indices 3 (the first LineTo, which ends at the centre) and 5 (the ellipse) used below
  // depend on this order.
  const std::vector<K> drawn = {K::SetClipRect, K::SelectPen, K::MoveTo, K::LineTo, K::LineTo, K::Ellipse, K::ClearClip};
  EXPECT_EQ(kinds, drawn);
  // The radii meet at the centre, which is the middle of the circle's box; 100 m span 0.0018
  // degrees of latitude across it.
  const chart::DrawCall& centre = f.window.Calls()[3];
  const chart::DrawCall& ellipse = f.window.Calls()[5];
  EXPECT_NEAR((ellipse.a + ellipse.c) / 2.0, centre.a, 1.0);
  EXPECT_NEAR((ellipse.b + ellipse.d) / 2.0, centre.b, 1.0);
  const chart::TQvChartAxis& y_axis = *f.Signal(kLat)->Curve->YAxis;
  EXPECT_NEAR(ellipse.d - ellipse.b, std::abs(y_axis.Factor) * 2 * 100 / 111198.5, 2.0);
}

TEST(CursorStatistics, TheFitTakesFewerThanTenThousandSamples) {
  // One row more than needed for the limit itself: positions 0 to 9999 are 10000 samples and are
  // refused, 0 to 9998 are 9999 and pass.
  StatisticsChart f(10001);
  f.UseX(kLon);
  CircleFit fit;
  fit_calls = 0;
  f.Place(kLat, 0, 9999);  // samples 0 to 9999
  EXPECT_FALSE(FitCircleToRange(f.Check(), QV_FIXED_CIRCLE_MODULE, &CountingFit, fit));
  f.Place(kLat, 0, 9998);
  EXPECT_TRUE(FitCircleToRange(f.Check(), QV_FIXED_CIRCLE_MODULE, &CountingFit, fit));
  // Two attempts but one call: the refused range never reached the module.
  EXPECT_EQ(fit_calls, 1);
}

}  // namespace
}  // namespace qv::chartwin

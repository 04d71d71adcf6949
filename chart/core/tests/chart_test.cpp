/*
 * Drives a chart from the layout of its regions up to whole paints and compares the outcome with
 * worked-out numbers. Fixtures join a chart to a backend that records draw calls; a test then sets
 * sizes, ranges or objects, runs a measure, a tick update or a paint, and reads positions, tick
 * values or the recorded calls. Axes, strips, curves and markers made with new are attached
 * through their constructor argument and deleted by a test only where their removal is under test.
 * Pixel positions must be read after the paint or UpdateScale that follows a change of range.
 */
#include "chart/core/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_format.h"
#include "chart/core/tests/chart_test_host.h"
#include "chart/core/tests/chart_test_sources.h"
#include "chart/draw/mul_div.h"
#include "chart/draw/recording_backend.h"

namespace qv::chart {
namespace {

using test::FunctionSource;
using test::TestHost;
using test::VectorSource;

// A strip whose measured thickness is fixed.
class FixedStrip : public TQvChartRegion {
 public:
  // Measure chooses the fixed dimension from the side, so it is set here: up to 2 the strip lies
  // along a horizontal edge, 3 and 4 stand for the right and left.
  FixedStrip(TQvChartRegion* parent, int thickness, uint8_t side) : TQvChartRegion(parent), thickness(thickness) {
    Side = side;
  }
  void Measure(int width, int height) override {
    // Only the dimension across the edge is fixed: on side 4 with thickness 40, an area of 500 x
    // 300 gives 40 x 300, and on side 1 with thickness 20 it gives 500 x 20. The strip asks for
    // its full thickness even where the area is smaller; cutting is left to the region.
    Width = Side <= 2 ? width : thickness;
    Height = Side <= 2 ? thickness : height;
  }

  // Read anew by each Measure, so a test can change it between two paints to squeeze or free the
  // other regions.
  int thickness;
};

// A recording that keeps the texts it was asked to measure.
class MeasuringBackend : public RecordingBackend {
 public:
  using RecordingBackend::RecordingBackend;
  // Notes the text and passes the call on, so the sizes a layout sees are those of a plain
  // recording.
  bool TextExtent(std::string_view text, int& width, int& height) override {
    measured.emplace_back(text);
    return RecordingBackend::TextExtent(text, width, height);
  }
  // A prefix is enough to tell axes apart: with a range of 3000 to 3007 the labels begin with
  // "300", whichever ticks are chosen.
  bool Measured(const std::string& prefix) const {
    return std::any_of(measured.begin(), measured.end(), [&](const std::string& text) { return text.starts_with(prefix); });
  }
  // Grows with every measured text, so it must be cleared before a paint that is to be judged
  // alone.
  std::vector<std::string> measured;
};

// The chart is declared after the backend and so destroyed before it, while the backend it is
// attached to still exists.
struct LayoutFixture {
  RecordingBackend backend{96, 96};
  TQvChart chart;
  LayoutFixture() { chart.AttachDrawing(&backend); }
};

// The expected width is the larger of the visible strips' sum and the minimum, given in hundredths
// of a millimetre: 40 + 55 = 95 beats 400 * 96 / 2540 = 15, and 15 beats a single strip of 10.
// Hidden strips add nothing but leave the minimum in force, so without a minimum the width is 0.
TEST(ChartLayout, AxesRegionTakesItsAxesOrItsMinimum) {
  struct Case {
    std::vector<int> widths;
    std::vector<bool> visible;
    int min_size;
    int expected;
  };
  const Case cases[] = {
      {{40, 55}, {true, true}, 400, 95},
      {{10}, {true}, 400, MulDiv(400, 96, 2540)},
      {{40, 55}, {false, false}, 400, 15},
      {{}, {}, 0, 0},
      {{40}, {false}, 0, 0},
  };
  for (const Case& c : cases) {
    LayoutFixture f;
    f.chart.LeftAxes->MinSize = c.min_size;
    for (size_t i = 0; i < c.widths.size(); ++i) {
      auto* strip = new FixedStrip(f.chart.LeftAxes, c.widths[i], 4);
      strip->Visible = c.visible[i];
    }
    f.chart.RootRegion.Measure(500, 300);
    f.chart.RootRegion.Arrange(0, 0);
    EXPECT_EQ(f.chart.LeftAxes->Width, c.expected) << c.widths.size() << " strips, minimum " << c.min_size;
    EXPECT_EQ(f.chart.LeftAxes->Height, 300) << "left and right regions get the full height";
    EXPECT_EQ(f.chart.PlotRegion->Left, c.expected);
    EXPECT_EQ(f.chart.PlotRegion->Width, 500 - c.expected);
  }
}

// The left region asks for 700 of 500 pixels and is cut to 500, so the right one gets 0 although
// its strip wants 30. With the root at x = 10 the plot is an empty span at 10 + 500 = 510.
TEST(ChartLayout, OversizeRegionIsCutAndLeavesNothingAfterIt) {
  LayoutFixture f;
  new FixedStrip(f.chart.LeftAxes, 700, 4);
  new FixedStrip(f.chart.RightAxes, 30, 3);
  new FixedStrip(f.chart.BottomAxes, 20, 1);
  f.chart.RootRegion.Measure(500, 300);
  f.chart.RootRegion.Arrange(10, 5);
  EXPECT_EQ(f.chart.LeftAxes->Width, 500);
  EXPECT_EQ(f.chart.RightAxes->Width, 0);
  EXPECT_EQ(f.chart.PlotRegion->Width, 0);
  EXPECT_EQ(f.chart.BottomAxes->Width, 0) << "top and bottom get the width between left and right";
  EXPECT_EQ(f.chart.RootRegion.Width, 500);
  EXPECT_EQ(f.chart.PlotRegion->Top, 5);
  EXPECT_EQ(f.chart.BottomAxes->Top, 5 + 300 - 20);
  // Both vertical edges of the empty plot lie at 510: the inclusive test accepts a point on the
  // edge, the plain one leaves the right edge out.
  EXPECT_TRUE(f.chart.PlotRegion->ContainsPointInclusive(510, 5));
  EXPECT_FALSE(f.chart.PlotRegion->ContainsPoint(510, 5));
}

TEST(ChartLayout, TreeWalkVisitsAxesRegionsThenThePlot) {
  TQvChart chart;
  auto* left = new TQvChartAxis(chart.LeftAxes);
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  EXPECT_EQ(left->Side, 4);
  EXPECT_EQ(bottom->Side, 1);
  std::vector<TQvChartRegion*> walk;
  // The walk is depth first: each region comes before its own children, and the root itself is not
  // part of the list. NextAxis below follows the same order but passes over regions that are no
  // axes.
  for (TQvChartRegion* r = chart.RootRegion.NextInTree(); r != nullptr; r = r->NextInTree()) walk.push_back(r);
  EXPECT_EQ(walk, (std::vector<TQvChartRegion*>{chart.LeftAxes, left, chart.RightAxes, chart.TopAxes, chart.BottomAxes,
                                                 bottom, chart.PlotRegion}));
  EXPECT_EQ(chart.NextAxis(nullptr), left);
  EXPECT_EQ(chart.NextAxis(left), bottom);
  EXPECT_EQ(chart.NextAxis(bottom), nullptr);
  // A deleted axis takes itself out of its parent's children, which is what lets tests delete axes
  // or keep them on the stack.
  delete left;
  EXPECT_TRUE(chart.LeftAxes->Children.empty());
}

struct TickCase {
  double low, high;
  int intervals;
  double major, minor;
  std::vector<double> ticks;
};

TEST(ChartAxis, TickStepsAndTicks) {
  const TickCase cases[] = {
      {0, 1, 10, 0.1, 0.01, {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001, 0.7000000000000001, 0.8, 0.9, 1}},
      {0, 1, 4, 0.5, 0.1, {0, 0.5, 1}},
      {0, 7, 3, 5, 1, {0, 5}},
      {0, 1, 0, 1, 0.1, {0, 1}},
      {3, 3, 10, 1, 1, {3}},
  };
  for (const TickCase& c : cases) {
    LayoutFixture f;
    // No layout runs here, so the plot gets its size by hand; the minor step depends on the room
    // there is, and 400 pixels are enough to keep it.
    f.chart.PlotRegion->Width = f.chart.PlotRegion->Height = 400;
    // On the stack and declared after the fixture, so it leaves its parent region before the chart
    // is destroyed.
    TQvChartAxis axis(f.chart.BottomAxes);
    axis.Low = c.low;
    axis.High = c.high;
    axis.UpdateTicks(c.intervals);
    EXPECT_DOUBLE_EQ(axis.MajorStep, c.major) << c.low << ".." << c.high << " / " << c.intervals;
    EXPECT_DOUBLE_EQ(axis.MinorStep, c.minor) << c.low << ".." << c.high << " / " << c.intervals;
    std::vector<double> ticks;
    for (int k = 0; k < axis.MajorTickCount(); ++k) ticks.push_back(axis.MajorTick(k));
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << ".." << c.high << " / " << c.intervals;
    for (size_t k = 0; k < ticks.size(); ++k) EXPECT_NEAR(ticks[k], c.ticks[k], 1e-12);
  }
}

// On 15 pixels a step of 0.1 is about 0.4 mm. Ten intervals give a major step of 0.1, whose tenths
// have no room, so the minor step becomes the major one. Four intervals give 0.5, whose fifths are
// kept although they too are only 0.4 mm apart.
TEST(ChartAxis, MinorTicksJoinMajorTicksOnlyForShortPowersOfTen) {
  LayoutFixture f;
  f.chart.PlotRegion->Width = 15;  // 4 mm: a tenth of it is below 0.5 mm
  TQvChartAxis axis(f.chart.BottomAxes);
  axis.Low = 0;
  axis.High = 1;
  axis.UpdateTicks(10);
  EXPECT_DOUBLE_EQ(axis.MinorStep, axis.MajorStep);
  axis.UpdateTicks(4);
  EXPECT_DOUBLE_EQ(axis.MajorStep, 0.5);
  EXPECT_DOUBLE_EQ(axis.MinorStep, 0.1);
}

TEST(ChartAxis, StepBelowTheResolutionOfTheValuesEnds) {
  LayoutFixture f;
  f.chart.PlotRegion->Width = 400;
  TQvChartAxis axis(f.chart.BottomAxes);
  axis.Low = 1e7;
  // Doubles near 1e7 are about 1.9e-9 apart, so High is the very next double after Low. A tenth of
  // that range added to 1e7 gives 1e7 again, and ticks counted by stepping on until High would
  // never end.
  axis.High = 1e7 + 1e-9;
  axis.UpdateTicks(10);
  EXPECT_EQ(axis.MajorTickCount(), 1);
  EXPECT_LE(axis.MinorTickCount(), 1);
}

// A signal whose values run to infinity (a calculation that divided by zero) or over the whole range
// of numbers gives an axis without a finite width: it gets a tick count in bounds, no step from it.
TEST(ChartAxis, ARangeWithoutAFiniteWidthGetsBoundedTicks) {
  const double inf = std::numeric_limits<double>::infinity();
  // The first pair has finite ends, but its width of 3.4e308 is beyond the largest double, about
  // 1.8e308, and overflows to infinity like the others.
  const std::pair<double, double> ranges[] = {{-1.7e308, 1.7e308}, {0, inf}, {-inf, 0}, {-inf, inf}};
  for (const auto& [low, high] : ranges) {
    LayoutFixture f;
    f.chart.PlotRegion->Width = 400;
    TQvChartAxis axis(f.chart.BottomAxes);
    axis.Low = low;
    axis.High = high;
    axis.UpdateTicks(10);
    EXPECT_EQ(axis.MajorStep, 1.0) << low << ".." << high;
    EXPECT_LE(axis.MajorTickCount(), 10000) << low << ".." << high;
  }
}

// Labels carry at most 12 significant digits without trailing zeros. Plain notation ends where 12
// digits no longer hold the whole part: 999999999999 is written out, 1e12 is not. Values up to
// 2^-52 in size read as "0", so the rounding left over from summing steps does not show, while
// 2^-51 is already written as a number.
TEST(ChartAxis, TickLabels) {
  const std::pair<double, const char*> cases[] = {
      {1e-17, "0"},   {0.30000000000000004, "0.3"}, {0.5, "0.5"},      {-2.5, "-2.5"},
      {1e-5, "0.00001"}, {123456789012.0, "123456789012"}, {1234567890123.0, "1.23456789012E+12"},
      {0.000001234, "1.234E-6"}, {100, "100"}, {-7, "-7"}, {999999999999.0, "999999999999"},
      {-999999999999.0, "-999999999999"}, {1e12, "1E+12"}, {0x1p-52, "0"}, {-0x1p-52, "0"},
      {0x1p-51, "4.4408920985E-16"}, {-0.0625, "-0.0625"}, {1.0001, "1.0001"}, {-100.01, "-100.01"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(FormatTickLabel(value), text) << value;
  // The ticks of common steps, counted and summed up as an axis makes them, read as their rounding
  // to 12 significant digits.
  for (double step : {0.5, 0.25, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.001, 0.0002, 0.0001, 0.3, 1.7, 12.5}) {
    double sum = -800 * step;
    for (int k = -800; k <= 800; ++k, sum += step) {
      // Three ways to reach a tick, each with its own rounding error: a multiple of the step, a
      // running sum that gathers errors over 1600 additions, and a multiple added to an offset of
      // 1000.
      for (double value : {k * step, sum, 1000 + k * step}) {
        // Outside these bounds printf turns to its own exponent form, such as 1e-05 where a label
        // reads 0.00001, so it cannot serve as the reference. This also skips the values at or
        // near zero.
        if (std::fabs(value) < 1e-4 || std::fabs(value) >= 1e12) continue;
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%.12g", value);
        ASSERT_EQ(FormatTickLabel(value), expected) << step << " " << k;
      }
    }
  }
}

TEST(ChartAxis, ValuesAndPixels) {
  TQvChart chart;
  TQvChartAxis axis(chart.LeftAxes);
  axis.PixelStart = 100;
  axis.PixelEnd = 500;
  axis.Low = 0;
  axis.High = 10;
  axis.UpdateScale();
  // 400 pixels for 10 units are 40 per unit, so 2.5 lies at 100 + 100 = 200, and pixel 300 leads
  // back to 200 / 40 = 5.
  EXPECT_EQ(axis.ValueToPixel(2.5), 200);
  EXPECT_DOUBLE_EQ(axis.PixelToValue(300), 5);
  axis.PixelStart = 400;
  axis.PixelEnd = 100;
  axis.UpdateScale();
  // A start beyond the end is allowed: values then rise toward smaller pixels, as on a vertical
  // axis.
  EXPECT_EQ(axis.ValueToPixel(10), 100);
  axis.PixelEnd = 400;
  axis.UpdateScale();
  EXPECT_EQ(axis.Factor, 1) << "no pixel span: identity";
  // A range as wide as the doubles, wider than a double holds, spreads over the pixels too.
  axis.PixelStart = 100;
  axis.PixelEnd = 500;
  axis.Low = -std::numeric_limits<double>::max();
  axis.High = std::numeric_limits<double>::max();
  axis.UpdateScale();
  EXPECT_EQ(axis.ValueToPixel(0), 300);
  EXPECT_EQ(axis.ValueToPixel(axis.High), 500);
  EXPECT_EQ(axis.ValueToPixel(axis.Low), 100);
}

// A chart with a left and a bottom axis laid out at 96 dpi on a 400 x 300 recording.
struct PaintFixture {
  // The host points to the backend and the chart to the host, so this order makes each before its
  // user and destroys it after.
  RecordingBackend backend{96, 96, {0, 0, 400, 300}};
  TestHost host{&backend};
  TQvChart chart{&host};
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);
  PaintFixture() {
    backend.SetMetrics({13, 10, 3, 2, 6, 12});
    // Every region keeps at least 4 mm, 15 pixels at 96 dpi, so the plot stands clear of the
    // window's edges on the sides without an axis too.
    chart.LeftAxes->MinSize = chart.RightAxes->MinSize = chart.TopAxes->MinSize = chart.BottomAxes->MinSize = 400;
    bottom->Min = 0;
    bottom->Max = 10;
    chart.SetBounds(400, 300);
  }
  void Paint(uint8_t target = 1) { chart.Paint(backend, target, {0, 0, 400, 300}); }
};

// A range given from high to low turns the axis over, and Reverse turns it over once more: with
// both set, Flipped is false and 10 is at the top again.
TEST(ChartAxis, FlippedRangeAndReverse) {
  PaintFixture f;
  f.left->Min = 10;
  f.left->Max = 0;
  f.Paint();
  EXPECT_TRUE(f.left->Flipped);
  // The top end on the row below the frame's top line.
  EXPECT_EQ(f.left->ValueToPixel(0), f.chart.PlotRegion->Top + 1) << "0 at the top";
  f.left->Reverse = true;
  f.Paint();
  EXPECT_FALSE(f.left->Flipped);
  EXPECT_EQ(f.left->ValueToPixel(10), f.chart.PlotRegion->Top + 1);
}

// A hidden axis is not measured for labels, yet curves drawn against it land on the plot.
TEST(ChartAxis, AHiddenAxisStillMapsItsRangeOntoThePlot) {
  PaintFixture f;
  auto* hidden = new TQvChartAxis(f.chart.RightAxes);
  hidden->Visible = false;
  hidden->Min = 20;
  hidden->Max = -20;
  auto* hidden_x = new TQvChartAxis(f.chart.TopAxes);
  hidden_x->Visible = false;
  hidden_x->Max = 4;
  f.Paint();
  const DrawRect plot = f.chart.PlotRegion->Rect();
  EXPECT_EQ(hidden->ValueToPixel(20), plot.bottom - 1);  // the plot's last row
  EXPECT_EQ(hidden->ValueToPixel(-20), plot.top + 1);  // the row below the frame's top line
  // Across the plot the range ends on the edges themselves; only the vertical ends are moved in by
  // a row.
  EXPECT_EQ(hidden_x->ValueToPixel(0), plot.left);
  EXPECT_EQ(hidden_x->ValueToPixel(4), plot.right);
  EXPECT_EQ(hidden->Width, 0);
}

// Both marks go only to the first visible axis of a region. The mirror scale also needs the
// opposite side to be without a visible axis, and so does the grid for an axis on the right, since
// the left one goes before it.
TEST(ChartAxis, GridAndMirrorBelongToTheFirstAxisOfTheLeftAndBottom) {
  PaintFixture f;
  auto* second_left = new TQvChartAxis(f.chart.LeftAxes);
  auto* right = new TQvChartAxis(f.chart.RightAxes);
  f.Paint();
  EXPECT_TRUE(f.left->GridShown);
  EXPECT_FALSE(f.left->MirrorScaleShown) << "an axis stands on the opposite side";
  EXPECT_FALSE(second_left->GridShown);
  EXPECT_FALSE(second_left->FirstInRegion);
  EXPECT_FALSE(right->GridShown);
  EXPECT_TRUE(f.bottom->GridShown);
  EXPECT_TRUE(f.bottom->MirrorScaleShown);
  f.left->Visible = second_left->Visible = false;
  f.Paint();
  EXPECT_TRUE(right->GridShown) << "no visible axis on the left";
  EXPECT_TRUE(right->MirrorScaleShown);
}

// Axes lay themselves out from what the regions keep of their visible axes: after every kind of
// change (shown, hidden, added, deleted, moved to the other side, reordered) each axis decides first
// in region, mirror scale and grid as a walk over all the axes decides them.
TEST(ChartAxis, LayoutFactsFollowEveryChangeOfTheAxes) {
  TQvChart chart;
  std::vector<TQvChartAxis*> axes;
  for (int i = 0; i < 4; ++i) axes.push_back(new TQvChartAxis(chart.LeftAxes));
  for (int i = 0; i < 4; ++i) axes.push_back(new TQvChartAxis(chart.RightAxes));
  axes.push_back(new TQvChartAxis(chart.BottomAxes));
  // Works the three facts out afresh from the whole tree after each step and compares them with
  // what UpdateLayout takes from the regions. A count a region failed to update would show up
  // here, with the step named in the trace.
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    std::vector<TQvChartAxis*> all;
    for (TQvChartAxis* axis = chart.NextAxis(nullptr); axis != nullptr; axis = chart.NextAxis(axis)) all.push_back(axis);
    for (TQvChartAxis* axis : all) {
      axis->UpdateLayout();
      bool first = true;
      // Only earlier siblings count, not the axis's own visibility: a hidden axis with no visible
      // one before it is still first.
      for (TQvChartRegion* sibling : axis->Parent->Children) {
        if (sibling == axis) break;
        if (sibling->Visible) first = false;
      }
      const bool opposite = std::any_of(all.begin(), all.end(), [&](TQvChartAxis* other) {
        return other->Visible && other->Side == OppositeSide(axis->Side);
      });
      EXPECT_EQ(axis->FirstInRegion, first);
      EXPECT_EQ(axis->MirrorScaleShown, first && !opposite);
      // Sides 4 and 1, left and bottom, keep their grid whatever stands opposite; the other two
      // show one only when the opposite side has no visible axis.
      EXPECT_EQ(axis->GridShown, first && (axis->Side == 4 || axis->Side == 1 || !opposite));
    }
  };
  check("all shown");
  axes[0]->Visible = false;
  axes[2]->Visible = false;
  check("first and third left hidden");
  for (TQvChartAxis* axis : {axes[4], axes[5], axes[6], axes[7]}) axis->Visible = false;
  check("right side hidden");
  axes[6]->Visible = true;
  check("one right axis shown again");
  // The vector keeps the pointer of a deleted axis, so this entry and the sixth must not be used
  // in later steps; check walks the chart's own axes instead.
  delete axes[1];
  check("the first visible left axis deleted");
  delete axes[6];
  check("the only visible right axis deleted");
  axes.push_back(new TQvChartAxis(chart.RightAxes));
  check("an axis added on the right");
  // The sign of the order picks the side: a positive one moves a vertical axis to the right
  // region, a negative one to the left.
  ASSERT_TRUE(chart.SetAxisOrder(axes[3], 1));
  check("a left axis moved to the right");
  ASSERT_TRUE(chart.SetAxisOrder(axes[9], -1));
  check("a right axis moved to the left");
  ASSERT_TRUE(chart.PlaceAxis(axes[0], chart.LeftAxes, 2));
  axes[0]->Visible = true;
  check("a hidden axis reordered and shown");
}

// An axis its region has no room left for gets none, whatever its labels: they are measured only
// where its scale may show, and then as the axis would have measured them with room.
TEST(ChartAxis, AnAxisWithoutRoomMeasuresItsLabelsOnlyWhereItsScaleMayShow) {
  MeasuringBackend backend(96, 96, {0, 0, 400, 300});
  TQvChart chart;
  auto* strip = new FixedStrip(chart.LeftAxes, 0, 4);
  auto* left = new TQvChartAxis(chart.LeftAxes);  // beside the strip, at the window's left edge once it is wide
  left->Min = 1000;
  left->Max = 1007;
  left->Title = "left";
  auto* right = new TQvChartAxis(chart.RightAxes);  // its ticks at the window's edge
  right->Min = 2000;
  right->Max = 2007;
  auto* beyond = new TQvChartAxis(chart.RightAxes);  // beyond the window
  beyond->Min = 3000;
  beyond->Max = 3007;
  chart.SetBounds(400, 300);
  auto paint = [&] {
    backend.Clear();
    backend.measured.clear();
    chart.Paint(backend, 2, {0, 0, 400, 300});
  };
  // Distance from the axis's right edge, where it meets the plot, to the title. It can be compared
  // between paints even when the axis has moved or lost its width; -1 means no title was drawn.
  auto title_from_line = [&] {
    for (const DrawCall& call : backend.Calls()) {
      if (call.kind == DrawCall::TextOut && call.text == "left") return left->Left + left->Width - call.a;
    }
    return -1;
  };
  paint();
  const int label_width = left->MaxLabelWidth;
  const int title_distance = title_from_line();
  ASSERT_GT(left->Width, 0);
  // Shows that the outer right axis is measured while there is room, so that its absence in the
  // second paint means something.
  ASSERT_TRUE(backend.Measured("300"));
  // The strip now takes all 400 pixels, which leaves a width of 0 to the left axis after it and to
  // the whole right region.
  strip->thickness = 400;
  paint();
  EXPECT_EQ(left->Width, 0);
  EXPECT_EQ(chart.RightAxes->Width, 0);
  EXPECT_EQ(left->MaxLabelWidth, label_width);
  EXPECT_EQ(title_from_line(), title_distance);
  EXPECT_TRUE(backend.Measured("200")) << "the right axis's ticks show";
  EXPECT_FALSE(backend.Measured("300"));
}

// Scales repeat their labels, which are written and measured once per paint: a paint after a change
// of the chart font measures them anew.
TEST(ChartAxis, LabelsAreMeasuredInTheFontOfEachPaint) {
  PaintFixture f;
  f.backend.SetMetrics({13, 10, 3, 2, 6, 12});
  f.left->Min = 1000;
  f.left->Max = 1007;
  f.Paint(2);
  // Labels from 1000 to 1007 have four characters, and the fifth metric, 6 and later 9, is the
  // width of one: 24 units, then 36. A width kept from the first paint would still be 24.
  EXPECT_EQ(f.left->MaxLabelWidth, 4 * 6);
  f.backend.SetMetrics({13, 10, 3, 2, 9, 12});
  f.chart.ChartFont.Size = 1000;
  f.Paint(2);
  EXPECT_EQ(f.left->MaxLabelWidth, 4 * 9);
}

TEST(ChartAxis, MajorTicksAreTheirLengthInDeviceUnits) {
  for (int dpi : {96, 600}) {
    RecordingBackend backend(dpi, dpi, {0, 0, 4000, 3000});
    TQvChart chart;
    auto* bottom = new TQvChartAxis(chart.BottomAxes);
    // Without the mirror scale and the grid no other line is drawn from this tick's position, so
    // the stroke found is the tick itself.
    bottom->MirrorScale = false;
    bottom->GridLines = false;
    chart.Paint(backend, 3, {0, 0, 4000, 3000});
    const int line = bottom->Top;
    const int x = bottom->ValueToPixel(bottom->MajorTick(1));
    const std::vector<std::string> lines = backend.Texts({DrawCall::MoveTo, DrawCall::LineTo});
    // 150 hundredths of a millimetre, 1.5 mm, at the device's resolution: 35 units at 600 dpi.
    const int length = MulDiv(150, dpi, 2540);
    const std::string tick = "LineTo(" + std::to_string(x) + "," + std::to_string(line - length) + ")";
    const auto it = std::find(lines.begin(), lines.end(), tick);
    ASSERT_NE(it, lines.end()) << dpi;
    // Texts keeps the calls in drawing order, so the entry before the LineTo is where the stroke
    // began: on the axis line, going up into the plot.
    EXPECT_EQ(*(it - 1), "MoveTo(" + std::to_string(x) + "," + std::to_string(line) + ")") << dpi;
  }
  EXPECT_EQ(MulDiv(150, 600, 2540), 35);
}

// A page at 0.1 mm per unit (a printout, a PDF file): the levels of a 0/1 signal drawn with the
// curve's pen of 0.25 mm, several units wide, lie inside the frame's lines with all of their width, as
// on the screen; the frame's lines are one unit.
TEST(ChartAxis, PrintedLevelsAtTheAxisEndsLieInsideTheFrameWithTheirPensWidth) {
  for (int width : {10, 25, 35, 50}) {
    RecordingBackend backend(254, 254, {0, 0, 2670, 1500});
    TQvChart chart;
    auto* left = new TQvChartAxis(chart.LeftAxes);
    auto* bottom = new TQvChartAxis(chart.BottomAxes);
    left->Min = 0;
    left->Max = 1;
    bottom->Max = 4;
    test::VectorSource levels({0, 1, 2, 3}, {0, 1, 1, 0});
    auto* curve = new TQvChartCurve(&chart);
    curve->XAxis = bottom;
    curve->YAxis = left;
    curve->Data = &levels;
    curve->Pen = {0xFF, 0, width, 0};
    chart.Paint(backend, 3, {0, 0, 2670, 1500});
    const DrawRect plot = chart.PlotRegion->Rect();
    const int pen = MulDiv(width, 254, 2540);
    // The reach of the pen to either side of its centre, rounded up: a pen of 5 units reaches 3. A
    // pen of one unit covers just its own row and needs no room.
    const int half = pen > 1 ? (pen + 1) / 2 : 0;
    // The frame's lines cover the rows plot.top and plot.bottom.
    EXPECT_GT(left->ValueToPixel(1) - half, plot.top) << width;
    EXPECT_LT(left->ValueToPixel(0) + half, plot.bottom) << width;
  }
}

// Draws one fixed text, so that a time line can be found among the recorded calls.
class TextTimeLine : public TQvChartTimeLine {
 public:
  using TQvChartTimeLine::TQvChartTimeLine;
  void Draw() override { Chart->DrawFont.TextOut(0, 0, -1, "time line"); }
};

TEST(ChartPaint, DrawsGridTimeLinesScalesCurvesMarkersCursorsInThisOrder) {
  PaintFixture f;
  VectorSource data({0, 5, 10}, {0.2, 0.8, 0.4});
  auto* curve = new TQvChartCurve(&f.chart);
  curve->XAxis = f.bottom;
  curve->YAxis = f.left;
  curve->Data = &data;
  auto* marker = new TQvChartMarker(&f.chart);
  marker->XAxis = f.bottom;
  marker->YAxis = f.left;
  marker->X = 5;
  marker->Y = 0.5;
  marker->Text = "marker";
  new TextTimeLine(&f.chart);
  f.chart.SetCursorMode(true);
  f.chart.CursorCurve = curve;
  f.chart.SetCursorPosition(0, 1);
  f.backend.Clear();
  f.Paint();
  std::vector<std::string> order;
  // Collapses a run of the same kind into one entry but notes a kind again when it returns, so
  // layers that mix would appear twice and fail the comparison.
  auto note = [&](const std::string& what) {
    if (order.empty() || order.back() != what) order.push_back(what);
  };
  for (const DrawCall& call : f.backend.Calls()) {
    if (call.kind == DrawCall::SelectPen && call.value == ColorToRgb(0xFFFF00) && call.a == 0) note("grid");
    if (call.kind == DrawCall::TextOut && call.text == "time line") note("time line");
    if (call.kind == DrawCall::TextOut && call.text == "0.5") note("scales");
    if (call.kind == DrawCall::SelectPen && call.value == ColorToRgb(255)) note("curves");
    if (call.kind == DrawCall::TextOut && call.text == "marker") note("markers");
    if (call.kind == DrawCall::SetMixMode && call.value == 1) note("cursors");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"grid", "time line", "scales", "curves", "markers", "cursors"}));
}

// Markers and time lines among many curves each draw once, last made first, also after some went.
TEST(ChartPaint, EveryVisibleMarkerAndTimeLineDrawsAfterOthersWent) {
  PaintFixture f;
  std::vector<TQvChartMarker*> markers;
  std::vector<TQvChartObject*> time_lines;
  for (int i = 0; i < 4; ++i) {
    new TQvChartCurve(&f.chart);
    auto* marker = new TQvChartMarker(&f.chart);
    marker->XAxis = f.bottom;
    marker->YAxis = f.left;
    marker->X = 5;
    marker->Y = 0.5;
    marker->Text = "m" + std::to_string(i);
    markers.push_back(marker);
    time_lines.push_back(new TextTimeLine(&f.chart));
    new TQvChartCurve(&f.chart);
  }
  // Markers m3 and m0 and two time lines remain: m1 is deleted, m2 hidden, and the first and last
  // time line are deleted. The curves made in between check that other objects do not disturb the
  // order.
  delete markers[1];
  delete time_lines[3];
  delete time_lines[0];
  markers[2]->Visible = false;
  f.backend.Clear();
  f.Paint();
  std::vector<std::string> texts;
  for (const DrawCall& call : f.backend.Calls()) {
    if (call.kind == DrawCall::TextOut && (call.text == "time line" || call.text.starts_with("m"))) texts.push_back(call.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"time line", "time line", "m3", "m0"}));
}

struct CodeLog {
  std::vector<int> codes;
  TQvMessageClient client;
};

// The last argument is the pointer given to ConnectClient, here the log the code is added to.
void LogCode(TQvMessageServer*, int32_t message, void* log) { static_cast<CodeLog*>(log)->codes.push_back(message); }

// A code is the paint's target, plus 8 when the chart was outdated as the paint began: 9 is an
// outdated paint for target 1, and 2 an up-to-date one for target 2. The interrupted paint sends
// its finished code too, but the chart stays outdated, so the next paint starts with 9 again.
TEST(ChartPaint, PaintCodesTellTargetAndOutdatedAndAnInterruptedPaintStaysOutdated) {
  PaintFixture f;
  FunctionSource data(100000, [](int32_t i) { return (i % 7) / 7.0; }, 0, 1e-4);
  auto* curve = new TQvChartCurve(&f.chart);
  curve->XAxis = f.bottom;
  curve->YAxis = f.left;
  curve->Data = &data;
  CodeLog started, finished;
  ConnectClient(started.client, f.chart.PaintStartedServer, &LogCode, &started, 0, 100);
  ConnectClient(finished.client, f.chart.PaintFinishedServer, &LogCode, &finished, 0, 100);
  f.Paint();  // a new size: outdated
  f.Paint();
  f.bottom->Max = 9;  // a new range: the curve is read again
  f.chart.Redraw();
  EXPECT_EQ(f.host.invalidations, 1);
  f.host.input_pending = true;  // a key waits
  f.Paint();
  EXPECT_TRUE(f.chart.Outdated);
  f.host.input_pending = false;
  f.Paint();
  EXPECT_FALSE(f.chart.Outdated);
  f.Paint(2);
  EXPECT_EQ(started.codes, (std::vector<int>{9, 1, 9, 9, 2}));
  EXPECT_EQ(finished.codes, started.codes);
  EXPECT_EQ(f.chart.PaintTarget, 0);
}

// A plot its axes squeeze to nothing shows no curve: a paint reads none of its samples, whether it
// draws the curves itself or prepares them for the curve layer; with room again it reads them.
TEST(ChartPaint, APlotWithoutAreaReadsNoSample) {
  PaintFixture f;
  FunctionSource data(1000, [](int32_t i) { return (i % 7) / 7.0; }, 0, 0.01);
  auto* curve = new TQvChartCurve(&f.chart);
  curve->XAxis = f.bottom;
  curve->YAxis = f.left;
  curve->Data = &data;
  // As wide as the whole chart, so no width is left for the plot.
  auto* strip = new FixedStrip(f.chart.RightAxes, 400, 3);
  for (uint8_t target : {1, 2, 3}) {
    f.Paint(target);
    EXPECT_EQ(f.chart.PlotRegion->Width, 0) << int{target};
    // The source counts calls of GetPoint, so a single sample fetched that way in any of the three
    // paints would show.
    EXPECT_EQ(data.reads, 0) << int{target};
    EXPECT_TRUE(f.chart.PrepareCurveJobs().empty()) << int{target};
  }
  strip->thickness = 0;
  f.Paint(2);
  EXPECT_GT(data.reads, 0);
  EXPECT_EQ(f.chart.PrepareCurveJobs().size(), 1u);
}

TEST(ChartPaint, EmptyChartPaintsItsWholeAreaWhite) {
  RecordingBackend backend(96, 96, {0, 0, 200, 100});
  TQvChart chart;
  chart.Paint(backend, 1, {0, 0, 200, 100});
  EXPECT_EQ(chart.PlotRegion->Rect(), (DrawRect{0, 0, 200, 100}));
  // 16777215 is 0xFFFFFF, white. A single fill of the whole area also shows that nothing is
  // painted twice.
  EXPECT_EQ(backend.Texts({DrawCall::FillRect}), (std::vector<std::string>{"FillRect(0,0,200,100,16777215)"}));
}

TEST(ChartDirectDraw, NestedBracketsTakeTheWindowOnce) {
  RecordingBackend window;
  TestHost host(&window);
  TQvChart chart(&host);
  // An end without a begin must change nothing. If it lowered the nesting count, the begin after
  // it would not take the window.
  chart.EndDirectDraw();
  chart.BeginDirectDraw();
  chart.BeginDirectDraw();
  EXPECT_EQ(chart.DrawCanvas.DC, &window);
  chart.EndDirectDraw();
  EXPECT_EQ(chart.DrawCanvas.DC, &window);
  chart.EndDirectDraw();
  EXPECT_EQ(chart.DrawCanvas.DC, nullptr);
  EXPECT_EQ(host.direct_draws, 1);
}

TEST(ChartLifetime, DestroyingTheChartLeavesClientsAndObjectsConsistent) {
  CodeLog log;
  {
    TQvChart chart;
    ConnectClient(log.client, chart.PaintFinishedServer, &LogCode, &log, 9, 9);
    new TQvChartCurve(&chart);
    auto* doomed = new TQvChartMarker(&chart);
    delete doomed;
    EXPECT_EQ(chart.Objects.size(), 1u);
  }
  EXPECT_EQ(log.client.Server, nullptr);
}

}  // namespace
}  // namespace qv::chart

/*
 * Checks how curves, markers and cursors turn sample values into drawing calls, by comparing what
 * a recording backend noted with lists of expected texts. A test hangs its object on a chart,
 * draws it and reads the calls back, so both a shifted pixel and a changed order of calls show as
 * a difference. The shared fixture maps its axes by hand instead of running a layout, which lets
 * the expected pixels be worked out on paper: value 20 lies at x = 20 or at y = 180. Calls pile up
 * in the backend, so a test that compares a second drawing clears it first.
 */
#include "chart/core/chart_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <vector>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/tests/chart_test_host.h"
#include "chart/core/tests/chart_test_sources.h"
#include "chart/draw/recording_backend.h"

namespace qv::chart {
namespace {

using test::TestHost;
using test::VectorSource;

// A 200 x 200 plot at the origin: the bottom axis maps 0..200 to pixels 0..200, the left axis 0..200 to
// pixels 200..0 (one unit per pixel).
struct ObjectFixture {
  // The order of these members matters: the host takes the backend's address, the chart the
  // host's, and the axes are built on the chart's axis lists, so each must be declared after what
  // it uses.
  RecordingBackend backend{96, 96, {0, 0, 200, 200}};
  TestHost host{&backend};
  TQvChart chart{&host};
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);

  // The plot's size is set by hand as no layout runs here. Cursor lines span the plot region, so
  // without the 200 they would not reach from edge to edge.
  ObjectFixture() {
    chart.AttachDrawing(&backend);
    Map(bottom, 0, 200);
    Map(left, 200, 0);
    chart.PlotRegion->Width = chart.PlotRegion->Height = 200;
  }
  // A start above the end turns the axis round: with 200 and 0, value 0 lies at pixel 200 and
  // value 50 at 150. UpdateScale comes last because the scale follows from the pixels and bounds
  // set before it.
  static void Map(TQvChartAxis* axis, int start, int end) {
    axis->PixelStart = start;
    axis->PixelEnd = end;
    axis->Low = 0;
    axis->High = 200;
    axis->UpdateScale();
  }
  // The curve gets the source's address, so the source has to live as long as the curve is drawn.
  // Null is allowed and gives a curve without data. Passing the left axis as x and the bottom one
  // as y makes a transposed curve.
  TQvChartCurve* Curve(TQvChartData* data, TQvChartAxis* x, TQvChartAxis* y) {
    auto* curve = new TQvChartCurve(&chart);
    curve->Data = data;
    curve->XAxis = x;
    curve->YAxis = y;
    return curve;
  }
  // Moves and lines in the order they were drawn; texts, ellipses and pen changes are left out, so
  // tests that need those ask the backend themselves.
  std::vector<std::string> Lines() { return backend.Texts({DrawCall::MoveTo, DrawCall::LineTo}); }
};

TEST(ChartCurve, DrawsOnlyWhenThePixelChangesAndMovesOverLineBreaks) {
  ObjectFixture f;
  // Samples 0.2 and 0.4 round to pixel 0, where the pen already stands, and give no call; neither
  // does 2.2 after 2. The break list names sample 4 (x = 2, y = 5), which therefore starts with a
  // MoveTo at (2,195) instead of a line from (1,200).
  VectorSource data({0, 0.2, 0.4, 1, 2, 2.2, 3}, {0, 0, 0.1, 0, 5, 5, 5}, {4});
  f.Curve(&data, f.bottom, f.left)->Draw();
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"MoveTo(0,200)", "LineTo(1,200)", "MoveTo(2,195)", "LineTo(3,195)"}));
}

// A curve of a single sample has no segment: its sample shows as a cross of the curve's pen, also
// on a transposed curve; a single sample that is no number shows nothing.
TEST(ChartCurve, ASingleSampleShowsAsACross) {
  struct Case {
    double x, y;
    bool transposed;
    std::vector<std::string> lines;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each stroke runs from 3 pixels before the sample to 4 past it, since a GDI line leaves out its
  // end pixel: 47..53 around 50. Transposed, x = 50 goes to the left axis (pixel 150) and y = 20
  // to the bottom one (pixel 20), and the vertical stroke comes first.
  for (const Case& c : {Case{50, 20, false, {"MoveTo(47,180)", "LineTo(54,180)", "MoveTo(50,177)", "LineTo(50,184)"}},
                        Case{50, 20, true, {"MoveTo(20,147)", "LineTo(20,154)", "MoveTo(17,150)", "LineTo(24,150)"}},
                        Case{50, nan, false, {}}}) {
    ObjectFixture f;
    VectorSource data({c.x}, {c.y});
    f.Curve(&data, c.transposed ? f.left : f.bottom, c.transposed ? f.bottom : f.left)->Draw();
    EXPECT_EQ(f.Lines(), c.lines) << c.x << " " << c.y << " " << c.transposed;
  }
}

TEST(ChartCurve, TransposedCurveSwapsItsPixels) {
  ObjectFixture f;
  VectorSource data({10, 20}, {30, 30});
  f.Curve(&data, f.left, f.bottom)->Draw();
  // Here the first sample gives a MoveTo and a LineTo to the same pixel, unlike the untransposed
  // curve above, whose first LineTo goes to a new pixel. A change to the transposed path has to
  // keep this or alter the expected list.
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"MoveTo(30,190)", "LineTo(30,190)", "LineTo(30,180)"}));
}

// A curve needs a source and two axes of different orientation. PrepareMapping reports that with
// false, and Draw must then stop before it touches the source or the axes, as the null source
// would otherwise be read.
TEST(ChartCurve, AxesOfOneOrientationOrMissingPartsDrawNothing) {
  ObjectFixture f;
  VectorSource data({1, 2}, {1, 2});
  TQvChartCurve* both_horizontal = f.Curve(&data, f.bottom, f.bottom);
  EXPECT_FALSE(both_horizontal->PrepareMapping());
  both_horizontal->Draw();
  TQvChartCurve* no_data = f.Curve(nullptr, f.bottom, f.left);
  EXPECT_FALSE(no_data->PrepareMapping());
  no_data->Draw();
  EXPECT_TRUE(f.Lines().empty());
}

TEST(ChartCurve, AsksForAbortEvery4096Samples) {
  ObjectFixture f;
  struct CountingHost : TestHost {
    using TestHost::TestHost;
    int asked = 0;
    // Counts the questions and answers no, so that drawing runs on to the last sample and the
    // count covers the whole curve.
    bool InputPending() override {
      ++asked;
      return false;
    }
  } host(&f.backend);
  // A second chart is needed because the fixture's own is tied to the plain host; from the fixture
  // only the backend and the Map helper are used.
  TQvChart chart(&host);
  chart.AttachDrawing(&f.backend);
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  auto* left = new TQvChartAxis(chart.LeftAxes);
  ObjectFixture::Map(bottom, 0, 200);
  ObjectFixture::Map(left, 200, 0);
  VectorSource data(VectorSource::Ramp(10000, 0, 0.01), std::vector<double>(10000, 50));
  auto* curve = new TQvChartCurve(&chart);
  curve->Data = &data;
  curve->XAxis = bottom;
  curve->YAxis = left;
  // The host is to be asked during drawing, which this flag permits. With 10000 samples the
  // multiples of 4096 are 0, 4096 and 8192; the next, 12288, lies past the end.
  chart.Interruptible = true;
  curve->Draw();
  EXPECT_EQ(host.asked, 3) << "at 0, 4096 and 8192";
}

// A source whose reads fail from a sample on (its file cut): the curve ends before it. A failure the
// walk meets on its way leaves the curve layer incomplete; the next one ends the curve there.
TEST(ChartCurve, EndsWhereItsSourceCouldNotRead) {
  struct CutSource : VectorSource {
    using VectorSource::VectorSource;
    // Reads at or after cut count as failed. The value readable starts at the end of all indices,
    // so the source looks whole until a failing read has really happened.
    int32_t cut = kIndexEnd;
    std::atomic<int32_t> readable{kIndexEnd};
    int32_t ReadableEnd() override { return readable; }
    // Lowers the readable end to the first failing index and leaves it there on later failures
    // further on. The base's result is still returned, so the failure shows through ReadableEnd
    // alone and a curve that looked only at the return value would draw samples 3 to 5.
    bool GetPoint(int32_t index, TQvValuePair& value) override {
      if (index >= cut && index < readable) readable = index;
      return VectorSource::GetPoint(index, value);
    }
  };
  ObjectFixture f;
  CutSource data(VectorSource::Ramp(6, 0, 10), {10, 20, 30, 0, 0, 0});
  data.cut = 3;
  f.Curve(&data, f.bottom, f.left);
  const std::atomic<bool> aborted{false};
  const DrawRect plot{0, 0, 200, 200};
  // The first walk starts with no known end and runs into the cut at sample 3, so it returns
  // false: the layer is incomplete.
  EXPECT_FALSE(TQvChart::DrawCurveJobs(f.chart.PrepareCurveJobs(), f.backend, plot, aborted));
  EXPECT_EQ(data.ReadableEnd(), 3);
  f.backend.Clear();
  // The jobs are prepared anew, now with the readable end at 3. The same source then counts as
  // completely drawn with samples 0 to 2, and y = 10, 20, 30 land on pixels 190, 180, 170.
  EXPECT_TRUE(TQvChart::DrawCurveJobs(f.chart.PrepareCurveJobs(), f.backend, plot, aborted));
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"MoveTo(0,190)", "LineTo(10,180)", "LineTo(20,170)"}));
}

TEST(ChartCurve, DashPatternRestartsAtEveryLineStart) {
  ObjectFixture f;
  // The first line is 20 pixels long, two and a half periods of 8, so it ends as a gap is due. A
  // pattern carried over the break would begin with that gap at x = 40, which is what makes the
  // restart visible.
  VectorSource data({0, 20, 40, 60}, {100, 100, 100, 100}, {2});
  TQvChartCurve* curve = f.Curve(&data, f.bottom, f.left);
  curve->Pen = {0, 2, 0, 0};  // 4 on, 4 off
  curve->Draw();
  const std::vector<std::string> lines = f.Lines();
  // The first dash after the break starts at the break: a full dash from x = 40.
  const auto at = std::find(lines.begin(), lines.end(), "MoveTo(40,100)");
  // Stops the test here if no dash starts at the break, as the next line reads the element after
  // the one found.
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "LineTo(44,100)");
}

TEST(ChartMarker, SymbolLabelAndAlignment) {
  struct Case {
    int direction, distance;
    std::string anchor;
    unsigned flags;
  };
  // Directions are hundredths of a degree, counted from the right and anticlockwise: 9000 is
  // above, 18000 left, 27000 below. Distance -1 puts the label 18 pixels away here, and 0 puts it
  // on the point itself. Direction -1 goes up and to the left, where 18 pixels along the diagonal
  // are 13 each way: 100 - 13 = 87. Beside the symbol the text is centred by its height of 16, so
  // its top is 100 - 8 = 92.
  const Case cases[] = {
      {-1, -1, "TextOut(87,87,\"M\")", TA_RIGHT | TA_BASELINE},
      {0, -1, "TextOut(118,92,\"M\")", TA_LEFT | TA_TOP},
      {9000, -1, "TextOut(100,82,\"M\")", TA_CENTER | TA_BASELINE},
      {18000, -1, "TextOut(82,92,\"M\")", TA_RIGHT | TA_TOP},
      {27000, -1, "TextOut(100,118,\"M\")", TA_CENTER | TA_TOP},
      {-1, 0, "TextOut(100,100,\"M\")", TA_RIGHT | TA_BASELINE},
  };
  for (const Case& c : cases) {
    ObjectFixture f;
    f.backend.SetMetrics({16, 12, 4, 2, 7, 14});
    auto* marker = new TQvChartMarker(&f.chart);
    marker->XAxis = f.bottom;
    marker->YAxis = f.left;
    marker->X = marker->Y = 100;
    marker->Symbol = 1;
    marker->Text = "M";
    marker->LabelDirection = c.direction;
    marker->LabelDistance = c.distance;
    marker->Draw();
    // The symbol is the same in all cases: a cross reaching 9 pixels and a circle of radius 6
    // around (100,100). Neither the label's direction nor its distance may move it.
    const std::vector<std::string> shapes = f.backend.Texts({DrawCall::MoveTo, DrawCall::LineTo, DrawCall::Ellipse});
    EXPECT_EQ(shapes, (std::vector<std::string>{"MoveTo(91,100)", "LineTo(109,100)", "MoveTo(100,91)", "LineTo(100,109)",
                                                "Ellipse(94,94,106,106)"}));
    EXPECT_EQ(f.backend.Texts({DrawCall::TextOut}).back(), c.anchor) << c.direction << "/" << c.distance;
    EXPECT_EQ(f.backend.Texts({DrawCall::SetTextAlign}).back(), "SetTextAlign(" + std::to_string(c.flags) + ")")
        << c.direction;
  }
}

TEST(ChartMarker, NotDrawnOutsideItsRangeOrWithoutAPlace) {
  struct Case {
    const char* what;
    double x;
    bool valid, curve_visible, same_orientation;
    bool drawn;
  };
  // Doubles near 200 lie about 2.8e-14 apart, so 200 + 3e-14 is the next one up and must still
  // count as on the bound, while 200.0001 is outside. The range check therefore needs a small
  // tolerance instead of a plain comparison.
  const Case cases[] = {
      {"on the bound", 200, true, true, false, true},  {"just outside", 200.0001, true, true, false, false},
      // A marker at the top of a range the axis was fitted to, its value summed another way.
      {"on the bound by another sum", 200 + 3e-14, true, true, false, true},
      {"NaN", std::nan(""), true, true, false, false}, {"invalid", 100, false, true, false, false},
      {"hidden curve", 100, true, false, false, false}, {"both horizontal", 100, true, true, true, false},
  };
  for (const Case& c : cases) {
    ObjectFixture f;
    VectorSource data({0}, {0});
    TQvChartCurve* curve = f.Curve(&data, f.bottom, c.same_orientation ? f.bottom : f.left);
    curve->Visible = c.curve_visible;
    auto* marker = new TQvChartMarker(&f.chart);
    // The marker gets no axes of its own, so its place comes from those of the curve. That is why
    // a hidden curve, or one with two horizontal axes, keeps it from being drawn.
    marker->Curve = curve;
    marker->X = c.x;
    marker->Y = 50;
    marker->PositionValid = c.valid;
    marker->Text = "M";
    marker->Draw();
    EXPECT_EQ(!f.backend.Texts({DrawCall::TextOut}).empty(), c.drawn) << c.what;
  }
}

TEST(ChartCursor, PositionsAndValuesOnCurves) {
  ObjectFixture f;
  VectorSource a(VectorSource::Ramp(11, 0, 10), VectorSource::Ramp(11, 0, 5));   // x = 0, 10, ..., 100
  VectorSource b(VectorSource::Ramp(6, 0, 20), VectorSource::Ramp(6, 100, -10));  // x = 0, 20, ..., 100
  TQvChartCurve* on = f.Curve(&a, f.bottom, f.left);
  TQvChartCurve* other = f.Curve(&b, f.bottom, f.left);
  TQvChartCursor& cursor = f.chart.Cursors[0];
  f.chart.CursorCurve = on;
  // Positions are sample indices with a fraction. Halfway between samples 3 and 4 the first curve
  // has x = 35 and y = 17.5; on the other, whose samples are 20 apart, x = 35 is 35 / 20 = 1.75,
  // and the value there is 100 - 10 * 1.75 = 82.5.
  cursor.Position = 3.5;  // x = 35
  EXPECT_DOUBLE_EQ(cursor.PositionOnCurve(on), 3.5);
  EXPECT_DOUBLE_EQ(cursor.PositionOnCurve(other), 1.75);
  EXPECT_DOUBLE_EQ(cursor.CurveValueAt(other, 1.75), 82.5);
  EXPECT_DOUBLE_EQ(cursor.CurveValueAt(on, 3.5), 17.5);
  cursor.UpdatePixel();
  // The exact height 200 - 17.5 = 182.5 is rounded to 183. AxisValue works back from that pixel,
  // so the left axis gives 200 - 183 = 17 and not the curve's 17.5.
  EXPECT_EQ(cursor.Pixel, (TQvPixelPoint{35, 183}));
  EXPECT_DOUBLE_EQ(cursor.AxisValue(f.bottom), 35);
  EXPECT_DOUBLE_EQ(cursor.AxisValue(f.left), 17);
  EXPECT_EQ(cursor.AxisValue(nullptr), 0);
  // A negative position means that the cursor stands on no sample, although CursorCurve is still
  // set. CurveValueAt then gives 0 even for the valid index 2, where the curve's value is 80.
  cursor.Position = -1;
  EXPECT_EQ(cursor.PositionOnCurve(other), -1);
  EXPECT_EQ(cursor.CurveValueAt(other, 2), 0);
  cursor.CurvePixel = {7, 9};
  cursor.UpdatePixel();
  EXPECT_EQ(cursor.Pixel, (TQvPixelPoint{7, 9})) << "a free cursor without axes stays where it was placed";
  // Once it has both axes, a free cursor takes its pixel from XValue and YValue, and the
  // CurvePixel set before no longer counts.
  cursor.XAxis = f.bottom;
  cursor.YAxis = f.left;
  cursor.XValue = 20;
  cursor.YValue = 50;
  cursor.UpdatePixel();
  EXPECT_EQ(cursor.Pixel, (TQvPixelPoint{20, 150}));
}

TEST(ChartCursor, CurveWithoutSourceOrAxesLeavesTheCursorAlone) {
  ObjectFixture f;
  auto* bare = new TQvChartCurve(&f.chart);
  f.chart.CursorCurve = bare;
  TQvChartCursor& cursor = f.chart.Cursors[0];
  cursor.Position = 2;
  // A recognisable pixel set beforehand: UpdatePixel has no mapping to compute from and must leave
  // it, not reset it to 0.
  cursor.Pixel = {5, 6};
  cursor.UpdatePixel();
  EXPECT_EQ(cursor.Pixel, (TQvPixelPoint{5, 6}));
  EXPECT_EQ(cursor.CurveValueAt(bare, 1), 0);
  EXPECT_EQ(cursor.PositionOnCurve(f.Curve(nullptr, f.bottom, f.left)), 0);
  f.chart.SetCursorMode(true);
  // Set again after the mode switch, so that the result does not depend on which curve
  // SetCursorMode leaves selected.
  f.chart.CursorCurve = bare;
  f.chart.SetCursorAtPixel(0, 2, 10, 10);
  EXPECT_EQ(f.chart.CursorState, 1) << "nothing to stand on";
}

TEST(ChartCursor, XorDrawingByStyleAndWidth) {
  ObjectFixture f;
  f.chart.PlotRegion->Left = f.chart.PlotRegion->Top = 0;
  TQvChartCursor& cursor = f.chart.Cursors[1];
  cursor.Active = 1;
  cursor.Pixel = {50, 60};
  f.chart.CursorWidth = -50;
  // The style is a set of bits: 1 draws the vertical line, 2 the horizontal one and 4 the circle,
  // so no horizontal line is expected here.
  f.chart.CursorStyle = 1 | 4;
  cursor.DrawXor();
  // The order counts: Xor mode is set before the strokes and Copy mode restored after them, or
  // later painting would be mixed with the screen too. Drawing the same shape twice in Xor mode
  // restores the pixels below it.
  EXPECT_EQ(f.backend.Texts({DrawCall::SelectPen, DrawCall::SetMixMode, DrawCall::MoveTo, DrawCall::LineTo, DrawCall::Ellipse}),
            (std::vector<std::string>{"SelectPen(16776960,2,0)", "SetMixMode(Xor)", "MoveTo(50,0)", "LineTo(50,200)",
                                      "Ellipse(39,49,61,71)", "SetMixMode(Copy)"}));
  // On a sample that is no number the cursor stands on the last pixel a 32-bit number holds: its
  // circle shows nowhere (and its box is not reckoned beyond that pixel).
  for (const TQvPixelPoint pixel : {TQvPixelPoint{50, std::numeric_limits<int32_t>::max()},
                                    TQvPixelPoint{std::numeric_limits<int32_t>::min(), 60}}) {
    f.backend.Clear();
    cursor.Pixel = pixel;
    cursor.DrawXor();
    EXPECT_TRUE(f.backend.Texts({DrawCall::Ellipse}).empty()) << pixel.x << " " << pixel.y;
  }
}

TEST(ChartCursor, ALineOffThePlotIsNotDrawn) {
  // A cursor on a sample that is no number or infinite stands on the last pixel a 32-bit number
  // holds, where a line would overflow the painter's rectangles; the other line still shows.
  constexpr int32_t kFar = std::numeric_limits<int32_t>::max(), kNear = std::numeric_limits<int32_t>::min();
  // One coordinate is off in each case. With y at the far end the horizontal line must go and the
  // vertical one at x = 50 stay; with x there it is the other way round.
  for (const TQvPixelPoint pixel : {TQvPixelPoint{50, kFar}, TQvPixelPoint{kNear, 60}}) {
    for (const bool solid : {false, true}) {
      ObjectFixture f;
      f.chart.PlotRegion->Left = f.chart.PlotRegion->Top = 0;
      f.chart.CursorStyle = 1 | 2;
      TQvChartCursor& cursor = f.chart.Cursors[0];
      cursor.Pixel = pixel;
      solid ? cursor.DrawSolid() : cursor.DrawXor();
      const std::vector<std::string> lines = f.backend.Texts({DrawCall::MoveTo, DrawCall::LineTo});
      // Without this a cursor that drew nothing at all would pass the loop below.
      ASSERT_FALSE(lines.empty()) << solid;
      for (const std::string& line : lines) {
        EXPECT_EQ(line.find(std::to_string(pixel.y == kFar ? kFar : kNear)), std::string::npos) << line << " " << solid;
      }
    }
  }
}

TEST(ChartCursor, PrintedCursorsUseTheDevicePixelsAndLeaveTheScreenOnes) {
  RecordingBackend printer(600, 600, {0, 0, 2400, 1800});
  TQvChart chart;
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  auto* left = new TQvChartAxis(chart.LeftAxes);
  // The curve's x values run from 0 to 10, so sample 5 lies at x = 5 and y = 0.5.
  bottom->Max = 10;
  VectorSource data(VectorSource::Ramp(11), VectorSource::Ramp(11, 0, 0.1));
  auto* curve = new TQvChartCurve(&chart);
  curve->Data = &data;
  curve->XAxis = bottom;
  curve->YAxis = left;
  chart.SetCursorMode(true);
  chart.CursorCurve = curve;
  chart.CursorState = 2;
  chart.Cursors[0].Position = 5;
  // Stands for the place on the screen. Printing works out other pixels for the same cursor and
  // must not store them here.
  chart.Cursors[0].Pixel = {12, 34};
  chart.Paint(printer, 3, {0, 0, 2400, 1800});
  // Read after Paint, which has mapped the axes to the printer's area; before it they would give
  // other pixels. The circle's radius is 600 / 25.4 = 23.6, rounded to 24.
  const int x = bottom->ValueToPixel(5), y = left->ValueToPixel(0.5);
  const std::vector<std::string> calls = printer.Texts({DrawCall::Ellipse});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "Ellipse(" + std::to_string(x - 24) + "," + std::to_string(y - 24) + "," + std::to_string(x + 24) +
                          "," + std::to_string(y + 24) + ")")
      << "1 mm at 600 dpi";
  EXPECT_EQ(chart.Cursors[0].Pixel, (TQvPixelPoint{12, 34}));
}

}  // namespace
}  // namespace qv::chart

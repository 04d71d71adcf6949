/*
 * Drives a chart through synthetic mouse presses, moves and releases and through direct cursor
 * calls, then checks the axis ranges, the mouse capture and the cursor state that result. Most
 * tests build a fresh fixture whose chart has already been painted once, because pixel positions
 * are read from the laid-out axes. The chart talks to a test host that records snapshots, popups
 * and the pointer shape, and a message client collects cursor notifications. Expected values are
 * usually computed from the axes before the gesture, since the gesture changes the mapping between
 * pixels and values.
 */
#include <gtest/gtest.h>

#include <cmath>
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

// A chart laid out on a 400 x 300 screen: bottom axis 0..10, left axis 0..1, one curve y = x / 10.
struct MouseFixture {
  // The window, host and chart are declared in this order because each is built from the address
  // of the one before it.
  RecordingBackend window{96, 96, {0, 0, 400, 300}};
  TestHost host{&window};
  TQvChart chart{&host};
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);
  // Eleven points with x equal to the index and y a tenth of it, so cursor position 3 is the point
  // (3, 0.3).
  VectorSource data{VectorSource::Ramp(11), VectorSource::Ramp(11, 0, 0.1), {}, true};
  TQvChartCurve* curve = new TQvChartCurve(&chart);
  std::vector<std::string> notifications;
  TQvMessageClient client;

  // The curve holds the address of the data member and the client gets this fixture's address, so
  // a fixture must stay where it was built. The client connects after the first paint, so the list
  // holds nothing from the setup.
  MouseFixture() {
    window.SetMetrics({13, 10, 3, 2, 6, 12});
    bottom->Max = 10;
    curve->XAxis = bottom;
    curve->YAxis = left;
    curve->Data = &data;
    chart.SetBounds(400, 300);
    Paint();
    ConnectClient(client, chart.CursorChangedServer,
                  [](TQvMessageServer*, int32_t, void* self) { static_cast<MouseFixture*>(self)->notifications.push_back("changed"); },
                  this, 0, 2147483647);
  }
  // Paints into a separate backend with the same size and metrics. The window backend therefore
  // keeps only what mouse operations draw directly, which the scrolling test counts.
  void Paint() {
    RecordingBackend screen(96, 96, {0, 0, 400, 300});
    screen.SetMetrics({13, 10, 3, 2, 6, 12});
    chart.Paint(screen, 1, {0, 0, 400, 300});
  }
  // Runs one complete gesture: press, a single move to the end point, and release at that same
  // point with the same button and shift state.
  void Drag(int x0, int y0, int x1, int y1, ShiftState shift = 0, MouseButton button = MouseButton::Left) {
    chart.ChartMouseDown(button, shift, x0, y0);
    chart.ChartMouseMove(shift, x1, y1);
    chart.ChartMouseUp(button, shift, x1, y1);
  }
  DrawRect Plot() const { return chart.PlotRegion->Rect(); }
};

// A copy of an axis range by value, so that limits taken before a gesture survive it.
struct Range {
  double low, high;
};
Range Of(const TQvChartAxis* axis) { return {axis->Min, axis->Max}; }

void ExpectRange(const TQvChartAxis* axis, Range expected, const std::string& what) {
  EXPECT_NEAR(axis->Min, expected.low, 1e-9) << what;
  EXPECT_NEAR(axis->Max, expected.high, 1e-9) << what;
}

// The direction of the drag chooses which axes zoom: down and left only the vertical one, up and
// right only the horizontal one, down and right both. A band of 2 by 2 pixels is too small and
// changes neither range.
TEST(PlotMouse, RubberBandsZoomToTheirShape) {
  struct Case {
    std::string what;
    int dx0, dy0, dx1, dy1;  // from the plot's top-left corner
    ShiftState shift;
    bool horizontal, vertical;  // which axes change
  };
  const Case cases[] = {
      {"lower left: vertical only", 100, 60, 60, 100, 0, false, true},
      {"upwards: horizontal only", 100, 100, 160, 60, 0, true, false},
      {"lower right: both", 100, 60, 160, 100, 0, true, true},
      {"2 by 2: nothing", 100, 60, 102, 62, 0, false, false},
  };
  for (const Case& c : cases) {
    MouseFixture f;
    const DrawRect plot = f.Plot();
    const Range x_before = Of(f.bottom), y_before = Of(f.left);
    // Offsets are added to the plot corner, so the cases do not depend on how much room the axes
    // take.
    const int x0 = plot.left + c.dx0, y0 = plot.top + c.dy0, x1 = plot.left + c.dx1, y1 = plot.top + c.dy1;
    // Zooming in shows what the band covered.
    const Range x_band{f.bottom->PixelToValue(std::min(x0, x1)), f.bottom->PixelToValue(std::max(x0, x1))};
    // Pixel rows grow downwards while values grow upwards, so the larger y gives the low end. Both
    // bands must be read before the drag, which replaces the mapping they use.
    const Range y_band{f.left->PixelToValue(std::max(y0, y1)), f.left->PixelToValue(std::min(y0, y1))};
    f.Drag(x0, y0, x1, y1, c.shift);
    ExpectRange(f.bottom, c.horizontal ? x_band : x_before, c.what + ", horizontal");
    ExpectRange(f.left, c.vertical ? y_band : y_before, c.what + ", vertical");
    EXPECT_EQ(f.chart.CaptureRegion, nullptr);
  }
}

// A band with no height cannot zoom vertically. The vertical axis keeps its height and scrolls
// until the press height is in the middle, while the horizontal axis still zooms if the drag went
// right.
TEST(PlotMouse, ThinBandsScrollTheOtherDirectionToThePressHeight) {
  {
    MouseFixture f;
    const DrawRect plot = f.Plot();
    const int x0 = plot.left + 100, y0 = plot.top + 50;
    const Range x_band{f.bottom->PixelToValue(x0), f.bottom->PixelToValue(x0 + 3)};
    // The press height is read before the drag, with half a pixel's worth of value as an offset.
    // The comparison below allows one whole pixel.
    const double y_height = f.left->Max - f.left->Min, y_press = f.left->PixelToValue(y0) + f.left->InverseFactor * -0.5;
    f.Drag(x0, y0, x0 + 3, y0);
    ExpectRange(f.bottom, x_band, "3 by 0 to the right zooms the time axis by 3 / W");
    EXPECT_NEAR((f.left->Min + f.left->Max) / 2, y_press + f.left->InverseFactor * 0, std::fabs(f.left->InverseFactor));
    EXPECT_NEAR(f.left->Max - f.left->Min, y_height, 1e-12);
  }
  {
    MouseFixture f;
    const DrawRect plot = f.Plot();
    const int x0 = plot.left + 100, y0 = plot.top + 50;
    const double y_height = f.left->Max - f.left->Min;
    const Range x_before = Of(f.bottom);
    f.Drag(x0, y0, x0 - 5, y0);
    ExpectRange(f.bottom, x_before, "5 to the left zooms nothing");
    EXPECT_NEAR(f.left->Max - f.left->Min, y_height, 1e-12);
    EXPECT_NEAR((f.left->Min + f.left->Max) / 2, f.left->Min + y_height / 2, 1e-12);
    // The press is above the middle of the plot, so centring the view on it lifts the low end
    // above 0.
    EXPECT_GT(f.left->Min, 0) << "scrolled up to the press height";
  }
}

// With Alt the old view shrinks into the band instead of the band filling the view. The new width
// is the old one times plot width over band width: in a plot 300 pixels wide, a band of 60 would
// turn a width of 10 into 50. The vertical axis works the same way, but over the plot height less
// 2 pixels.
TEST(PlotMouse, AltZoomsOutSoTheViewFitsTheBand) {
  MouseFixture f;
  const DrawRect plot = f.Plot();
  const double width = f.bottom->Max - f.bottom->Min, height = f.left->Max - f.left->Min;
  f.Drag(plot.left + 100, plot.top + 60, plot.left + 160, plot.top + 100, ssAlt);
  EXPECT_NEAR(f.bottom->Max - f.bottom->Min, width * plot.Width() / 60.0, 1e-9);
  EXPECT_NEAR(f.left->Max - f.left->Min, height * (plot.Height() - 2) / 40.0, 1e-9);
}

// The left button needs Ctrl to scroll and the middle button needs no key, and both must behave
// alike. The picture follows the pointer as a shifted snapshot.
TEST(PlotMouse, CtrlOrMiddleDragScrollsAndFillsTheUncoveredStrip) {
  for (MouseButton button : {MouseButton::Left, MouseButton::Middle}) {
    MouseFixture f;
    const DrawRect plot = f.Plot();
    const double x_width = f.bottom->Max - f.bottom->Min, y_height = f.left->Max - f.left->Min;
    const double x_low = f.bottom->Min, y_low = f.left->Min;
    const ShiftState shift = button == MouseButton::Left ? ShiftState{ssCtrl} : ShiftState{0};
    f.chart.ChartMouseDown(button, shift, plot.left + 200, plot.top + 100);
    // The press takes one snapshot of the plot inside its left and top frame lines.
    ASSERT_EQ(f.host.snapshots.size(), 1u);
    EXPECT_EQ(f.host.snapshots[0], (DrawRect{plot.left + 1, plot.top + 1, plot.right, plot.bottom}));
    f.window.Clear();
    f.chart.ChartMouseMove(shift, plot.left + 230, plot.top + 90);
    ASSERT_EQ(f.host.snapshot_draws.size(), 1u);
    // The pointer went 30 right and 10 up, so the snapshot's corner moves from (left + 1, top + 1)
    // to (left + 31, top - 9).
    EXPECT_EQ(f.host.snapshot_draws[0], (TQvPixelPoint{plot.left + 31, plot.top - 9}));
    const std::vector<std::string> fills = f.window.Texts({DrawCall::FillRect});
    // Moving right and up uncovers two strips. The first fill is the left one, 30 pixels wide and
    // as high as the snapshot.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0], "FillRect(" + std::to_string(plot.left + 1) + "," + std::to_string(plot.top + 1) + "," +
                            std::to_string(plot.left + 31) + "," + std::to_string(plot.bottom) + ",16777215)");
    if (button == MouseButton::Middle) {
      f.chart.ChartMouseUp(MouseButton::Left, 0, 0, 0);
      EXPECT_NE(f.chart.CaptureRegion, nullptr) << "only the pressed button ends it";
    }
    // The release comes at 0, 0, yet the ranges below match the last move of 30 and 10 pixels, so
    // the release point does not count.
    f.chart.ChartMouseUp(button, 0, 0, 0);
    EXPECT_EQ(f.chart.CaptureRegion, nullptr);
    // Content dragged to the right shows lower values, so the minimum falls by 30 pixels' share of
    // the width. Dragging it up lowers the vertical minimum in the same way.
    EXPECT_NEAR(f.bottom->Min, x_low - x_width * 30 / plot.Width(), 1e-9);
    EXPECT_NEAR(f.left->Min, y_low - y_height * 10 / (plot.Height() - 2), 1e-9);
    EXPECT_EQ(f.host.snapshot_frees, 1);
  }
}

// With Shift the press point itself moves to the nearest major ticks. A press 2 pixels beside a
// tick is stored exactly on that tick's pixel, and the plot remembers which axes it snapped to.
TEST(PlotMouse, ShiftSnapsToTheMajorTicks) {
  MouseFixture f;
  const DrawRect plot = f.Plot();
  const int tick_x = f.bottom->ValueToPixel(f.bottom->MajorTick(1));
  f.chart.ChartMouseDown(MouseButton::Left, ssShift, tick_x + 2, plot.top + 7);
  EXPECT_EQ(f.chart.PressPoint.x, tick_x);
  EXPECT_EQ(f.chart.PlotRegion->SnapAxisX, f.bottom);
  EXPECT_EQ(f.chart.PlotRegion->SnapAxisY, f.left);
  const double snapped_value = f.left->PixelToValue(f.chart.PressPoint.y);
  // Dividing by the step gives a whole number on a tick. The tolerance of 0.02 steps allows for
  // the press point being a whole pixel.
  EXPECT_NEAR(snapped_value / f.left->MajorStep, std::round(snapped_value / f.left->MajorStep), 0.02);
  f.chart.CancelMouseOperation();
}

// A paint in the middle of a drag ends the operation. The snapshot is drawn back at its original
// corner, so the 50 pixel shift disappears from the window, and the axis keeps its range although
// no release followed.
TEST(PlotMouse, RepaintCancelsADragAndRestoresThePicture) {
  MouseFixture f;
  const DrawRect plot = f.Plot();
  const Range x_before = Of(f.bottom);
  f.chart.ChartMouseDown(MouseButton::Left, ssCtrl, plot.left + 100, plot.top + 100);
  f.chart.ChartMouseMove(ssCtrl, plot.left + 150, plot.top + 100);
  f.Paint();
  EXPECT_EQ(f.chart.CaptureRegion, nullptr);
  EXPECT_EQ(f.host.snapshot_draws.back(), (TQvPixelPoint{plot.left + 1, plot.top + 1}));
  ExpectRange(f.bottom, x_before, "nothing scrolled");
}

TEST(PlotMouse, RightPressOpensThePlotMenuAndCapturesNothing) {
  MouseFixture f;
  int menu = 0;
  // The menu only has to be a non-null address here; the test looks at nothing but the number of
  // popups the host recorded.
  f.chart.PlotPopupMenu = &menu;
  f.chart.ChartMouseDown(MouseButton::Right, 0, 100, 100);
  EXPECT_EQ(f.chart.CaptureRegion, nullptr);
  ASSERT_EQ(f.host.popups.size(), 1u);
  f.chart.PopupMenusEnabled = false;
  f.chart.ChartMouseDown(MouseButton::Right, 0, 100, 100);
  // With popup menus disabled the second press adds none, so the count stays at 1.
  EXPECT_EQ(f.host.popups.size(), 1u);
}

// Cursor states: 1 none shown, 2 cursor 0, 3 both.
TEST(Cursors, TransitionTable) {
  MouseFixture f;
  TQvChart& chart = f.chart;
  // Switching the mode on moves the state from 0 to 1: cursors are allowed but none is placed yet,
  // and the pointer becomes a cross.
  chart.SetCursorMode(true);
  EXPECT_EQ(chart.CursorState, 1);
  EXPECT_EQ(f.host.cursor, MouseCursor::Cross);
  chart.CursorCurve = f.curve;
  const DrawRect plot = f.Plot();
  const int x3 = f.bottom->ValueToPixel(3), x7 = f.bottom->ValueToPixel(7);
  const int y3 = f.left->ValueToPixel(0.3), y7 = f.left->ValueToPixel(0.7);
  (void)plot;
  // Cursor 1 cannot be shown alone. Placed first, it brings cursor 0 along to the same index, and
  // cursor 1 becomes the active one.
  chart.SetCursorAtPixel(1, 2, x3, y3);
  EXPECT_EQ(chart.CursorState, 3) << "cursor 1 first shows both at one place";
  EXPECT_EQ(chart.GetCursorPosition(0), 3);
  EXPECT_EQ(chart.GetCursorPosition(1), 3);
  EXPECT_EQ(chart.Cursors[1].Active, 1);
  chart.SetCursorAtPixel(0, 2, x7, y7);
  EXPECT_EQ(chart.CursorState, 2) << "a plain click moves cursor 0 and removes cursor 1";
  EXPECT_EQ(chart.GetCursorPosition(0), 7);
  EXPECT_EQ(chart.GetCursorPosition(1), -1);
  chart.SetCursorAtPixel(1, 2, x3, y3);
  EXPECT_EQ(chart.CursorState, 3);
  EXPECT_EQ(chart.GetCursorPosition(0), 7) << "a Ctrl click keeps cursor 0";
  // Clearing cursor 0 while both are shown leaves state 2, not 1: cursor 1 goes and cursor 0 stays
  // at index 7.
  chart.SetCursorPosition(0, -1);
  EXPECT_EQ(chart.CursorState, 2);
  EXPECT_EQ(chart.GetCursorPosition(0), 7) << "cursor 0 shows again at its last place";
  chart.SetCursorPosition(1, 4);
  EXPECT_EQ(chart.CursorState, 3);
  // Clearing cursor 1 removes both cursors, unlike clearing cursor 0 above.
  chart.SetCursorPosition(1, -1);
  EXPECT_EQ(chart.CursorState, 1);
  // The data has 11 points, so 99 is cut to the last index, 10.
  chart.SetCursorPosition(0, 99);
  EXPECT_EQ(chart.GetCursorPosition(0), 10) << "clamped to the data";
  const size_t before = f.notifications.size();
  chart.SetCursorCurve(f.curve);
  EXPECT_EQ(f.notifications.size(), before) << "the current curve: nothing";
  auto* hidden = new TQvChartCurve(&chart);
  hidden->Visible = false;
  // A hidden curve cannot carry cursors. Choosing one drops the shown cursor and leaves no cursor
  // curve, but the mode stays on.
  chart.SetCursorCurve(hidden);
  EXPECT_EQ(chart.CursorState, 1);
  EXPECT_EQ(chart.CursorCurve, nullptr);
  chart.SetCursorMode(false);
  EXPECT_EQ(chart.CursorState, 0);
  EXPECT_EQ(f.host.cursor, MouseCursor::Default);
}

// A free cursor has a negative position and only a pixel, which means nothing once the axes have
// scrolled, so the next paint removes it. A cursor on a curve keeps its data index, and its pixel
// is worked out again from the new range.
TEST(Cursors, FreeCursorsDoNotSurviveAChangeButCursorsOnACurveDo) {
  MouseFixture f;
  TQvChart& chart = f.chart;
  chart.SetCursorMode(true);
  chart.CursorCurve = f.curve;
  chart.SetCursorAtPixel(0, 0, 100, 100);
  EXPECT_EQ(chart.CursorState, 2);
  EXPECT_LT(chart.Cursors[0].Position, 0);
  chart.Scroll(0.5, 0);
  f.Paint();
  EXPECT_EQ(chart.CursorState, 1);
  chart.CursorCurve = f.curve;
  chart.SetCursorPosition(0, 5);
  chart.Scroll(0.1, 0);
  f.Paint();
  EXPECT_EQ(chart.CursorState, 2);
  EXPECT_EQ(chart.Cursors[0].Pixel.x, f.bottom->ValueToPixel(5));
}

// Pending input may break off the search for the nearest point. The cursor must then stay at index
// 2 with no notification sent, and picking a curve gives null even though one is visible.
TEST(Cursors, InterruptedSearchChangesNothingAndTiesGoToTheEarlierCurve) {
  MouseFixture f;
  TQvChart& chart = f.chart;
  chart.SetCursorMode(true);
  chart.CursorCurve = f.curve;
  chart.SetCursorPosition(0, 2);
  const size_t notified = f.notifications.size();
  chart.Interruptible = true;
  f.host.input_pending = true;
  chart.SetCursorAtPixel(0, 2, f.bottom->ValueToPixel(8), 50);
  EXPECT_EQ(chart.GetCursorPosition(0), 2);
  EXPECT_EQ(f.notifications.size(), notified);
  EXPECT_EQ(chart.PickCurve(2, 10, 10), nullptr);
  f.host.input_pending = false;
  // The twin shares the data and both axes, so its distance to any pixel equals that of the first
  // curve and only the tie rule decides.
  auto* twin = new TQvChartCurve(&chart);
  twin->Data = f.curve->Data;
  twin->XAxis = f.curve->XAxis;
  twin->YAxis = f.curve->YAxis;
  EXPECT_EQ(chart.PickCurve(2, f.bottom->ValueToPixel(4), f.left->ValueToPixel(0.4)), f.curve);
  EXPECT_EQ(chart.PickCurve(0, 1, 1), nullptr);
  // The walk starts at null, goes from the curve added last to the one added first, and ends with
  // null.
  EXPECT_EQ(chart.NextVisibleCurve(nullptr), twin);
  EXPECT_EQ(chart.NextVisibleCurve(twin), f.curve);
  EXPECT_EQ(chart.NextVisibleCurve(f.curve), nullptr);
}

TEST(Cursors, ScriptCursorsSendNothingAndKeepThePointer) {
  MouseFixture f;
  TQvChart& chart = f.chart;
  // Set before the mode is switched on, so that switching it on leaves the pointer alone.
  chart.ScriptCursors = true;
  chart.SetCursorMode(true);
  chart.CursorCurve = f.curve;
  chart.SetCursorPosition(0, 3);
  chart.SetCursorAtPixel(1, 2, f.bottom->ValueToPixel(6), 50);
  EXPECT_TRUE(f.notifications.empty());
  EXPECT_EQ(f.host.cursor, MouseCursor::Default);
  // An ordinary plain press would move cursor 0 and remove cursor 1, giving state 2. Staying at 3
  // shows that the press was ignored.
  chart.ChartMouseDown(MouseButton::Left, 0, 100, 100);
  EXPECT_EQ(chart.CursorState, 3) << "the mouse places no script cursor";
}

// Alt is looked at on each move, not only at the press. Pressing it during a drag turns the cursor
// from one on a data point into a free one, without losing the capture.
TEST(PlotMouse, CursorDragRestartsWhenAltChanges) {
  MouseFixture f;
  TQvChart& chart = f.chart;
  chart.SetCursorMode(true);
  const int x5 = f.bottom->ValueToPixel(5), y = f.left->ValueToPixel(0.5);
  chart.ChartMouseDown(MouseButton::Left, 0, x5, y);
  EXPECT_EQ(chart.CursorCurve, f.curve) << "the press picked the nearest curve";
  EXPECT_EQ(chart.GetCursorPosition(0), 5);
  chart.ChartMouseMove(ssAlt, x5 + 20, y - 20);
  EXPECT_LT(chart.Cursors[0].Position, 0) << "free placement at once";
  EXPECT_NE(chart.CaptureRegion, nullptr);
  chart.ChartMouseUp(MouseButton::Left, ssAlt, 0, 0);
  // Presses again without releasing, so that an operation is running when the mode is switched
  // off.
  chart.ChartMouseDown(MouseButton::Left, 0, x5, y);
  chart.SetCursorMode(false);
  EXPECT_EQ(chart.CaptureRegion, nullptr) << "a mode switch cancels the operation first";
}

// The only curve is hidden and no cursor curve is set, so the press has nothing to attach a cursor
// to and must not start a drag.
TEST(PlotMouse, PressWithoutACurveToPickCapturesNothing) {
  MouseFixture f;
  f.curve->Visible = false;
  f.chart.SetCursorMode(true);
  f.chart.ChartMouseDown(MouseButton::Left, 0, 100, 100);
  EXPECT_EQ(f.chart.CaptureRegion, nullptr);
}

}  // namespace
}  // namespace qv::chart

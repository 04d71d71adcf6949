/*
 * Checks how the wheel, the keyboard and drags on an axis change the visible ranges, and how axes
 * are ordered on and moved between the two sides of the plot. Each scenario starts from a fixture
 * with known ranges, sends input to the chart and compares the axes, the child lists or the calls
 * recorded by the window backend. Scrolling and zooming act on the current range, so results build
 * up within one fixture, and the tables therefore build a new one for each case. Key codes go in
 * by reference and come back as 0 when the chart has used them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/chart_keys.h"
#include "chart/core/tests/chart_test_host.h"
#include "chart/draw/mul_div.h"
#include "chart/draw/recording_backend.h"

namespace qv::chart {
namespace {

using test::TestHost;

// A 400 x 300 chart: bottom axis 0..10 (home 0..10), left axis 0..1 (home 0..1), laid out.
struct NavFixture {
  RecordingBackend window{96, 96, {0, 0, 400, 300}};
  TestHost host{&window};
  TQvChart chart{&host};
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);

  NavFixture() {
    window.SetMetrics({13, 10, 3, 2, 6, 12});
    // The home range is set along with the visible one, because the D key resets an axis to its
    // home range.
    bottom->Max = bottom->HomeMax = 10;
    chart.SetBounds(400, 300);
    Paint();
  }
  // Paints into the window backend itself, so its record also holds the drawing of the chart.
  // Tests that examine single calls clear it first.
  void Paint() { chart.Paint(window, 1, {0, 0, 400, 300}); }
};

void ExpectRange(const TQvChartAxis* axis, double low, double high, const std::string& what) {
  EXPECT_NEAR(axis->Min, low, 1e-9) << what;
  EXPECT_NEAR(axis->Max, high, 1e-9) << what;
}

// A notch is 120 units and the rest is kept with its sign: 60 and 60 make one notch with nothing
// left, -130 makes one back and leaves -10, and a following 130 is then exactly one. The remainder
// is shared, so it carries over even when Shift changes the direction of scrolling.
TEST(ChartWheel, NotchesCarryTheirRemainder) {
  NavFixture f;
  f.chart.MouseWheel(0, 60, 0, 0);
  ExpectRange(f.bottom, 0, 10, "half a notch waits");
  f.chart.MouseWheel(0, 60, 0, 0);
  ExpectRange(f.bottom, -5, 5, "a notch forward moves the time window left by half its width");
  EXPECT_EQ(f.chart.WheelRemainder, 0);
  f.chart.MouseWheel(0, -130, 0, 0);
  ExpectRange(f.bottom, 0, 10, "one notch back");
  EXPECT_EQ(f.chart.WheelRemainder, -10);
  f.chart.MouseWheel(ssShift, 130, 0, 0);  // with the -10 carried: one notch
  ExpectRange(f.left, 0.5, 1.5, "with Shift the vertical window moves up by half");
}

// Each notch halves or doubles the range around its centre. Three forward turn a width of 10 into
// 1.25, so 5 plus or minus 0.625; two back turn a height of 1 into 4, so 0.5 plus or minus 2.
TEST(ChartWheel, CtrlZoomsByPowersOfTwo) {
  NavFixture f;
  f.chart.MouseWheel(ssCtrl, 360, 0, 0);
  ExpectRange(f.bottom, 5 - 0.625, 5 + 0.625, "three notches forward: 1/8");
  f.chart.MouseWheel(ssCtrl | ssShift, -240, 0, 0);
  ExpectRange(f.left, 0.5 - 2, 0.5 + 2, "two notches back with Shift: vertical by 4");
}

// Arrows scroll by half the range, or by the whole range with Ctrl. With Shift or Alt they are
// left unused, so the key code must come back unchanged for others to handle.
TEST(ChartKeys, TheKeyTable) {
  struct Case {
    int key;
    ShiftState shift;
    bool consumed;
    double x_low, x_high, y_low, y_high;
  };
  // U doubles the range around its centre, 0..10 to -5..15, and Z halves it, 0..10 to 2.5..7.5.
  // Plain letters act on the horizontal axis, Shift selects the vertical one, and Shift with Ctrl
  // both.
  const Case cases[] = {
      {VK_LEFT, 0, true, -5, 5, 0, 1},
      {VK_RIGHT, ssCtrl, true, 10, 20, 0, 1},
      {VK_UP, 0, true, 0, 10, 0.5, 1.5},
      {VK_DOWN, ssCtrl, true, 0, 10, -1, 0},
      {VK_LEFT, ssShift, false, 0, 10, 0, 1},
      {VK_RIGHT, ssShift | ssCtrl, false, 0, 10, 0, 1},
      {VK_LEFT, ssAlt, false, 0, 10, 0, 1},
      {'U', 0, true, -5, 15, 0, 1},
      {'U', ssShift, true, 0, 10, -0.5, 1.5},
      {'Z', ssShift | ssCtrl, true, 2.5, 7.5, 0.25, 0.75},
      {'X', 0, false, 0, 10, 0, 1},
  };
  for (const Case& c : cases) {
    NavFixture f;
    // A copy is needed because the handler writes to the variable it is given.
    int key = c.key;
    f.chart.ChartKeyDown(key, c.shift);
    EXPECT_EQ(key == 0, c.consumed) << c.key << "/" << c.shift;
    ExpectRange(f.bottom, c.x_low, c.x_high, std::to_string(c.key) + " horizontal");
    ExpectRange(f.left, c.y_low, c.y_high, std::to_string(c.key) + " vertical");
  }
}

TEST(ChartKeys, DResetsHorizontalVerticalOrAllAxes) {
  for (ShiftState shift : {0u, static_cast<unsigned>(ssCtrl), static_cast<unsigned>(ssShift), static_cast<unsigned>(ssShift | ssCtrl)}) {
    NavFixture f;
    // Both minimums are moved off their home value of 0, so that a reset can be told from an axis
    // left alone.
    f.bottom->Min = 3;
    f.left->Min = 0.3;
    int key = 'D';
    f.chart.ChartKeyDown(key, shift);
    // Ctrl alone changes nothing compared with the plain key. Shift selects the vertical axes, and
    // Ctrl added to Shift brings the horizontal ones back in.
    const bool horizontal = !(shift & ssShift) || (shift & ssCtrl);
    const bool vertical = (shift & ssShift) != 0;
    EXPECT_EQ(f.bottom->Min, horizontal ? 0 : 3) << shift;
    EXPECT_EQ(f.left->Min, vertical ? 0 : 0.3) << shift;
  }
}

// Plain F8 asks for one redraw and leaves the chart's data state alone, while Shift also marks the
// chart as outdated.
TEST(ChartKeys, F8RepaintsAndEscapeCancelsAMouseOperation) {
  NavFixture f;
  f.chart.Outdated = false;
  int key = VK_F8;
  f.chart.ChartKeyDown(key, 0);
  EXPECT_FALSE(f.chart.Outdated);
  EXPECT_EQ(f.host.invalidations, 1);
  key = VK_F8;
  f.chart.ChartKeyDown(key, ssShift);
  EXPECT_TRUE(f.chart.Outdated);
  const DrawRect plot = f.chart.PlotRegion->Rect();
  // Starts a rubber band in the plot. While it is held the arrow key is not consumed, and only
  // Escape gets through to cancel it.
  f.chart.ChartMouseDown(MouseButton::Left, 0, plot.left + 10, plot.top + 10);
  key = VK_LEFT;
  f.chart.ChartKeyDown(key, 0);
  EXPECT_EQ(key, VK_LEFT) << "other keys wait while the mouse works";
  key = VK_ESCAPE;
  f.chart.ChartKeyDown(key, 0);
  EXPECT_EQ(f.chart.CaptureRegion, nullptr);
}

// Adds three axes on the right. The base fixture is built first, so its paint has run before these
// axes exist and they have no layout yet; the tests here compare only order, parent and
// visibility.
struct OrderFixture : NavFixture {
  TQvChartAxis* a = new TQvChartAxis(chart.RightAxes);
  TQvChartAxis* b = new TQvChartAxis(chart.RightAxes);
  TQvChartAxis* c = new TQvChartAxis(chart.RightAxes);
  std::vector<TQvChartRegion*> Right() { return chart.RightAxes->Children; }
};

// Orders count visible axes from 1: positive on the right, negative on the left, and 0 for an axis
// that is on neither side or hidden. Setting an order moves the axis to that place and shifts the
// others along.
TEST(AxisOrder, OrdersMoveAxesOnAndBetweenTheSides) {
  {
    OrderFixture f;
    EXPECT_EQ(f.chart.GetAxisOrder(f.c), 3);
    EXPECT_EQ(f.chart.GetAxisOrder(f.left), -1);
    EXPECT_EQ(f.chart.GetAxisOrder(f.bottom), 0);
    EXPECT_TRUE(f.chart.SetAxisOrder(f.a, 2));
    EXPECT_EQ(f.Right(), (std::vector<TQvChartRegion*>{f.b, f.a, f.c}));
  }
  {
    OrderFixture f;
    EXPECT_TRUE(f.chart.SetAxisOrder(f.c, 1));
    EXPECT_EQ(f.Right(), (std::vector<TQvChartRegion*>{f.c, f.a, f.b}));
  }
  {
    OrderFixture f;
    EXPECT_EQ(f.a->Side, 3);
    EXPECT_TRUE(f.chart.SetAxisOrder(f.a, -1));
    // Order -1 is the first place in the left list, so the axis that was there moves on to -2.
    EXPECT_EQ(f.chart.LeftAxes->Children, (std::vector<TQvChartRegion*>{f.a, f.left}));
    EXPECT_EQ(f.a->Side, 4) << "the side flips with the region";
    EXPECT_EQ(f.a->Parent, f.chart.LeftAxes);
  }
  {
    OrderFixture f;
    EXPECT_TRUE(f.chart.MoveAxis(f.left, 1));
    // An order of 0 would hide the axis, so a step across the middle goes straight from -1 to 1.
    // The bottom axis has no order to step from and is refused.
    EXPECT_EQ(f.chart.GetAxisOrder(f.left), 1) << "-1 moved by +1 skips 0";
    EXPECT_FALSE(f.chart.MoveAxis(f.bottom, 1));
  }
  {
    OrderFixture f;
    const int redraws = f.host.invalidations;
    EXPECT_TRUE(f.chart.SetAxisOrder(f.b, 0));
    EXPECT_FALSE(f.b->Visible);
    EXPECT_EQ(f.host.invalidations, redraws) << "hiding does not redraw";
    // Hidden axes are not counted, so c moves up from 3 to 2 although it is still the third child.
    EXPECT_EQ(f.chart.GetAxisOrder(f.c), 2);
    EXPECT_FALSE(f.chart.SetAxisOrder(nullptr, 1));
    EXPECT_FALSE(f.chart.PlaceAxis(f.a, f.a, 0));
  }
}

// For an axis coming from the bottom only the sign of the order matters. The right side already
// has three axes, so 1, 3 and 9 all give 4; the left side has one, so -1 and -2 both give -2.
// Moving also makes a hidden axis visible.
TEST(AxisOrder, AnAxisFromNeitherSideIsAppendedAtTheEndOfTheTargetSide) {
  struct Case {
    int order;
    bool hidden_before;
    int expected_order;  // the last place of the target side
  };
  const Case cases[] = {{1, false, 4}, {3, false, 4}, {4, false, 4}, {9, false, 4},
                        {-1, false, -2}, {-2, false, -2}, {2, true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + (c.hidden_before ? ", hidden before" : ""));
    OrderFixture f;
    const uint8_t side = f.bottom->Side;
    f.bottom->Visible = !c.hidden_before;
    ASSERT_TRUE(f.chart.SetAxisOrder(f.bottom, c.order));
    TQvChartAxes* target = c.order > 0 ? f.chart.RightAxes : f.chart.LeftAxes;
    EXPECT_EQ(f.bottom->Parent, target);
    EXPECT_EQ(target->Children.back(), f.bottom);
    EXPECT_EQ(f.chart.GetAxisOrder(f.bottom), c.expected_order);
    EXPECT_EQ(f.bottom->Side, side) << "the side code stays";
    EXPECT_TRUE(f.bottom->Visible);
    // One left, three right and the moved one make 5, so the axis was moved once and not entered
    // twice.
    EXPECT_EQ(f.Right().size() + f.chart.LeftAxes->Children.size(), 5u);
  }
}

TEST(AxisOrder, BalancingPutsASingleAxisOnTheLeft) {
  NavFixture f;
  // Leaves the left side empty. The fixture's pointer is dangling from here on and must not be
  // used again.
  delete f.left;
  auto* right = new TQvChartAxis(f.chart.RightAxes);
  f.chart.BalanceAxes();
  EXPECT_EQ(right->Parent, f.chart.LeftAxes);
  auto* second = new TQvChartAxis(f.chart.RightAxes);
  auto* third = new TQvChartAxis(f.chart.RightAxes);
  // Hiding the axis now on the left leaves no visible axis there, but with two on the right no
  // single axis remains to be moved.
  right->Visible = false;
  f.chart.BalanceAxes();
  EXPECT_EQ(second->Parent, f.chart.RightAxes) << "two on the right: nothing";
  EXPECT_EQ(third->Parent, f.chart.RightAxes);
}

// The limits are exactly the orders an axis keeps: each order within them comes back from
// GetAxisOrder after SetAxisOrder and the window's BalanceAxes, each beyond them comes back as another.
TEST(AxisOrder, TheLimitsAreTheOrdersAnAxisKeeps) {
  struct Case {
    const char* layout;
    int left, right;  // visible axes on each side
    int hidden;       // hidden axes on the right
  };
  for (const Case& c : {Case{"one left, three right", 1, 3, 0}, Case{"a lone axis", 1, 0, 0},
                        Case{"one each side, one hidden", 1, 1, 1}, Case{"two left", 2, 0, 0}}) {
    // The layout's axes, the left ones first.
    auto layout = [&c](NavFixture& f) {
      std::vector<TQvChartAxis*> axes{f.left};
      for (int i = 1; i < c.left; ++i) axes.push_back(new TQvChartAxis(f.chart.LeftAxes));
      for (int i = 0; i < c.right + c.hidden; ++i) axes.push_back(new TQvChartAxis(f.chart.RightAxes));
      for (int i = 0; i < c.hidden; ++i) axes[axes.size() - 1 - i]->Visible = false;
      return axes;
    };
    // Each axis of the layout in turn, and each order from two below its lowest to two above its highest.
    for (int which = 0; which < c.left + c.right + c.hidden; ++which) {
      int lowest = 0, highest = 0;
      {
        // The limits are read from a fixture of their own, so the trials below start from an
        // unchanged layout.
        NavFixture f;
        f.chart.AxisOrderLimits(layout(f)[which], lowest, highest);
      }
      for (int order = lowest - 2; order <= highest + 2; ++order) {
        SCOPED_TRACE(std::string(c.layout) + ", axis " + std::to_string(which) + ", order " + std::to_string(order));
        NavFixture f;
        TQvChartAxis* axis = layout(f)[which];
        ASSERT_TRUE(f.chart.SetAxisOrder(axis, order));
        // Balancing can undo an accepted order. A lone axis sent to 1 is the single axis on the
        // right, so it goes back to the left and reads -1, which puts 1 outside its limits.
        f.chart.BalanceAxes();
        EXPECT_EQ(f.chart.GetAxisOrder(axis) == order, lowest <= order && order <= highest);
      }
    }
  }
}

// Dragging right by half the plot width takes 5 off both ends of 0..10, giving -5..5. The minimum
// is compared to within one pixel's worth of value because the pointer moves in whole pixels.
TEST(AxisDrag, PlainDragScrollsSoThePressedValueStaysUnderThePointer) {
  NavFixture f;
  const DrawRect plot = f.chart.PlotRegion->Rect();
  const int y = f.bottom->Top + 5;
  const int x0 = plot.left + plot.Width() / 4, x1 = x0 + plot.Width() / 2;
  f.chart.ChartMouseDown(MouseButton::Left, 0, x0, y);
  EXPECT_EQ(f.chart.CaptureRegion, f.bottom);
  f.chart.ChartMouseMove(0, x1, y);
  f.chart.ChartMouseUp(MouseButton::Left, 0, x1, y);
  EXPECT_NEAR(f.bottom->Min, -5, 10.0 / plot.Width()) << "half the axis length: half the range";
  EXPECT_NEAR(f.bottom->Max - f.bottom->Min, 10, 1e-9);
  EXPECT_TRUE(f.chart.Outdated);
  EXPECT_TRUE(f.bottom->MirrorScale) << "options come back";
}

// The factor is 1000 to the power of the dragged distance, measured as a share of the range at the
// press. That range is 1 here, so the difference of the values is already the share: towards
// higher values the range widens, towards lower ones it narrows.
TEST(AxisDrag, CtrlDragZoomsByUpTo1000AroundThePressedValue) {
  for (int direction : {1, -1}) {
    NavFixture f;
    const DrawRect plot = f.chart.PlotRegion->Rect();
    const int y = f.left->ValueToPixel(0.25);
    // Read back from the pixel, because 0.25 itself may not fall on a whole one.
    const double pressed = f.left->PixelToValue(y);
    const int x = f.left->Left + 5;
    // The whole axis length towards higher values (up) or lower ones (down).
    f.chart.ChartMouseDown(MouseButton::Left, ssCtrl, x, y);
    const double moved = pressed + direction * 1.0;  // the whole range
    // Inverts value = pixel * factor + offset to find the target pixel. The saved mapping is the
    // one from the press, so it can only be read after it; the live mapping changes with the zoom.
    const int to = static_cast<int>(std::lround((moved - f.left->SavedInverseOffset) / f.left->SavedInverseFactor));
    f.chart.ChartMouseMove(ssCtrl, x, to);
    // The target was rounded to a pixel, so the expected factor is computed from the value of that
    // pixel and not from the ideal one.
    const double v = to * f.left->SavedInverseFactor + f.left->SavedInverseOffset;
    const double factor = std::pow(1000.0, v - pressed);
    EXPECT_NEAR(f.left->Max - f.left->Min, factor, 1e-9 * factor);
    // The press was at this share of the range 0..1, so the share equals the pressed value before
    // and after the zoom.
    EXPECT_NEAR((pressed - f.left->Min) / (f.left->Max - f.left->Min), pressed, 1e-9) << "the pressed value keeps its place";
    EXPECT_GT(direction > 0 ? factor : 1 / factor, 900) << "about x1000 or /1000";
    f.chart.ChartMouseUp(MouseButton::Left, ssCtrl, x, to);
    (void)plot;
  }
}

// A drag changes the axis live, so both ways of giving it up have to put the old range back.
TEST(AxisDrag, LeavingTheBandOrEscapeRestoresTheRange) {
  NavFixture f;
  const DrawRect plot = f.chart.PlotRegion->Rect();
  const int y = f.bottom->Top + 5;
  f.chart.ChartMouseDown(MouseButton::Left, ssCtrl, plot.left + 50, y);
  f.chart.ChartMouseMove(ssCtrl, plot.left + 150, y);
  // Shows that the drag had taken effect, without which the restored range below would prove
  // nothing.
  EXPECT_NE(f.bottom->Max, 10);
  f.chart.ChartMouseMove(ssCtrl, plot.left + 150, 5);  // far above the band
  ExpectRange(f.bottom, 0, 10, "left the band");
  // The release outside the band must not apply the zoom again.
  f.chart.ChartMouseUp(MouseButton::Left, ssCtrl, 0, 0);
  ExpectRange(f.bottom, 0, 10, "released outside");
  f.chart.ChartMouseDown(MouseButton::Left, 0, plot.left + 50, y);
  f.chart.ChartMouseMove(0, plot.left + 150, y);
  int key = VK_ESCAPE;
  f.chart.ChartKeyDown(key, 0);
  ExpectRange(f.bottom, 0, 10, "Esc");
  EXPECT_EQ(f.chart.CaptureRegion, nullptr);
  // The feedback band is light yellow with a black frame.
  const std::vector<std::string> rectangles = f.window.Texts({DrawCall::Rectangle});
  ASSERT_FALSE(rectangles.empty());
  EXPECT_NE(rectangles.back().find(std::to_string(ColorToRgb(0xE6FFFF))), std::string::npos);
}

// Plain and Ctrl drags draw the same feedback, so both go through the same checks.
TEST(AxisDrag, TheFeedbackMarksThePressAndThePointer) {
  for (int shift : {0, static_cast<int>(ssCtrl)}) {
    NavFixture f;
    const DrawRect plot = f.chart.PlotRegion->Rect();
    const int y = f.bottom->Top + 5, x0 = plot.left + 50, x1 = plot.left + 150;
    f.chart.ChartMouseDown(MouseButton::Left, shift, x0, y);
    // Drops the drawing of the fixture's paint and of the press, so the first recorded call
    // belongs to the move.
    f.window.Clear();
    f.chart.ChartMouseMove(shift, x1, y);
    // The band's frame first, then one line across it at the press and one at the pointer.
    const std::vector<std::string> calls = f.window.Texts({DrawCall::Rectangle, DrawCall::MoveTo});
    ASSERT_GE(calls.size(), 3u) << shift;
    EXPECT_EQ(calls[0].rfind("Rectangle", 0), 0u) << shift;
    // The closing bracket is part of the text, so the whole call is compared and not just its
    // beginning.
    const std::string top = std::to_string(f.bottom->DragFrame.top) + ")";
    EXPECT_EQ(calls[1], "MoveTo(" + std::to_string(x0) + "," + top) << shift;
    EXPECT_EQ(calls[2], "MoveTo(" + std::to_string(x1) + "," + top) << shift;
    f.chart.ChartMouseUp(MouseButton::Left, shift, x1, y);
  }
}

// A press beside the left axis but below the plot is not on its scale and starts nothing. A fixed
// scale per centimetre rules out zooming, so a Ctrl press is refused too.
TEST(AxisDrag, RefusedPressesAndTheAxisMenu) {
  NavFixture f;
  const DrawRect plot = f.chart.PlotRegion->Rect();
  f.chart.ChartMouseDown(MouseButton::Left, 0, f.left->Left + 5, plot.bottom + 3);
  EXPECT_EQ(f.chart.CaptureRegion, nullptr) << "below the plot";
  f.left->ScalePerCm = 0.1;
  f.chart.ChartMouseDown(MouseButton::Left, ssCtrl, f.left->Left + 5, plot.top + 20);
  EXPECT_EQ(f.chart.CaptureRegion, nullptr) << "no zoom on a fixed scale";
  int menu = 0;
  f.chart.AxisPopupMenu = &menu;
  f.chart.ChartMouseDown(MouseButton::Right, 0, f.left->Left + 5, plot.top + 20);
  EXPECT_EQ(f.chart.CaptureRegion, nullptr);
  // The right press records which axis was hit, so that the menu can act on it, and does not
  // capture the mouse.
  EXPECT_EQ(f.chart.PopupAxis, f.left);
  ASSERT_EQ(f.host.popups.size(), 1u);
}

// A press at 1.3 steps goes to the tick at 1 step. Exact halves round away from zero on both
// sides: 2.5 steps give 3 and -2.5 give -3.
TEST(AxisDrag, ShiftPressStartsOnTheNearerTick) {
  NavFixture f;
  const int y = f.bottom->Top + 5;
  const double step = f.bottom->MajorStep;
  const int x = f.bottom->ValueToPixel(step * 1.3);
  f.chart.ChartMouseDown(MouseButton::Left, ssShift, x, y);
  EXPECT_EQ(f.chart.PressPoint.x, f.bottom->ValueToPixel(step));
  f.chart.CancelMouseOperation();
  EXPECT_EQ(f.bottom->SnapToMajorTick(2.5 * step), 3 * step) << "halves away from zero";
  EXPECT_EQ(f.bottom->SnapToMajorTick(-2.5 * step), -3 * step);
}

}  // namespace
}  // namespace qv::chart

/*
 * Checks the header of slots above a chart: its number texts, the grid of cells, selection by key
 * and mouse, the order shared with the curves, the drawing of a cell and the legend. HeaderFixture
 * lays slots out in a header of known size and font; tests then send keys, presses or new values
 * and look at the control's state, at what its host was told or at the recorded drawing. Bounds,
 * font and slots have to be in place before UpdateLayout, since the grid follows from them. A slot
 * and its curve point at each other, and moving or sorting slots must keep both lists in step.
 */
#include "chart/core/chart_slots.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "chart/core/chart_format.h"
#include "chart/core/chart_keys.h"
#include "chart/core/tests/chart_test_host.h"
#include "chart/draw/mul_div.h"
#include "chart/draw/recording_backend.h"
#include "testing/locale_scope.h"

namespace qv::chart {
namespace {

TEST(FormatChartNumber, SignificantDigitsOrDecimals) {
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  // A positive count means significant digits with trailing zeros kept, a negative one decimals:
  // 1.5 gives "1.500" for 4 and "1.50" for -2. A number with more whole digits than asked for goes
  // to exponent form. The last two cases fix the limit for zero: 2^-52, the rounding error of a
  // double near 1, is shown as zero, and twice that is shown as it is.
  const Case cases[] = {
      {1.5, 4, "1.500"},         {1.5, -2, "1.50"},  {0.0001234, 3, "0.000123"},     {12345678, 3, "1.23e+07"},
      {1234.5678, 15, "1234.56780000000"}, {100, 0, "100"}, {std::ldexp(1.0, -52), 6, "0.00000"},
      {std::ldexp(1.0, -51), 6, "4.44089e-16"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatChartNumber(c.value, c.digits), c.text) << c.value << "/" << c.digits;
}

TEST(FormatChartNumber, TakesTheUsersDecimalSeparator) {
  // Only the number category of the locale is changed. A machine without this locale skips the
  // test, as the separator would stay a point and the comparison would fail for no fault of the
  // formatter.
  testing::LocaleScope german(LC_NUMERIC, {"de_DE.UTF-8"});
  if (!german.active()) GTEST_SKIP() << "no German locale";
  EXPECT_EQ(FormatChartNumber(1.5, 4), "1,500");
  EXPECT_EQ(FormatTickLabel(0.25), "0,25");
}

// Keeps what the control asks of its surroundings, so that tests can tell a requested repaint,
// height or menu from a mere change of state.
class RecordingSlotHost : public SlotControlHost {
 public:
  void Invalidate() override { ++invalidations; }
  void SetEnclosingHeight(int h) override { height = h; }
  void PopupMenu(void* menu, int x, int y) override { popups.push_back({menu, x, y}); }
  struct Popup {
    void* menu;
    int x, y;
  };
  int invalidations = 0;
  // Starts at -1, which no layout asks for, so a height that was not set can be told from a real
  // one.
  int height = -1;
  std::vector<Popup> popups;
};

// The sizes below follow from this font: a line is 13 high, so a cell of three lines is 39, and a
// character is 6 wide, so the starting cell width of 72 holds 12 characters.
constexpr TextMetrics kCellFont{13, 10, 3, 2, 6, 12};

// A header 200 pixels wide (2 columns) and 50 high (1 row) over a chart.
struct HeaderFixture {
  // The hosts are declared before the chart and the control that are given their addresses, and so
  // they also outlive them.
  RecordingSlotHost host;
  test::TestHost chart_host;
  TQvChart chart{&chart_host};
  TQvChartSlotControl control{&host};
  std::vector<TQvChartSlot*> slots;

  explicit HeaderFixture(int count, bool curves = false) {
    control.Chart = &chart;
    for (int i = 0; i < count; ++i) {
      auto* slot = new TQvChartSlot(&control);
      slot->Title = "S" + std::to_string(i);
      if (curves) {
        // Both links are needed: the slot finds its curve to move or colour it, and the curve
        // finds its slot for the title. Curves are created in slot order, so the chart's objects
        // start in the same order as the slots.
        slot->Curve = new TQvChartCurve(&chart);
        slot->Curve->Slot = slot;
      }
      slots.push_back(slot);
    }
    // The layout is worked out once the slots exist; done earlier, it would count none of them.
    control.SetBounds(200, 50, kCellFont);
    control.UpdateLayout();
  }
  // Lists the visible indices; EndShown is one past the last of them.
  std::vector<int> Shown() {
    std::vector<int> shown;
    for (int i = control.FirstShown(); i < control.EndShown(); ++i) shown.push_back(i);
    return shown;
  }
  // KeyDown takes the key by reference and sets it to 0 once it has used it. Returning the local
  // copy lets a test see both outcomes: 0 for a consumed key, the key itself for one that goes on
  // to others.
  int Key(int key, ShiftState shift = 0) {
    control.KeyDown(key, shift);
    return key;
  }
};

TEST(SlotControl, FitsColumnsRowsAndHeight) {
  HeaderFixture f(5);
  EXPECT_EQ(f.control.Columns, 2);
  EXPECT_EQ(f.control.RowHeight, 39);
  EXPECT_EQ(f.control.Rows, 1);
  // Five slots in two columns need three lines. Each is a cell of 39 plus a gap of 7, and 3 * 46 +
  // 2 = 140. The host is told the height for all slots, though only one row fits into the present
  // 50 pixels.
  EXPECT_EQ(f.host.height, 140) << "3 lines of 46 pixels and the border";
}

TEST(SlotControl, ShownRangeFollowsTheSelection) {
  HeaderFixture f(5);
  EXPECT_EQ(f.Shown(), (std::vector<int>{0, 1}));
  f.control.SetSelectedIndex(4);
  // The range moves just far enough to bring the selection in as its last cell. It need not start
  // at a multiple of the column count, otherwise slot 4 would stand alone.
  EXPECT_EQ(f.Shown(), (std::vector<int>{3, 4}));
  f.control.SetSelectedIndex(0);
  EXPECT_EQ(f.Shown(), (std::vector<int>{0, 1}));
  f.control.SetSelectedIndex(-1);
  EXPECT_FALSE(f.slots[0]->IsSelected());
  // Selecting through the slot and through the control must change the same state, hence the
  // question to the control after a call on the slot.
  f.slots[3]->SetSelected(true);
  EXPECT_EQ(f.control.SelectedIndex(), 3);
}

TEST(SlotControl, TabStopsAtBothEnds) {
  HeaderFixture f(3);
  EXPECT_EQ(f.Key(VK_TAB), 0);
  EXPECT_EQ(f.control.SelectedIndex(), 2) << "no selection: the last slot";
  // At the end Tab stays on the last slot and is still consumed, so the selection does not wrap
  // round. Shift+Tab does the same at the first slot below.
  EXPECT_EQ(f.Key(VK_TAB), 0);
  EXPECT_EQ(f.control.SelectedIndex(), 2);
  f.control.SetSelectedIndex(0);
  EXPECT_EQ(f.Key(VK_TAB, ssShift), 0);
  EXPECT_EQ(f.control.SelectedIndex(), 0);
  EXPECT_EQ(f.Key(VK_TAB), 0);
  EXPECT_EQ(f.control.SelectedIndex(), 1);
  f.control.SetSelectedIndex(-1);
  EXPECT_EQ(f.Key(VK_TAB, ssShift), VK_TAB) << "nothing selected: not consumed";
}

TEST(SlotControl, AltArrowsMoveTheSlotAndItsCurve) {
  HeaderFixture f(3, true);
  TQvChartCurve* second = f.slots[1]->Curve;
  TQvChartCurve* third = f.slots[2]->Curve;
  f.control.SetSelectedIndex(1);
  // Taken after the selection is made, so that only repaints caused by the move count.
  const int redraws = f.chart_host.invalidations;
  EXPECT_EQ(f.Key(VK_RIGHT, ssAlt), 0);
  EXPECT_EQ(f.control.VisibleSlotAt(2), f.slots[1]);
  EXPECT_EQ(f.control.SelectedIndex(), 2);
  EXPECT_TRUE(f.slots[1]->IsSelected());
  // The chart draws its objects in list order, so the curves must change places with the slots:
  // slot 1 went to place 2, and the third curve moved up to place 1.
  EXPECT_EQ(f.chart.Objects[1], third);
  EXPECT_EQ(f.chart.Objects[2], second);
  EXPECT_GT(f.chart_host.invalidations, redraws);
  EXPECT_EQ(f.Key(VK_RIGHT, ssAlt), VK_RIGHT) << "the last slot stays; the key goes on";
  // Up moves the slot one place back, from 2 to 1, and not by a row of two columns, which would
  // have put it at 0.
  EXPECT_EQ(f.Key(VK_UP, ssAlt), 0);
  EXPECT_EQ(f.control.VisibleSlotAt(1), f.slots[1]);
}

TEST(SlotControl, CellsCoverTheirGapsAndPressesOffCellsClearTheSelection) {
  HeaderFixture f(3);
  const DrawRect first = f.control.CellRect(0), second = f.control.CellRect(1);
  EXPECT_EQ(f.control.CellAt(first.left, first.top), 0);
  // The gap between two cells is shared out between them, so that a press there still finds a
  // cell. The border and the space right of the last column belong to no cell and give -1.
  EXPECT_EQ(f.control.CellAt(first.right + 1, first.top), 0) << "the gap's left half";
  EXPECT_EQ(f.control.CellAt(second.left - 2, first.top), 1) << "the gap's right half";
  EXPECT_EQ(f.control.CellAt(0, 0), -1);
  EXPECT_EQ(f.control.CellAt(199, 10), -1) << "right of the grid";
  f.control.MouseDown(MouseButton::Left, 0, first.left + 3, first.top + 3);
  // While the left button is held the selection follows the pointer: over the second cell it
  // becomes 1, and off the grid it is cleared.
  f.control.MouseMove(0, second.left + 3, second.top + 3);
  EXPECT_EQ(f.control.SelectedIndex(), 1);
  f.control.MouseMove(0, 199, 10);
  EXPECT_EQ(f.control.SelectedIndex(), -1) << "dragged off the cells";
  // Ends the drag, or the moves and presses that follow would still belong to it.
  f.control.MouseUp(MouseButton::Left, 0, 0, 0);
  // Any address will do as a menu, since the control hands the pointer to its host without looking
  // into it.
  int menu = 0;
  f.control.PopupMenu = &menu;
  f.chart.PopupMenusEnabled = false;
  f.control.MouseDown(MouseButton::Right, 0, first.left + 3, first.top + 3);
  f.control.MouseUp(MouseButton::Right, 0, 0, 0);
  // A right press selects its cell even when menus are switched off; the switch only keeps the
  // menu from being shown.
  EXPECT_EQ(f.control.SelectedIndex(), 0);
  EXPECT_TRUE(f.host.popups.empty());
  f.chart.PopupMenusEnabled = true;
  f.control.MouseDown(MouseButton::Right, 0, second.left + 3, second.top + 3);
  ASSERT_EQ(f.host.popups.size(), 1u);
  // No release was sent after this press. The press is over once the menu opens, so the control
  // does not wait for a button release that the menu may have taken.
  EXPECT_FALSE(f.control.PressPending());
}

TEST(SlotControl, SortingOrdersCurvesInTheirOwnPlacesOnly) {
  HeaderFixture f(0);
  // Creating the slot and curve here also puts them at the end of the control's and the chart's
  // lists, so the order of the calls below is the order before sorting.
  auto curve_with_key = [&](int key) {
    auto* slot = new TQvChartSlot(&f.control);
    slot->OrderKey = key;
    auto* curve = new TQvChartCurve(&f.chart);
    curve->Slot = slot;
    slot->Curve = curve;
    return curve;
  };
  TQvChartCurve* c = curve_with_key(3);
  auto* marker = new TQvChartMarker(&f.chart);
  TQvChartCurve* a = curve_with_key(1);
  auto* line = new TQvChartTimeLine(&f.chart);
  TQvChartCurve* b = curve_with_key(2);
  // The curves hold places 0, 2 and 4 of the list with keys 3, 1 and 2. Sorting fills just these
  // places with the keys 1, 2 and 3, while the marker at 1 and the time line at 3 stay where they
  // are.
  f.control.SortSlots();
  EXPECT_EQ(f.chart.Objects, (std::vector<TQvChartObject*>{a, marker, b, line, c}));
  EXPECT_EQ(f.control.Slots()[0], a->Slot);
  f.control.ClearSlotOrder();
  // With the keys cleared, sorting has to be stable. It keeps the present order and does not go
  // back to the order of creation.
  f.control.SortSlots();
  EXPECT_EQ(f.chart.Objects, (std::vector<TQvChartObject*>{a, marker, b, line, c})) << "equal keys keep their order";
}

TEST(SlotDraw, ReadoutModes) {
  struct Case {
    uint8_t mode;
    bool show_value, show_difference, free_cursor;
    std::string note;
    std::vector<std::string> texts;
  };
  // The cell is 72 wide with lines at y = 20, 33 and 46. Mode 0 shows the title alone, mode 1 puts
  // value and unit on lines of their own, and mode 2 joins them and adds the difference. Without
  // the value its unit goes too. "Alt" and the note end at the right edge: 82 - 3 * 6 = 64 and 82
  // - 6 = 76.
  const Case cases[] = {
      {0, true, true, true, "", {"TextOut(10,20,\"Speed\")"}},
      {1, true, true, false, "", {"TextOut(10,20,\"Speed\")", "TextOut(10,33,\"1.50\")", "TextOut(10,46,\"km/h\")"}},
      {1, false, true, true, "", {"TextOut(10,20,\"Speed\")", "TextOut(64,20,\"Alt\")"}},
      {2, true, true, true, "n", {"TextOut(10,20,\"Speed\")", "TextOut(10,33,\"@ 1.50 km/h\")", "TextOut(16,46,\" -0.250 km/h\")",
                                  "TextOut(76,20,\"n\")"}},
      {2, false, true, false, "", {"TextOut(10,20,\"Speed\")", "TextOut(16,46,\" -0.250 km/h\")"}},
  };
  for (const Case& c : cases) {
    RecordingBackend dc;
    dc.SetMetrics(kCellFont);
    TQvChartSlotControl control;
    control.SetBounds(200, 50, kCellFont);
    auto* slot = new TQvChartSlot(&control);
    slot->Title = "Speed";
    slot->Unit = "km/h";
    slot->Digits = 3;
    slot->Value = 1.5;
    slot->Difference = -0.25;
    slot->Mode = c.mode;
    slot->ShowValue = c.show_value;
    slot->ShowDifference = c.show_difference;
    slot->FreeCursor = c.free_cursor;
    slot->Note = c.note;
    slot->Draw(dc, {10, 20, 82, 59});
    EXPECT_EQ(dc.Texts({DrawCall::TextOut}), c.texts) << int(c.mode);
    // The sign before the difference is drawn with lines, not as a character, so it is found among
    // the moves and lines. The text leaves the width of "@" for it and starts at 10 + 6 = 16. The
    // second stroke repeats the right side one pixel further on, which makes it thicker.
    const bool delta = c.mode == 2 && c.show_difference;
    const std::vector<std::string> lines = dc.Texts({DrawCall::MoveTo, DrawCall::LineTo});
    if (delta) {
      // "@" is 6 wide: base from x 11 to 15 on y 20 + 26 + 10, apex at (13, 48).
      EXPECT_EQ(lines, (std::vector<std::string>{"MoveTo(11,56)", "LineTo(13,48)", "LineTo(15,56)", "LineTo(11,56)",
                                                 "MoveTo(14,48)", "LineTo(16,56)"}));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// A readout wider than the cell widens the cells (6 pixels a character here) and the columns follow;
// narrower texts leave the width as it is.
TEST(SlotControl, CellsGrowToTheirWidestTextAndKeepTheUnit) {
  HeaderFixture f(3);
  RecordingBackend dc;
  dc.SetMetrics(kCellFont);
  // False means that no cell had to grow: titles such as "S0" are far below the 72 pixels that the
  // layout began with.
  EXPECT_FALSE(f.control.FitCellWidth(dc));
  EXPECT_EQ(f.control.CellWidth, 72);
  TQvChartSlot& slot = *f.slots[1];
  slot.Unit = "N";
  slot.Digits = 8;
  slot.Value = 95.1057;
  // Switched off at first, so that the value line alone decides the width: 13 characters give 78
  // pixels.
  slot.ShowDifference = false;
  slot.Mode = 2;
  const int before = f.host.invalidations;
  EXPECT_TRUE(f.control.FitCellWidth(dc));
  EXPECT_EQ(f.control.CellWidth, 6 * int(std::string("@ 95.105700 N").size()));
  // A wider cell changes the whole grid, so the control has to ask for a repaint as well as return
  // true.
  EXPECT_GT(f.host.invalidations, before);
  EXPECT_EQ(f.control.Columns, 2);
  // The difference line is wider still: its "@" place and " -1234.5000 N".
  slot.ShowDifference = true;
  slot.Difference = -1234.5;
  EXPECT_TRUE(f.control.FitCellWidth(dc));
  // The text has 13 characters like the value line before, but it stands behind the sign's 6
  // pixels: 6 + 78 = 84.
  EXPECT_EQ(f.control.CellWidth, 6 + 6 * int(std::string(" -1234.5000 N").size()));
  EXPECT_EQ(f.control.Columns, 2);
  // A title with the free cursor's hint beside it; with three such cells only one column fits.
  slot.Mode = 1;
  slot.FreeCursor = true;
  slot.Title = "A long signal name here";
  EXPECT_TRUE(f.control.FitCellWidth(dc));
  EXPECT_EQ(f.control.CellWidth, 6 * int(std::string("A long signal name here Alt").size()));
  // Title and hint are 27 characters together, 162 pixels, and two such cells do not fit into 200.
  EXPECT_EQ(f.control.Columns, 1);
  // The hint is gone in this mode and the text is narrower, yet the width stays. Cells grow but do
  // not shrink here, so the columns do not jump with changing values.
  slot.Mode = 0;
  EXPECT_FALSE(f.control.FitCellWidth(dc));
  EXPECT_EQ(f.control.CellWidth, 6 * int(std::string("A long signal name here Alt").size()));
}

// A header as tall as a hundred slots need (50 rows of 46 pixels), of which a paint of its top 100
// pixels meets three rows: only their cells are measured and drawn, and a slot further down widens the cells when a paint
// reaches it.
TEST(SlotControl, APaintMeasuresAndDrawsOnlyTheCellsInItsArea) {
  HeaderFixture f(100);
  // Takes the height that the control itself asked for, 50 * 46 + 2 = 2302, so that all hundred
  // slots are shown. In the fixture's 50 pixels only one row would be.
  f.control.SetBounds(200, f.host.height, kCellFont);
  f.control.UpdateLayout();
  ASSERT_EQ(f.control.EndShown() - f.control.FirstShown(), 100);
  f.slots[99]->Title = "A title far wider than any cell";
  RecordingBackend top(96, 96, {0, 0, 200, 100});
  top.SetMetrics(kCellFont);
  // The wide title is in the last row, outside this backend's 100 pixels, so it is not measured
  // and the width stays as it was.
  EXPECT_FALSE(f.control.FitCellWidth(top));
  f.control.Paint(top);
  std::vector<std::string> titles;
  for (const DrawCall& call : top.Calls()) {
    if (call.kind == DrawCall::TextOut) titles.push_back(call.text);
  }
  // Three rows of two cells: the third row starts a little above y = 100 and is cut by the edge,
  // yet it counts as met and its slots are drawn.
  EXPECT_EQ(titles, (std::vector<std::string>{"S0", "S1", "S2", "S3", "S4", "S5"}));
  RecordingBackend whole(96, 96, {0, 0, 200, f.host.height});
  whole.SetMetrics(kCellFont);
  // The same control with an area that reaches the last row: now the title's 31 characters are
  // measured and widen the cells to 186 pixels.
  EXPECT_TRUE(f.control.FitCellWidth(whole));
  EXPECT_EQ(f.control.CellWidth, 6 * int(std::string("A title far wider than any cell").size()));
}

TEST(SlotDraw, TextTakesTheColourOfAVisibleCurveOnly) {
  TQvChart chart;
  TQvChartSlot slot(nullptr);
  // A slot without a curve, and here also without a control, uses colour 0. A hidden curve brings
  // it back to that, so the text does not refer to a line nobody sees.
  EXPECT_EQ(slot.TextColor(), 0u);
  TQvChartCurve curve(&chart);
  curve.Pen.Color = 0x00FF00;
  slot.Curve = &curve;
  EXPECT_EQ(slot.TextColor(), 0x00FF00u);
  curve.Visible = false;
  EXPECT_EQ(slot.TextColor(), 0u);
}

TEST(SlotControl, ValueLineRepaint) {
  HeaderFixture f(3);
  f.slots[1]->Mode = 1;
  f.slots[1]->Value = 2;
  f.slots[1]->Digits = 2;
  RecordingBackend dc;
  EXPECT_TRUE(f.control.RepaintSlotValue(1, dc));
  const DrawRect cell = f.control.CellRect(1);
  // Only the second line of the cell is touched: the clip runs from 13 to 26 below its top and
  // over its 72 pixels. Title and unit are not drawn again, so a changing value does not make the
  // whole cell flicker.
  EXPECT_EQ(dc.Texts({DrawCall::SetClipRect, DrawCall::TextOut}),
            (std::vector<std::string>{"SetClipRect(" + std::to_string(cell.left) + "," + std::to_string(cell.top + 13) + "," +
                                          std::to_string(cell.left + 72) + "," + std::to_string(cell.top + 26) + ")",
                                      "TextOut(" + std::to_string(cell.left) + "," + std::to_string(cell.top + 13) + ",\"2.0\")"}));
  // Indices run from 0 to 2 here; one past the end is refused with false and not taken as an
  // error.
  EXPECT_FALSE(f.control.RepaintSlotValue(3, dc)) << "no fourth visible slot";
}

TEST(ChartLegend, RowsOfPenSampleAndTitle) {
  RecordingBackend dc(600, 600, {0, 0, 2000, 2000});
  TQvChart chart;
  TQvChartSlotControl control;
  TQvChartLegend legend;
  legend.Chart = &chart;
  auto* titled = new TQvChartCurve(&chart);
  auto* slot = new TQvChartSlot(&control);
  slot->Title = "Speed";
  titled->Slot = slot;
  auto* hidden = new TQvChartCurve(&chart);
  hidden->Visible = false;
  auto* unlisted = new TQvChartCurve(&chart);
  unlisted->ShowInLegend = false;
  // A curve without a slot still gets a row, with its pen sample and an empty title, whereas
  // hidden and unlisted curves take up no row.
  new TQvChartCurve(&chart);  // no slot
  legend.Paint(dc, {100, 50, 2000, 2000}, false);
  // The pen sample is 1000 hundredths of a millimetre long. At 600 dots per inch that is 1000 *
  // 600 / 2540 = 236.2, rounded to 236, so the line that starts at 100 ends at 336 and the title
  // follows one average character width later.
  EXPECT_EQ(MulDiv(1000, 600, 2540), 236);
  const int h = dc.GetTextMetrics().height;
  const std::vector<std::string> texts = dc.Texts({DrawCall::TextOut});
  EXPECT_EQ(texts, (std::vector<std::string>{"TextOut(" + std::to_string(336 + dc.GetTextMetrics().ave_char_width) + ",50,\"Speed\")",
                                             "TextOut(" + std::to_string(336 + dc.GetTextMetrics().ave_char_width) + "," +
                                                 std::to_string(50 + h) + ",\"\")"}));
  const std::vector<std::string> lines = dc.Texts({DrawCall::MoveTo, DrawCall::LineTo});
  ASSERT_GE(lines.size(), 2u);
  // The sample runs through the middle of its text row, half a line height below the top at 50.
  EXPECT_EQ(lines[0], "MoveTo(100," + std::to_string(50 + h / 2) + ")");
  EXPECT_EQ(lines[1], "LineTo(336," + std::to_string(50 + h / 2) + ")");
  EXPECT_TRUE(dc.Texts({DrawCall::FillRect}).empty()) << "a report keeps its background";

  RecordingBackend screen;
  TQvChartLegend empty;
  // With the last argument true the area is filled first. A legend without a chart has no rows, so
  // the fill is the one call expected.
  empty.Paint(screen, {0, 0, 50, 20}, true);
  EXPECT_EQ(screen.Texts({DrawCall::FillRect, DrawCall::TextOut, DrawCall::LineTo}),
            (std::vector<std::string>{"FillRect(0,0,50,20,16777215)"}));
}

}  // namespace
}  // namespace qv::chart

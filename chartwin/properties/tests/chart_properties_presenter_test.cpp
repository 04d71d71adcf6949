/*
 * Tests the diagram properties dialog through its view model, with no window. Each case fills a
 * chart, lets FormShow copy it into the fields, edits fields by name and checks what OKClick
 * writes back. The refusal cases also check that the pens stay as they were, and then correct the
 * field and press OK again on the same dialog.
 */
#include "chartwin/properties/chart_properties_presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::chartwin {
namespace {

// The chart's pens are set before the dialog takes its copies.
struct PennedChart {
  PennedChart() {
    chart.AxisPen = {0x0000FF, 2, 25, 0};
    chart.GridPen = {0xFFFF00, 0, -1, 0};
  }
  chart::TQvChart chart;
};

// The chart sits in the base class because bases are built before members, so its pens are set
// when the presenter is constructed. The view is declared before the presenter, which takes it by
// reference.
struct ChartPropertiesDialog : PennedChart {
  explicit ChartPropertiesDialog(char separator = '.') {
    // Must be set before FormShow, which writes the widths with it.
    presenter.DecimalSeparator = separator;
    presenter.FormShow();
  }
  gui::ViewModel view;
  ChartPropertiesPresenter presenter{view, chart};
};

TEST(ChartPropertiesDialog, ShowsBothPensWithTheUsersSeparatorAndOkWithoutEditsKeepsThem) {
  ChartPropertiesDialog d(',');
  EXPECT_EQ(d.view.caption, "Diagram Properties");
  EXPECT_EQ(d.view["FramePenWidth"].text, "0,25");
  EXPECT_EQ(d.view["FramePenStyle"].item_index, 2);
  EXPECT_EQ(d.view["FramePenColor"].text, "# 00 00 00 FF");
  // A width is shown as hundredths, so the stored -1 reads as -0.01 and the 25 of the other pen as
  // 0.25.
  EXPECT_EQ(d.view["GridPenWidth"].text, "-0,01");
  EXPECT_EQ(d.view["GridPenStyle"].items.at(0), "solig");
  EXPECT_EQ(d.view["GridPenStyle"].item_index, 0);
  EXPECT_EQ(d.view["GridPenColor"].text, "# 00 FF FF 00");
  d.presenter.OKClick();
  EXPECT_EQ(d.chart.AxisPen, (chart::tPenData{0x0000FF, 2, 25, 0}));
  // A pixel width of -1, shown as -0.01, comes back as it was.
  EXPECT_EQ(d.chart.GridPen, (chart::tPenData{0xFFFF00, 0, -1, 0}));
}

// Widths are rounded to hundredths of a mm half away from zero, so a negative (device pixel) width
// keeps its size as typed.
TEST(ChartPropertiesDialog, OkReadsWidthsAndColoursAsTyped) {
  struct Case {
    const char* width;
    int32_t hundredths;
    const char* colour;
    uint32_t value;
  };
  // The cases around half a hundredth fix the rounding: 0.004 gives 0, 0.005 gives 1 and -0.005
  // gives -1. A comma is accepted although this dialog uses a point, and 327.67 is the largest
  // width taken. Colours may have a hash, spaces and small letters, or none of these.
  for (const Case& c : {Case{"0.004", 0, "0", 0}, Case{"0.005", 1, "# 00 ff 00 ff", 0x00FF00FF},
                        Case{"1,5", 150, "# 12      ", 0x12}, Case{"327.67", 32767, "FFFFFFFF", 0xFFFFFFFF},
                        Case{"-327,67", -32767, "1", 1}, Case{" -5", -500, "# 00 00 00 01", 1},
                        Case{"-0.005", -1, "1", 1}, Case{"-0.004", 0, "1", 1}, Case{"-0", 0, "1", 1}}) {
    SCOPED_TRACE(c.width);
    ChartPropertiesDialog d;
    d.view["FramePenWidth"].text = c.width;
    d.view["FramePenColor"].text = c.colour;
    d.view["FramePenStyle"].item_index = 4;
    EXPECT_TRUE(d.presenter.OKClick());
    EXPECT_EQ(d.chart.AxisPen.Width, c.hundredths);
    EXPECT_EQ(d.chart.AxisPen.Color, c.value);
    EXPECT_EQ(d.chart.AxisPen.Style, 4);
  }
}

// A width beyond the widest line the chart draws, or a text that is no number, is refused, its field
// red and named, and OK changes nothing; once corrected the pens are taken.
TEST(ChartPropertiesDialog, AWidthBeyondWhatAPenHoldsIsRefused) {
  for (const char* field : {"FramePenWidth", "GridPenWidth"}) {
    // 327.68 would be 32768 hundredths, one more than the largest accepted width, and its negative
    // fails in the same way. 1e999 is too large for a double, while the last two texts hold no
    // number at all.
    for (const char* width : {"327.68", "20000000", "99999999", "-327.68", "1e999", "-1e999", "abc", ""}) {
      SCOPED_TRACE(std::string(field) + " " + width);
      ChartPropertiesDialog d;
      std::vector<std::string> errors;
      d.presenter.ShowError = [&](const std::string& text, const std::string& caption) {
        errors.push_back(caption + ": " + text);
      };
      // A valid edit made beside the bad width. It must not reach the chart while the width is
      // refused, which shows that OK checks all fields before it stores any.
      d.presenter.Font.Size = 1400;
      d.view["FramePenColor"].text = "FF";
      d.view[field].text = width;
      EXPECT_FALSE(d.presenter.OKClick());
      EXPECT_EQ(errors, std::vector<std::string>{"Error: " + PenWidthRefusedText(width)});
      EXPECT_EQ(d.view[field].color, gui::ControlColor::Red);
      EXPECT_EQ(d.view.focus, field);
      EXPECT_EQ(d.chart.AxisPen, (chart::tPenData{0x0000FF, 2, 25, 0}));
      EXPECT_EQ(d.chart.GridPen, (chart::tPenData{0xFFFF00, 0, -1, 0}));
      EXPECT_NE(d.chart.ChartFont.Size, 1400);
      // The same dialog is used again, so this also shows that a refusal does not block a later OK
      // and that the red mark goes away.
      d.view[field].text = "0.5";
      EXPECT_TRUE(d.presenter.OKClick());
      EXPECT_EQ(d.view[field].color, gui::ControlColor::Normal);
      EXPECT_EQ(d.chart.AxisPen.Color, 0xFFu);
    }
  }
}

// A colour is up to 8 hexadecimal digits: any other text is refused, red and named, not drawn black.
TEST(ChartPropertiesDialog, AColourThatIsNoneIsRefused) {
  for (const char* field : {"FramePenColor", "GridPenColor"}) {
    // These cover letters that are not hexadecimal, too many digits, an empty text, a hash without
    // digits and a wrong character between valid ones.
    for (const char* colour : {"zz", "#12345678901", "", "# ", "12x4"}) {
      SCOPED_TRACE(std::string(field) + " " + colour);
      ChartPropertiesDialog d;
      std::vector<std::string> errors;
      d.presenter.ShowError = [&](const std::string& text, const std::string& caption) {
        errors.push_back(caption + ": " + text);
      };
      d.view[field].text = colour;
      EXPECT_FALSE(d.presenter.OKClick());
      EXPECT_EQ(errors, std::vector<std::string>{"Error: '" + std::string(colour) +
                                                 "' is not a colour of up to 8 hexadecimal digits."});
      EXPECT_EQ(d.view[field].color, gui::ControlColor::Red);
      EXPECT_EQ(d.view.focus, field);
      EXPECT_EQ(d.chart.AxisPen, (chart::tPenData{0x0000FF, 2, 25, 0}));
      EXPECT_EQ(d.chart.GridPen, (chart::tPenData{0xFFFF00, 0, -1, 0}));
      d.view[field].text = "# 00 12 34 56";
      EXPECT_TRUE(d.presenter.OKClick());
      EXPECT_EQ(d.view[field].color, gui::ControlColor::Normal);
    }
  }
}

TEST(ChartPropertiesDialog, TheFontReachesTheChartOnlyOnOkAndAStyleOutsideTheListIsKept) {
  chart::TQvChart chart;
  // A style the list does not offer, so no entry is selected and OK has nothing to replace it
  // with.
  chart.AxisPen.Style = 7;
  const chart::tFontData before = chart.ChartFont;
  gui::ViewModel view;
  {
    // Goes out of scope without OKClick. Its Font is a copy, so the chart must still have the font
    // saved above.
    ChartPropertiesPresenter cancelled(view, chart);
    cancelled.FormShow();
    cancelled.Font.Size = 1400;  // changed in the font dialog, then Cancel
  }
  EXPECT_EQ(chart.ChartFont, before);
  // A second dialog on the same view; its FormShow fills the fields again from the unchanged
  // chart.
  ChartPropertiesPresenter presenter(view, chart);
  presenter.FormShow();
  EXPECT_EQ(view["FramePenStyle"].item_index, -1);
  presenter.Font.Size = 1400;
  // Writes the colour as text and reads it back through ColorValue, so both directions are covered
  // before OK stores it.
  presenter.SetColorText("GridPenColor", 0x123456);
  EXPECT_EQ(presenter.ColorValue("GridPenColor"), 0x123456u);
  presenter.OKClick();
  EXPECT_EQ(chart.ChartFont.Size, 1400);
  // The missing selection must leave the style at 7 and not turn it into -1 or 0.
  EXPECT_EQ(chart.AxisPen.Style, 7);
  EXPECT_EQ(chart.GridPen.Color, 0x123456u);
}

}  // namespace
}  // namespace qv::chartwin

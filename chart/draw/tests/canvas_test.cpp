/*
 * Checks the drawing canvas's arithmetic, pens and fonts without putting a pixel on a device. The
 * canvas tests attach a canvas to a RecordingBackend first, because the units per inch it reports
 * turn physical sizes into device ones, and only then set a pen or font. Expectations are read
 * from two sides: the values the pen or font computed, and the calls that reached the backend,
 * filtered by kind so that unrelated calls do not disturb the comparison. The font conversions
 * need no canvas and are compared field by field.
 */
#include "chart/draw/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "chart/draw/mul_div.h"
#include "chart/draw/recording_backend.h"

namespace qv::chart {
namespace {

TEST(MulDiv, RoundsHalvesAwayFromZeroThroughSixtyFourBits) {
  struct Case {
    int a, b, c, expected;
  };
  // 5*1/2 = 2.5 gives 3 and -5*1/2 gives -3, so halves move away from zero on both sides. (1 <<
  // 30)*3 no longer fits in 32 bits, yet its quarter must come out exact. A result too large for
  // an int and a divisor of 0 both give -1, which a caller cannot tell from a true -1.
  const Case cases[] = {
      {25, 96, 2540, 1},      {500, 96, 2540, 19},    {100, 96, 2540, 4},        {500, 600, 2540, 118},
      {5, 1, 2, 3},           {-5, 1, 2, -3},         {7, -1, 2, -4},            {-7, -1, 2, 4},
      {1 << 30, 3, 4, 805306368}, {INT_MAX, 2, 1, -1}, {1, 1, 0, -1},            {800, 96, 7200, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

struct PenCase {
  int dpi;
  // Positive widths are hundredths of a millimetre: 25 at 600 dpi is 25*600/2540 = 5.9, so 6
  // pixels. Negative ones are device pixels already: -3 stays 3 at any resolution.
  int width;
  int style;
  int device_width;
  std::vector<int> pattern;  // empty: solid
};

TEST(CanvasPen, ConvertsWidthsAndDashesThroughUnitsPerInch) {
  // A dash is shortened by the pen width and a gap lengthened by it. In the first case 5 mm is 19
  // pixels and 1 mm is 4, which with a width of 1 become 18 and 5.
  const PenCase cases[] = {
      {96, 25, 1, 1, {18, 5}},
      {600, 25, 1, 6, {112, 30}},
      {96, 25, 3, 1, {18, 5, 3, 5}},
      {96, 0, 2, 0, {4, 4}},
      {96, -3, 2, 3, {1, 7}},
      {96, 25, 0, 1, {}},
      {96, 25, 7, 1, {}},
      {96, 25, 25, 1, {}},   // 20 and above: solid
      {96, 25, -1, 1, {}},   // negative index: solid
      {2, 0, 1, 0, {}},      // every device length 0: solid instead of a walk that never advances
  };
  for (const PenCase& c : cases) {
    RecordingBackend backend(c.dpi, c.dpi);
    tCanvas canvas;
    canvas.Attach(&backend);
    tCanvasPen pen(&canvas);
    pen.SetPen({0xFF, c.style, c.width, 0});
    EXPECT_EQ(pen.DeviceWidth(), c.device_width) << c.dpi << "/" << c.width << "/" << c.style;
    std::vector<int> pattern;
    for (int i = 0; i < pen.PatternCount(); ++i) pattern.push_back(pen.PatternLength(i));
    EXPECT_EQ(pattern, c.pattern) << c.dpi << "/" << c.width << "/" << c.style;
    // The last field passed to SetPen is 0 in every case, so the 1 expected for solid pens does
    // not come from the input.
    EXPECT_EQ(pen.SystemStyle, c.pattern.empty() ? 1u : 0u);
  }
}

TEST(CanvasPen, PlatformStylesGoToThePlatform) {
  RecordingBackend backend;
  tCanvas canvas;
  canvas.Attach(&backend);
  tCanvasPen pen(&canvas);
  // With 1 in the last field the platform does the dashing: the line below must arrive as one
  // LineTo, not cut into dashes.
  pen.SetPen({0x0000FF, 2, 25, 1});
  EXPECT_EQ(backend.Pen(), (BackendPen{0x0000FF, 1, PS_DOT}));
  pen.MoveTo(0, 0);
  pen.LineTo(20, 0);
  EXPECT_EQ(backend.Texts({DrawCall::MoveTo, DrawCall::LineTo}), (std::vector<std::string>{"MoveTo(0,0)", "LineTo(20,0)"}));
}

TEST(CanvasPen, DashWalkRunsOnAcrossLineToAndRestartsOnMoveTo) {
  RecordingBackend backend;
  tCanvas canvas;
  canvas.Attach(&backend);
  tCanvasPen pen(&canvas);
  pen.SetPen({0, 2, 0, 0});  // 4 on, 4 off at 96 dpi
  pen.MoveTo(0, 0);
  pen.LineTo(20, 0);
  pen.LineTo(20, 0);  // to the last point: nothing
  pen.LineTo(20, 10);
  pen.MoveTo(0, 50);
  pen.LineTo(3, 50);
  // A line leaves out its end point, so a finished dash draws one pixel further to the right, even
  // on a vertical line, and moves back to keep the walk's position exact.
  const std::vector<std::string> expected = {
      "MoveTo(0,0)",
      "LineTo(4,0)", "LineTo(5,0)", "MoveTo(4,0)",     // dash
      "MoveTo(8,0)",                                   // gap
      "LineTo(12,0)", "LineTo(13,0)", "MoveTo(12,0)",  // dash
      "MoveTo(16,0)",                                  // gap
      "LineTo(20,0)", "MoveTo(20,0)",                  // the dash fills up exactly at the corner
      "LineTo(20,0)", "LineTo(21,0)", "MoveTo(20,0)",  // and ends there, after the corner
      "MoveTo(20,4)",                                  // gap, down the vertical line
      "LineTo(20,8)", "LineTo(21,8)", "MoveTo(20,8)",  // dash
      "MoveTo(20,10)",                                 // the line ends inside a gap
      "MoveTo(0,50)",
      "LineTo(3,50)", "MoveTo(3,50)",                  // a new polyline starts with a full dash
  };
  EXPECT_EQ(backend.Texts({DrawCall::MoveTo, DrawCall::LineTo}), expected);
}

TEST(CanvasPen, ZeroLengthDashLeavesOnePixelDot) {
  RecordingBackend backend;
  tCanvas canvas;
  canvas.Attach(&backend);
  tCanvasPen pen(&canvas);
  pen.SetPen({0, 2, -4, 0});  // dash 4 - 4 = 0, gap 4 + 4 = 8
  ASSERT_EQ(pen.PatternLength(0), 0);
  pen.MoveTo(0, 0);
  pen.LineTo(10, 0);
  // The dash has no length, so its dot comes only from the extra pixel at its end. The gap of 8
  // leads to the next dot, and the 2 pixels left lie inside the second gap.
  const std::vector<std::string> expected = {"MoveTo(0,0)", "LineTo(0,0)", "LineTo(1,0)", "MoveTo(0,0)",
                                             "MoveTo(8,0)", "LineTo(8,0)", "LineTo(9,0)", "MoveTo(8,0)",
                                             "MoveTo(10,0)"};
  EXPECT_EQ(backend.Texts({DrawCall::MoveTo, DrawCall::LineTo}), expected);
}

TEST(CanvasPen, WalkThatCannotMoveFinishesSolid) {
  // Vertical steps are lengths over the units-per-inch ratio: with a ratio far above every element
  // length each step truncates to 0.
  RecordingBackend backend(2540, 10);
  tCanvas canvas;
  canvas.Attach(&backend);
  tCanvasPen pen(&canvas);
  // The ratio is 2540/10 = 254 and the elements are about 100 long, so each step is 100/254 = 0.
  pen.SetPen({0, 2, -1, 0});
  pen.MoveTo(0, 0);
  pen.LineTo(0, 100);
  // Only the last call is compared: however the walk gives up, the line must reach its end.
  EXPECT_EQ(backend.Calls().back().Text(), "LineTo(0,100)");
}

TEST(CanvasFont, RequestsSizeAndAngleThroughUnitsPerInch) {
  RecordingBackend backend(96, 96);
  tCanvas canvas;
  canvas.Attach(&backend);
  tCanvasFont font(&canvas);
  tFontData data;
  data.SetFaceName("Arial");
  data.LogFont.Weight = 400;
  // Hundredths of a point: 800*96/7200 = 10.67 gives 11, passed on as a negative height. The angle
  // is in hundredths of a degree and the escapement in tenths, so 9000 becomes 900.
  data.Size = 800;
  data.Angle = 9000;
  data.Color = 0x0000FF;
  font.SetFont(data);
  EXPECT_EQ(backend.Font().height, -11);
  EXPECT_EQ(backend.Font().escapement, 900);
  EXPECT_EQ(backend.Font().face, "Arial");
  EXPECT_EQ(backend.Texts({DrawCall::SetTextColor}), (std::vector<std::string>{"SetTextColor(255)"}));
}

TEST(CanvasFont, AlignmentModelGivesFlagsAndVerticalOffset) {
  struct Case {
    int horz, vert;
    unsigned flags;
    int offset;
  };
  // The offsets -6 and -5 are half of 13 and of 10, the first two metrics set below, with the
  // fraction dropped. Horizontal values 2 and 5 both centre.
  const Case cases[] = {
      {0, 2, TA_LEFT | TA_TOP, -6}, {1, 3, TA_RIGHT | TA_BOTTOM, 0}, {5, 4, TA_CENTER | TA_TOP, 0},
      {2, 6, TA_CENTER | TA_TOP, -5}, {0, 5, TA_LEFT | TA_BASELINE, 0}, {0, 0, TA_BASELINE, 0},
  };
  RecordingBackend backend;
  // Fixed metrics keep the expected offsets independent of the font's requested height.
  backend.SetMetrics({13, 10, 3, 2, 6, 12});
  tCanvas canvas;
  canvas.Attach(&backend);
  tCanvasFont font(&canvas);
  font.UpdateTextAlign();
  EXPECT_TRUE(backend.Texts({DrawCall::SetTextAlign}).empty()) << "no platform font yet";
  font.SetFont(tFontData{});
  for (const Case& c : cases) {
    font.HorzAlign = c.horz;
    font.VertAlign = c.vert;
    font.UpdateTextAlign();
    EXPECT_EQ(font.AlignFlags(), c.flags) << c.horz << "/" << c.vert;
    EXPECT_EQ(font.VerticalOffset(), c.offset) << c.horz << "/" << c.vert;
  }
  font.VertAlign = 2;
  font.UpdateTextAlign();
  // A count of -1 means up to the first NUL, hence "ab" from five characters; the explicit length
  // is what carries the NUL into the view. The offset of -6 moves y from 20 to 14.
  font.TextOut(10, 20, -1, std::string_view("ab\0cd", 5));
  font.TextOut(10, 20, 1, "xyz");
  EXPECT_EQ(backend.Texts({DrawCall::TextOut}), (std::vector<std::string>{"TextOut(10,14,\"ab\")", "TextOut(10,14,\"x\")"}));
}

TEST(FontConversion, ToolkitFontAndFontDataConvertBothWays) {
  // Bold and Name start out with values the conversion must overwrite, so a field it skipped would
  // show.
  tToolkitFont bold;
  bold.Bold = true;
  bold.Name = "Before";
  tFontData data;
  data.LogFont.Weight = 400;
  data.LogFont.Italic = 1;
  // Only the low bits hold the pitch: 0x22 gives 2.
  data.LogFont.PitchAndFamily = 0x22;
  // 8.5 points round up to 9, as the toolkit size is in whole points.
  data.Size = 850;
  data.SetFaceName("Liberation Sans");
  FontDataToTFont(bold, data);
  EXPECT_FALSE(bold.Bold);
  EXPECT_TRUE(bold.Italic);
  EXPECT_EQ(bold.Size, 9);
  EXPECT_EQ(bold.Pitch, 2);
  EXPECT_EQ(bold.Name, "Liberation Sans");

  tToolkitFont font;
  // Longer than the face name field, which keeps 31 characters and the closing NUL.
  font.Name = std::string(40, 'n');
  font.Size = 8;
  font.Bold = true;
  font.Underline = true;
  font.Color = 0x123456;
  tFontData back;
  back.Angle = 4500;
  back.LogFont.Quality = 3;
  FontDataFromTFont(back, font);
  EXPECT_EQ(back.Size, 800);
  EXPECT_EQ(back.LogFont.Weight, 700);
  EXPECT_EQ(back.LogFont.Underline, 1);
  EXPECT_EQ(back.Color, 0x123456u);
  EXPECT_EQ(std::string(back.LogFont.FaceName), std::string(31, 'n'));
  EXPECT_EQ(back.Angle, 4500) << "fields the toolkit font has not keep their values";
  EXPECT_EQ(back.LogFont.Quality, 3);
}

}  // namespace
}  // namespace qv::chart

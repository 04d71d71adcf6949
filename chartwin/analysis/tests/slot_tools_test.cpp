#include "chartwin/analysis/slot_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_keys.h"
#include "chart/core/tests/chart_test_host.h"
#include "chart/draw/recording_backend.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "platform/paths.h"

namespace qv::chartwin {
namespace {

using chart::ssCtrl;
using chart::ssShift;
using test::TwoMeasurements;

using enum test::TwoMeasurementsNode;

// The window's services with a clock that moves on by a step at each look.
struct FakeTools : SlotToolHost {
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void OpenFile(const std::string& path, std::function<void()> not_shown) override {
    opened.push_back(path);
    if (!desktop_shows) not_shown();
  }
  std::string DataDirectory() override { return data_directory; }
  TrackFileContext TrackContext() override { return context; }
  int64_t TickCount() override { return now += tick; }
  void RepaintSlotValues() override { ++repaints; }
  bool ReplayInterrupted() override { return --input_after == 0; }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }

  std::string clipboard, data_directory;
  std::vector<std::string> messages;
  std::vector<std::string> opened;
  TrackFileContext context;
  int64_t now = 1000, tick = 100;
  int repaints = 0;
  int input_after = -1;  // looks until user input arrives; negative: never
  bool desktop_shows = true;  // the desktop has a program for the files opened
};

struct SlotFixture : TwoMeasurements {
  SlotFixture() {
    document->ValuePanel = &value;
    document->AddMeasurement(&a.measurement);
    document->AddMeasurement(&b.measurement);
    document->SlotTools = &tools;
    chart.SetBounds(600, 400);
    Paint();
    chart.SetCursorMode(true);
  }
  void Paint() {
    chart::RecordingBackend screen(96, 96, {0, 0, 600, 400});
    chart.Paint(screen, 1, {0, 0, 600, 400});
  }
  tKoraxChartSlot* Slot(size_t n) { return Signal(n)->Slot; }
  // The key on signal n's slot, through the slot bar; true when consumed.
  bool Key(size_t n, int key, chart::ShiftState shift = 0) {
    slots.SelectSlot(Slot(n));
    slots.KeyDown(key, shift);
    return key == 0;
  }
  void Place(size_t n, double first, double second = -1) {
    chart.SetCursorCurve(Signal(n)->Curve);
    chart.SetCursorPosition(0, first);
    if (second >= 0) chart.SetCursorPosition(1, second);
  }
  bool AnyShared() {
    for (tKoraxChartSignal* s : document->SignalNodes()) {
      if (s->Shown && s->ShareAxis) return true;
    }
    return false;
  }

  chart::test::TestHost host;
  tStatusPanel value;
  FakeTools tools;
};

TEST(SlotTools, AOnTheXSlotSwitchesSharingForAllAndVHidesAndShowsEveryCurve) {
  SlotFixture f;
  ASSERT_TRUE(f.AnyShared());
  EXPECT_TRUE(f.Key(kAt, 'A'));
  EXPECT_FALSE(f.AnyShared());
  EXPECT_TRUE(f.Key(kAt, 'A'));
  for (tKoraxChartSignal* s : f.document->SignalNodes()) EXPECT_TRUE(!s->Shown || s->ShareAxis);

  f.Place(kAv, 10);
  ASSERT_EQ(f.chart.CursorState, 2);
  EXPECT_TRUE(f.Key(kAt, 'V'));
  EXPECT_EQ(f.chart.CursorState, 1);
  for (tKoraxChartSignal* s : f.document->SignalNodes()) EXPECT_FALSE(s->Curve->Visible) << s->Signal->Name;
  EXPECT_TRUE(f.Key(kAt, 'V'));
  EXPECT_TRUE(f.Signal(kAv)->Curve->Visible);
  // V on another slot switches that signal alone; Alt leaves every key alone.
  EXPECT_TRUE(f.Key(kAv, 'V'));
  EXPECT_FALSE(f.Signal(kAv)->Shown);
  EXPECT_FALSE(f.Key(kAv, 'V', chart::ssAlt));
  EXPECT_FALSE(f.Signal(kAv)->Shown);
}

TEST(SlotTools, DeleteOnTheLastSelectedSlotSelectsThePreviousAndInsertBringsAllBack) {
  SlotFixture f;
  const int last = f.slots.IndexOfVisible(f.Slot(kBhdg));
  ASSERT_GT(last, 0);
  EXPECT_TRUE(f.Key(kBhdg, SlotKey::kDelete));
  EXPECT_FALSE(f.Slot(kBhdg)->IsVisible());
  EXPECT_FALSE(f.Signal(kBhdg)->Shown);
  EXPECT_EQ(f.slots.SelectedIndex(), last - 1);
  EXPECT_TRUE(f.Key(kAv, SlotKey::kInsert));
  EXPECT_TRUE(f.Slot(kBhdg)->IsVisible());
  EXPECT_EQ(f.slots.VisibleSlotAt(f.slots.SelectedIndex()), f.Slot(kAv));
}

TEST(SlotTools, ZeroTwiceSetsAndRemovesTheOffsetAndATimeBaseMovesAllTimes) {
  SlotFixture f;
  f.Place(kAv, 20);  // v = 70
  EXPECT_TRUE(f.Key(kAv, '0'));
  EXPECT_DOUBLE_EQ(f.Signal(kAv)->ValueScaling.offset, -70);
  EXPECT_NEAR(f.Slot(kAv)->Value, 0, 1e-9);
  EXPECT_TRUE(f.Key(kAv, '0'));
  EXPECT_DOUBLE_EQ(f.Signal(kAv)->ValueScaling.offset, 0);
  EXPECT_NEAR(f.Slot(kAv)->Value, 70, 1e-9);
  // Without cursors the key is taken and nothing changes.
  f.chart.ResetCursors();
  EXPECT_TRUE(f.Key(kAv, '0'));
  EXPECT_DOUBLE_EQ(f.Signal(kAv)->ValueScaling.offset, 0);

  f.Place(kAv, 20);
  EXPECT_TRUE(f.Key(kAt, '0'));  // t reads 2 s
  EXPECT_NEAR(f.Signal(kAt)->ValueScaling.offset, -2, 1e-9);
  EXPECT_NEAR(f.Signal(kBt)->ValueScaling.offset, -2, 1e-9);
}

TEST(SlotTools, CursorSteppingKeys) {
  SlotFixture f;
  EXPECT_FALSE(f.Key(kAv, SlotKey::kPageDown));  // no cursor
  f.Place(kAv, 0);
  const struct {
    int key;
    chart::ShiftState shift;
    double position;
  } steps[] = {
      {SlotKey::kPageUp, 0, 0},  {SlotKey::kPageDown, ssCtrl, 10}, {SlotKey::kPageDown, 0, 11},
      {SlotKey::kPageUp, ssCtrl, 1}, {SlotKey::kEnd, 0, 99},       {SlotKey::kHome, 0, 0},
  };
  for (const auto& s : steps) {
    EXPECT_TRUE(f.Key(kAv, s.key, s.shift));
    EXPECT_DOUBLE_EQ(f.chart.GetCursorPosition(0), s.position) << s.key;
  }
  // N places the second cursor on the first; with two cursors Home moves the second.
  f.Place(kAv, 30);
  EXPECT_TRUE(f.Key(kAv, 'N'));
  EXPECT_EQ(f.chart.CursorState, 3);
  EXPECT_DOUBLE_EQ(f.chart.GetCursorPosition(1), 30);
  EXPECT_TRUE(f.Key(kAv, SlotKey::kHome));
  EXPECT_DOUBLE_EQ(f.chart.GetCursorPosition(1), 0);
}

TEST(SlotTools, AxisKeysCentreFitAndShare) {
  SlotFixture f;
  chart::TQvChartAxis& x = *f.document->XAxis;
  chart::TQvChartAxis& v = *f.Signal(kAv)->Curve->YAxis;
  f.Place(kAv, 20);
  x.Min = 5;
  x.Max = 9;
  EXPECT_TRUE(f.Key(kAv, 'C'));  // t = 2 s in the middle
  EXPECT_NEAR(x.Min, 0, 1e-9);
  EXPECT_NEAR(x.Max, 4, 1e-9);
  f.Place(kAv, 20, 40);
  f.document->ShowCursorReadout();
  EXPECT_TRUE(f.Key(kAv, 'C'));  // the interval between the cursors
  EXPECT_NEAR(x.Min, 2, 1e-9);
  EXPECT_NEAR(x.Max, 4, 1e-9);
  EXPECT_TRUE(f.Key(kAv, 'C', ssShift));
  EXPECT_NEAR(v.Min, 70, 1e-9);
  EXPECT_NEAR(v.Max, 90, 1e-9);
  EXPECT_FALSE(f.Key(kAv, 'C', ssCtrl));

  // T fits the x axis, Shift+T the value axis, to all samples.
  EXPECT_TRUE(f.Key(kAv, 'T'));
  EXPECT_NEAR(x.Min, 0, 1e-9);
  EXPECT_NEAR(x.Max, 9.9, 1e-9);
  EXPECT_TRUE(f.Key(kAv, 'T', ssShift));
  EXPECT_NEAR(v.Min, 50, 1e-9);
  EXPECT_NEAR(v.Max, 149, 1e-9);
  // On a constant stretch the value axis is not zero-wide (no labels and no curve would show): it
  // spans a tenth of the value on each side.
  chart::TQvChartData& speeds = *f.Signal(kAv)->Curve->Data;
  speeds.FirstIndex = 5;
  speeds.EndIndex = 6;
  EXPECT_TRUE(f.Key(kAv, 'T', ssShift));
  EXPECT_NEAR(v.Min, 49.5, 1e-9);
  EXPECT_NEAR(v.Max, 60.5, 1e-9);

  // A switches sharing for every shown signal of the same range.
  ASSERT_TRUE(f.Signal(kBa)->ShareAxis && f.Signal(kBb)->ShareAxis);
  EXPECT_TRUE(f.Key(kBa, 'A'));
  EXPECT_FALSE(f.Signal(kBa)->ShareAxis);
  EXPECT_FALSE(f.Signal(kBb)->ShareAxis);

  // X makes the slot's signal the x signal and keeps cursor mode.
  EXPECT_TRUE(f.Key(kAdist, 'X'));
  EXPECT_EQ(f.document->XSignal, f.Signal(kAdist));
  EXPECT_TRUE(f.chart.CursorMode);
}

TEST(SlotTools, TrueScaleGpsPlot) {
  SlotFixture f;
  EXPECT_TRUE(f.Key(kAlon, 'X'));
  ASSERT_EQ(f.document->XSignal, f.Signal(kAlon));
  chart::TQvChartAxis& lat = *f.Signal(kAlat)->Curve->YAxis;
  chart::TQvChartAxis& lon = *f.Signal(kAlat)->Curve->XAxis;
  lat.Min = 59.5;
  lat.Max = 60.5;
  lon.Min = 11;
  lon.Max = 12;
  EXPECT_TRUE(f.Key(kAlat, 'I'));
  EXPECT_NEAR(lon.Max - lon.Min, 2, 1e-9);
  EXPECT_NEAR(lon.Min, 10.5, 1e-9);
  EXPECT_TRUE(f.Key(kAlat, 'I', ssShift));
  EXPECT_NEAR(lat.Max - lat.Min, 1, 1e-9);
  // At 89 degrees nothing happens and the key goes on.
  lat.Min = 88.5;
  lat.Max = 89.5;
  EXPECT_FALSE(f.Key(kAlat, 'I'));
  EXPECT_NEAR(lon.Max - lon.Min, 2, 1e-9);
}

TEST(SlotTools, GCopiesTheCursorPositionAndShiftGWritesAndOpensTheTrack) {
  SlotFixture f;
  f.Place(kAv, 10);
  f.Slot(kBhdg)->Digits = 2;  // no longitude candidate
  f.Slot(kAlat)->Digits = -7;
  f.Slot(kAlon)->Digits = -6;
  f.Slot(kAlat)->Value = 48.1234567;
  f.Slot(kAlon)->Value = -11.5;
  EXPECT_TRUE(f.Key(kAv, 'G'));
  EXPECT_EQ(f.tools.clipboard, "N48.123457 W11.500000");
  f.Slot(kAlat)->Unit = "\xB0S";
  f.Slot(kAlat)->Value = -12.5;
  EXPECT_EQ(CursorGpsPosition(*f.document), "N12.500000 W11.500000");

  // Shift+G: the track goes to the data folder and is opened; without a template nothing opens.
  f.tools.data_directory = f.scratch.path();
  f.tools.context.TemplateDirectory = std::string(QV_SOURCE_DIR) + "/chartwin/analysis/templates";
  f.Slot(kAlat)->Unit = "\xB0N";
  EXPECT_TRUE(f.Key(kAv, 'G', ssShift));
  ASSERT_EQ(f.tools.opened, std::vector<std::string>{f.scratch.File("KORAX.kml")});
  EXPECT_TRUE(FileExists(f.scratch.File("KORAX.kml")));
  EXPECT_TRUE(f.tools.messages.empty());
  f.tools.context.TemplateDirectory = f.scratch.path();
  EXPECT_TRUE(f.Key(kAv, 'G', ssCtrl));
  EXPECT_EQ(f.tools.opened.size(), 1u);
  EXPECT_FALSE(FileExists(f.scratch.File("KORAX.gpx")));
  // The user is told why nothing opened.
  ASSERT_EQ(f.tools.messages.size(), 1u);
  EXPECT_EQ(f.tools.messages[0].rfind("GPS track: ", 0), 0u);
  EXPECT_NE(f.tools.messages[0].find("template.gpx"), std::string::npos) << f.tools.messages[0];
}

// A desktop without a program for the track's kind of file: the track is written all the same, and
// the user is told where it is and why nothing shows it.
TEST(SlotTools, ATrackTheDesktopCannotShowIsNamedWithWhereItWasWritten) {
  SlotFixture f;
  f.tools.data_directory = f.scratch.path();
  f.tools.context.TemplateDirectory = std::string(QV_SOURCE_DIR) + "/chartwin/analysis/templates";
  f.tools.desktop_shows = false;
  for (const bool kml : {true, false}) {
    f.tools.messages.clear();
    const std::string path = f.scratch.File(kml ? "KORAX.kml" : "KORAX.gpx");
    EXPECT_TRUE(f.Key(kAv, 'G', kml ? ssShift : ssCtrl));
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(f.tools.opened.back(), path);
    ASSERT_EQ(f.tools.messages.size(), 1u);
    EXPECT_EQ(f.tools.messages[0], "GPS track: The GPS track was written to \"" + path +
                                       "\". No program is set on this desktop to show \"" + (kml ? ".kml" : ".gpx") +
                                       "\" files: open it with a program of your choice, or set one for them.");
  }
  // Shown by the desktop, the track says nothing more.
  f.tools.desktop_shows = true;
  f.tools.messages.clear();
  EXPECT_TRUE(f.Key(kAv, 'G', ssShift));
  EXPECT_TRUE(f.tools.messages.empty());
}

// Plain G copies the position at one cursor; at none or at two it says what it needs, and where the
// slots show significant digits (as they do unless set otherwise) it says so.
TEST(SlotTools, PlainGWithoutASingleCursorSaysToPlaceOne) {
  SlotFixture f;
  f.Place(kAv, 10);
  EXPECT_TRUE(f.Key(kAv, 'G'));
  ASSERT_EQ(f.tools.messages.size(), 1u);
  EXPECT_EQ(f.tools.messages[0].rfind("GPS position: The latitude and longitude signals are shown with significant "
                                      "digits: ",
                                      0),
            0u)
      << f.tools.messages[0];
  EXPECT_TRUE(f.tools.clipboard.empty());
  f.Slot(kAlat)->Digits = -6;
  f.Slot(kAlon)->Digits = -6;
  for (const int cursors : {0, 2, 1}) {
    SCOPED_TRACE(cursors);
    f.tools.messages.clear();
    f.chart.ResetCursors();
    if (cursors == 1) f.Place(kAv, 10);
    if (cursors == 2) f.Place(kAv, 10, 20);
    EXPECT_TRUE(f.Key(kAv, 'G'));
    if (cursors == 1) {
      EXPECT_TRUE(f.tools.messages.empty());
      EXPECT_EQ(f.tools.clipboard, "N48.001000 E10.999000");
    } else {
      ASSERT_EQ(f.tools.messages.size(), 1u);
      EXPECT_EQ(f.tools.messages[0].rfind("GPS position: G copies the GPS position at the cursor: ", 0), 0u)
          << f.tools.messages[0];
      EXPECT_TRUE(f.tools.clipboard.empty());
    }
  }
}

// Without a latitude signal the GPS keys say so, and what the chart needs, instead of nothing.
TEST(SlotTools, TheGpsKeysSayWhenTheChartShowsNoPosition) {
  SlotFixture f;
  f.Place(kAv, 10);
  f.Slot(kAlat)->Unit = "V";
  f.tools.data_directory = f.scratch.path();
  f.tools.context.TemplateDirectory = std::string(QV_SOURCE_DIR) + "/chartwin/analysis/templates";
  for (const chart::ShiftState shift : {chart::ShiftState(ssShift), chart::ShiftState(ssCtrl), chart::ShiftState(0)}) {
    f.tools.messages.clear();
    EXPECT_TRUE(f.Key(kAv, 'G', shift));
    ASSERT_EQ(f.tools.messages.size(), 1u) << shift;
    EXPECT_EQ(f.tools.messages[0], std::string(shift ? "GPS track: " : "GPS position: ") + kNoGpsSignals);
  }
  EXPECT_TRUE(f.tools.opened.empty());
  EXPECT_TRUE(f.tools.clipboard.empty());
}

TEST(SlotTools, SelectingTheTimeSlotShowsTheFrequencyBetweenTwoCursors) {
  SlotFixture f;
  f.Place(kAv, 10, 12);  // 0.2 s apart
  f.slots.SelectSlot(f.Slot(kAv));
  f.slots.SelectSlot(f.Slot(kAt));
  const std::string& text = f.value.Text;
  ASSERT_EQ(text.rfind("1/dt = ", 0), 0u) << text;
  EXPECT_NEAR(std::stod(text.substr(7)), 5, 1e-9);
  EXPECT_EQ(text.substr(text.size() - 3), " Hz");
}

TEST(SlotTools, ReplayFollowsTheClockAndStopsAtInput) {
  SlotFixture f;
  f.Place(kAv, 40, 20);
  // 100 ms per look at 10 samples per second: one sample per look, to the end.
  EXPECT_TRUE(f.Key(kAv, SlotKey::kOem102, ssShift));
  EXPECT_EQ(f.chart.CursorState, 2);
  EXPECT_DOUBLE_EQ(f.chart.GetCursorPosition(0), 40);
  // Interrupted after five looks: the cursors span the rest.
  f.Place(kAv, 20, 40);
  f.tools.input_after = 5;
  EXPECT_TRUE(f.Key(kAv, SlotKey::kOem102, ssShift));
  EXPECT_EQ(f.chart.CursorState, 3);
  EXPECT_DOUBLE_EQ(f.chart.GetCursorPosition(0), 25);
  EXPECT_DOUBLE_EQ(f.chart.GetCursorPosition(1), 40);
  EXPECT_FALSE(f.Key(kAv, SlotKey::kOem102));  // Shift is needed
}

}  // namespace
}  // namespace qv::chartwin

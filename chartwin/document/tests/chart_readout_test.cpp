#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "chart/core/tests/chart_test_host.h"
#include "chart/draw/recording_backend.h"
#include "chartwin/document/chart_document.h"
#include "chartwin/document/tests/chart_document_fixture.h"

namespace qv::chartwin {
namespace {

using chart::RecordingBackend;
using test::TwoMeasurements;

using enum test::TwoMeasurementsNode;

// Both measurements in a chart laid out on a 600 x 400 screen, with the two status panels.
struct ReadoutFixture : TwoMeasurements {
  ReadoutFixture() {
    document->ValuePanel = &value;
    document->PositionPanel = &position;
    document->AddMeasurement(&a.measurement);
    document->AddMeasurement(&b.measurement);
    chart.SetBounds(600, 400);
    Paint();
    chart.SetCursorMode(true);
  }
  void Paint() {
    RecordingBackend screen(96, 96, {0, 0, 600, 400});
    chart.Paint(screen, 1, {0, 0, 600, 400});
  }
  void UseX(size_t n) {
    document->SetXSignal(Signal(n));
    document->AssignSignals();
    Paint();
  }
  // Cursors on signal n's curve; a negative second position places one cursor only.
  void Place(size_t n, double first, double second = -1) {
    chart.SetCursorCurve(Signal(n)->Curve);
    chart.SetCursorPosition(0, first);
    if (second >= 0) chart.SetCursorPosition(1, second);
  }

  chart::test::TestHost host;
  tStatusPanel value, position;
};

TEST(ChartReadout, OneCursorShowsSampleNumberSpeedInMetresPerSecondAndTheTime) {
  ReadoutFixture f;
  f.Place(kAv, 20);
  tKoraxChartSlot* v = f.Signal(kAv)->Slot;
  EXPECT_EQ(v->Mode, 1);
  EXPECT_TRUE(v->ShowValue);
  EXPECT_DOUBLE_EQ(v->Value, 70);
  EXPECT_EQ(f.position.Text, "21/100");
  // Sample 20 lies before the stamp at 53; the stamp at 0 has no date-time, so the start counts.
  EXPECT_EQ(f.value.Text, "v = 19.4444444444444 m/s 2026-01-02 10:00:02");
  f.Place(kAv, 63);
  EXPECT_EQ(f.value.Text, "v = 31.3888888888889 m/s 2026-01-02 11:00:01");
  // Sample numbers count from 1.
  f.Place(kAv, 0);
  EXPECT_EQ(f.position.Text, "1/100");
  // A signal without a conversion shows the time alone.
  f.Place(kAdist, 20);
  EXPECT_EQ(f.value.Text, "2026-01-02 10:00:02");
  // With no selected slot only the time is shown.
  f.slots.SelectSlot(nullptr);
  f.document->ShowCursorReadout();
  EXPECT_EQ(f.value.Text, "2026-01-02 10:00:02");
}

TEST(ChartReadout, CursorPositionsOutsideASignalsDataShowNoValue) {
  ReadoutFixture f;
  f.Place(kBa, 37.5);  // 15 s: beyond the 10 s of measurement A
  EXPECT_TRUE(f.Signal(kBa)->Slot->ShowValue);
  EXPECT_DOUBLE_EQ(f.Signal(kBa)->Slot->Value, 37.5);
  EXPECT_FALSE(f.Signal(kAv)->Slot->ShowValue);
  EXPECT_NEAR(f.Signal(kAv)->MeasurementNode()->CursorPositions[0], 150, 1e-9);
  // Online, the readout leaves everything as it is.
  f.document->Online = true;
  f.Place(kBa, 2);
  EXPECT_DOUBLE_EQ(f.Signal(kBa)->Slot->Value, 37.5);
}

// Two numbers of a GPS text "<d> km (<h>°)".
void ParseTrack(const std::string& text, double& distance, double& bearing) {
  ASSERT_EQ(std::sscanf(text.c_str(), "%lf km (%lf\xB0)", &distance, &bearing), 2) << text;
}

TEST(ChartReadout, TwoCursorsDeriveQuantitiesFromTheSelectedSignalOverTheXSignal) {
  struct Case {
    size_t x, y;
    double first, second;
    const char* value;
    const char* position;
  } cases[] = {
      // (20 / 3.6) / 2 over the time axis in s
      {kAt, kAv, 20, 40, "dv/dt = 2.77777777777778 m/s\xB2", "[21;41]"},
      // 25 m over 0.1 km: asin(0.25)
      {kAdist, kAh, 10, 60, "25.820% (14.48\xB0)", "[11;61]"},
      // same unit: the derivative has none, the angle of the line follows
      {kBa, kBb, 0, 10, "db/da = -1  (315.00\xB0)", "[1;11]"},
      // a unit over another
      {kAt, kAdist, 0, 10, "ddist/dt = 0.02 km/s", "[1;11]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ReadoutFixture f;
    f.UseX(c.x);
    f.Place(c.y, c.first, c.second);
    EXPECT_EQ(f.value.Text, c.value);
    EXPECT_EQ(f.position.Text, c.position);
  }
}

TEST(ChartReadout, LatitudeOverLongitudeGivesDistanceAndBearing) {
  ReadoutFixture f;
  f.UseX(kAlon);
  double distance = 0, bearing = 0;
  // 99 samples north-west: 0.0099 degrees each way.
  f.Place(kAlat, 0, 99);
  ParseTrack(f.value.Text, distance, bearing);
  const double rad = 3.14159265358979 / 180;
  const double north = 0.0099 * rad * 6371.221, west = 0.0099 * rad * 6371.221 * std::cos(48.005 * rad);
  EXPECT_NEAR(distance, std::hypot(north, west), 0.002);
  EXPECT_NEAR(bearing, 360 - std::atan2(west, north) / rad, 0.02);
  EXPECT_GT(bearing, 270);
  // Back the other way: south-east.
  f.Place(kAlat, 99, 0);
  ParseTrack(f.value.Text, distance, bearing);
  EXPECT_NEAR(bearing, 180 - std::atan2(west, north) / rad, 0.02);
}

TEST(ChartMarkers, SetMarkerNamesUpdatesAndStoresAngles) {
  TwoMeasurements f;
  f.a.measurement.Markers = {{"_M1", 1, 5, 0, "", -1, -1, true}, {"_M2", 1, 6, 0, "", -1, -1, true}};
  f.document->AddMeasurement(&f.a.measurement);
  tKoraxChartMeas* m = f.Signal(kAv)->MeasurementNode();
  ASSERT_NE(m->FindMarker(f.a.measurement.Markers[0]), nullptr);
  ASSERT_TRUE(m->SetMarker(1, "", 20.5, "<x>: <y> <x>", 2, 45.5));
  auto& markers = f.a.measurement.Markers;
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[2].Id, "_M3");
  EXPECT_EQ(markers[2].Angle, 4550);
  EXPECT_EQ(markers[2].Distance, -1);
  // An existing identifier on the same signal is updated; on another signal it is a new marker.
  m->SetMarker(1, "_M1", 7, "", 0, -3);
  EXPECT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].Position, 7);
  EXPECT_EQ(markers[0].Angle, -1);
  m->SetMarker(2, "_M1", 8, "", 0, 0);
  EXPECT_EQ(markers.size(), 4u);
  EXPECT_EQ(m->SetMarker(2, "", 1, "", 0, 0), true);
  EXPECT_EQ(markers.back().Id, "_M2");

  // The chart marker sits on the interpolated point and quotes it; only the first "<x>" is replaced.
  tKoraxChartMarker* marker = m->FindMarker(markers[2]);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->Curve, f.Signal(kAv)->Curve);
  marker->UpdatePosition();
  EXPECT_TRUE(marker->PositionValid);
  EXPECT_NEAR(marker->X, 2.05, 1e-12);
  EXPECT_NEAR(marker->Y, 70.5, 1e-12);
  f.Signal(kAt)->Slot->Digits = -2;
  f.Signal(kAv)->Slot->Digits = -1;
  marker->GetLabel();
  EXPECT_EQ(marker->Label, "2.05 s: 70.5 km/h <x>");
  // Off the data: not drawn.
  m->SetMarker(1, "_M3", 120, "", 0, 0);
  marker->UpdatePosition();
  EXPECT_FALSE(marker->PositionValid);
  EXPECT_EQ(ReplaceFirst("abc", "x", "y"), "abc");
}

TEST(ChartMarkers, MarkersFindTheirSignalByNumberAndSkipSignalsWithoutANode) {
  testing::ScratchDirectory scratch;
  // A time-stamp signal first: node positions and signal numbers differ.
  std::vector<test::Column> columns;
  columns.push_back(test::Column("ts", SampleType::U8, 1, [](uint32_t) { return 0.0; }));
  columns.back().kind = tMeasSignal::kTimeStampKind;
  columns.push_back(test::Column("t", SampleType::Counter, 0, nullptr).Scale(0.1));
  columns.push_back(test::Column("v", SampleType::U16, 2, [](uint32_t r) { return r; }));
  test::RecordFile file(scratch.File("c.bin"), columns, 20);
  file.measurement.Markers = {{"on ts", 0, 1, 0, "", -1, -1, true}, {"on v", 2, 1, 0, "", -1, -1, true},
                              {"nowhere", 9, 1, 0, "", -1, -1, true}};
  chart::TQvChart chart;
  chart::TQvChartSlotControl slots;
  tKoraxChart document(&chart, &slots);
  document.AddMeasurement(&file.measurement);
  tKoraxChartMeas* m = static_cast<tKoraxChartMeas*>(document.FirstAtDepth(2));
  EXPECT_EQ(m->FindMarker(file.measurement.Markers[0]), nullptr);
  EXPECT_EQ(m->FindMarker(file.measurement.Markers[2]), nullptr);
  tKoraxChartMarker* on_v = m->FindMarker(file.measurement.Markers[1]);
  ASSERT_NE(on_v, nullptr);
  EXPECT_EQ(on_v->SignalNode->Number, 2u);
  EXPECT_EQ(on_v->Curve, on_v->SignalNode->Curve);
}

TEST(ChartTimeLine, DrawsAVerticalLineAtEachStampWithItsTimeTurned) {
  ReadoutFixture f;
  auto* line = new tKoraxChartTimeLine(&f.chart);
  line->SignalNode = f.Signal(kAv);
  const chart::TQvChartAxis* y = f.Signal(kAv)->UsedAxis;
  const int py0 = std::min(y->PixelStart, y->PixelEnd), py1 = std::max(y->PixelStart, y->PixelEnd);
  // Full-height vertical lines at x, and the texts, of one paint.
  auto paint = [&](int x, int& lines, int& texts) {
    RecordingBackend screen(96, 96, {0, 0, 600, 400});
    f.chart.Paint(screen, 1, {0, 0, 600, 400});
    lines = texts = 0;
    const auto& calls = screen.Calls();
    for (size_t i = 1; i < calls.size(); ++i) {
      const chart::DrawCall& c = calls[i];
      const chart::DrawCall& p = calls[i - 1];
      if (c.kind == chart::DrawCall::LineTo && p.kind == chart::DrawCall::MoveTo && p.a == x && c.a == x &&
          std::min(p.b, c.b) == py0 && std::max(p.b, c.b) == py1) {
        ++lines;
      }
      if (c.kind == chart::DrawCall::TextOut && c.text == "2026-01-02 11:00:00") ++texts;
    }
  };
  const int px = f.document->XAxis->ValueToPixel(5.3);
  const int px0 = f.document->XAxis->ValueToPixel(0.0);
  int with = 0, texts = 0, without = 0, none = 0, zero_with = 0, zero_without = 0;
  paint(px, with, texts);
  paint(px0, zero_with, none);
  line->Visible = false;
  paint(px, without, none);
  paint(px0, zero_without, none);
  EXPECT_EQ(with - without, 1);
  EXPECT_EQ(texts, 2);
  EXPECT_EQ(zero_with - zero_without, 1);  // the stamp with date-time 0: a line without text
  EXPECT_EQ(none, 0);
}

}  // namespace
}  // namespace qv::chartwin

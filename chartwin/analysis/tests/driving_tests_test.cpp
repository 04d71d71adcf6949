/*
 * Tests the search for acceleration and braking runs in a speed series, the parsing of its
 * definitions, and the evaluation that turns both into chart markers. The first tests feed
 * synthetic speeds straight into the search functions and collect the markers in a Recorder. The
 * later ones go the whole way: EvaluationChart stores the same speeds in a record file, Evaluate()
 * writes an INI section, and EvaluateTraction leaves its markers in the measurement, where they
 * are read back. The expected figures follow from the constant slopes of AccelerationRun and
 * BrakingRun, so changing a slope or a sample count there changes expectations throughout.
 */
#include "chartwin/analysis/driving_tests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "chart/draw/recording_backend.h"
#include "chartwin/data/tests/record_file_fixture.h"
#include "testing/locale_scope.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin {
namespace {

using test::Column;
using test::RecordFile;

// 20 samples standing, 2 m/s² (0.72 km/h per 0.1 s sample) up to 130 km/h, 50 samples at 130, then
// down by 1.3 km/h per sample to standstill and 10 samples standing.
std::vector<double> AccelerationRun(double top = 130) {
  // With the default top, index 19 is the last standstill sample and index 19 + k holds 0.72 * k.
  // 130 is reached at index 200, since k = 180 gives 129.6, and the series has 20 + 180 + 50 + 99
  // + 10 = 359 samples.
  std::vector<double> v(20, 0.0);
  for (int k = 1; 0.72 * k < top; ++k) v.push_back(0.72 * k);
  v.insert(v.end(), 50, top);
  for (int k = 1; top - 1.3 * k > 0; ++k) v.push_back(top - 1.3 * k);
  v.insert(v.end(), 10, 0.0);
  return v;
}

// Up to 130 km/h, 50 samples there, then down by 1.25 km/h per sample (12.5 km/h per second) to 0.
std::vector<double> BrakingRun(double bottom = 0) {
  std::vector<double> v;
  // Indices 0 to 12 rise from 0 to 120 and 13 to 62 stay at 130, so index 62 + k holds 130 - 1.25
  // * k.
  for (int k = 0; k < 13; ++k) v.push_back(10.0 * k);
  v.insert(v.end(), 50, 130.0);
  for (int k = 1; 130 - 1.25 * k >= bottom; ++k) v.push_back(130 - 1.25 * k);
  v.insert(v.end(), 20, bottom);
  return v;
}

// Stands in for the chart: it has neither heading nor info value to offer and keeps the markers in
// the order they are written, which the tests rely on when they index them.
struct Recorder : RunHost {
  bool Heading(int32_t, int32_t, double&) override { return false; }
  bool Info(int32_t, double&) override { return false; }
  void WriteMarker(const EvaluationMarker& marker) override { markers.push_back(marker); }
  std::vector<EvaluationMarker> markers;
};

// Type and angle keep their defaults. A second value of -1 stands for the extreme speed of the
// run, the highest when accelerating and the lowest when braking; ParseMarkerInfo yields the same
// -1 for its keyword.
MarkerInfoItem Definition(double first, double second, std::string name, std::string text) {
  MarkerInfoItem item;
  item.first = first;
  item.second = second;
  item.name = std::move(name);
  item.text = std::move(text);
  return item;
}

// For an acceleration the thresholds rise from reset (5) over start (10) to stop (100). Marker
// positions are counted from `first`, so index 19 is reported as 1019.
RunSearch Acceleration(std::vector<double> speeds) {
  RunSearch search;
  search.speeds = std::move(speeds);
  search.first = 1000;
  search.dt = 0.1;
  search.v_start = 10;
  search.v_stop = 100;
  search.v_reset = 5;
  return search;
}

TEST(AccelerationRuns, TheReferenceRunGivesTimesDistancesAndAccelerations) {
  RunSearch search = Acceleration(AccelerationRun());
  const std::string all = "<dt> <dt2> <ds> <vmax> <aavg> <aequ>";
  // T80 has its larger value first: it measures the stretch from 80 to 120 all the same, but its
  // marker goes to the second value. "Never" asks for 140, which the run does not reach, and gives
  // no marker.
  search.speed_markers = {Definition(0, 100, "T100", all), Definition(120, 80, "T80", all),
                          Definition(50, -1, "Tmax", "<dt>"), Definition(0, 140, "Never", all)};
  // The first sample at 130 lies about 328 m after the start. The 400 m are passed only on the
  // plateau that follows, and D400 is expected to give no marker, which leaves four in all.
  search.distance_markers = {Definition(0, 100, "D100", "<dt> <dt2> <v> <aavg> <aequ>"),
                             Definition(0, 400, "D400", "<dt>")};
  Recorder host;
  EXPECT_EQ(SearchAccelerationRuns(search, host), 1);
  ASSERT_EQ(host.markers.size(), 4u);
  EXPECT_EQ(host.markers[0].id, "T100");
  // At 2 m/s², 100 km/h (27.78 m/s) takes 13.89 s and 13.89^2 = 192.90 m.
  EXPECT_EQ(host.markers[0].text, "13.9 13.89 192.90 130.0 2.00 2.00");
  EXPECT_NEAR(host.markers[0].position, 1000 + 19 + 100 / 0.72, 1e-6) << "where 100 km/h is reached";
  // From 80 to 120 km/h are 40 / 0.72 = 55.6 samples or 5.56 s, at 100 km/h on average: 154.32 m.
  EXPECT_EQ(host.markers[1].text, "5.6 5.56 154.32 130.0 2.00 2.00");
  EXPECT_NEAR(host.markers[1].position, 1000 + 19 + 80 / 0.72, 1e-6) << "the second value: 80";
  EXPECT_NEAR(host.markers[2].position, 1000 + 200, 1e-6) << "on the first sample at 130";
  EXPECT_EQ(host.markers[3].id, "D100");
  // The distance at 2 m/s² is t^2, so 100 m take 10 s and end at 20 m/s = 72 km/h.
  EXPECT_EQ(host.markers[3].text, "10.0 10.00 72.0 2.00 2.00");
}

TEST(AccelerationRuns, RunsAreFoundOnlyWhereTheyStartAndReachTheStopSpeed) {
  struct Case {
    const char* what;
    std::vector<double> speeds;
    int runs;
  };
  std::vector<double> two = AccelerationRun();
  const std::vector<double> again = AccelerationRun();
  two.insert(two.end(), again.begin(), again.end());
  std::vector<double> under_way = AccelerationRun();
  // The series now begins above the start speed. It falls below the reset speed only at its end,
  // with no rise after that, so no run can start.
  under_way.erase(under_way.begin(), under_way.begin() + 60);  // starts at 28.8 km/h
  std::vector<double> dip = AccelerationRun();
  // Index 99 holds 57.6, so the dip goes to 32.6, well above the reset speed of 5. The run is thus
  // ended by the drop below its maximum, and the later climb to 130 does not count as a new one.
  dip[100] = dip[99] - 25;  // 25 km/h below the maximum so far, before 100 km/h
  const Case cases[] = {{"two runs", two, 2},
                        {"only 90 km/h", AccelerationRun(90), 0},
                        {"under way at the left edge", under_way, 0},
                        {"a dip ends the run before 100", dip, 0}};
  for (const Case& c : cases) {
    RunSearch search = Acceleration(c.speeds);
    search.speed_markers = {Definition(0, 100, "T", "<dt>")};
    Recorder host;
    EXPECT_EQ(SearchAccelerationRuns(search, host), c.runs) << c.what;
    if (c.runs == 2) {
      ASSERT_EQ(host.markers.size(), 2u);
      EXPECT_EQ(host.markers[0].id, "T");
      // The first run keeps the plain name; the second gets its number as a suffix, which keeps
      // the ids apart.
      EXPECT_EQ(host.markers[1].id, "T_2");
      EXPECT_EQ(host.markers[1].text, "13.9");
    }
  }
}

// The thresholds stand the other way round than for an acceleration: reset (120) above start (100)
// above stop (10).
RunSearch Braking(std::vector<double> speeds) {
  RunSearch search;
  search.speeds = std::move(speeds);
  search.dt = 0.1;
  search.v_start = 100;
  search.v_stop = 10;
  search.v_reset = 120;
  return search;
}

TEST(BrakingRuns, TheReferenceRunGivesTimesDistancesAndDecelerations) {
  RunSearch search = Braking(BrakingRun());
  const std::string all = "<dt> <dt2> <ds> <aavg> <aequ> <vmin>";
  // B0 and Bmin have to agree, because the lowest speed of this run is 0. B20 and B80 measure the
  // same stretch between 80 and 20 and differ only in the marker's place, which is at the second
  // value.
  search.speed_markers = {Definition(100, 0, "B0", all), Definition(100, -1, "Bmin", all),
                          Definition(80, 20, "B20", "<dt> <ds>"), Definition(20, 80, "B80", "<dt> <ds>")};
  Recorder host;
  EXPECT_EQ(SearchBrakingRuns(search, host), 1);
  ASSERT_EQ(host.markers.size(), 4u);
  const double stop = 13 + 50 + 103;  // the first sample at 0
  // 100 km/h at 12.5 km/h per second take 8 s, at 50 km/h on average: 111.11 m and -27.78 / 8 =
  // -3.47 m/s².
  EXPECT_EQ(host.markers[0].text, "8.0 8.00 111.11 -3.47 -3.47 0.0");
  EXPECT_NEAR(host.markers[0].position, stop, 1e-6);
  EXPECT_EQ(host.markers[1].text, host.markers[0].text);
  // 60 km/h take 60 / 12.5 = 4.8 s, again at 50 km/h on average: 66.67 m.
  EXPECT_EQ(host.markers[2].text, "4.8 66.67");
  EXPECT_NEAR(host.markers[2].position, 62 + 110 / 1.25, 1e-6) << "where it falls to 20";
  EXPECT_EQ(host.markers[3].text, "4.8 66.67");
  EXPECT_NEAR(host.markers[3].position, 62 + 50 / 1.25, 1e-6) << "where it falls to 80";
}

TEST(BrakingRuns, ARunMustFallToTheStopSpeedBeforeTheSpeedRisesToTheResetSpeed) {
  // Both searches share this recorder. The first is expected to find no run, so the single marker
  // at the end comes from the second.
  Recorder host;
  RunSearch stays_above = Braking(BrakingRun(15));
  stays_above.speed_markers = {Definition(100, 0, "B", "<dt>")};
  EXPECT_EQ(SearchBrakingRuns(stays_above, host), 0);

  // Down to 50, up to 125 (the reset speed), then the full stop.
  std::vector<double> speeds = {130, 130, 110, 90, 70, 50, 80, 110, 125, 125};
  for (int k = 1; 125 - 1.25 * k >= 0; ++k) speeds.push_back(125 - 1.25 * k);
  speeds.insert(speeds.end(), 10, 0.0);
  RunSearch search = Braking(speeds);
  search.speed_markers = {Definition(100, 0, "B", "<dt>")};
  EXPECT_EQ(SearchBrakingRuns(search, host), 1);
  ASSERT_EQ(host.markers.size(), 1u);
  // Index 9 is the last sample at 125. The first descent ends at 50, above the stop speed of 10,
  // so the marker has to belong to the second one.
  EXPECT_GT(host.markers[0].position, 9);
}

TEST(DrivingTestDefinitions, MarkerDefinitionsReadTheirFieldsWithoutTheLocale) {
  testing::GermanLocaleScope german;  // "," decimals
  // The keyword matches in either case and becomes -1, the quotes keep the comma inside the text,
  // and the type is read with its C prefix: 0x11 is 17 and, further down, 010 is octal 8. A
  // missing angle is -1, a missing type 0.
  const MarkerInfoItem five = ParseMarkerInfo("10, MAX, T100, \"a, text\", 0x11", "max");
  EXPECT_EQ(five.first, 10);
  EXPECT_EQ(five.second, -1.0);
  EXPECT_EQ(five.name, "T100");
  EXPECT_EQ(five.text, "a, text");
  EXPECT_EQ(five.type, 17u);
  EXPECT_EQ(five.angle, -1);
  const MarkerInfoItem three = ParseMarkerInfo("2.5,max,X", "min");
  EXPECT_EQ(three.first, 2.5);
  EXPECT_EQ(three.second, 0) << "the other section kind's keyword is no number";
  EXPECT_EQ(three.text, "");
  EXPECT_EQ(three.type, 0u);
  EXPECT_EQ(ParseMarkerInfo("1,2,N,t,010,45.9", "max").type, 8u);
  // The fraction of an angle is cut off, not rounded.
  EXPECT_EQ(ParseMarkerInfo("1,2,N,t,010,45.9", "max").angle, 45);
}

TEST(DrivingTestDefinitions, HeadingsAndCompassPoints) {
  // For the third row the longitude difference shrinks with cos(48°): atan(0.001 * 0.669 / 0.003)
  // = 12.57 degrees. That is just past 11.25, where N ends and NNE begins on a 16-point compass;
  // the fourth row is its opposite.
  struct Case {
    double lat1, lon1, degrees;
    const char* written;
    const char* direction;
  } cases[] = {{48.0, 11.001, 90, "90", "E"},
               {47.999, 11.0, 180, "180", "S"},
               {48.003, 11.001, 12.57, "13", "NNE"},
               {47.997, 10.999, 192.57, "193", "SSW"}};
  for (const Case& c : cases) {
    double degrees = -1;
    ASSERT_TRUE(HeadingBetween(48.0, 11.0, c.lat1, c.lon1, degrees));
    EXPECT_NEAR(degrees, c.degrees, 0.01);
    char written[16];
    std::snprintf(written, sizeof written, "%.0f", degrees);
    EXPECT_STREQ(written, c.written);
    EXPECT_EQ(CompassPointName(degrees), c.direction);
  }
  double degrees = 0;
  // Two equal positions have no direction, so the call reports failure instead of some angle.
  EXPECT_FALSE(HeadingBetween(48.0, 11.0, 48.0, 11.0, degrees));
  EXPECT_EQ(FormatHex(255), "ff");
}

TEST(DrivingTestDefinitions, MenuCommandsAreEvaluationsScriptsOrFilesToOpen) {
  // The word after ">" matches in either case, and a section name has to follow it. Just one
  // separating space is removed, so further spaces stay part of the name. Anything without ">" is
  // told apart by its ending.
  struct Case {
    const char* command;
    EvaluationCommand::Kind kind;
    const char* section;
  } cases[] = {{">tractionpower Test", EvaluationCommand::Kind::Traction, "Test"},
               {">TractionPower  Two words ", EvaluationCommand::Kind::Traction, " Two words "},
               {">TractionPower", EvaluationCommand::Kind::None, ""},
               {">Other x", EvaluationCommand::Kind::None, ""},
               {"/menus/run.SXW", EvaluationCommand::Kind::Script, ""},
               {"/menus/run.sx", EvaluationCommand::Kind::Script, ""},
               {"/docs/report.pdf", EvaluationCommand::Kind::Open, ""},
               {"/docs/a b; rm x", EvaluationCommand::Kind::Open, ""}};
  for (const Case& c : cases) {
    const EvaluationCommand command = ClassifyEvaluationCommand(c.command);
    EXPECT_EQ(command.kind, c.kind) << c.command;
    EXPECT_EQ(command.section, c.section) << c.command;
  }
}

// ---- through the chart document -------------------------------------------------------------------

// A measurement of time and speed (the acceleration reference run twice) in a laid-out chart.
struct EvaluationChart {
  EvaluationChart() : file(scratch.File("run.bin"), Columns(), static_cast<uint32_t>(Speeds().size())) {
    file.measurement.SampleInterval.SetReciprocal(0, 10);
    // The whole run is in view.
    file.measurement.Signals[0].Maximum = 0.1 * static_cast<double>(Speeds().size());
    // Above the top speed of 130, so the whole curve fits below the upper edge of the value axis.
    file.measurement.Signals[1].Maximum = 140;
    slots.Chart = &chart;
    document = std::make_unique<tKoraxChart>(&chart, &slots);
    document->AddMeasurement(&file.measurement);
    chart.SetBounds(600, 400);
    chart::RecordingBackend screen(96, 96, {0, 0, 600, 400});
    chart.Paint(screen, 1, {0, 0, 600, 400});
  }
  static std::vector<double> Speeds() {
    std::vector<double> v = AccelerationRun();
    const std::vector<double> again = AccelerationRun();
    v.insert(v.end(), again.begin(), again.end());
    return v;
  }
  static std::vector<Column> Columns() {
    std::vector<Column> c;
    c.push_back(Column("t", SampleType::Counter, 0, nullptr).Scale(0.1));
    c.back().unit = "s";
    // Captures nothing and so depends on no object's lifetime; the price is that the whole series
    // is built again for each value asked for.
    c.push_back(Column("speed", SampleType::Double, 8, [](uint32_t r) { return Speeds().at(r); }));
    c.back().unit = "km/h";
    // Heading east; the info value counts the samples.
    c.push_back(Column("GPS_Latitude", SampleType::Double, 8, [](uint32_t) { return 48.0; }));
    c.push_back(Column("GPS_Longitude", SampleType::Double, 8, [](uint32_t r) { return 11.0 + 1e-5 * r; }));
    c.push_back(Column("n", SampleType::Double, 8, [](uint32_t r) { return r; }));
    return c;
  }
  void Evaluate(const std::string& definitions, const std::string& section) {
    const std::string path = scratch.File("menu.ini");
    // The temporary stream is closed at the end of this statement, so Load() below finds the
    // complete file.
    std::ofstream(path) << definitions;
    IniFile ini;
    ini.Load(path.c_str());
    EvaluateTraction(*document, slots, ini, section);
  }
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const tSignalMarker& m : file.measurement.Markers) ids.push_back(m.Id);
    return ids;
  }

  // The file is created inside the scratch directory, so the directory has to be built first. The
  // document is given pointers to chart and slots and therefore comes last, to be destroyed before
  // them.
  testing::ScratchDirectory scratch;
  RecordFile file;
  chart::TQvChart chart;
  chart::TQvChartSlotControl slots;
  std::unique_ptr<tKoraxChart> document;
};

TEST(TractionEvaluation, WritesMarkersOfEveryRunAndRemovesThoseOfAnEarlierEvaluation) {
  EvaluationChart f;
  tKoraxChartMeas* meas = f.document->SignalNodes().at(1)->MeasurementNode();
  // Candidates for removal: a marker goes if its id is a defined name, or that name followed by
  // "_" and anything, as Acc, Acc_2 and Acc_x. Accel and Acc2 merely begin alike and stay.
  for (const char* id : {"Acc", "Acc_2", "Accel", "Acc2", "Acc_x", "_M1"}) meas->SetMarker(1, id, 5, "old", 0, -1);
  f.Evaluate("[Main]\nA=>TractionPower Test\n[Test]\nv=speed\nv_start=10\nv_stop=100\nv_reset=5\n"
             "MarkerCount=3\nMarker0=0,100,Acc,<dt> s <vmax>,2,45\nMarker1=1,2,,empty name\n"
             "Marker2=0,100,Other,<aavg>\n",
             "Test");
  // _M1 survives because the definition with the empty name is skipped; taken as a name, it would
  // match ids that begin with "_". The new markers are appended run by run, so Acc and Other
  // precede Acc_2 and Other_2.
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"Accel", "Acc2", "_M1", "Acc", "Other", "Acc_2", "Other_2"}));
  const tSignalMarker& acc = f.file.measurement.Markers[3];
  EXPECT_EQ(acc.Text, "13.9 s 130.0");
  EXPECT_EQ(acc.Signal, 1u);
  EXPECT_EQ(acc.Type, 2u);
  EXPECT_EQ(acc.Angle, 4500) << "whole degrees in 1/100 degree";
  EXPECT_NEAR(acc.Position, 19 + 100 / 0.72, 1e-6);
  EXPECT_NE(meas->FindMarker(acc), nullptr) << "the chart shows it";

  // Heading and info value at the start of each run (the last standstill sample before the rise, 19,
  // and the same in the second run), only the first occurrence of a placeholder replaced.
  f.Evaluate("[Test]\nv=speed\nv_start=10\nv_stop=100\nv_reset=5\ninfo=n\n"
             "MarkerCount=1\nMarker0=0,100,Acc,<deg> <dir> <info> <xinfo> <deg>\n",
             "Test");
  std::vector<std::string> texts;
  for (const tSignalMarker& m : f.file.measurement.Markers) {
    if (m.Id.rfind("Acc_", 0) == 0 || m.Id == "Acc") texts.push_back(m.Text);
  }
  // The second series begins at index 359, so its run starts at 359 + 19 = 378, which is 17a in
  // hex.
  const std::string second_start = std::to_string(AccelerationRun().size() + 19);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(AccelerationRun().size() + 19));
  EXPECT_EQ(texts, (std::vector<std::string>{"90 E 19 13 <deg>", "90 E " + second_start + " " + hex + " <deg>"}));

  // v_start = 0, and thresholds that fit neither kind, evaluate nothing (and remove nothing).
  for (const char* thresholds : {"v_stop=100\nv_reset=5\n", "v_start=10\nv_stop=100\nv_reset=10\n"}) {
    f.Evaluate(std::string("[Test]\nv=speed\n") + thresholds + "MarkerCount=1\nMarker0=0,100,Acc,x\n", "Test");
    // Seven are left from the evaluation before: Accel, Acc2 and _M1, the two Other markers, which
    // that section did not define and so did not remove, and the two new Acc markers.
    EXPECT_EQ(f.Ids().size(), 7u) << thresholds;
  }
}

TEST(TractionEvaluation, ASectionWithTheStartAboveTheStopIsABrakeTest) {
  EvaluationChart f;
  testing::GermanLocaleScope german;  // the file's numbers keep their points
  // The fall of AccelerationRun serves as the braking run here: 100 / 13 = 7.69 s. Its plateau at
  // 130 lies above the reset speed, and the series holds it twice, hence Stop and Stop_2.
  f.Evaluate("[B]\nv=speed\nv_start=100.5\nv_stop=10.5\nv_reset=120.5\nMarkerCount=1\nMarker0=100,min,Stop,<dt>\n", "B");
  ASSERT_EQ(f.Ids(), (std::vector<std::string>{"Stop", "Stop_2"}));
  // 100 to 0 km/h at 13 km/h per second, written with the locale's decimal comma.
  EXPECT_EQ(f.file.measurement.Markers[0].Text, "7,7");
}

TEST(TractionEvaluation, TopSpeedMarkersAreSeenWhileTheValueAxisIsFittedToTheSpeeds) {
  EvaluationChart f;
  f.Evaluate("[Test]\nv=speed\nv_start=10\nv_stop=100\nv_reset=5\nMarkerCount=1\nMarker0=0,max,TMAX,TMAX <vmax>\n",
             "Test");
  // Shift+T on the speed slot fits its value axis to the speeds: their top, where the markers are,
  // is the axis' top.
  tKoraxChartSignal* speed = f.document->SignalNodes().at(1);
  f.slots.SelectSlot(speed->Slot);
  int key = 'T';
  f.slots.KeyDown(key, chart::ssShift);
  chart::RecordingBackend screen(96, 96, {0, 0, 600, 400});
  // Fixed metrics make the label's box computable: 12 above the baseline and 3 below, 15 in all,
  // the numbers used in the loop.
  screen.SetMetrics({.height = 15, .ascent = 12, .descent = 3, .ave_char_width = 7});
  f.chart.Paint(screen, 1, {0, 0, 600, 400});
  // Without this fit the markers would not sit on the upper edge, and the check of the labels
  // would prove little.
  ASSERT_EQ(speed->Curve->YAxis->High, 130);
  // Each label (no symbol: the label is all there is of such a marker) lies inside the clip it is
  // written in, the plot.
  chart::DrawRect clip{};
  unsigned align = 0;
  int labels = 0;
  // Clip and alignment are states set by earlier calls, so they are carried along to judge each
  // label by those in force when it is written.
  for (const chart::DrawCall& call : screen.Calls()) {
    if (call.kind == chart::DrawCall::SetClipRect) clip = {call.a, call.b, call.c, call.d};
    if (call.kind == chart::DrawCall::SetTextAlign) align = call.value;
    if (call.kind != chart::DrawCall::TextOut || call.text != "TMAX 130.0") continue;
    ++labels;
    // Turns the written y into the upper edge of the text. With GDI's values TA_BASELINE (24)
    // contains the bit of TA_BOTTOM (8), so the baseline is tested first and against its whole
    // mask.
    const int top = (align & chart::TA_BASELINE) == chart::TA_BASELINE ? call.b - 12
                    : (align & chart::TA_BOTTOM) != 0                 ? call.b - 15
                                                                      : call.b;
    EXPECT_GE(top, clip.top) << call.Text();
    EXPECT_LE(top + 15, clip.bottom) << call.Text();
  }
  // One label for each of the two runs; without this count the loop would also pass if no label
  // were drawn.
  EXPECT_EQ(labels, 2);
}

}  // namespace
}  // namespace qv::chartwin

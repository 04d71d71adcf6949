/*
 * Defines the print variables of a small chart document in a recording kit and checks their names,
 * types, contents and order. The fixture puts values into the document, its measurement and its
 * markers, then points the sources at them; each test may change the chart before it calls
 * DefinePrintVariables. Results are read back from the recorded variables of report 1. The last
 * test also calls the name helpers directly and uses a chart without files.
 */
#include "chartwin/report/report_variables.h"

#include <gtest/gtest.h>

#include <clocale>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/report/tests/report_fakes.h"
#include "model/document/document.h"
#include "testing/locale_scope.h"

namespace qv::chartwin {
namespace {

using test::RecordingReportKit;
using test::TwoMeasurements;

// Builds one document with file variables, one measurement and four markers. The sources hold
// pointers to other members, so they stay valid only as long as the fixture does.
struct VariablesFixture {
  VariablesFixture() {
    double half = 0.5, day = 46000.25, count = 3;
    access.SetVariable(&access, -1, -1, "half", 1, &half);
    // The name has blanks and a slash, and the value a CR LF, so one entry covers both the
    // normalising of names and the change of line ends.
    access.SetVariable(&access, -1, -1, " a / b ", 2, "line 1\r\nline 2");
    access.SetVariable(&access, -1, -1, "When:DATE", 1, &day);
    document.AddMeasurement(2);
    // Index 0 ties the variable to the first measurement, where the calls with -1 set variables of
    // the file. It is therefore looked up below KORAX.Measurement.M1.
    access.SetVariable(&access, 0, -1, "runs", 1, &count);
    f.a.measurement.Comment = "first\r\nsecond";
    f.a.measurement.SetupTime = 46000;
    // The four markers cover a position between two samples, a missing identifier, a position of
    // -1 and a position past the last sample.
    f.a.measurement.Markers = {{"Brake", 1, 20.5, 0, "stop\r\nhere", -1, -1, true},
                               {"", 1, 30, 0, "anonymous", -1, -1, true},
                               {"Off", 1, -1, 0, "", -1, -1, true},
                               {"End", 2, 150, 0, "", -1, -1, true}};
    f.document->AddMeasurement(&f.a.measurement);
    sources.chart = f.document.get();
    sources.variables = &access;
    // The directory must not exist: the test of the file information expects a date of 0. The two
    // dots in the name show which of them starts the extension.
    sources.file_name = DesktopName("/no/such/dir/run.2026.krx");
    sources.status_text = "status\r\n";
  }
  // Throws with the name when a variable is missing, so a failed test says which one it was
  // instead of comparing with an empty entry.
  const RecordingReportKit::Variable& At(const std::string& name) {
    auto it = kit.variables[1].find(name);
    if (it == kit.variables[1].end()) throw std::runtime_error("not defined: " + name);
    return it->second;
  }
  bool Has(const std::string& name) { return kit.variables[1].count(name) != 0; }

  TwoMeasurements f;
  // Declared before the access object, which is built from it; members are initialised in the
  // order of their declaration.
  Document document;
  TKoraxVarAccess access{document};
  RecordingReportKit kit;
  ReportVariableSources sources;
};

TEST(ReportVariables, DocumentVariablesKeepTheirTypesWithPointNumbersAndLineFeeds) {
  // The C library's numbers with a decimal comma.
  testing::LocaleScope comma(LC_NUMERIC, {"de_DE.UTF-8"});
  if (!comma.active()) GTEST_SKIP() << "no German locale";
  VariablesFixture v;
  DefinePrintVariables(v.kit, 1, v.sources);
  // With the locale's decimal comma, C library formatting would give "0,5" here.
  EXPECT_EQ(v.At("KORAX.File.half").contents, "0.5");
  EXPECT_EQ(v.At("KORAX.File.half").type, report::kTypeNumber);
  EXPECT_EQ(v.At("KORAX.File.a.b").contents, "line 1\nline 2");
  EXPECT_EQ(v.At("KORAX.File.a.b").type, report::kTypeText);
  // The suffix of the name selects the date type and remains part of the variable's name. The
  // contents stay a plain day count.
  EXPECT_EQ(v.At("KORAX.File.When:DATE").type, report::kTypeDate);
  EXPECT_EQ(v.At("KORAX.File.When:DATE").contents, "46000.25");
  EXPECT_EQ(v.At("KORAX.Measurement.M1.runs").contents, "3");
  EXPECT_EQ(v.At("KORAX.Info.Measurement.M1.Comment").contents, "first\nsecond");
  EXPECT_EQ(v.At("KORAX.Info.Measurement.M1.Time.Init").type, report::kTypeDate);
  EXPECT_EQ(v.At("KORAX.Info.Measurement.M1.Time.Init").contents, "46000");
}

TEST(ReportVariables, MarkersGetTextIndexPlaceholdersAndInterpolatedData) {
  VariablesFixture v;
  DefinePrintVariables(v.kit, 1, v.sources);
  const std::string p = "KORAX.Marker.M1.v.Brake.";
  // The marker text keeps its CR LF, unlike the document variables and the measurement comment,
  // where it becomes a line feed.
  EXPECT_EQ(v.At(p + "Text").contents, "stop\r\nhere");
  // The index counts from 1 while the marker's position counts from 0: 20.5 gives 21.5.
  EXPECT_EQ(v.At(p + "Index").contents, "21.5");
  for (const char* name : {"Pos.x", "Pos.y", "Visible"}) EXPECT_EQ(v.At(p + name).contents, "0");
  EXPECT_DOUBLE_EQ(std::stod(v.At(p + "Data.v").contents), 70.5);  // between samples 20 and 21
  EXPECT_DOUBLE_EQ(std::stod(v.At(p + "Data.t").contents), 2.05);
  EXPECT_DOUBLE_EQ(std::stod(v.At(p + "Data.h").contents), 10.25);
  // Past the end: the last sample, not interpolated.
  EXPECT_DOUBLE_EQ(std::stod(v.At("KORAX.Marker.M1.dist.End.Data.v").contents), 149);
  // The index is not limited to the samples: position 150 gives 151, although the data come from
  // the last sample.
  EXPECT_EQ(v.At("KORAX.Marker.M1.dist.End.Index").contents, "151");
  // Not set on its curve: index 0 and no data; no identifier: nothing at all.
  EXPECT_EQ(v.At("KORAX.Marker.M1.v.Off.Index").contents, "0");
  EXPECT_FALSE(v.Has("KORAX.Marker.M1.v.Off.Data.v"));
  // The marker without an identifier is searched for by its text, since there is no name to look
  // up.
  for (const auto& [name, value] : v.kit.variables[1]) EXPECT_EQ(value.contents.find("anonymous"), std::string::npos);
}

TEST(ReportVariables, DefinitionOrderInfoCursorAndAxisVariables) {
  VariablesFixture v;
  // Keyed by the axis name (the range key), not by the axis title.
  v.f.Signal(1)->RangeKey = "Speed";
  v.f.Signal(1)->AxisTitle = "Velocity";
  // A blank or a dot makes a range key unfit as an identifier, so this axis and the one with
  // "lat.deg" must not appear among the variables.
  v.f.Signal(2)->RangeKey = "Dist ance";
  v.f.Signal(3)->RangeKey = "lat.deg";
  DefinePrintVariables(v.kit, 1, v.sources);
  const std::vector<std::string>& order = v.kit.order[1];
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"KORAX.Chart", "KORAX.Legend", "KORAX.OverviewChart"}));
  // A name that was never defined gets order.size(), a position behind all the others.
  auto position = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  EXPECT_LT(position("KORAX.File.half"), position("KORAX.Measurement.M1.runs"));
  EXPECT_LT(position("KORAX.Measurement.M1.runs"), position("KORAX.Marker.M1.v.Brake.Text"));
  EXPECT_LT(position("KORAX.Marker.M1.dist.End.Text"), position("KORAX.Marker.M1.v.Brake.Text"));  // back to front
  EXPECT_LT(position("KORAX.Marker.M1.v.Brake.Visible"), position("KORAX.Info.File.LongName"));
  EXPECT_LT(position("KORAX.Info.File.Date"), position("KORAX.Info.Measurement.M1.Comment"));
  EXPECT_LT(position("KORAX.Info.Chart.Cursor.StatusBar"), position("KORAX.Info.Chart.Pos.Left"));
  EXPECT_LT(position("KORAX.Info.Chart.Pos.Height"), position("KORAX.Info.Chart.Axis.x.Begin"));

  EXPECT_EQ(v.At("KORAX.Info.File.LongName").contents, "/no/such/dir/run.2026.krx");
  // Only the last extension is cut off: "run.2026.krx" keeps its inner dot.
  EXPECT_EQ(v.At("KORAX.Info.File.Name").contents, "run.2026");
  EXPECT_EQ(v.At("KORAX.Info.File.Path").contents, "/no/such/dir/");
  EXPECT_EQ(v.At("KORAX.Info.File.Date").contents, "0");
  EXPECT_EQ(v.At("KORAX.Info.File.Date").type, report::kTypeDate);

  // Cursor mode off: every readout is empty, one per slot.
  const size_t slots = v.f.slots.Slots().size();
  ASSERT_GT(slots, 0u);
  EXPECT_EQ(v.At("KORAX.Info.Chart.Cursor.Signal" + std::to_string(slots)).contents, "");
  EXPECT_FALSE(v.Has("KORAX.Info.Chart.Cursor.Signal" + std::to_string(slots + 1)));
  // The sources do hold a status text, but it is passed on only in cursor mode.
  EXPECT_EQ(v.At("KORAX.Info.Chart.Cursor.StatusBar").contents, "");

  EXPECT_EQ(v.At("KORAX.Info.Chart.Axis.x.Begin").contents, FormatReportNumber(v.f.document->XAxis->Min));
  EXPECT_EQ(v.At("KORAX.Info.Chart.Axis.Speed.End").contents, FormatReportNumber(v.f.Signal(1)->UsedAxis->Max));
  for (const auto& [name, value] : v.kit.variables[1]) {
    EXPECT_EQ(name.find("Dist ance"), std::string::npos);
    EXPECT_EQ(name.find("Velocity"), std::string::npos);
    EXPECT_EQ(name.find("lat.deg"), std::string::npos);
  }
}

TEST(ReportVariables, CursorReadoutTexts) {
  VariablesFixture v;
  v.f.chart.CursorMode = true;
  chart::TQvChartSlot& first = *v.f.slots.Slots()[0];
  chart::TQvChartSlot& second = *v.f.slots.Slots()[1];
  first.Title = "v";
  first.Unit = "km/h";
  first.Digits = -1;
  first.Mode = 1;
  first.ShowValue = true;
  first.Value = 70.5;
  second.Title = "h";
  second.Unit = "m";
  // Negative digits ask for fixed decimals: -2 writes 3 as "3.00", and -1 above writes 70.5 with
  // one.
  second.Digits = -2;
  second.Mode = 2;
  second.ShowValue = second.ShowDifference = true;
  second.Value = 3;
  second.Difference = -1.25;
  EXPECT_EQ(SlotReadoutText(first), "v = 70.5 km/h");
  EXPECT_EQ(SlotReadoutText(second), "h = 3.00 m (Delta = -1.25 m)");
  // Mode 2 shows value and difference together; when one of them is missing the whole readout is
  // empty, not just its second half.
  second.ShowDifference = false;
  EXPECT_EQ(SlotReadoutText(second), "");
  second.ShowDifference = true;
  // The other slots are switched off so that the joined text holds just the two lines set up here.
  // Empty readouts add no blank lines to it.
  for (size_t k = 2; k < v.f.slots.Slots().size(); ++k) v.f.slots.Slots()[k]->Mode = 0;
  DefinePrintVariables(v.kit, 1, v.sources);
  EXPECT_EQ(v.At("KORAX.Info.Chart.Cursor.Signal1").contents, "v = 70.5 km/h");
  EXPECT_EQ(v.At("KORAX.Info.Chart.Cursor.Signal3").contents, "");
  EXPECT_EQ(v.At("KORAX.Info.Chart.Cursor.AllSignals").contents, "v = 70.5 km/h\nh = 3.00 m (Delta = -1.25 m)");
  // In cursor mode the status text comes through, with its CR LF changed to a line feed.
  EXPECT_EQ(v.At("KORAX.Info.Chart.Cursor.StatusBar").contents, "status\n");
}

TEST(ReportVariables, NamesAndEmptyChart) {
  // A run of dots, blanks, tabs, slashes and backslashes shrinks to one dot, and a dot at the end
  // goes: ". a / b " becomes ".a.b".
  const std::pair<const char*, const char*> names[] = {
      {"KORAX.File. a / b ", "KORAX.File.a.b"}, {"KORAX.File..x\\\ty", "KORAX.File.x.y"}, {"KORAX.File.", "KORAX.File"}};
  for (const auto& [raw, normal] : names) EXPECT_EQ(NormaliseVariableName(raw), normal);
  for (const char* good : {"Speed", "_a1"}) EXPECT_TRUE(IsIdentifier(good)) << good;
  // The last entry is a single byte outside ASCII, which is refused even where a locale would call
  // it a letter.
  for (const char* bad : {"", "1a", "a b", "a.b", "\xE4"}) EXPECT_FALSE(IsIdentifier(bad)) << bad;

  // A chart without files: no measurement information, but the rest of the set.
  chart::TQvChart chart;
  chart::TQvChartSlotControl slots;
  slots.Chart = &chart;
  tKoraxChart empty(&chart, &slots);
  RecordingReportKit kit;
  ReportVariableSources sources;
  // Only the chart is set, so the other sources keep their defaults and the definition must cope
  // with that.
  sources.chart = &empty;
  DefinePrintVariables(kit, 1, sources);
  for (const auto& [name, value] : kit.variables[1]) EXPECT_FALSE(name.starts_with("KORAX.Info.Measurement")) << name;
  EXPECT_TRUE(kit.variables[1].count("KORAX.Info.Chart.Pos.Width"));
  // The option has to be set ahead of every other call that the kit records.
  EXPECT_EQ(kit.calls.front(), "SetOption 1 11 0");
}

}  // namespace
}  // namespace qv::chartwin

/*
 * Runs numbered chart commands against a document with recorded sample data and checks both the
 * answer and what changed around it. Arguments become script values, ChartCommands::Execute
 * handles them, and Describe turns the result into text that is compared as a whole. Effects on
 * the window land in a fake host that records captions, menus, saves and script events, while
 * effects on the data are read from the document. Commands in a test share one state, so many
 * expectations depend on the commands run before them and cannot be reordered freely.
 */
#include "chartwin/window/chart_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chart/draw/recording_backend.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "script/owned_variable.h"
#include "tool/simple_string.h"

namespace qv::chartwin {
namespace {

// A script value as a short text: 1.5, "abc", [1, "x"].
std::string Describe(const pcVariable* v) {
  // Arrays recurse, so a nested value prints as in [1203, 7, 5, [0.5, 42]]. Texts get quotes,
  // which keeps the text "0" distinct from the number 0.
  switch (v->tag) {
    case pcString:
      return "\"" + ScriptTextOf(v) + "\"";
    case pcVector: {
      std::string s = "[";
      for (uint32_t i = 0; i < pcbVariableGetSize(v); ++i) {
        if (i > 0) s += ", ";
        s += Describe(pcbVariableGetConstElt(v, i));
      }
      return s + "]";
    }
    case pcFunction:
      return "function";
    default: {
      char buffer[40];
      // With %.10g a whole number prints without a decimal point, so 20.0 reads 20 while 30.5
      // stays 30.5.
      std::snprintf(buffer, sizeof buffer, "%.10g", pcbVariableGetDouble(v));
      return buffer;
    }
  }
}

// The window around the commands: keeps texts, records events, menus and saves.
class FakeCommandHost : public ChartCommandHost {
 public:
  std::string Caption() const override { return caption; }
  void SetCaption(const std::string& c) override { caption = c; }
  std::string InfoText() const override { return info; }
  void SetInfoText(const std::string& t) override { info = t; }
  void Close() override { ++closes; }
  void SetScriptMenu(const std::string& c, const std::vector<std::string>& items) override {
    menu_caption = c;
    menu_items = items;
  }
  void SetDocumentModified() override { ++modified; }
  // Reports success for any file name, which is why the save command can answer 1 without a file
  // being written.
  bool SaveDocument(const std::string& file) override {
    saved.push_back(file);
    return true;
  }
  double CallScriptEvent(const pcVariable* array) override {
    // The array is turned into text during the call, so the record does not depend on how long the
    // caller keeps it.
    events.push_back(Describe(array));
    return 0;
  }
  void Redraw() override {}

  std::string caption = "KORAX Chart - [doc.krx]", info;
  int closes = 0, modified = 0;
  std::string menu_caption;
  std::vector<std::string> menu_items, saved, events;
};

// One argument of a command.
struct Arg {
  Arg(double d) : v(d) {}
  // Needed beside the double constructor: a literal 0 converts equally well to double and to const
  // char*, and would be ambiguous without an exact match for int.
  Arg(int i) : v(static_cast<double>(i)) {}
  Arg(const char* text) { AssignText(v.get(), text); }
  // A braced list of texts becomes a single array argument, not several arguments.
  Arg(std::initializer_list<const char*> texts) {
    OwnedVariables items(texts.size());
    size_t i = 0;
    for (const char* t : texts) AssignText(&items[i++], t);
    v = OwnedVariable::ArrayOf(items.data(), items.size());
  }
  // Building a std::vector<Arg> from a braced list copies its elements, so each Arg needs a copy
  // of the value it owns.
  Arg(const Arg& other) : v(OwnedVariable::CopyOf(other.v.get())) {}
  OwnedVariable v;
};

// Loads only measurement A and paints once before the first command.
struct CommandFixture : test::TwoMeasurements {
  CommandFixture() {
    document->AddMeasurement(&a.measurement);
    chart.SetBounds(600, 400);
    chart::RecordingBackend screen(96, 96, {0, 0, 600, 400});
    chart.Paint(screen, 1, {0, 0, 600, 400});
  }
  // Runs a command; its result described.
  std::string Run(std::vector<Arg> args) {
    std::vector<pcVariable> raw;  // the arguments' own values, not copies
    // These are plain struct copies that share any text or array with args. args keeps ownership
    // and has to outlive the Execute call.
    for (const Arg& a : args) raw.push_back(*a.v.get());
    // Starts at 99 so that a command which leaves the result unwritten shows up as 99 instead of
    // passing for 0.
    OwnedVariable result(99);
    commands.Execute(raw.data(), static_cast<uint32_t>(raw.size()), result.get());
    return Describe(result.get());
  }

  // Declaration order matters: views is built on list, and commands on views and host, so each
  // must exist before the member that refers to it.
  std::vector<tViewItem> list;
  ChartViews views{*document, list};
  FakeCommandHost host;
  ChartCommands commands{*document, views, host};
};

using enum test::TwoMeasurementsNode;

TEST(ChartCommands, TextsReturnWhatTheyReplace) {
  CommandFixture f;
  EXPECT_EQ(f.Run({1200}), "\"KORAX Chart - [doc.krx]\"");
  EXPECT_EQ(f.host.caption, "KORAX Chart - [doc.krx]");
  EXPECT_EQ(f.Run({1200, "Brake test"}), "\"KORAX Chart - [doc.krx]\"");
  EXPECT_EQ(f.host.caption, "Brake test");
  EXPECT_EQ(f.Run({1201, "Drive now"}), "\"\"");
  EXPECT_EQ(f.Run({1201}), "\"Drive now\"");
  EXPECT_EQ(f.Run({9999}), "0");  // unknown commands do nothing
}

TEST(ChartCommands, SlotAndSignalQueries) {
  CommandFixture f;
  struct Case {
    std::vector<Arg> args;
    const char* result;
  };
  // The cases run in order on one fixture. Selecting "lat" answers the former slot 0 and makes 3
  // current; "nothing" answers 3 and changes nothing, so selecting 1 still answers 3, and the try
  // with 40 then answers 1. Command 1208 likewise answers the state before its change.
  std::vector<Case> cases = {
      {{1218, "dist"}, "2"},        {{1218, "nothing"}, "-1"},  {{1218, 1}, "\"v\""},
      {{1218, 17}, "\"\""},         {{1218, -1}, "\"\""},       {{1207}, "0"},  // the time slot is selected
      {{1207, "lat"}, "0"},         {{1207}, "3"},              {{1207, "nothing"}, "3"},
      {{1207, 1}, "3"},             {{1207, 40}, "1"},          {{1208, 2}, "1"},
      {{1208, 2, 0}, "1"},          {{1208, 2}, "0"},           {{1208, 2, 1}, "0"},
      {{1208, 99, 1}, "0"},         {{1223}, "0"},              {{1211}, "-1"},
  };
  // Command 1207 without an argument only reads the selection, so using it in the failure message
  // does not disturb later cases.
  for (Case& c : cases) EXPECT_EQ(f.Run(c.args), c.result) << Describe(c.args[0].v.get()) << " " << f.Run({1207});
}

TEST(ChartCommands, CurveSearches) {
  CommandFixture f;
  tKoraxChartSignal* v = f.document->SignalNodes()[kAv];
  // v = 50 + i over t = 0.1 i: the sample nearest to (2.0 s, 70) is 20.
  EXPECT_EQ(f.Run({1209, 1, 0, 100, 2.0, 70, 0}), "20");
  // The last value may be left out: six values are enough, five are not.
  EXPECT_EQ(std::stod(f.Run({1209, 1, 0, 100, 2.0, 70})), 20);
  EXPECT_EQ(f.Run({1209, 1, 0, 100, 2.0}), "-1");  // too few arguments
  EXPECT_EQ(f.Run({1209, 42, 0, 100, 2.0, 70}), "-1");
  // v passes 80.5 between samples 30 and 31.
  EXPECT_EQ(f.Run({1210, 1, 0, 100, 80.5, 0}), "30.5");
  EXPECT_EQ(f.Run({1210, 1, 0, 100, 80.5, 0, 0}), "-1");  // search flag off
  // Samples 0 to 20 only reach v = 70, so 80.5 is not crossed there.
  EXPECT_EQ(f.Run({1210, 1, 0, 20, 80.5, 0}), "-1");      // not in the range
  v->SetShown(false);
  f.document->AssignSignals();
  EXPECT_EQ(f.Run({1210, 1, 0, 100, 80.5, 0}), "-1");  // no curve shown
}

TEST(ChartCommands, MarkersRoundTripWithTheirEvent) {
  CommandFixture f;
  // An empty name makes the command create one, here _M1, which the event reports. The angle 45 is
  // stored as 4500.
  EXPECT_EQ(f.Run({1212, 1, "", 20.5, "<y>", 2, 45}), "0");
  ASSERT_EQ(f.host.events.size(), 1u);
  EXPECT_EQ(f.host.events[0], "[1212, 1, \"_M1\"]");
  EXPECT_EQ(f.host.modified, 1);
  EXPECT_EQ(f.a.measurement.Markers.back().Angle, 4500);
  EXPECT_EQ(f.Run({1216, 1, "_M1"}), "[20.5]");
  // The answer is 0 for success as well, so only the unchanged event count shows that nothing
  // happened.
  EXPECT_EQ(f.Run({1212, 1, "_M1", 30}), "0");  // too few: nothing
  EXPECT_EQ(f.host.events.size(), 1u);
  // An existing name moves that marker instead of adding another. Leaving out the angle resets it
  // from 4500 to -1.
  EXPECT_EQ(f.Run({1212, 1, "_M1", 30, "moved"}), "0");
  EXPECT_EQ(f.host.events.back(), "[1212, 1, \"_M1\"]");
  EXPECT_EQ(f.a.measurement.Markers.back().Angle, -1);
  EXPECT_EQ(f.Run({1216, 1, "_M1"}), "[30]");
  EXPECT_EQ(f.Run({1215, 1, "_M1"}), "0");
  EXPECT_EQ(f.Run({1216, 1, "_M1"}), "\"\"");  // gone: the empty text, not an array
  EXPECT_TRUE(f.a.measurement.Markers.empty());
  // Deleting has to remove the drawn marker from the chart too, not just its entry in the
  // measurement.
  for (chart::TQvChartObject* object : f.chart.Objects) EXPECT_EQ(dynamic_cast<tKoraxChartMarker*>(object), nullptr);
}

TEST(ChartCommands, ViewsSavingStopIndexAndCursors) {
  CommandFixture f;
  f.views.StoreStartView();
  f.list.push_back(f.list[0]);
  f.list[1].ViewName = "Speed";
  EXPECT_EQ(f.Run({1217, "Speed"}), "1");
  // View names are matched case-sensitively.
  EXPECT_EQ(f.Run({1217, "speed"}), "0");
  EXPECT_EQ(f.Run({1220, "/data/out.krx"}), "1");
  EXPECT_EQ(f.host.saved, (std::vector<std::string>{"/data/out.krx"}));
  // 10 Hz: 2500 ms are 25 samples after the newest.
  f.commands.SampleIndex = 40;
  EXPECT_EQ(f.Run({1222, 2500}), "1");
  // 2500 ms at 10 Hz are 25 samples, and 40 + 25 = 65. A time of 0 below resets the index to 0.
  EXPECT_EQ(f.commands.StopIndex, 65u);
  EXPECT_EQ(f.Run({1222, 0}), "1");
  EXPECT_EQ(f.commands.StopIndex, 0u);
  EXPECT_EQ(f.Run({1222}), "0");  // too few arguments: no effect
  // Cursors: mode on, the selected slot's curve, a position.
  EXPECT_EQ(f.Run({1205}), "0");
  EXPECT_EQ(f.Run({1205, 1}), "1");
  EXPECT_EQ(f.Run({1207, 1}), "0");
  // Setting a cursor answers its former position, -1 when it had none; the next call reads back
  // 12.
  EXPECT_EQ(f.Run({1206, 0, 12}), "-1");
  EXPECT_EQ(f.Run({1206, 0}), "12");
  EXPECT_EQ(f.Run({1206}), "0");
  // Online states other than offline are not reached without a logger.
  EXPECT_EQ(f.Run({1004}), "0");
  EXPECT_EQ(f.Run({1000}), "1");
  EXPECT_EQ(f.Run({1101}), "0");
  EXPECT_EQ(f.Run({1203}), "0");
}

TEST(ChartCommands, ScriptMenuAndViewRefresh) {
  CommandFixture f;
  EXPECT_EQ(f.Run({1224, "Tools", {"One", "Two", "Three"}}), "0");
  EXPECT_EQ(f.host.menu_caption, "Tools");
  EXPECT_EQ(f.host.menu_items, (std::vector<std::string>{"One", "Two", "Three"}));
  // A plain text in place of the array gives a menu with one item.
  f.Run({1224, "Single", "Only"});
  EXPECT_EQ(f.host.menu_items, (std::vector<std::string>{"Only"}));
  f.Run({1224, ""});  // too few arguments: nothing
  EXPECT_EQ(f.host.menu_caption, "Single");
  // An empty caption is accepted as long as the items argument is present.
  f.Run({1224, "", "x"});
  EXPECT_EQ(f.host.menu_caption, "");
  EXPECT_EQ(f.Run({2}), "1");
  EXPECT_EQ(f.host.events.back(), "[2]");
  EXPECT_EQ(f.list.size(), 1u);  // the start view was stored
  f.Run({3});
  EXPECT_EQ(f.host.closes, 1);
}

TEST(ChartCommands, ScalingTheTimeSignalRescalesEveryFilesTime) {
  test::TwoMeasurements two;
  two.document->AddMeasurement(&two.a.measurement);
  two.document->AddMeasurement(&two.b.measurement);
  std::vector<tViewItem> list;
  ChartViews views(*two.document, list);
  FakeCommandHost host;
  ChartCommands commands(*two.document, views, host);
  auto run = [&](std::vector<Arg> args) {
    std::vector<pcVariable> raw;  // the arguments' own values, not copies
    for (const Arg& a : args) raw.push_back(*a.v.get());
    OwnedVariable result;
    commands.Execute(raw.data(), static_cast<uint32_t>(raw.size()), result.get());
    return Describe(result.get());
  };
  // Setting answers the previous three values, here the unscaled 1, 0, 0. With only the signal
  // index, as further down, the command reads them.
  EXPECT_EQ(run({1225, 0, 1000, 0}), "[1, 0, 0]");
  const auto nodes = two.document->SignalNodes();
  EXPECT_EQ(nodes[6]->ValueScaling.factor, 1000);  // the second file's time signal too
  EXPECT_EQ(nodes[1]->ValueScaling.factor, 1);
  EXPECT_EQ(nodes[7]->ValueScaling.factor, 1);
  EXPECT_EQ(host.modified, 1);
  // Sample 10 of B lies at 4 s, so the factor 1000 moves it to 4000.
  EXPECT_NEAR(nodes[7]->Data.GetX(10), 4000, 1e-9);  // B's a drawn over milliseconds
  EXPECT_EQ(run({1225, 1, 2, 3, 0.5}), "[1, 0, 0]");
  EXPECT_EQ(run({1225, 1}), "[2, 3, 0.5]");
  // An unknown signal answers the number 0, not an array.
  EXPECT_EQ(run({1225, 99}), "0");
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

// A window with live samples whose signal 1 has a shown curve.
class PickHost : public FakeCommandHost {
 public:
  bool StartPick(int64_t signal_index) override { return signal_index == 1; }
  // These values come back as the nested array at the end of the pick event.
  std::vector<double> SampleValues() const override { return {0.5, 42}; }
};

TEST(ChartCommands, APickStartsOnAShownSignalAndFinishingSendsTheSampleOnce) {
  test::TwoMeasurements data;
  data.document->AddMeasurement(&data.a.measurement);
  PickHost host;
  std::vector<tViewItem> list;
  ChartViews views(*data.document, list);
  ChartCommands commands(*data.document, views, host);
  auto run = [&](std::vector<double> numbers) {
    OwnedVariables raw(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) pcbVariableAssignDouble(&raw[i], numbers[i]);
    OwnedVariable result(99);
    commands.Execute(raw.data(), raw.size(), result.get());
    return Describe(result.get());
  };
  // A refused start leaves no pick pending, so the query answers 0 and finishing has no effect.
  EXPECT_EQ(run({1202, 7, 2}), "0");  // signal 2's curve is not shown
  EXPECT_EQ(run({1204}), "0");
  EXPECT_EQ(run({1203, 5}), "0");  // nothing pending
  EXPECT_EQ(run({1202, 7, 1}), "1");
  EXPECT_EQ(run({1204}), "7");
  EXPECT_EQ(run({1203, 5}), "1");
  ASSERT_EQ(host.events.size(), 1u);
  // The event joins the 7 given at the start, the 5 given at the finish and the host's sample
  // values. Finishing also clears the pending pick, so the next query answers 0 again.
  EXPECT_EQ(host.events[0], "[1203, 7, 5, [0.5, 42]]");
  EXPECT_EQ(run({1204}), "0");
  EXPECT_FALSE(data.chart.CursorMode);
}

}  // namespace
}  // namespace qv::chartwin

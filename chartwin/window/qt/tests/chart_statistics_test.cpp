#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <fstream>
#include <memory>

#include "chartwin/analysis/cursor_statistics.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/tests/chart_script_command.h"
#include "model/document/document_file.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

struct StatisticsRecordingServices : ChartWindowServices {
  void RunMenuScript(const std::string& file) override { scripts.push_back(file); }
  std::vector<std::string> scripts;
};

// An offline chart window over measurement A (speed "v" = 50 + sample km/h) with the slot of v
// selected, in cursor mode; what message boxes it shows is recorded.
struct StatisticsWindow {
  StatisticsWindow() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[0].Maximum = 10;
    m->Signals[1].Maximum = 200;
    m->Data.OwnsDataFile = false;
    form = OpenOfflineChart(document, "doc.krx", 0, services);
    form->resize(800, 600);
    form->show();
    form->SlotControl().Control().SetSelectedIndex(1);
    Command({1205, 1});
  }
  void Command(const std::vector<double>& numbers) { test::RunChartCommand(*form, numbers); }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  StatisticsRecordingServices services;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  std::unique_ptr<TKoraxChartForm> form;
};

TEST(ChartStatistics, TheSKeyAndTheMenuItemShowTheFiguresBetweenTwoCursors) {
  StatisticsWindow w;
  QAction* item = w.form->MenuItem("StatisticMenuItem");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  w.Command({1206, 0, 12});
  int key = 'S';
  EXPECT_FALSE(w.form->FormKeyDown(key, 0)) << "one cursor: the key is not the window's";
  EXPECT_TRUE(w.ui.shown().empty());
  // The menu item says what is missing and how to place the second cursor.
  item->trigger();
  ASSERT_EQ(w.ui.shown().size(), 1u);
  EXPECT_EQ(w.ui.shown()[0].caption, "Statistics");
  EXPECT_EQ(w.ui.shown()[0].text.rfind("Statistics evaluate the selected signal between two cursors. ", 0), 0u)
      << w.ui.shown()[0].text;
  EXPECT_NE(w.ui.shown()[0].text.find("Ctrl+click"), std::string::npos);

  w.Command({1206, 1, 20});
  key = 'S';
  EXPECT_TRUE(w.form->FormKeyDown(key, 0));
  // The figures are computed on the chart's worker; the message comes when the walk is done.
  ASSERT_TRUE(w.form->ChartControl().WaitForCurveLayer(20000));
  ASSERT_EQ(w.ui.shown().size(), 2u);
  const ScriptedUserInterface::Shown& shown = w.ui.shown()[1];
  EXPECT_EQ(shown.caption, "v");
  EXPECT_EQ(shown.flags, MB_ICONINFORMATION);
  EXPECT_EQ(shown.text.substr(0, shown.text.find("\r\n\r\nLinear")),
            "Minimum: 62 km/h\r\nMaximum: 70 km/h\r\nMean: 66 km/h\r\n\r\nSample Count: 9\r\n"
            "Standard Deviation: 2.73861 km/h\r\nMean abs. Deviation: 2.22222 km/h");
  item->trigger();
  ASSERT_TRUE(w.form->ChartControl().WaitForCurveLayer(20000));
  EXPECT_EQ(w.ui.shown().size(), 3u);

  // Latitude over longitude asks for the circle fit: without the module beside the program nothing
  // is shown and the status bar keeps its text.
  tKoraxChart& chart = w.form->ChartDocument();
  chart.SetXSignal(chart.SignalNodes().at(4));
  chart.AssignSignals();
  w.form->ChartControl().Chart().SetCursorCurve(chart.SignalNodes().at(3)->Curve);
  w.Command({1206, 0, 10});
  w.Command({1206, 1, 30});
  ASSERT_EQ(CheckCursorRange(w.form->ChartControl().Chart(), w.form->SlotControl().Control(), chart).kind,
            CursorRange::Kind::CircleFit);
  const std::string status = w.form->StatusText(0);
  key = 'S';
  EXPECT_TRUE(w.form->FormKeyDown(key, 0));
  EXPECT_EQ(w.ui.shown().size(), 3u);
  EXPECT_EQ(w.form->StatusText(0), status);
}

TEST(ChartStatistics, MenuEntriesOfTheWindowEvaluateRunScriptsOrOpenDocuments) {
  StatisticsWindow w;
  w.document.Modified = 0;
  tMeasurementNode* m = w.document.GetFirstMeasurement();
  m->Markers.push_back({"Acc_2", 1, 30.0, 0, "old", -1, -1, true});
  m->Markers.push_back({"Accel", 1, 40.0, 0, "keep", -1, -1, true});
  const std::string menu = w.scratch.File("menu.ini");
  std::ofstream(menu) << "[Main]\nRun=>TractionPower Acc\n[Acc]\nv=v\nv_start=60\nv_stop=100\nv_reset=5\n"
                         "MarkerCount=1\nMarker0=0,100,Acc,<dt>\n";
  // v never stands still, so there is no run to mark; the markers of an earlier one go all the same.
  RunChartMenuEntry(w.form.get(), ">tractionpower Acc", menu);
  ASSERT_EQ(m->Markers.size(), 1u);
  EXPECT_EQ(m->Markers[0].Id, "Accel");
  EXPECT_EQ(w.document.Modified, 1);
  w.document.Modified = 0;
  RunChartMenuEntry(w.form.get(), ">TractionPower", menu);
  EXPECT_EQ(w.document.Modified, 0);

  const std::string script = w.scratch.File("run.SXW");
  std::ofstream(script) << "x";
  RunChartMenuEntry(w.form.get(), script, menu);
  RunChartMenuEntry(w.form.get(), w.scratch.File("missing.sx"), menu);
  EXPECT_EQ(w.services.scripts, std::vector<std::string>{script});
}

}  // namespace
}  // namespace qv::chartwin

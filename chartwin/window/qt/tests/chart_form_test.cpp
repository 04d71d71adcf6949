#include "chartwin/window/qt/chart_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QPointer>
#include <QTest>
#include <QAction>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/window/qt/tests/chart_script_command.h"
#include "chartwin/window/qt/chart_tools.h"
#include "gui/qt/tests/access_keys.h"
#include "model/document/document_file.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"
#include "script/owned_variable.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

// A document holding the fixture's measurement A (its records in a real data file).
struct DocumentFixture {
  DocumentFixture() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[0].Minimum = 0;
    m->Signals[0].Maximum = 10;
    m->Signals[1].Minimum = 0;
    m->Signals[1].Maximum = 200;
    m->TimeStamps.SetSize(2);
    m->TimeStamps[0] = {0, 0.0};
    m->TimeStamps[1] = {53, 46000.5};
  }
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  ChartWindowServices services;
};

TEST(ChartForm, TheWindowAndEachMenuOfferEveryAccessKeyOnce) {
  DocumentFixture f;
  std::unique_ptr<TKoraxChartForm> form(OpenOfflineChart(f.document, "doc.krx", 0, f.services));
  ASSERT_NE(form, nullptr);
  form->show();
  EXPECT_EQ(qv::testing::AccessKeyClashes(*form), std::vector<std::string>{});
  EXPECT_EQ(qv::testing::MenuAccessKeyClashes(*form), std::vector<std::string>{});
}

TEST(ChartForm, OpensAnOfflineChartAsAWindowOfItsOwnAndStoresTheStartView) {
  DocumentFixture f;
  f.document.FileName = "doc.krx";
  std::unique_ptr<TKoraxChartForm> form(OpenOfflineChart(f.document, "doc.krx", -1, f.services));
  ASSERT_NE(form, nullptr);
  form->resize(800, 600);
  form->show();
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(form->windowTitle(), "KORAX Chart - [doc.krx]");
  EXPECT_FALSE(form->findChild<QMenu*>("RecordMenu")->menuAction()->isVisible());
  EXPECT_NE(form->findChild<QStatusBar*>("StatusBar"), nullptr);
  tKoraxChart& chart = form->ChartDocument();
  ASSERT_EQ(chart.SignalNodes().size(), 6u);
  EXPECT_EQ(chart.XSignal->Signal->Name, "t");
  ASSERT_EQ(f.document.Views.size(), 1u);  // the start view, stored at once
  EXPECT_TRUE(f.document.Views[0].ViewName.empty());
  // The chart draws the curves of the measurement.
  EXPECT_TRUE(form->ChartControl().WaitForCurveLayer(10000));
  const QImage picture = form->ChartControl().Picture();
  EXPECT_FALSE(picture.isNull());
  int coloured = 0;
  for (int y = 0; y < picture.height(); y += 2) {
    for (int x = 0; x < picture.width(); x += 2) {
      const QRgb p = picture.pixel(x, y);
      coloured += qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100;  // the blue curve of v
    }
  }
  EXPECT_GT(coloured, 10);
  // Closing (Diagram > Close) stores the start view again; a changed slot title comes back with the
  // next window.
  chart.SignalNodes()[1]->Slot->Title = "speed";
  form->MenuItem("CloseMenuItem")->trigger();
  EXPECT_FALSE(form->isVisible());
  form.reset();
  form = OpenOfflineChart(f.document, "doc.krx", 0, f.services);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ChartDocument().SignalNodes()[1]->Slot->Title, "speed");
  EXPECT_EQ(OpenOfflineChart(f.document, "doc.krx", 3, f.services), nullptr);
}

// A measurement larger than what a chart reads while it opens is read by the chart's worker during its
// first screen paint, the status bar saying so until the paint ends; the window does not wait for it,
// and closing it during the read ends the read.
TEST(ChartForm, ALargeMeasurementIsReadByTheChartsWorkerOnceTheWindowPaints) {
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  std::vector<test::Column> columns = test::MeasurementA();
  columns[1].raw = [](uint32_t r) { return 50.0 + r % 100; };  // v as a 16-bit value
  test::RecordFile data{scratch.File("large.bin"), columns, 200'000};
  ASSERT_GT(data.measurement.Data.DataSize, tKoraxChart::kReadAtOpen);
  Document document;
  test::AddShownMeasurement(document, data.measurement);
  ChartWindowServices services;
  for (const bool close_while_reading : {false, true}) {
    SCOPED_TRACE(close_while_reading);
    std::unique_ptr<TKoraxChartForm> form(OpenOfflineChart(document, "doc.krx", 0, services));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ChartDocument().DataReadFraction(), 0.0) << "nothing read while the window opens";
    form->ChartControl().resize(700, 400);
    form->ChartControl().grab();  // the first paint: its layer runs on the worker
    EXPECT_TRUE(form->StatusText(0).starts_with("Reading measurement data...")) << form->StatusText(0);
    if (close_while_reading) {
      form.reset();
      continue;
    }
    ASSERT_TRUE(form->ChartControl().WaitForCurveLayer(60000));
    EXPECT_EQ(form->ChartDocument().DataReadFraction(), 1.0);
    EXPECT_FALSE(form->ChartControl().Chart().Outdated) << "the curves were drawn from what was read";
    EXPECT_EQ(form->StatusText(0), "");
  }
}

// A data file moved away or cut while its document was open: the chart draws the samples the file
// still gives, none in place of those it cannot (no flat zeros after them), and says so once.
TEST(ChartForm, ADataFileMovedAwayOrCutDrawsWhatItGivesAndSaysSoOnce) {
  struct Case {
    const char* name;
    uint32_t rows;
    uint32_t kept;  // rows left in the file; UINT32_MAX: the file moved away
    const char* told;
  };
  const Case cases[] = {
      {"moved away", 100, UINT32_MAX, "\" of the measurement \"A\" cannot be read; its curves stay empty."},
      {"cut", 100, 40, "\" of the measurement \"A\" could be read only up to sample 40 of 100; its curves end there."},
      // Read by the chart's worker after the window showed.
      {"large and cut", 200'000, 50'000,
       "\" of the measurement \"A\" could be read only up to sample 50000 of 200000; its curves end there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SettingsScope settings;
    testing::ScratchDirectory scratch;
    std::vector<test::Column> columns = test::MeasurementA();
    columns[1].raw = [](uint32_t r) { return 50.0 + r % 100; };
    const std::string path = scratch.File("a.bin");
    test::RecordFile data{path, columns, c.rows};
    Document document;
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Name = "A";
    m->Signals[0].Minimum = 0;
    m->Signals[0].Maximum = 0.1 * c.rows;
    // The value 0 lies inside the plot: zeros read in place of samples would draw there.
    m->Signals[1].Minimum = -100;
    m->Signals[1].Maximum = 200;
    if (c.kept == UINT32_MAX) {
      ASSERT_EQ(::mkdir(scratch.File("elsewhere").c_str(), 0700), 0);
      ASSERT_EQ(std::rename(path.c_str(), scratch.File("elsewhere/a.bin").c_str()), 0);
    } else {
      const uint64_t row = data.measurement.Data.DataSize / c.rows;
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(data.measurement.Data.DataOffset + row * c.kept)), 0);
    }
    ScriptedUserInterface ui;
    UserInterfaceScope ui_scope(ui);
    ChartWindowServices services;
    std::unique_ptr<TKoraxChartForm> form(OpenOfflineChart(document, "doc.krx", 0, services));
    ASSERT_NE(form, nullptr);
    form->resize(800, 600);
    form->show();
    ASSERT_TRUE(form->ChartControl().WaitForCurveLayer(60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.shown().empty(); }, 10000));
    EXPECT_EQ(ui.shown()[0].text, "The data file \"" + path + c.told);
    const QImage picture = form->ChartControl().Picture();
    // Curve pixels: coloured, neither the grid's cyan nor the black and grey of axes and texts.
    auto curve_pixels = [&](int from_x, int to_x) {
      int count = 0;
      for (int y = 0; y < picture.height(); ++y) {
        for (int x = from_x; x < to_x; ++x) {
          const QRgb p = picture.pixel(x, y);
          const int r = qRed(p), g = qGreen(p), b = qBlue(p);
          const bool grid = r < 100 && g > 150 && b > 150;
          count += std::max({r, g, b}) - std::min({r, g, b}) > 100 && !grid;
        }
      }
      return count;
    };
    // The samples the file gives end at 0.4 of the time axis.
    const chart::DrawRect plot = form->ChartControl().Chart().PlotRegion->Rect();
    const int at_half = plot.left + (plot.right - plot.left) / 2;
    EXPECT_EQ(curve_pixels(at_half, plot.right), 0) << "nothing drawn after them";
    if (c.kept != UINT32_MAX) {
      EXPECT_GT(curve_pixels(plot.left, at_half), 10) << "they are drawn";
    }
    // Told once: the next paints say nothing more.
    form->Redraw();
    ASSERT_TRUE(form->ChartControl().WaitForCurveLayer(60000));
    QApplication::processEvents();
    EXPECT_EQ(ui.shown().size(), 1u);
  }
}

TEST(ChartForm, ChartSettingsChangeTheSlotFontCellWidthAndCursor) {
  DocumentFixture f;
  WriteSettingString("Options\\Chart", "SlotFontName", "Courier");
  WriteSettingString("Options\\Chart", "SlotFontSize", "12");
  WriteSettingString("Options\\Chart", "SlotFontBold", "1");
  WriteSettingString("Options\\Chart", "SlotWidth", "140");
  WriteSettingString("Options\\Chart", "CursorWidth", "3");
  WriteSettingString("Options\\Chart", "CursorStyle", "2");
  TKoraxChartForm form(f.document, "doc.krx", f.services);
  const chart::tFontData& font = form.SlotControl().SlotFont();
  EXPECT_STREQ(font.LogFont.FaceName, "Courier");
  EXPECT_EQ(font.Size, 1200);
  EXPECT_EQ(font.LogFont.Weight, 700);
  EXPECT_EQ(form.SlotControl().Control().CellWidth, 140);
  EXPECT_EQ(form.ChartControl().Chart().CursorWidth, 3);
  EXPECT_EQ(form.ChartControl().Chart().CursorStyle, 2);
  EXPECT_EQ(form.windowTitle(), "KORAX Online - [doc.krx]");
}

TEST(ChartForm, TheViewMenuListsNamedViews) {
  DocumentFixture f;
  f.document.Views.resize(4);
  f.document.Views[1].ViewName = "Brakes\\Front";
  f.document.Views[2].ViewName = "brakes\\Side";
  f.document.Views[3].ViewName = "Plain";
  TKoraxChartForm form(f.document, "doc.krx", f.services);
  QMenu* view = form.ViewMenu();
  ASSERT_NE(view, nullptr);
  const QList<QAction*> actions = view->actions();
  ASSERT_GE(actions.size(), 5);
  EXPECT_EQ(actions[0]->text(), "Brakes");
  ASSERT_NE(actions[0]->menu(), nullptr);
  EXPECT_EQ(actions[0]->menu()->actions().size(), 2);
  EXPECT_EQ(actions[1]->text(), "Plain");
  EXPECT_EQ(actions[2]->objectName(), "ViewMenuBreak");
  EXPECT_TRUE(actions[2]->isVisible());
}

TEST(ChartForm, TheTimeLineIsDrawnAtItsStampIntoAnImage) {
  DocumentFixture f;
  std::unique_ptr<TKoraxChartForm> owner = OpenOfflineChart(f.document, "doc.krx", 0, f.services);
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  ASSERT_EQ(form->TimeLine()->SignalNode, form->ChartDocument().SignalNodes()[0]);
  QImage image(600, 400, QImage::Format_RGB32);
  // Rows of column x in the colour (red, green, blue), each channel within 60.
  auto rows_in = [&image](int x, int red, int green, int blue) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
      const QRgb p = image.pixel(x, y);
      rows += std::abs(qRed(p) - red) < 60 && std::abs(qGreen(p) - green) < 60 && std::abs(qBlue(p) - blue) < 60;
    }
    return rows;
  };
  auto paint = [&] {
    image.fill(Qt::white);
    QPainter painter(&image);
    form->ChartControl().paintTo(painter, image.rect(), 96, 2);
  };
  paint();
  const chart::TQvChartAxis* x = form->ChartDocument().XAxis;
  const int px = x->ValueToPixel(5.3);
  const chart::TQvChartAxis* y = form->ChartDocument().SignalNodes()[1]->UsedAxis;
  const int height = std::abs(y->PixelEnd - y->PixelStart);
  // In the cursor colour, cyan unless changed: the line over the value axis' height, none beside it.
  EXPECT_GE(rows_in(px, 0, 255, 255), height * 9 / 10);
  EXPECT_LT(rows_in(x->ValueToPixel(5.7), 0, 255, 255), height / 2);
  // The time line follows the chart's cursor pen: its colour (0x008000 is green), and no line at width 0.
  chart::TQvChart& chart = form->ChartControl().Chart();
  chart.CursorPen.Color = 0x008000;
  paint();
  EXPECT_GE(rows_in(px, 0, 128, 0), height * 9 / 10);
  EXPECT_LT(rows_in(px, 0, 255, 255), height / 2);
  chart.CursorPen.Width = 0;
  paint();
  EXPECT_LT(rows_in(px, 0, 128, 0), height / 2);
}

TEST(ChartForm, SavingTheDocumentWritesAFileThatReadsBack) {
  DocumentFixture f;
  std::unique_ptr<TKoraxChartForm> owner = OpenOfflineChart(f.document, "doc.krx", 0, f.services);
  TKoraxChartForm* form = owner.get();
  OwnedVariables values(2);
  OwnedVariable result;
  pcbVariableAssignDouble(&values[0], 1220);
  const std::string path = f.scratch.File("saved.krx");
  AssignText(&values[1], path);
  form->ScriptCommand(values.data(), 2, result.get());
  EXPECT_EQ(pcbVariableGetDouble(result.get()), 1);
  Document back;
  ASSERT_TRUE(LoadFromFile(back, path));
  ASSERT_NE(back.GetFirstMeasurement(), nullptr);
  EXPECT_EQ(back.GetFirstMeasurement()->SampleCount, 100u);
  EXPECT_EQ(back.Views.size(), 1u);
  // Into a folder that does not exist: refused, nothing written.
  AssignText(&values[1], f.scratch.File("missing/saved.krx"));
  form->ScriptCommand(values.data(), 2, result.get());
  EXPECT_EQ(pcbVariableGetDouble(result.get()), 0);
}

TEST(ChartForm, TheScriptMenuSendsTheItemsPosition) {
  DocumentFixture f;
  TKoraxChartForm form(f.document, "doc.krx", f.services);
  std::vector<double> events;
  form.ScriptEvent = [&events](const pcVariable* array) {
    for (uint32_t i = 0; i < pcbVariableGetSize(array); ++i) events.push_back(pcbVariableGetDouble(pcbVariableGetConstElt(array, i)));
    return 0.0;
  };
  OwnedVariables values(3), items(2);
  OwnedVariable result;
  pcbVariableAssignDouble(&values[0], 1224);
  AssignText(&values[1], "Run");
  AssignText(&items[0], "First");
  AssignText(&items[1], "Second");
  pcbVariableAssignVariableArray(&values[2], items.data(), items.size());
  form.ScriptCommand(values.data(), 3, result.get());
  QMenu* menu = form.findChild<QMenu*>("ScriptMenuItem");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->menuAction()->isVisible());
  EXPECT_EQ(menu->title(), "Run");
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[1]->data().toInt(), 2);
  menu->actions()[1]->trigger();
  EXPECT_EQ(events, (std::vector<double>{1224, 1}));
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

TEST(ChartForm, AScriptTakingKeysSwallowsF1AndOtherwiseF1OpensTheKeyboardLayoutPage) {
  DocumentFixture f;
  std::unique_ptr<TKoraxChartForm> owner = OpenOfflineChart(f.document, "doc.krx", 0, f.services);
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  QAction* help = form->findChild<QAction*>("HelpItem");
  ASSERT_NE(help, nullptr);
  int events = 0;
  double answer = 1;
  form->ScriptEvent = [&](const pcVariable*) {
    ++events;
    return answer;
  };
  std::vector<std::string> opened;
  bool browser = true;
  form->Tools()->Opener = [&](const std::string& path) {
    opened.push_back(path);
    return browser;
  };
  QTest::keyClick(&form->SlotControl(), Qt::Key_F1);
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(opened.empty());  // swallowed: no help was looked for
  answer = 0;
  QTest::keyClick(&form->SlotControl(), Qt::Key_F1);
  EXPECT_EQ(events, 2);
  // The page in the data folder (the build's share/quorvik, as in an install), in the desktop's browser.
  const std::string page = HelpPagePath(ProgramDataDirectory(), "krxonl.html");
  ASSERT_TRUE(FileExists(page)) << page;
  EXPECT_EQ(opened, std::vector<std::string>{page});
  EXPECT_TRUE(help->isEnabled());
  // A desktop without a browser for the page: a message says so, as KORAX's own help does.
  browser = false;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  help->trigger();
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Error");
  EXPECT_EQ(ui.shown()[0].text,
            "The help page \"" + page + "\" cannot be shown: the desktop has no program set up to show it.");
  EXPECT_TRUE(help->isEnabled());
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

struct ClosingServices : ChartWindowServices {
  bool ScriptMode() const override { return true; }
  void CloseActiveDocument() override { ++document_closes; }
  int document_closes = 0;
};

TEST(ChartForm, CloseFileClosesTheDocumentOnlyWhenTheChartWindowClosed) {
  DocumentFixture f;
  ClosingServices services;
  for (double answer : {0.0, 1.0}) {  // the script refuses, then agrees
    SCOPED_TRACE(answer);
    auto* form = new TKoraxChartForm(f.document, "doc.krx", services);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TKoraxChartForm> alive(form);
    form->ScriptEvent = [answer](const pcVariable*) { return answer; };
    form->show();
    form->findChild<QAction*>("CloseFileItem")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(services.document_closes, answer != 0 ? 1 : 0);
    EXPECT_EQ(alive.isNull(), answer != 0);
    delete alive.data();
  }
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

TEST(ChartForm, TheMarkerMenuSetsANewMarkerAtTheCursor) {
  DocumentFixture f;
  std::unique_ptr<TKoraxChartForm> owner = OpenOfflineChart(f.document, "doc.krx", 0, f.services);
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  form->resize(800, 600);
  form->show();
  form->SlotControl().Control().SetSelectedIndex(1);
  test::RunChartCommand(*form, {1205, 1});
  test::RunChartCommand(*form, {1206, 0, 12});
  form->ShowMarkerMenu();
  ASSERT_NE(form->MarkerMenu(), nullptr);
  QList<QAction*> actions = form->MarkerMenu()->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), "Set new marker");
  actions[0]->trigger();
  form->MarkerMenu()->close();
  const tMeasurementNode* m = f.document.GetFirstMeasurement();
  ASSERT_EQ(m->Markers.size(), 1u);
  EXPECT_EQ(m->Markers[0].Id, "_M1");
  EXPECT_EQ(m->Markers[0].Position, 12);
  EXPECT_EQ(m->Markers[0].Type, 2u);
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

TEST(ChartForm, CursorModePutsCursorZeroOnTheSelectedCurveAndSaysSo) {
  DocumentFixture f;
  std::unique_ptr<TKoraxChartForm> owner = OpenOfflineChart(f.document, "doc.krx", 0, f.services);
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  form->resize(800, 600);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  // The cursor goes to a sample of the curve's data, which the chart's worker reads after the window
  // shows: on a busy machine that read may not be done yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->PageDataReady(); }, 60000));
  form->SlotControl().Control().SetSelectedIndex(1);
  QAction* item = form->findChild<QAction*>("CursorMenuItem");
  ASSERT_NE(item, nullptr);
  chart::TQvChart& chart = form->ChartControl().Chart();
  // Every place cursor 0 takes: first the sample under the plot's middle column, found at once, then
  // the sample nearest the middle, found by the search. v (50 + sample, drawn over 0..200 km/h) at
  // 10 samples a second over 0..10 s passes the middle of the plot at sample 50, which both find.
  std::vector<double> places;
  std::pair<chart::TQvChart*, std::vector<double>*> watched{&chart, &places};
  chart::TQvMessageClient watch;
  chart::ConnectClient(
      watch, chart.CursorChangedServer,
      [](chart::TQvMessageServer*, int32_t, void* p) {
        auto& [c, list] = *static_cast<std::pair<chart::TQvChart*, std::vector<double>*>*>(p);
        if (c->CursorState >= 2) list->push_back(c->Cursors[0].Position);
      },
      &watched, 0, 0);
  item->trigger();
  EXPECT_TRUE(chart.CursorMode);
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(form->StatusText(2), "Cursor");
  ASSERT_NE(chart.CursorCurve, nullptr);
  EXPECT_EQ(chart.CursorCurve, form->ChartDocument().SignalNodes().at(1)->Curve);
  // Whether the search for the nearest sample ended at once or ends on the worker now, the cursor
  // stands on the sample in the middle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->ChartControl().TaskRunning(); }, 60000));
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(places.front(), 50) << "the sample under the middle column";
  EXPECT_EQ(chart.GetCursorPosition(0), 50) << "the sample nearest the middle";
  item->trigger();
  EXPECT_FALSE(chart.CursorMode);
  EXPECT_EQ(form->StatusText(2), "");
}

}  // namespace
}  // namespace qv::chartwin

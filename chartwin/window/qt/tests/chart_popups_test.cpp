// The chart window's popup menus, Diagram > "&Variables...", the layout handlers and the close
// query's offer to save a recording.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <memory>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/online/tests/online_fakes.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"
#include "chartwin/online/qt/save_measurement_form.h"
#include "gui/qt/modal_display.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

struct Services : ChartWindowServices {
  void EditVariables(Document& document, const std::string& caption) override {
    edited = &document;
    edited_caption = caption;
    window_visible_meanwhile = window != nullptr && window->isVisible();
  }
  Document* edited = nullptr;
  std::string edited_caption;
  QWidget* window = nullptr;
  bool window_visible_meanwhile = true;
};

// A document holding the fixture's measurement A (its records in a real data file).
struct Fixture {
  Fixture() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[0].Minimum = 0, m->Signals[0].Maximum = 10;
    m->Signals[1].Minimum = 0, m->Signals[1].Maximum = 200;
  }
  std::unique_ptr<TKoraxChartForm> Open() {
    std::unique_ptr<TKoraxChartForm> form(OpenOfflineChart(document, "doc.krx", 0, services));
    form->resize(800, 600);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::processEvents();
    return form;
  }
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  Services services;
};

// Presses the right button at a point of a widget (no release: the menu takes the mouse).
void RightClick(QWidget* widget, QPoint at) { QTest::mousePress(widget, Qt::RightButton, Qt::NoModifier, at); }

QPoint Centre(const chart::DrawRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(ChartPopups, EachMenuStandsForItsMainItemAndOpensWhereTheUserRightClicks) {
  Fixture f;
  std::unique_ptr<TKoraxChartForm> form = f.Open();
  struct Case {
    QMenu* menu;
    const char* item;
    const char* main_item;
  };
  const Case cases[] = {{form->SlotMenu(), "Eigenschaften1", "SignalPropertyMenuItem"},
                        {form->ChartMenu(), "ChartPropertyPopupMenuItem", "Eigenschaften2"},
                        {form->AxisMenu(), "AxisPopupMenuItem", "AxisPropertyMenuItem"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_NE(c.menu, nullptr);
    QAction* item = c.menu->findChild<QAction*>(c.item);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(c.menu->defaultAction(), item);
    EXPECT_EQ(item->text(), "Properties...");
    QAction* main = form->MenuItem(c.main_item);
    ASSERT_NE(main, nullptr);
    // The main item's own command (a modal dialog) is not what this test is about: only its runs count.
    QObject::disconnect(main, &QAction::triggered, nullptr, nullptr);
    int runs = 0;
    QObject counting;
    QObject::connect(main, &QAction::triggered, &counting, [&runs] { ++runs; });
    // While the main item has no command, neither has the popup's.
    main->setEnabled(false);
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(runs, 0);
    main->setEnabled(true);
    EXPECT_TRUE(item->isEnabled());
    if (c.menu != form->AxisMenu()) {
      item->trigger();
      EXPECT_EQ(runs, 1);
    }
  }

  // A right click on a slot header cell selects it and opens the slot menu.
  chart::TQvChartSlotControl& slots = form->SlotControl().Control();
  RightClick(&form->SlotControl(), QPoint(20, 10));
  EXPECT_TRUE(form->SlotMenu()->isVisible());
  EXPECT_EQ(slots.SelectedIndex(), 0);
  form->SlotMenu()->close();
  // On the plot: the chart menu.
  chart::TQvChart& chart = form->ChartControl().Chart();
  RightClick(&form->ChartControl(), Centre(chart.PlotRegion->Rect()));
  EXPECT_TRUE(form->ChartMenu()->isVisible());
  form->ChartMenu()->close();
  QTest::mouseRelease(&form->ChartControl(), Qt::RightButton);
  // On v's axis: the axis menu; its item selects v's slot before running the axis properties.
  tKoraxChartSignal* v = form->ChartDocument().SignalNodes().at(1);
  ASSERT_NE(v->UsedAxis, nullptr);
  ASSERT_TRUE(v->UsedAxis->Visible);
  RightClick(&form->ChartControl(), Centre(v->UsedAxis->Rect()));
  EXPECT_TRUE(form->AxisMenu()->isVisible());
  EXPECT_EQ(chart.PopupAxis, v->UsedAxis);
  form->AxisMenu()->close();
  QTest::mouseRelease(&form->ChartControl(), Qt::RightButton);
  int axis_runs = 0;
  QObject counting;
  QObject::disconnect(form->MenuItem("AxisPropertyMenuItem"), &QAction::triggered, nullptr, nullptr);
  QObject::connect(form->MenuItem("AxisPropertyMenuItem"), &QAction::triggered, &counting, [&axis_runs] { ++axis_runs; });
  slots.SetSelectedIndex(0);
  form->AxisMenu()->findChild<QAction*>("AxisPopupMenuItem")->trigger();
  EXPECT_EQ(axis_runs, 1);
  EXPECT_TRUE(v->Slot->IsSelected());
  // An axis no signal uses opens nothing.
  chart::TQvChartAxis stray(nullptr);
  chart.PopupAxis = &stray;
  form->AxisMenu()->findChild<QAction*>("AxisPopupMenuItem")->trigger();
  chart.PopupAxis = nullptr;
  EXPECT_EQ(axis_runs, 1);

  // Without a main menu (a script's window) the items have nothing to run.
  form->RemoveMainMenu();
  EXPECT_FALSE(form->SlotMenu()->findChild<QAction*>("Eigenschaften1")->isEnabled());
}

TEST(ChartPopups, VariablesOpenTheEditorOnTheDocumentWithTheWindowHidden) {
  Fixture f;
  std::unique_ptr<TKoraxChartForm> form = f.Open();
  f.services.window = form.get();
  QAction* item = form->MenuItem("Variablen1");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_EQ(f.services.edited, &f.document);
  EXPECT_EQ(f.services.edited_caption, "doc.krx");
  EXPECT_FALSE(f.services.window_visible_meanwhile);
  EXPECT_TRUE(form->isVisible());
}

TEST(ChartPopups, TheReadoutPanelShrinksWithTheWindowAndADraggedSplitterStays) {
  Fixture f;
  std::unique_ptr<TKoraxChartForm> form = f.Open();
  auto* bar = form->findChild<QStatusBar*>("StatusBar");
  auto* first = form->findChild<QLabel*>("StatusPanel0");
  auto* last = form->findChild<QLabel*>("StatusPanel2");
  for (int width : {800, 260}) {
    SCOPED_TRACE(width);
    form->resize(width, 600);
    QApplication::processEvents();
    EXPECT_LE(first->width(), bar->width() - 200);
    EXPECT_LE(last->geometry().right(), bar->width());  // the state panel stays in view
  }
  form->resize(800, 600);
  QApplication::processEvents();
  EXPECT_GE(first->width(), 500);

  chart::TQvChartSlotControl& control = form->SlotControl().Control();
  ASSERT_TRUE(control.AutoHeight);
  auto* splitter = form->findChild<QSplitter*>("ClientPanel");
  ASSERT_NE(splitter, nullptr);
  const int before = form->SlotControl().height();
  QWidget* handle = splitter->handle(1);
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 2));
  QTest::mouseMove(handle, QPoint(5, -60));
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(5, -60));
  QApplication::processEvents();
  EXPECT_FALSE(control.AutoHeight);
  EXPECT_GT(form->SlotControl().height(), before + 30);
  // A new layout of the slots keeps the dragged height.
  const int dragged = form->SlotControl().height();
  control.UpdateLayout();
  QApplication::processEvents();
  EXPECT_EQ(form->SlotControl().height(), dragged);
}

TEST(ChartPopups, ClosingWithAnUnsavedRecordingOffersTheClosingSaveDialog) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  Document document;
  document.RecordingOptions.ForceAsync = true;
  tDevice device;
  device.Port = tSimpleString("COM1");
  device.SampleCounter.TimeBase.Set(-2, 1.0);
  device.SampleCounter.Channel = 0xE0;
  device.MaxOnlineChannels = 16;
  tAnalogIn speed;
  speed.Name = tSimpleString("speed");
  speed.TypeCode = InputType::Analog;
  speed.Channel = 0x61;
  speed.Used = 1;
  device.Inputs = {&speed};
  ChartWindowServices services;
  std::unique_ptr<TKoraxChartForm> form(
      OpenOnlineChart(document, "doc.krx", device, false, services, std::make_unique<test::FakeLogger>()));
  ASSERT_NE(form, nullptr);
  form->show();
  ASSERT_EQ(form->State(), OnlineState::Online);
  tMeasurement& recording = form->Online()->Measurement();
  recording.SampleCount = 5;  // a stopped recording, not saved yet

  // Each time the dialog shows, note what it offers and press one of its buttons.
  struct Seen {
    QString save_caption;
    bool analyze_visible = true;
    bool closing = false;
  };
  std::vector<Seen> seen;
  const char* button = "CancelButton";
  gui::ModalAnswerScope answer([&](TSaveMeasurementForm& dialog) {
    seen.push_back({dialog.findChild<QPushButton*>("SaveNewButton")->text(),
                    dialog.findChild<QPushButton*>("SaveAnalyzeButton")->isVisibleTo(&dialog), form->Closing()});
    QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    return dialog.result();
  });
  EXPECT_FALSE(form->close());  // cancelled: the window stays
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].save_caption, "&Save");
  EXPECT_FALSE(seen[0].analyze_visible);
  EXPECT_TRUE(seen[0].closing);
  EXPECT_FALSE(form->Closing());
  // The menu's own dialog is the full one.
  form->SaveMenuItemClick();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[1].save_caption, "&Save");
  EXPECT_TRUE(seen[1].analyze_visible);
  // Discarding (the user confirms) lets the window close.
  ui.Answer(IDYES);
  button = "DiscardButton";
  EXPECT_TRUE(form->close());
  EXPECT_EQ(recording.SampleCount, 0u);
}

}  // namespace
}  // namespace qv::chartwin

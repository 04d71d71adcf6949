#include "chartwin/window/qt/chart_tools.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <memory>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/modal_display.h"
#include "model/document/document_file.h"
#include "platform/paths.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

enum : size_t { kAt, kAv, kAdist, kAlat, kAlon, kAh };

// The chart window over a document with the fixture's measurement A (10 Hz, 10 s, with a GPS
// track), its services replaced by recorders.
struct WindowFixture {
  WindowFixture() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[kAt].Maximum = 10;
    form = OpenOfflineChart(document, "doc.krx", 0, services);
    form->resize(800, 600);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::processEvents();
    ChartWindowTools& tools = *form->Tools();
    tools.Clipboard = [this](const std::string& text) { clipboard = text; };
    tools.Opener = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
    tools.Clock = [this] { return now += 100; };
    tools.TemplateFolder = std::string(QV_SOURCE_DIR) + "/chartwin/analysis/templates";
    tools.DataFolder = scratch.path();
  }
  tKoraxChart& Chart() { return form->ChartDocument(); }
  chart::TQvChart& Control() { return form->ChartControl().Chart(); }
  tKoraxChartSlot* Slot(size_t n) { return Chart().SignalNodes().at(n)->Slot; }
  // A key pressed on the chart with the slot selected.
  void Press(size_t n, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    form->SlotControl().Control().SelectSlot(Slot(n));
    QTest::keyClick(&form->ChartControl(), key, modifiers);
  }
  void Cursors(size_t n, double first, double second = -1) {
    Control().SetCursorMode(true);
    Control().SetCursorCurve(Slot(n)->Curve);
    Control().SetCursorPosition(0, first);
    if (second >= 0) Control().SetCursorPosition(1, second);
  }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  ChartWindowServices services;
  std::unique_ptr<TKoraxChartForm> form;
  std::string clipboard;
  std::vector<std::string> opened;
  int64_t now = 0;
};

TEST(ChartTools, SlotKeysReachTheSelectedSlotThroughTheWindow) {
  WindowFixture f;
  f.Cursors(kAv, 10);
  f.Slot(kAlat)->Digits = -6;
  f.Slot(kAlon)->Digits = -6;
  f.Press(kAv, Qt::Key_G);
  EXPECT_EQ(f.clipboard, "N48.001000 E10.999000");

  // Shift+G writes the track into the data folder and opens it with the desktop's opener.
  f.Press(kAv, Qt::Key_G, Qt::ShiftModifier);
  ASSERT_EQ(f.opened, std::vector<std::string>{f.scratch.File("KORAX.kml")});
  EXPECT_TRUE(FileExists(f.scratch.File("KORAX.kml")));

  // 0 twice: the cursor reads 0, then the offset is gone.
  f.Press(kAv, Qt::Key_0);
  EXPECT_NEAR(f.Slot(kAv)->Value, 0, 1e-9);
  f.Press(kAv, Qt::Key_0);
  EXPECT_NEAR(f.Slot(kAv)->Value, 60, 1e-9);

  // Home and PageDown step the cursor.
  f.Press(kAv, Qt::Key_Home);
  f.Press(kAv, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(f.Control().GetCursorPosition(0), 10);
}

TEST(ChartTools, ReplayRunsOnTheClockAndAKeyEndsIt) {
  WindowFixture f;
  f.Cursors(kAv, 20, 60);
  f.Press(kAv, Qt::Key_Greater, Qt::ShiftModifier);
  EXPECT_EQ(f.Control().CursorState, 2);
  EXPECT_DOUBLE_EQ(f.Control().GetCursorPosition(0), 60);

  // A key waiting during the replay ends it; the cursors then span the rest.
  f.Cursors(kAv, 20, 60);
  QKeyEvent pending(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QCoreApplication::postEvent(&f.form->ChartControl(), pending.clone());
  f.Press(kAv, Qt::Key_Greater, Qt::ShiftModifier);
  EXPECT_EQ(f.Control().CursorState, 3);
  EXPECT_LT(f.Control().GetCursorPosition(0), 60);
  EXPECT_DOUBLE_EQ(f.Control().GetCursorPosition(1), 60);
}

TEST(ChartTools, ExportVisibleRangeWritesTheChosenFormat) {
  WindowFixture f;
  QAction* item = f.form->MenuItem("Messwerteexportieren1");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  std::string file;
  int filter = 1;
  bool cancel = false;
  // The save dialog: the file and the filter (1 document, 2 KML, 3 GPX) chosen, or Cancel.
  gui::ModalAnswerScope answer([&](QFileDialog& dialog) {
    dialog.selectNameFilter(dialog.nameFilters().at(filter - 1));
    // The scratch folder's path may hold a doubled slash, which the dialog would read as a name
    // inside its current folder: the folder and the name are chosen apart.
    const QFileInfo chosen(QDir::cleanPath(QString::fromStdString(file)));
    dialog.setDirectory(chosen.absolutePath());
    dialog.selectFile(chosen.fileName());
    return int(cancel ? QDialog::Rejected : QDialog::Accepted);
  });
  file = f.scratch.File("cut.krx");
  cancel = true;
  item->trigger();
  EXPECT_FALSE(FileExists(file));
  cancel = false;
  item->trigger();
  Document read;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(read, file, &error)) << error;
  ASSERT_NE(read.GetMeasurementByIndex(0), nullptr);
  EXPECT_GT(read.GetMeasurementByIndex(0)->SampleCount, 0u);
  // GPX writes the track alone.
  file = f.scratch.File("track.gpx");
  filter = 3;
  item->trigger();
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(f.scratch.File("track.krx")));
}

}  // namespace
}  // namespace qv::chartwin

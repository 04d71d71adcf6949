#include "chartwin/properties/qt/property_dialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFontDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/modal_display.h"
#include "model/document/document.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

// A document holding the fixture's measurement A with one marker on v, shown in a chart window.
struct Window {
  Window() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[0].Maximum = 10;
    m->Signals[1].Maximum = 200;
    m->Markers = {{"brake", 1, 20, 1, "Brake", -1, -1, true}};
    form = OpenOfflineChart(document, "doc.krx", 0, services);
    form->resize(800, 600);
    form->show();
    document.Modified = 0;
  }
  void Select(int slot) { form->SlotControl().Control().SetSelectedIndex(slot); }
  tKoraxChartSignal* Signal(size_t n) { return form->ChartDocument().SignalNodes().at(n); }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  ChartWindowServices services;
  std::unique_ptr<TKoraxChartForm> form;
};

template <typename W>
W* Find(QDialog& dialog, const char* name) {
  W* widget = dialog.findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

void Type(QDialog& dialog, const char* edit, const char* text) {
  QLineEdit* line = Find<QLineEdit>(dialog, edit);
  line->selectAll();
  line->del();
  QTest::keyClicks(line, text);
}

TEST(PropertyDialogs, CurvePropertiesChangeThePenAndTheRangeAndTheXSlotHasNoCurvePage) {
  Window w;
  int shown = 0;
  gui::ModalAnswerScope answer([&](TSlotEditForm& dialog) {
    ++shown;
    EXPECT_EQ(dialog.windowTitle(), "Properties");
    auto* pages = Find<QTabWidget>(dialog, "PageControl");
    EXPECT_EQ(pages->currentWidget()->objectName(), "CurveSheet");
    Type(dialog, "CurveWidth", "0.5");
    Type(dialog, "CurveColor", "0000ff00");
    Type(dialog, "IndexBegin", "51");
    Type(dialog, "IndexEnd", "11");
    QTest::mouseClick(Find<QPushButton>(dialog, "OK"), Qt::LeftButton);
    return dialog.result();
  });
  w.Select(1);
  QAction* item = w.form->MenuItem("CurvePropertyMenuItem");
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_EQ(shown, 1);
  tKoraxChartSignal* v = w.Signal(1);
  EXPECT_EQ(v->Curve->Pen.Width, 50);
  EXPECT_EQ(v->Curve->Pen.Color, 0xFF00u);
  EXPECT_EQ(v->SubRangeFirst, 10);
  EXPECT_EQ(v->SubRangeEnd, 51);
  EXPECT_EQ(v->Data.FirstIndex, 10);  // bound again
  // The x signal's slot has no Curve page: no dialog is shown.
  w.Select(0);
  item->trigger();
  EXPECT_EQ(shown, 1);
}

TEST(PropertyDialogs, EditMarkerOpensTheMarkerPageAndCancelKeepsAModifiedMarker) {
  Window w;
  w.Select(1);
  chart::TQvChart& chart = w.form->ChartControl().Chart();
  chart.SetCursorMode(true);
  chart.SetCursorCurve(w.Signal(1)->Curve);
  chart.SetCursorPosition(0, 12);
  w.form->ShowMarkerMenu();
  QAction* edit = w.form->MarkerMenu()->actions().last();
  ASSERT_EQ(edit->text(), "Edit marker...");
  ASSERT_TRUE(edit->isEnabled());
  gui::ModalAnswerScope answer([&](TSlotEditForm& dialog) {
    EXPECT_EQ(Find<QTabWidget>(dialog, "PageControl")->currentWidget()->objectName(), "MarkerSheet");
    EXPECT_TRUE(Find<QPushButton>(dialog, "OK")->isHidden());
    EXPECT_EQ(Find<QListWidget>(dialog, "MarkerListBox")->count(), 1);
    Type(dialog, "MarkerId", "stop");
    QTest::mouseClick(Find<QPushButton>(dialog, "MarkerModifyButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(dialog, "Cancel"), Qt::LeftButton);
    return dialog.result();
  });
  edit->trigger();
  w.form->MarkerMenu()->close();
  const tMeasurementNode* m = w.document.GetFirstMeasurement();
  ASSERT_EQ(m->Markers.size(), 1u);
  EXPECT_EQ(m->Markers[0].Id, "stop");
  EXPECT_EQ(w.document.Modified, 1);  // the window marks its document
}

TEST(PropertyDialogs, DiagramPropertiesWriteThePensOnOkOnly) {
  Window w;
  w.Select(1);
  chart::TQvChart& chart = w.form->ChartControl().Chart();
  const chart::tPenData before = chart.AxisPen;
  bool ok = false;
  gui::ModalAnswerScope answers(
      [&](TChartEditForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Diagram Properties");
        Type(dialog, "FramePenWidth", "0.3");
        Type(dialog, "GridPenColor", "");
        auto* font = Find<QPushButton>(dialog, "FontButton");
        QTest::mouseClick(font, Qt::LeftButton);
        EXPECT_EQ(font->text(), "&Font...");  // a pressed button keeps its caption
        QTest::mouseClick(Find<QPushButton>(dialog, ok ? "Button1" : "Button2"), Qt::LeftButton);
        return dialog.result();
      },
      [](QFontDialog& fonts) {  // 12 points chosen
        QFont chosen = fonts.currentFont();
        chosen.setPointSize(12);
        fonts.setCurrentFont(chosen);
        return int(QDialog::Accepted);
      });
  QAction* item = w.form->MenuItem("Eigenschaften2");
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_EQ(chart.AxisPen, before);
  EXPECT_NE(chart.ChartFont.Size, 1200);
  ok = true;
  item->trigger();
  EXPECT_EQ(chart.AxisPen.Width, 30);
  EXPECT_EQ(chart.GridPen.Color, 0u);
  EXPECT_EQ(chart.ChartFont.Size, 1200);
}

}  // namespace
}  // namespace qv::chartwin

/*
 * Drives the chart window's property dialogs the way a user would and checks what reaches the
 * document, the chart and the recording settings. Tests build a Window, register a handler with a
 * ModalAnswerScope, then trigger the menu entry or call that opens the dialog; the handler types,
 * clicks and returns the dialog's result while the dialog is up. The handler must therefore be in
 * scope before the trigger, and the checks on the stored values come after it. Three tests follow
 * one dialog each, and the last one runs a table of number fields through the same five texts,
 * with a new Window for each entry.
 */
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
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/online/qt/recording_settings_form.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/modal_display.h"
#include "model/document/document.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

// A document holding the fixture's measurement A with one marker on v, shown in a chart window.
struct Window {
  Window() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    // Ranges and marker are set before the chart is opened, so the form starts from a document
    // that already holds them.
    m->Signals[0].Maximum = 10;
    m->Signals[1].Maximum = 200;
    m->Markers = {{"brake", 1, 20, 1, "Brake", -1, -1, true}};
    form = OpenOfflineChart(document, "doc.krx", 0, services);
    form->resize(800, 600);
    form->show();
    // Cleared last, so that a Modified of 1 seen later comes from the test's own steps and not
    // from this setup.
    document.Modified = 0;
  }
  void Select(int slot) { form->SlotControl().Control().SetSelectedIndex(slot); }
  // Signal numbers run alongside the slot numbers given to Select: 0 is the x signal, 1 is v. An
  // index past the end throws instead of reading a wrong node.
  tKoraxChartSignal* Signal(size_t n) { return form->ChartDocument().SignalNodes().at(n); }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. data takes its path from scratch, and form is destroyed before the document and
  // services it was opened with.
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  ChartWindowServices services;
  std::unique_ptr<TKoraxChartForm> form;
};

// Looks a widget up by object name and type. A miss is recorded as a failure and null is returned,
// since gtest's ASSERT macros cannot be used in a function that returns a value.
template <typename W>
W* Find(QDialog& dialog, const char* name) {
  W* widget = dialog.findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Replaces a field's content through key events, so the dialog's own input handling takes part,
// which setText would bypass. Dialogs without a PageControl skip the page step.
void Type(QDialog& dialog, const char* edit, const char* text) {
  QLineEdit* line = Find<QLineEdit>(dialog, edit);
  // The field's page first, as the user opens it.
  if (auto* pages = dialog.findChild<QTabWidget*>("PageControl")) {
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->isAncestorOf(line)) pages->setCurrentIndex(i);
  }
  // The old content is deleted separately because typing an empty text sends no keys; without this
  // the field would keep its former value in the empty-entry cases.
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
    // The range is typed backwards on purpose. The dialog counts from 1 and the stored range from
    // 0 with an exclusive end, so samples 11 to 51 become SubRangeFirst 10 and SubRangeEnd 51.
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
  // Pen widths are stored in hundredths of the typed number: 0.5 becomes 50. The colour text is
  // read as hexadecimal.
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
  // The cursor is placed on v before the marker menu is shown. The wanted entry is then taken as
  // the last action, so an entry appended behind it would trip the text check below.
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
    // Modify writes the marker at once, so the Cancel that follows closes the dialog without
    // taking the new Id back.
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
  // A copy, not a reference, so it still holds the old pen after the dialog has run.
  const chart::tPenData before = chart.AxisPen;
  // Captured by reference: the same handler cancels on the first trigger and confirms on the
  // second, once this is set to true.
  bool ok = false;
  // One scope answers both dialogs, because the font dialog opens from within the first handler,
  // while the diagram dialog is still waiting.
  gui::ModalAnswerScope answers(
      [&](TChartEditForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Diagram Properties");
        Type(dialog, "FramePenWidth", "0.3");
        Type(dialog, "GridPenColor", "00000000");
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
  // The font dialog was accepted in this pass too, so this shows that its choice waits for the
  // outer dialog's confirmation. Sizes are stored in hundredths of a point, 12 points being 1200.
  EXPECT_NE(chart.ChartFont.Size, 1200);
  ok = true;
  item->trigger();
  EXPECT_EQ(chart.AxisPen.Width, 30);
  EXPECT_EQ(chart.GridPen.Color, 0u);
  EXPECT_EQ(chart.ChartFont.Size, 1200);
}

// Every number field of the chart window's dialogs, typed into as a user types: "abc", "", "1e999",
// "-0" and the largest value the field's message offers. Each entry is either refused (the dialog
// stays open, the field red, a sentence said, nothing changed) or kept exactly as typed.
constexpr const char* kLargestDouble = "1.7976931348623157E308";
// The same number as kLargestDouble. Keep the two in step, since the value read from the typed
// text is compared with this one exactly.
constexpr double kLargest = 1.7976931348623157e308;

struct Field {
  const char* dialog;  // "slot", "diagram" or "recording"
  const char* edit;
  const char* largest;  // the largest value the field's message offers (or the largest number)
  // The value the field stands for; none where the field's rule is not a plain number (an index
  // range the sample count bounds).
  std::function<double(Window&, const tOnlineRecordingOptions&)> kept;
  // Given in the stored unit, not the typed one: a width of 327.67 is expected as 32767, and the
  // recording rates as a thousandth of what was typed.
  double largest_value;
  bool empty_is_zero;  // an empty field stands for 0
};

// What one typed entry did: the dialog's answer, the field's colour, the sentences said.
struct Outcome {
  bool accepted = false;
  bool red = false;
  size_t said = 0;
};

// Opens the dialog f belongs to, types text and confirms. If the dialog does not accept, it is
// cancelled so that the modal call can return.
Outcome TypeAndConfirm(Window& w, tOnlineRecordingOptions& settings, ScriptedUserInterface& ui, const Field& f,
                       const std::string& text) {
  Outcome outcome;
  // ui collects sentences across all entries of the test, so only the growth since this point
  // belongs to this one.
  const size_t said_before = ui.shown().size();
  auto answer = [&](QDialog& dialog, const char* ok, const char* cancel) {
    Type(dialog, f.edit, text.c_str());
    QTest::mouseClick(dialog.findChild<QPushButton*>(ok), Qt::LeftButton);
    // The result stays Rejected until the dialog accepts, so a refused entry reads as not accepted
    // while the dialog is still open. Result and colour are taken before the cancel click.
    outcome.accepted = dialog.result() == QDialog::Accepted;
    if (QLineEdit* line = dialog.findChild<QLineEdit*>(f.edit))
      outcome.red = line->palette().color(QPalette::Base) == QColor(Qt::red);
    if (!outcome.accepted) QTest::mouseClick(dialog.findChild<QPushButton*>(cancel), Qt::LeftButton);
    return dialog.result();
  };
  const std::string dialog = f.dialog;
  if (dialog == "slot") {
    gui::ModalAnswerScope scope([&](TSlotEditForm& d) { return answer(d, "OK", "Cancel"); });
    w.form->MenuItem("CurvePropertyMenuItem")->trigger();
  } else if (dialog == "diagram") {
    gui::ModalAnswerScope scope([&](TChartEditForm& d) { return answer(d, "Button1", "Button2"); });
    w.form->MenuItem("Eigenschaften2")->trigger();
  } else {
    // Button names differ between the dialogs: Button1 cancels here but confirms in the diagram
    // dialog.
    gui::ModalAnswerScope scope([&](TOnlineDataForm& d) { return answer(d, "OK", "Button1"); });
    TOnlineDataForm::Edit(settings, w.form.get());
  }
  outcome.said = ui.shown().size() - said_before;
  return outcome;
}

TEST(TypedFields, EveryNumberFieldOfTheChartDialogsRefusesOrKeepsWhatIsTyped) {
  using Options = tOnlineRecordingOptions;
  const Field fields[] = {
      {"slot", "SignalFactor", kLargestDouble,
       [](Window& w, const Options&) { return w.Signal(1)->ValueScaling.factor; },
       kLargest, false},
      {"slot", "SignalOffset", kLargestDouble,
       [](Window& w, const Options&) { return w.Signal(1)->ValueScaling.offset; },
       kLargest, false},
      {"slot", "SignalRefOffset", kLargestDouble,
       [](Window& w, const Options&) { return w.Signal(1)->TimeScaling.offset; },
       kLargest, false},
      {"slot", "CurveWidth", "327.67", [](Window& w, const Options&) { return double(w.Signal(1)->Curve->Pen.Width); },
       32767, false},
      {"slot", "IndexBegin", "100", {}, 0, false},
      {"slot", "IndexEnd", "100", {}, 0, false},
      {"slot", "AxisVisibleRangeFrom", kLargestDouble,
       [](Window& w, const Options&) { return w.Signal(1)->OwnAxis()->Min; },
       kLargest, false},
      {"slot", "AxisVisibleRangeTo", kLargestDouble,
       [](Window& w, const Options&) { return w.Signal(1)->OwnAxis()->Max; },
       kLargest, false},
      {"slot", "AxisDefRangeFrom", kLargestDouble,
       [](Window& w, const Options&) { return w.Signal(1)->OwnAxis()->HomeMin; },
       kLargest, false},
      {"slot", "AxisDefRangeTo", kLargestDouble,
       [](Window& w, const Options&) { return w.Signal(1)->OwnAxis()->HomeMax; },
       kLargest, false},
      {"diagram", "FramePenWidth", "327.67",
       [](Window& w, const Options&) { return double(w.form->ChartControl().Chart().AxisPen.Width); }, 32767, false},
      {"diagram", "GridPenWidth", "327.67",
       [](Window& w, const Options&) { return double(w.form->ChartControl().Chart().GridPen.Width); }, 32767, false},
      {"recording", "MaxSamples", kLargestDouble, [](Window&, const Options& s) { return s.MaxDuration; }, kLargest,
       true},
      {"recording", "MaxMemSize", "4294967295", [](Window&, const Options& s) { return double(s.MaxSize); },
       4294967295.0, true},
      {"recording", "AsyncRate", kLargestDouble, [](Window&, const Options& s) { return s.SamplingRate; },
       kLargest * 0.001, false},
      {"recording", "SlotRefreshRate", kLargestDouble, [](Window&, const Options& s) { return s.SlotRefreshRate; },
       kLargest * 0.001, true},
      {"recording", "CurveRefreshRate", kLargestDouble, [](Window&, const Options& s) { return s.CurveDrawingRate; },
       kLargest * 0.001, true},
  };
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  for (const Field& f : fields) {
    for (const std::string text : {"abc", "", "1e999", "-0", f.largest}) {
      SCOPED_TRACE(std::string(f.edit) + " <- \"" + text + "\"");
      // A new window and new settings for each entry keep an accepted value from becoming the
      // starting point of the next.
      Window w;
      w.Select(1);
      tOnlineRecordingOptions settings;
      // Every edit of the recording settings enabled: a rate of its own, the limit the field sets.
      settings.UseDifferentSamplingRate = true;
      settings.UseMaxSize = std::string(f.edit) == "MaxMemSize";
      settings.UseMaxDuration = !settings.UseMaxSize;
      // An empty kept must not be called, as std::function would throw; the index fields have none
      // and are checked only for how the dialog answers.
      const double before = f.kept ? f.kept(w, settings) : 0;
      const Outcome outcome = TypeAndConfirm(w, settings, ui, f, text);
      // A refusal passes for any of the five texts, the largest value included, as long as it is
      // shown, said exactly once and without effect.
      if (!outcome.accepted) {
        EXPECT_TRUE(outcome.red) << "refused without a red field";
        EXPECT_EQ(outcome.said, 1u) << "refused without a sentence";
        if (f.kept) {
          EXPECT_EQ(f.kept(w, settings), before) << "refused, yet changed";
        }
        continue;
      }
      EXPECT_EQ(outcome.said, 0u);
      // Neither may ever be accepted: one is no number, the other is beyond the range of a double.
      if (text == "abc" || text == "1e999") {
        ADD_FAILURE() << "taken";
      } else if (text.empty()) {
        EXPECT_TRUE(f.empty_is_zero) << "taken";
        if (f.kept) {
          EXPECT_EQ(f.kept(w, settings), 0.0);
        }
      } else if (f.kept) {
        const double value = f.kept(w, settings);
        if (text == "-0") {
          EXPECT_EQ(value, 0.0);
          // Negative zero compares equal to 0.0, so the sign needs a check of its own.
          EXPECT_FALSE(std::signbit(value));
        } else {
          EXPECT_EQ(value, f.largest_value);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv::chartwin

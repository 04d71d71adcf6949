// Each program walked as a user walks it: KORAX with a document (its editor pages through the tree,
// its dialogs through its menus, the chart window of a measurement and the chart's dialogs), Lorbic
// with a description through its tree, the device manager's window and its dialogs, Wexla. Every field
// found in the widget tree that takes a number or a colour is given the texts users get wrong and must
// refuse it red with a sentence naming what it takes (and keep what was there), or keep what was typed;
// after each refusal the window can still be left. Every text each window shows is read for the walk's
// names (ü, 測定 and 🚗) shown garbled.
//
// The walk prints what it reached and what it found. Faults known today stand in the tables below,
// kKnown...: a fault not in its table fails the walk, and so does an entry that no longer shows (it was
// mended: take it out).
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <utility>
#include <memory>
#include <set>
#include <optional>
#include <string>

#include "candesc/qt/lorbic_form.h"
#include "chartwin/window/qt/chart_tools.h"
#include "gui/qt/qt_user_interface.h"
#include "devman/gui/qt/manager_window.h"
#include "model/can/can_description.h"
#include "model/base/variant.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/windows/running_programs.h"
#include "testing/windows/window_walk.h"

namespace qv {
namespace {

using testing::FieldPlace;
using testing::KnownFault;
using testing::Sayings;
using testing::WalkLog;

// ---- known faults: each mended fault is taken out of its table --------------------------------------

// The document window's pages (before CalcItem in the notebook's order, and from it on).
const std::vector<KnownFault> kKnownKoraxPagesFirstHalf = {
};

const std::vector<KnownFault> kKnownKoraxPagesSecondHalf = {
};

// KORAX's dialogs: none known.
const std::vector<KnownFault> kKnownKoraxDialogs = {
};

const std::vector<KnownFault> kKnownLorbic = {
};

const std::vector<KnownFault> kKnownDeviceManager = {
};

const std::vector<KnownFault> kKnownWexla = {
};

// ---- the names ----------------------------------------------------------------------------------------

// "ü 測定 🚗" as the desktop spells it, and a name holding it.
const std::string kNames = "\xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97";
// "Mæ¸¬ Maß”" in the suite's single-byte characters: bytes that also read as UTF-8 ("M測 Maߔ").
const char kSingleByteName[] = "M\xE6\xB8\xAC Ma\xDF\x94";

// The name a field is known by: its own, or the box's for the line edit of an editable combo box.
std::string FieldName(const QLineEdit& field) {
  if (auto* combo = qobject_cast<QComboBox*>(field.parentWidget()); combo != nullptr && combo->lineEdit() == &field)
    return combo->objectName().toStdString();
  return field.objectName().toStdString();
}

std::string WindowName(const QWidget& window) {
  return std::string(window.metaObject()->className()) + " \"" + window.windowTitle().toStdString() + "\"";
}

// ---- the modal windows ----------------------------------------------------------------------------

// Answers every window shown modally while it lives: message boxes are read and answered, the
// toolkit's file dialogs cancelled, and each other window goes to the walk's current step (the first
// window of a step; the ones it opens in turn are read and cancelled).
class ModalRouter {
 public:
  explicit ModalRouter(WalkLog& log) : log_(log) {}

  // Runs open and gives the first window it shows to step; false when no window showed.
  bool Run(const std::function<void()>& open, std::function<int(QWidget&)> step) {
    step_ = std::move(step);
    taken_ = false;
    open();
    QCoreApplication::processEvents();
    step_ = nullptr;
    return taken_;
  }
  Sayings& sayings() { return sayings_; }
  // The file the next file dialog picks, as the user picks it; without one, file dialogs are
  // cancelled.
  void PickFile(std::string file) { pick_ = std::move(file); }

 private:
  int Answer(QWidget& window) {
    if (step_ && !taken_) {
      taken_ = true;
      auto step = std::move(step_);
      step_ = nullptr;
      return step(window);
    }
    log_.Window(WindowName(window));
    log_.CheckNames(window, WindowName(window));
    return QDialog::Rejected;
  }

  WalkLog& log_;
  Sayings sayings_;
  std::function<int(QWidget&)> step_;
  bool taken_ = false;
  std::string pick_;
  gui::ModalAnswerScope answers_{[this](QMessageBox& box) {
                                   sayings_.Box(box);
                                   return Sayings::Answer(box);
                                 },
                                 [this](QFileDialog& dialog) {
                                   if (pick_.empty()) return static_cast<int>(QDialog::Rejected);
                                   dialog.selectFile(QString::fromStdString(std::exchange(pick_, {})));
                                   return static_cast<int>(QDialog::Accepted);
                                 },
                                 [this](QWidget& window) { return Answer(window); }};
};

// The button that stores a dialog's entries: "OK", or the default button.
QPushButton* OkButton(QWidget& dialog) {
  QPushButton* fallback = nullptr;
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (!button->isVisible() || !button->isEnabled()) continue;
    if (button->text().remove('&') == "OK") return button;
    if (button->isDefault()) fallback = button;
  }
  return fallback;
}

// What a window's modal loop gives back: a dialog's result, else 0.
int Result(QWidget& window) {
  auto* dialog = qobject_cast<QDialog*>(&window);
  return dialog != nullptr ? dialog->result() : 0;
}

// A field of a window the walk opens modally: found in it, typed into and committed as the window
// commits it; after a refusal the window is left with Esc and, the next time, with its close box.
// Shown again by opening the window again.
class ModalField : public FieldPlace {
 public:
  ModalField(ModalRouter& router, std::function<void()> open) : router_(router), open_(std::move(open)) {}

  Outcome Store(const std::string& typed) override {
    Outcome outcome;
    outcome.reached = false;
    router_.Run(open_, [&](QWidget& window) {
      QLineEdit* field = Find(window);
      if (field == nullptr || !Ready(window, *field)) return static_cast<int>(QDialog::Rejected);
      outcome.reached = true;
      router_.sayings().Clear();
      testing::TypeInto(*field, typed);
      if (Commit(window, *field, outcome)) return Result(window);
      // Esc, or the close box every other time.
      if (escape_next_) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : field, Qt::Key_Escape);
        QCoreApplication::processEvents();
        outcome.left_by_escape = !window.isVisible();
      } else {
        window.close();
        QCoreApplication::processEvents();
        outcome.left_by_close = !window.isVisible();
      }
      escape_next_ = !escape_next_;
      if (window.isVisible()) window.close();
      return static_cast<int>(QDialog::Rejected);
    });
    return outcome;
  }

  std::optional<QString> Shown() override {
    std::optional<QString> shown;
    router_.Run(open_, [&](QWidget& window) {
      if (QLineEdit* field = Find(window)) shown = field->text();
      return static_cast<int>(QDialog::Rejected);
    });
    return shown;
  }

 protected:
  // The field in the window opened; null when it has none.
  virtual QLineEdit* Find(QWidget& window) const = 0;
  // Whether the field can be typed into and committed there.
  virtual bool Ready(QWidget& /*window*/, QLineEdit& /*field*/) const { return true; }
  // Commits what was typed: true when it was kept and the window has gone; else notes the refusal in
  // the outcome, with the window still open.
  virtual bool Commit(QWidget& window, QLineEdit& field, Outcome& outcome) = 0;

  ModalRouter& router_;

 private:
  std::function<void()> open_;
  bool escape_next_ = true;
};

// A field of a dialog the user opens through the program's menus or buttons, by its name: stored with
// OK.
class DialogField : public ModalField {
 public:
  DialogField(ModalRouter& router, std::function<void()> open, QString field)
      : ModalField(router, std::move(open)), field_(std::move(field)) {}

 protected:
  // The field by its name: a line edit, or the edit of an editable combo box.
  QLineEdit* Find(QWidget& dialog) const override {
    if (auto* field = dialog.findChild<QLineEdit*>(field_)) return field;
    auto* combo = dialog.findChild<QComboBox*>(field_);
    return combo != nullptr && combo->isEditable() ? combo->lineEdit() : nullptr;
  }
  bool Ready(QWidget& dialog, QLineEdit& field) const override {
    if (OkButton(dialog) == nullptr) return false;
    testing::BringForward(field);
    return field.isVisible() && field.isEnabled();
  }
  bool Commit(QWidget& dialog, QLineEdit& field, Outcome& outcome) override {
    // (An OK that typing disabled stores nothing: the dialog stays.)
    if (QPushButton* ok = OkButton(dialog)) QTest::mouseClick(ok, Qt::LeftButton);
    QCoreApplication::processEvents();
    if (!dialog.isVisible()) return true;
    outcome.refused = true;
    outcome.red = testing::IsRed(field);
    outcome.said = router_.sayings().Said(&field);
    return false;
  }

 private:
  QString field_;
};

// A way into a dialog, as the user takes it; why_not says why it showed no window (a disabled menu
// item and its reason).
struct DialogWay {
  std::string what;
  std::function<void()> open;
  std::function<std::string()> why_not = [] { return std::string("no window of the program's own showed"); };
};

// A menu item of the window, by name, chosen as the user chooses it.
DialogWay Menu(QWidget& window, const char* item, std::string what) {
  return {std::move(what),
          [&window, item] {
            QAction* action = window.findChild<QAction*>(item);
            if (action != nullptr && action->isEnabled()) action->trigger();
          },
          [&window, item] {
            QAction* action = window.findChild<QAction*>(item);
            if (action == nullptr) return std::string("no such menu item");
            if (!action->isEnabled()) return "disabled here: " + action->statusTip().toStdString();
            return std::string("it showed no window of the program's own (a file dialog or a message at most)");
          }};
}

// Opens each dialog, reads its texts for the names and walks each field it has.
// A dialog opened by several ways (Signal, Curve and Axis > Properties open one dialog on another
// tab), known by its class and caption, is walked on the first.
// fields(dialog) finds the fields of a dialog that the walk gives its cases.
void WalkDialogs(WalkLog& log, ModalRouter& router, const std::vector<DialogWay>& ways,
                 const std::function<std::vector<QLineEdit*>(QWidget&)>& fields_of = testing::TypedFields) {
  std::set<std::string> walked;
  for (const DialogWay& way : ways) {
    router.sayings().Clear();
    std::vector<std::pair<QString, bool>> fields;
    std::string name;
    bool again = false;
    const bool shown = router.Run(way.open, [&](QWidget& dialog) {
      name = way.what + ": " + WindowName(dialog);
      log.Window(name);
      log.CheckNames(dialog, name);
      if (!walked.insert(WindowName(dialog)).second) {
        again = true;
        return static_cast<int>(QDialog::Rejected);
      }
      if (OkButton(dialog) == nullptr) {
        if (!fields_of(dialog).empty()) log.NotReached(name, "no button stores its fields");
        return static_cast<int>(QDialog::Rejected);
      }
      for (QLineEdit* field : fields_of(dialog))
        fields.emplace_back(QString::fromStdString(FieldName(*field)), testing::IsColourField(*field));
      return static_cast<int>(QDialog::Rejected);
    });
    if (!shown) {
      std::string said;
      for (const QString& text : router.sayings().Said(nullptr)) said += " | " + text.toStdString();
      log.NotReached(way.what, way.why_not() + (said.empty() ? "" : "; it said" + said));
      continue;
    }
    if (again) continue;
    for (const auto& [field, colour] : fields) {
      DialogField place(router, way.open, field);
      testing::WalkField(log, name, field.toStdString(), colour, place);
    }
  }
}

// A menu item of the window, by name, chosen as the user chooses it.
void Choose(QWidget& window, const char* item) { Menu(window, item, item).open(); }

// ---- editor pages reached through a tree ------------------------------------------------------------

// A field of an editor page shown for a node of a window's tree: stored with Enter, shown again by
// selecting another node and coming back, left with Esc after a refusal.
class PageField : public FieldPlace {
 public:
  // select(true) selects the field's node, select(false) another; each true when the tree's selection
  // moved there.
  PageField(ModalRouter& router, QLineEdit& field, std::function<bool(bool)> select)
      : router_(router), field_(field), select_(std::move(select)) {}

  Outcome Store(const std::string& typed) override {
    Outcome outcome;
    if (!select_(true)) {
      outcome.reached = false;
      return outcome;
    }
    testing::BringForward(field_);
    if (!field_.isVisible() || !field_.isEnabled()) {
      outcome.reached = false;
      return outcome;
    }
    router_.sayings().Clear();
    testing::TypeInto(field_, typed);
    QTest::keyClick(&field_, Qt::Key_Return);
    QCoreApplication::processEvents();
    outcome.red = testing::IsRed(field_);
    outcome.said = router_.sayings().Said(&field_);
    outcome.refused = outcome.red || !select_(false);
    if (!outcome.refused) {
      if (select_(true)) outcome.shown_after = field_.text();
      return outcome;
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : &field_, Qt::Key_Escape);
    QCoreApplication::processEvents();
    outcome.left_by_escape = !testing::IsRed(field_) && select_(false);
    if (outcome.left_by_escape && select_(true)) outcome.shown_after = field_.text();
    return outcome;
  }

  std::optional<QString> Shown() override {
    if (!select_(false) || !select_(true)) return std::nullopt;
    return field_.text();
  }

 private:
  ModalRouter& router_;
  QLineEdit& field_;
  std::function<bool(bool)> select_;
};

// Walks each page of a window with a tree once, on the first node that shows it: its texts for the
// names, its fields with their cases. select(node, true) shows a node's page; page() is the page shown.
// fields(page) finds the fields of a page that the walk gives its cases.
using PageFields = std::function<std::vector<QLineEdit*>(QWidget&)>;
template <typename Node>
void WalkPages(WalkLog& log, ModalRouter& router, QWidget& window, const std::vector<Node>& nodes,
               const std::function<bool(const Node&)>& select, const std::function<QWidget*()>& page,
               const std::function<std::string(const Node&)>& caption,
               const PageFields& fields = testing::TypedFields) {
  std::set<QString> walked;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const Node& node = nodes[n];
    const Node& other = nodes[n == 0 ? 1 : 0];
    if (!select(node)) {
      log.NotReached(caption(node), "the tree did not move to it");
      continue;
    }
    QWidget* shown = page();
    if (shown == nullptr || !walked.insert(shown->objectName()).second) continue;
    const std::string name = WindowName(window) + " page " + shown->objectName().toStdString();
    log.Window(name);
    // The window's texts with the page (and its tree) as it first shows.
    log.CheckNames(window, name + " at " + caption(node));
    for (QLineEdit* field : fields(*shown)) {
      select(node);
      testing::BringForward(*field);
      if (!field->isVisible()) {
        log.NotReached(name + " / " + FieldName(*field), "hidden at " + caption(node));
        continue;
      }
      PageField place(router, *field, [&](bool own) { return select(own ? node : other); });
      testing::WalkField(log, name, FieldName(*field), testing::IsColourField(*field), place);
    }
    // A page left in the tree's care again.
    select(node);
  }
}

// The walk's record against its table: a fault the table does not list fails, and so does a typed text
// of an entry that no longer fails; listed faults that still fail pass.
TEST(WalkLog, AFaultNotInTheTableAndAMendedEntryFail) {
  const std::vector<KnownFault> known = {{"*page Device", "Rate", "abc|1,5", testing::kRefusedUnsaid}};
  auto report = [&known](const std::vector<std::string>& typed) {
    WalkLog log("Probe");
    for (const std::string& text : typed)
      log.Fault("TMDIChild \"a.krx\" page Device", "Rate", text, testing::kRefusedUnsaid, "");
    log.Report(known);
  };
  report({"abc", "1,5"});
  EXPECT_NONFATAL_FAILURE(report({"abc", "1,5", "0.4"}), "\"0.4\"");
  EXPECT_NONFATAL_FAILURE(report({"abc"}), "no longer shows");
}

// The largest number a sentence offers is typed as the field takes it: the ends of a hexadecimal
// range in its digits (not "7" of "7FF" or "07FF"), every other number in decimal.
TEST(WalkLog, ASentencesHexadecimalRangeIsReadInItsDigits) {
  const auto typed = [](const char* sentence) {
    std::vector<std::string> numbers;
    for (const testing::NamedNumber& n : testing::NumbersNamed(QString::fromUtf8(sentence), "abc"))
      numbers.push_back(n.Typed());
    return numbers;
  };
  using Numbers = std::vector<std::string>;
  EXPECT_EQ(typed("Please correct (a hexadecimal number from 0 to 7FF that no other message of its type has)"),
            (Numbers{"0", "7FF"}));
  EXPECT_EQ(typed("(a hexadecimal number of at most 1FFFFFFF)"), (Numbers{"1FFFFFFF"}));
  EXPECT_EQ(typed("'abc' is no I/O base address: it is BIOS or hexadecimal from 0010 to 07FF."),
            (Numbers{"10", "7FF"}));
  EXPECT_EQ(typed("'abc' is not (a whole number from 1 to 64 within the message's 8 data bytes)"),
            (Numbers{"1", "64", "8"}));
}

class WindowWalker : public ::testing::Test {
 protected:
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
};

// ---- KORAX ----------------------------------------------------------------------------------------

// KORAX with a document saved under a name with the names, holding a logger with every page and a
// measurement imported from a file whose name and signal carry the names; its chart window opened
// after the save, as the user opens it on the saved document.
class KoraxWalk : public WindowWalker {
 protected:
  void SetUp() override {
    std::ofstream(scratch.File(kMeasurement + ".txt"))
        << "Zeit\tTemp " << kNames << "\tDrehzahl\ns\t\xC2\xB0" "C\t1/min\n0\t20.5\t800\n0.5\t21\t900\n1\t21.5\t950\n";
    korax = std::make_unique<testing::Korax>(scratch.path(), kMeasurement);
    child = korax->child();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(testing::AddDeviceWithEveryPage(maker, child->document())) << maker.error;
    Document& document = child->document();
    // An input and a signal of the measurement named in single-byte characters whose bytes happen to
    // form UTF-8 ("Mæ¸¬ Maß”"), beside the names of the desktop.
    tDevice* device = document.GetFirstDevice();
    ASSERT_TRUE(device != nullptr && device->AnalogIn.size() > 0);
    device->AnalogIn[0].Name = tSimpleString(kSingleByteName);
    device->UpdateInputList();
    device->UpdateInputNames();
    tMeasurementNode* measurement = document.GetFirstMeasurement();
    ASSERT_TRUE(measurement != nullptr && measurement->Signals.size() > 1);
    measurement->Signals[1].Name = tCompactText(kSingleByteName);
    document.UpdateSubtreeCaptions(document.DevicesRoot());
    document.UpdateSubtreeCaptions(document.MeasurementsRoot());
    // A variable of the document's, as a script sets one.
    document.Properties[tVariant("Z\xE4hler \xFC")] = tVariant("Wert \xFC");
    document.FileName = scratch.File("Karte " + kNames + ".krx");
    document.Untitled = false;
    ASSERT_TRUE(child->SaveDocument(false));
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    chart.reset();
    korax.reset();
  }
  // Brings the main window forward with the document window active, as the user left it (a dialog
  // closed on this screen leaves no window active).
  void Activate() {
    korax->form().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&korax->form()));
    korax->form().MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
    QCoreApplication::processEvents();
  }
  // A menu item of the main window, chosen with the main window in front.
  DialogWay MainMenu(const char* item, std::string what) {
    DialogWay way = Menu(korax->form(), item, std::move(what));
    way.open = [this, open = way.open] {
      Activate();
      open();
    };
    return way;
  }

  const std::string kMeasurement = "Messung " + kNames;
  testing::DescribedDeviceMaker maker;
  std::unique_ptr<testing::Korax> korax;
  editor::TMDIChild* child = nullptr;
  std::unique_ptr<chartwin::TKoraxChartForm> chart;
};

// The first node of each kind, in the tree's order.
std::vector<TreeNode*> FirstOfEachKind(const std::vector<TreeNode*>& nodes) {
  std::vector<TreeNode*> first;
  std::set<int32_t> kinds;
  for (TreeNode* node : nodes)
    if (kinds.insert(node->Kind()).second) first.push_back(node);
  return first;
}

// Every page of the document window, through its tree: the pages before CalcItem in the notebook's
// order, or the others (two halves, so that each runs in a reasonable time), or all of them (no half
// named). fields: the fields of each page that are walked; first_of_each_kind: the tree's first node
// of each kind only (nodes of one kind show one page), which makes the walk shorter where it looks at
// few fields.
void WalkDocumentPages(WalkLog& log, testing::Korax& korax, editor::TMDIChild& child, std::optional<bool> first_half,
                       const PageFields& fields = testing::TypedFields, bool first_of_each_kind = false) {
  ModalRouter router(log);
  app::TMainForm& form = korax.form();
  log.Window(WindowName(form));
  log.CheckNames(form, WindowName(form));
  Document& document = child.document();
  auto* notebook = child.findChild<QStackedWidget*>("Notebook");
  ASSERT_NE(notebook, nullptr);
  const auto* half = std::find(std::begin(editor::kNotebookPages), std::end(editor::kNotebookPages),
                               std::string_view("CalcItem"));
  auto in_half = [&](const QString& page) {
    const auto* at = std::find_if(std::begin(editor::kNotebookPages), std::end(editor::kNotebookPages),
                                  [&](const char* name) { return page == QLatin1String(name); });
    return !first_half || (at < half) == *first_half;
  };
  WalkPages<TreeNode*>(
      log, router, child, first_of_each_kind ? FirstOfEachKind(testing::EveryNode(document)) : testing::EveryNode(document),
      [&](TreeNode* const& node) {
        if (document.Selected() == node) return true;
        child.SelectNode(node);
        QCoreApplication::processEvents();
        return document.Selected() == node;
      },
      [&]() -> QWidget* {
        QWidget* page = notebook->isVisible() ? notebook->currentWidget() : nullptr;
        return page != nullptr && in_half(page->objectName()) ? page : nullptr;
      },
      [](TreeNode* const& node) { return node->Caption(); }, fields);
}

TEST_F(KoraxWalk, DocumentPagesFirstHalf) {
  WalkLog log("KORAX", scratch.path());
  WalkDocumentPages(log, *korax, *child, true);
  log.Report(kKnownKoraxPagesFirstHalf);
}

TEST_F(KoraxWalk, DocumentPagesSecondHalf) {
  WalkLog log("KORAX", scratch.path());
  WalkDocumentPages(log, *korax, *child, false);
  log.Report(kKnownKoraxPagesSecondHalf);
}

// The dialogs of the main window's menus, and the chart window with its dialogs.
TEST_F(KoraxWalk, Dialogs) {
  WalkLog log("KORAX", scratch.path());
  ModalRouter router(log);
  app::TMainForm& form = korax->form();
  Document& document = child->document();
  child->SelectNode(document.DevicesRoot()->Child(0));
  WalkDialogs(log, router,
              {MainMenu("HelpAboutItem", "Help > Info..."), MainMenu("EditVariablesMenuItem", "View > Variables"),
               MainMenu("CalibrateDeviceItem", "Hardware > Calibrate Device..."),
               MainMenu("Messungauslesen1", "Hardware > Save Measurement..."),
               MainMenu("FileExportItem", "File > Export..."), MainMenu("Ausfhren1", "Tools > Execute Script..."),
               MainMenu("Antwortenlschen1", "Tools > Configure KORAX > Discard answers...")});

  chart = chartwin::OpenOfflineChart(document, child->Caption(), 0, form);
  ASSERT_NE(chart, nullptr);
  chart->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chart->PageDataReady(); }, 60000));
  log.Window(WindowName(*chart));
  log.CheckNames(*chart, WindowName(*chart));
  chart->SlotControl().Control().SetSelectedIndex(1);
  WalkDialogs(log, router,
              {Menu(*chart, "Variablen1", "Chart: Diagram > Variables..."),
               Menu(*chart, "SignalPropertyMenuItem", "Chart: Signal > Properties..."),
               Menu(*chart, "CurvePropertyMenuItem", "Chart: Curve > Properties..."),
               Menu(*chart, "AxisPropertyMenuItem", "Chart: Axis > Properties..."),
               Menu(*chart, "Eigenschaften2", "Chart: Edit > Diagram..."),
               Menu(*chart, "SaveViewMenuItem", "Chart: View > Save..."),
               Menu(*chart, "Messwerteexportieren1", "Chart: Diagram > Export visible range...")});
  log.Report(kKnownKoraxDialogs);
}

// ---- fields the walks above leave out ----------------------------------------------------------------

// The editable combo boxes of the document window's pages, each the page's own rule rather than a
// fault: the memory size keeps 0 as "max" (all the logger's memory), the page's word for a size of 0,
// so a typed "-0" comes back as "max"; the GPS filter order is always odd, an even one raised by 1,
// so "-0" comes back as 1.
const std::vector<KnownFault> kKnownKoraxPageComboBoxes = {
    {"*page Memory", "MemorySize", "-0", testing::kStoredOtherwise},
    {"*page GPS", "GPSFilterOrder", "-0", testing::kStoredOtherwise},
};

// The variables editor's values: no fault known today.
const std::vector<KnownFault> kKnownVariablesEditor = {
};

// The editable combo boxes of every page of the document window (the memory size, the GPS baud rate,
// rate, filter frequency and order), each given the cases as its page's other fields: typed into the
// box, stored with Enter. The GPS receiver is switched on in the document, as the user switches it on
// before setting its rates, and offers the choices a receiver's description lists.
TEST_F(KoraxWalk, DocumentPagesEditableComboBoxes) {
  WalkLog log("KORAX", scratch.path());
  tGPS& gps = child->document().GetFirstDevice()->GPS;
  gps.Enabled = 1;
  gps.RateList = std::make_unique<tStringList>(tStringList{"100", "200", "500"});
  gps.Rate = 200;
  gps.CutoffFreqList = std::make_unique<tStringList>(tStringList{"0.5", "2.50"});
  gps.CutoffFreq = 2.5;
  gps.FilterOrderList = std::make_unique<tStringList>(tStringList{"3", "5", "7"});
  gps.FilterOrder = 5;
  // A box the walk's logger leaves disabled (it offers no choices for it) is said to be unreached.
  std::set<std::string> disabled;
  auto fields = [&](QWidget& page) {
    for (QComboBox* combo : page.findChildren<QComboBox*>())
      if (combo->isEditable() && !combo->isEnabled() && disabled.insert(combo->objectName().toStdString()).second)
        log.NotReached("page " + page.objectName().toStdString() + " / " + combo->objectName().toStdString(),
                       "disabled on the walk's logger");
    return testing::EditableComboFields(page);
  };
  WalkDocumentPages(log, *korax, *child, std::nullopt, fields, true);
  log.Report(kKnownKoraxPageComboBoxes);
}

// A value of the variables editor: the variable chosen in the editor's tree, the value typed and
// confirmed with Enter as the editor confirms it, the editor closed with its Close button. (Esc and
// the close box after a refusal apply what is typed once more, as every way out does.)
class VariableField : public ModalField {
 public:
  VariableField(ModalRouter& router, std::function<void()> open, QString variable)
      : ModalField(router, std::move(open)), variable_(std::move(variable)) {}

  // The variable's node clicked in the editor's tree, and the field its value shows in.
  QLineEdit* Find(QWidget& editor) const override {
    auto* tree = editor.findChild<QTreeWidget*>("TreeView");
    if (tree == nullptr) return nullptr;
    const QList<QTreeWidgetItem*> items = tree->findItems(variable_, Qt::MatchExactly | Qt::MatchRecursive);
    if (items.isEmpty()) return nullptr;
    tree->scrollToItem(items.front());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(items.front()).center());
    QCoreApplication::processEvents();
    if (tree->currentItem() != items.front()) return nullptr;
    for (QLineEdit* field : testing::TypedFields(editor))
      if (field->isVisible()) return field;
    return nullptr;
  }

 protected:
  bool Commit(QWidget& editor, QLineEdit& field, Outcome& outcome) override {
    QTest::keyClick(&field, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The editor's status bar names its keys whatever happened: only what else is said counts.
    auto* bar = editor.findChild<QStatusBar*>();
    const QString keys = bar != nullptr ? bar->currentMessage() : QString();
    for (const QString& sentence : router_.sayings().Said(&field))
      if (sentence != keys) outcome.said.push_back(sentence);
    outcome.red = testing::IsRed(field);
    outcome.refused = outcome.red || !outcome.said.empty();
    if (outcome.refused) return false;
    if (auto* close = editor.findChild<QPushButton*>("CloseButton")) QTest::mouseClick(close, Qt::LeftButton);
    QCoreApplication::processEvents();
    if (editor.isVisible()) editor.close();
    return true;
  }

 private:
  QString variable_;
};

// View > Variables: each variable of the document (a number and texts, named with the names) shown
// in the editor's tree, its value given the cases.
TEST_F(KoraxWalk, VariablesEditorValues) {
  WalkLog log("KORAX", scratch.path());
  ModalRouter router(log);
  child->document().Properties[tVariant("Zahl \xFC")] = tVariant::Number(2.5);
  const DialogWay way = MainMenu("EditVariablesMenuItem", "View > Variables");
  std::vector<QString> variables;
  std::string name;
  router.Run(way.open, [&](QWidget& editor) {
    name = way.what + ": " + WindowName(editor);
    log.Window(name);
    log.CheckNames(editor, name);
    if (auto* tree = editor.findChild<QTreeWidget*>("TreeView"))
      for (QTreeWidgetItemIterator it(tree, QTreeWidgetItemIterator::NoChildren); *it != nullptr; ++it)
        variables.push_back((*it)->text(0));
    return static_cast<int>(QDialog::Rejected);
  });
  ASSERT_FALSE(variables.empty()) << "View > Variables showed no variable";
  for (const QString& variable : variables) {
    VariableField place(router, way.open, variable);
    std::string field = "value of " + variable.toStdString();
    router.Run(way.open, [&](QWidget& editor) {
      if (QLineEdit* shown = place.Find(editor)) field = shown->objectName().toStdString() + " of " + variable.toStdString();
      return static_cast<int>(QDialog::Rejected);
    });
    testing::WalkField(log, name, field, false, place);
  }
  log.Report(kKnownVariablesEditor);
}

// The chart's wave form dialog: no fault known today.
const std::vector<KnownFault> kKnownChartSound = {
};

// Curve > Save Sound... on the revolutions (a signal of 1/min, which sounds as a tone), saved into
// the scratch folder: the wave form dialog's factor and its sample rate, an editable combo box, given
// the cases. Each opening waits for the sound written before to end, as the window asks the user to.
TEST_F(KoraxWalk, ChartSoundWaveForm) {
  WalkLog log("KORAX", scratch.path());
  ModalRouter router(log);
  chart = chartwin::OpenOfflineChart(child->document(), child->Caption(), 0, korax->form());
  ASSERT_NE(chart, nullptr);
  chart->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chart->PageDataReady(); }, 60000));
  chart->SlotControl().Control().SetSelectedIndex(1);  // the revolutions, after the temperature
  const std::string sound = scratch.File("Ton " + kNames + ".wav");
  auto written = [&] { return QTest::qWaitFor([&] { return !chart->Tools()->CommandWorking(); }, 30000); };
  DialogWay way = Menu(*chart, "ExportSoundMenuItem", "Chart: Curve > Save Sound...");
  way.open = [&, open = way.open] {
    EXPECT_TRUE(written()) << "the sound was still being written after 30 s";
    router.PickFile(sound);
    open();
  };
  WalkDialogs(log, router, {way}, [](QWidget& dialog) {
    std::vector<QLineEdit*> fields = testing::TypedFields(dialog);
    for (QLineEdit* box : testing::EditableComboFields(dialog)) fields.push_back(box);
    return fields;
  });
  EXPECT_TRUE(written());
  log.Report(kKnownChartSound);
}

// ---- the online chart -------------------------------------------------------------------------------

// Recording Settings: a limit or refresh rate of 0 is shown as an empty field, and an empty field is
// stored as 0, so a typed "-0" comes back empty; that is the dialog's own reading of 0 both ways (the
// same value is kept), listed here so that a change to it shows.
const std::vector<KnownFault> kKnownRecordingSettings = {
    {"Chart online: Recording > Settings...: QDialog \"Recording Settings\"*", "MaxSamples", "-0", testing::kStoredOtherwise},
    {"Chart online: Recording > Settings...: QDialog \"Recording Settings\"*", "MaxMemSize", "-0", testing::kStoredOtherwise},
    {"Chart online: Recording > Settings...: QDialog \"Recording Settings\"*", "SlotRefreshRate", "-0", testing::kStoredOtherwise},
    {"Chart online: Recording > Settings...: QDialog \"Recording Settings\"*", "CurveRefreshRate", "-0", testing::kStoredOtherwise},
};

// View > Diagram on a document that holds a device and no measurement opens the device's online
// chart. The walk cancels Program Device, as a user may (no device manager runs here), and the
// program opens the chart without a connection, as it does for the user, with its Recording menu. Recording > Settings... is
// walked there: first as the document has it (the duration limit, a rate of its own for asynchronous
// samples chosen by the user), then with the size limit chosen, which enables its field.
TEST_F(WindowWalker, KoraxOnlineChartRecordingSettings) {
  WalkLog log("KORAX", scratch.path());
  ModalRouter router(log);
  // The ring buffer's own limit, as a user sets it: without one the largest size limit takes half the
  // machine's memory for the buffer each time it is stored.
  WriteSettingInteger("Options\\OnlineRecording", "RingBufferLimitMB", 16);
  testing::Korax korax(scratch.path());
  testing::DescribedDeviceMaker maker;
  editor::TMDIChild* child = korax.form().OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  Document& document = child->document();
  tDevice* device = maker.Add(document);
  ASSERT_NE(device, nullptr) << maker.error;
  device->AnalogIn[0].Name = tSimpleString("Temp \xFC");
  device->UpdateInputList();
  device->UpdateInputNames();
  document.UpdateSubtreeCaptions(document.DevicesRoot());
  document.FileName = scratch.File("Online " + kNames + ".krx");
  document.Untitled = false;
  ASSERT_TRUE(child->SaveDocument(false));
  child->SelectNode(document.DevicesRoot()->Child(0));
  QCoreApplication::processEvents();

  bool charted = false;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm& chart) {
      charted = true;
      log.Window(WindowName(chart));
      log.CheckNames(chart, WindowName(chart));
      const DialogWay settings = Menu(chart, "RecSettingsItem", "Chart online: Recording > Settings...");
      // The user checks a box of the dialog (clicked where it is not checked yet) and stores it with OK.
      auto choose = [&](const char* name) {
        router.Run(settings.open, [&](QWidget& dialog) {
          auto* box = dialog.findChild<QAbstractButton*>(name);
          EXPECT_NE(box, nullptr) << name;
          if (box != nullptr && !box->isChecked()) QTest::mouseClick(box, Qt::LeftButton);
          if (QPushButton* ok = OkButton(dialog)) QTest::mouseClick(ok, Qt::LeftButton);
          return Result(dialog);
        });
      };
      choose("AsyncCheckBox");
      WalkDialogs(log, router, {settings});
      choose("UseMaxMemSizeCheckBox");
      DialogField size(router, settings.open, "MaxMemSize");
      testing::WalkField(log, "Chart online: Recording > Settings...: QDialog \"Recording Settings\" with the size limit",
                         "MaxMemSize", false, size);
      chart.close();
    });
    korax.form().Item("ChartMenuItem")->trigger();
  }
  EXPECT_TRUE(charted) << "View > Diagram showed no chart";
  log.Report(kKnownRecordingSettings);
}

// ---- Lorbic ---------------------------------------------------------------------------------------

// A description with the names: the CAN node, a message and two signals.
tCanData NamedDescription() {
  tCanData data;
  data.Name = tSimpleString("Motor \xFC");
  data.Baudrate = 500000;
  data.Version = {1, 2, 3};
  data.Frames.SetSize(1);
  tCanDataFrame& frame = data.Frames[0];
  frame.Name = tSimpleString("Nachricht \xFC");
  frame.Identifier = 0x100;
  frame.Length = 8;
  frame.Access = 1;
  frame.Signals.SetSize(2);
  tCanDataChan& speed = frame.Signals[0];
  speed.Name = tSimpleString("Drehzahl \xFC");
  speed.Unit = tSimpleString("1/min");
  speed.BitLength = 16;
  speed.Factor = 0.25;
  speed.Max = 16383;
  tCanDataChan& temperature = frame.Signals[1];
  temperature.Name = tSimpleString("Temp \xFC");
  temperature.Unit = tSimpleString("\xB0" "C");
  temperature.StartBit = 16;
  temperature.BitLength = 8;
  temperature.Factor = 1;
  temperature.Offset = -40;
  temperature.Max = 215;
  return data;
}

// The tree's rows, every node but the placeholders of new ones.
std::vector<QPersistentModelIndex> LorbicRows(QTreeView& tree) {
  std::vector<QPersistentModelIndex> rows;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& index) {
    if (!index.data().toString().startsWith("<")) rows.emplace_back(index);
    for (int r = 0; r < tree.model()->rowCount(index); ++r) walk(tree.model()->index(r, 0, index));
  };
  walk(tree.model()->index(0, 0));
  return rows;
}

bool ClickRow(QTreeView& tree, const QModelIndex& index) {
  if (!index.isValid()) return false;
  if (tree.currentIndex() == index) return true;
  tree.scrollTo(index);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.visualRect(index).center());
  QCoreApplication::processEvents();
  return tree.currentIndex() == index;
}

TEST_F(WindowWalker, Lorbic) {
  WalkLog log("Lorbic", scratch.path());
  ModalRouter router(log);
  const std::string file = scratch.File("Botschaften " + kNames + ".can");
  ASSERT_TRUE(WriteCanDataFile(file, NamedDescription(), "walker"));
  candesc::TLorbic lorbic;
  // As main() puts it together: the services with the window's status bar.
  gui::QtUserInterface user(&lorbic);
  user.SetStatusBar(lorbic.statusBar());
  UserInterfaceScope scope(user);
  lorbic.show();
  lorbic.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&lorbic));
  router.PickFile(file);
  Choose(lorbic, "OpenItem");
  QCoreApplication::processEvents();
  log.Window(WindowName(lorbic));
  log.CheckNames(lorbic, WindowName(lorbic));
  QTreeView& tree = *lorbic.Tree();
  tree.expandAll();
  auto* notebook = lorbic.findChild<QStackedWidget*>("Notebook");
  ASSERT_NE(notebook, nullptr);
  const std::vector<QPersistentModelIndex> rows = LorbicRows(tree);
  ASSERT_GE(rows.size(), 4u);
  WalkPages<QPersistentModelIndex>(
      log, router, lorbic, rows, [&](const QPersistentModelIndex& row) { return ClickRow(tree, row); },
      [&]() -> QWidget* { return notebook->currentWidget(); },
      [](const QPersistentModelIndex& row) { return row.data().toString().toStdString(); });
  WalkDialogs(log, router, {Menu(lorbic, "About1", "Help > Info...")});

  // A description whose message claims 9 data bytes, with a signal at start bit 64: the export is
  // refused and shows the signal; the window can still be left with Esc, the tree and the close box.
  tCanData damaged = NamedDescription();
  damaged.Frames[0].Length = 9;
  damaged.Frames[0].Signals[1].StartBit = 64;
  const std::string damaged_file = scratch.File("Defekt " + kNames + ".can");
  ASSERT_TRUE(WriteCanDataFile(damaged_file, damaged, "walker"));
  candesc::TLorbic trap;
  gui::QtUserInterface trap_user(&trap);
  trap_user.SetStatusBar(trap.statusBar());
  UserInterfaceScope trap_scope(trap_user);
  trap.show();
  trap.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&trap));
  router.PickFile(damaged_file);
  Choose(trap, "OpenItem");
  trap.Tree()->expandAll();
  QCoreApplication::processEvents();
  const std::string name = WindowName(trap) + " with a signal beyond its message";
  log.Window(name);
  router.sayings().Clear();
  Choose(trap, "Exportieren1");
  QCoreApplication::processEvents();
  const std::vector<QPersistentModelIndex> trap_rows = LorbicRows(*trap.Tree());
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus != nullptr ? focus : trap.Tree(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  if (!ClickRow(*trap.Tree(), trap_rows.at(0)))
    log.Fault(name, "Tree", "File > Export", testing::kEscapeTraps, "the tree keeps the signal selected");
  trap.close();
  QCoreApplication::processEvents();
  if (trap.isVisible()) log.Fault(name, "-", "File > Export", testing::kCloseTraps, "the window stays open");
  log.Report(kKnownLorbic);
}

// ---- the device manager ---------------------------------------------------------------------------

// Options > Properties of the port in the row of the Properties tab's list, as the user opens it.
DialogWay PortProperties(TQuorvikDeviceManager& window, int row) {
  auto* pages = window.findChild<QTabWidget*>("PageControl");
  auto* ports = window.findChild<QListWidget*>("PortListBox");
  return {"Options > Properties of " + ports->item(row)->text().toStdString(), [&window, pages, ports, row] {
            pages->setCurrentIndex(1);
            ports->setCurrentRow(row);
            QTest::mouseClick(ports->viewport(), Qt::LeftButton, {}, ports->visualItemRect(ports->item(row)).center());
            if (auto* b = window.findChild<QPushButton*>("SetupPortButton")) b->click();
          }};
}

TEST_F(WindowWalker, DeviceManager) {
  WalkLog log("Device Manager");
  ModalRouter router(log);
  testing::DeviceManagerProgram manager;
  TQuorvikDeviceManager& window = manager.Window();
  window.ShowWindow();
  QCoreApplication::processEvents();
  log.Window(WindowName(window));
  auto* pages = window.findChild<QTabWidget*>("PageControl");
  ASSERT_NE(pages, nullptr);
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    QCoreApplication::processEvents();
    log.CheckNames(window, WindowName(window) + " tab " + pages->tabText(i).toStdString());
  }
  auto* ports = window.findChild<QListWidget*>("PortListBox");
  ASSERT_NE(ports, nullptr);
  std::vector<DialogWay> ways = {{"Connect", [&window] {
                                    if (auto* b = window.findChild<QPushButton*>("ConnectButton")) b->click();
                                  }}};
  // Each port's properties, from the Properties tab.
  for (int row = 0; row < ports->count(); ++row) ways.push_back(PortProperties(window, row));
  WalkDialogs(log, router, ways);
  for (QLineEdit* field : testing::TypedFields(window))
    log.NotReached(WindowName(window) + " / " + field->objectName().toStdString(),
                   "a field of the window itself, stored by no button of its own");
  log.Report(kKnownDeviceManager);
}

const std::vector<KnownFault> kKnownParallelPort = {
};

// The device manager with a parallel port, LPT1, on the installation's simulated port: Options >
// Properties of LPT1, its LPT page's fields (the time-outs) and editable combo boxes (the I/O base
// address and the control port value) given the cases.
TEST_F(WindowWalker, DeviceManagerParallelPort) {
  WalkLog log("Device Manager");
  ModalRouter router(log);
  testing::DeviceManagerProgram manager(1);
  TQuorvikDeviceManager& window = manager.Window();
  window.ShowWindow();
  QCoreApplication::processEvents();
  log.Window(WindowName(window));
  auto* pages = window.findChild<QTabWidget*>("PageControl");
  auto* ports = window.findChild<QListWidget*>("PortListBox");
  ASSERT_TRUE(pages != nullptr && ports != nullptr);
  std::vector<DialogWay> ways;
  for (int row = 0; row < ports->count(); ++row)
    if (ports->item(row)->text().startsWith("LPT")) ways.push_back(PortProperties(window, row));
  ASSERT_FALSE(ways.empty()) << "the Properties tab lists no parallel port";
  WalkDialogs(log, router, ways, [](QWidget& dialog) {
    std::vector<QLineEdit*> fields = testing::TypedFields(dialog);
    for (QLineEdit* box : testing::EditableComboFields(dialog)) fields.push_back(box);
    return fields;
  });
  log.Report(kKnownParallelPort);
}

// ---- Wexla ----------------------------------------------------------------------------------------

TEST_F(WindowWalker, Wexla) {
  WalkLog log("Wexla");
  testing::Wexla wexla;
  wexla.form().show();
  QCoreApplication::processEvents();
  log.Window(WindowName(wexla.form()));
  log.CheckNames(wexla.form(), WindowName(wexla.form()));
  for (QLineEdit* field : testing::TypedFields(wexla.form()))
    log.NotReached(WindowName(wexla.form()) + " / " + field->objectName().toStdString(), "a field in Wexla");
  log.Report(kKnownWexla);
}

}  // namespace
}  // namespace qv

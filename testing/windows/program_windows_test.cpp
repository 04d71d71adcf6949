// The suite's windows as a new user meets them on a small screen: 1280x800 pixels with everything
// drawn 1.5 times as large. Every window of every program fits the screen's area, every page of the
// document window can be scrolled whole into view, and every menu of every program and every dialog
// offers each access key once.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/exchange/text_measurement.h"
#include "app/ui/qt/calibration_dialog.h"
#include "app/ui/qt/korax_program.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/splash_form.h"
#include "candesc/qt/lorbic_form.h"
#include "chartwin/window/qt/chart_form.h"
#include "devman/gui/qt/manager_window_factory.h"
#include "devman/gui/tests/window_test_support.h"
#include "gui/dialogs/qt/add_device_form.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"
#include "gui/qt/tests/access_keys.h"
#include "language/qt/form1.h"
#include "model/calc/calc_progress.h"
#include "model/device/device.h"
#include "model/driver/add_device.h"
#include "model/settings/config.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "testing/card_device_document.h"
#include "testing/child_process.h"
#include "testing/described_device.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/windows/running_programs.h"

namespace qv {
namespace {

// Set before the test program's application is made: the screen and the scale it is drawn at. A test
// that runs this program again as a child names another screen file and scale for it.
const bool kSmallScreen = [] {
  const char* screen = std::getenv("QV_WINDOWS_SCREEN");
  const char* scale = std::getenv("QV_WINDOWS_SCALE");
  const std::string platform = std::string("offscreen:configfile=" QV_SOURCE_DIR "/testing/windows/") +
                               (screen ? screen : "small_screen") + ".json";
  ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  ::setenv("QT_SCALE_FACTOR", scale ? scale : "1.5", 1);
  return true;
}();

// What the user sees of a window lies inside the screen's area, as first shown.
void ExpectFits(QWidget& window, const char* what) {
  window.show();
  QCoreApplication::processEvents();
  const QRect area = window.screen()->availableGeometry();
  EXPECT_TRUE(area.contains(window.frameGeometry()))
      << what << ": " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " at "
      << window.frameGeometry().x() << "," << window.frameGeometry().y() << " in " << area.width() << "x"
      << area.height();
}

// A rectangle of a widget in the coordinates of another.
QRect Within(const QWidget& widget, const QWidget& other) {
  return QRect(widget.mapTo(&other, QPoint(0, 0)), widget.size());
}

// A placement stored for the window name, as a session on a larger screen at scale 1 leaves it.
void StorePlacement(const char* window_name, int width, int height, int tree_panel_width = 0) {
  tFormPlacement record;
  record.show_command = 1;
  record.right = width;
  record.bottom = height;
  if (tree_panel_width > 0) PutTreePanelWidth(record, tree_panel_width);
  SaveFormPlacement(window_name, record);
}

using testing::AddDeviceWithEveryPage;
using testing::DeviceManagerProgram;
using testing::EveryNode;
using testing::Korax;
using testing::Wexla;

class ProgramWindowsTest : public ::testing::Test {
 protected:
  // The user worked on a larger screen before: the windows were larger.
  ProgramWindowsTest() {
    EXPECT_TRUE(kSmallScreen);
    StorePlacement("Main", 1920, 1050);
    StorePlacement("Child", 1280, 740, 300);
    StorePlacement("CAN", 1200, 700, 250);
  }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
};

TEST_F(ProgramWindowsTest, TheScreenIsSmallAndDrawnLarger) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_LE(screen->availableGeometry().width(), 1280 / 1.5 + 1);
  EXPECT_LE(screen->availableGeometry().height(), 800 / 1.5 + 1);
}

TEST_F(ProgramWindowsTest, EveryWindowFitsTheScreen) {
  {
    Korax korax(scratch.path());
    ASSERT_NE(korax.chart(), nullptr);
    ExpectFits(korax.form(), "KORAX");
    app::TAboutBox about(&korax.form());
    ExpectFits(about, "Info");
    gui::TAddDeviceForm add_device(korax.program().drivers(), &korax.form());
    ExpectFits(add_device, "Add Device");
    korax.chart()->showMaximized();
    ExpectFits(*korax.chart(), "KORAX Chart");
  }
  {
    candesc::TLorbic lorbic;
    ExpectFits(lorbic, "Lorbic");
  }
  {
    DeviceManagerProgram manager;
    manager.Window().ShowWindow();
    ExpectFits(manager.Window(), "Quorvik Device Manager");
  }
  Wexla wexla;
  ExpectFits(wexla.form(), "Wexla");
}

// The document window lies inside the main window's area, and so does every page of it: scrolled to
// its end, the page's last control is in view, not under the status bar or beyond the right edge.
TEST_F(ProgramWindowsTest, EveryPageOfTheDocumentWindowScrollsWholeIntoView) {
  Korax korax(scratch.path());
  editor::TMDIChild* child = korax.child();
  ASSERT_NE(child, nullptr);
  testing::DescribedDeviceMaker maker;
  ASSERT_TRUE(AddDeviceWithEveryPage(maker, child->document())) << maker.error;
  QCoreApplication::processEvents();

  QWidget& viewport = *korax.form().MdiArea()->viewport();
  const QRect area(QPoint(0, 0), viewport.size());
  auto* frame = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  ASSERT_NE(frame, nullptr);
  auto* pages = child->findChild<QScrollArea*>("NotebookScrollArea");
  auto* notebook = child->findChild<QStackedWidget*>("Notebook");
  ASSERT_TRUE(pages && notebook);

  const std::vector<TreeNode*> nodes = EveryNode(child->document());
  std::set<QString> seen;
  for (TreeNode* node : nodes) {
    child->SelectNode(node);
    QCoreApplication::processEvents();
    ASSERT_EQ(child->document().Selected(), node);
    if (!pages->isVisible()) continue;
    const QString page = notebook->currentWidget()->objectName();
    if (!seen.insert(page).second) continue;
    // Another page opens at its top, whatever the last one was scrolled to.
    EXPECT_EQ(pages->verticalScrollBar()->value(), 0) << page.toStdString();
    EXPECT_TRUE(area.contains(Within(*frame, viewport))) << page.toStdString();
    pages->verticalScrollBar()->setValue(pages->verticalScrollBar()->maximum());
    pages->horizontalScrollBar()->setValue(pages->horizontalScrollBar()->maximum());
    const QRect shown = Within(*pages->viewport(), viewport);
    EXPECT_TRUE(area.contains(shown)) << page.toStdString() << ": the page's view ends at " << shown.right() << ","
                                      << shown.bottom() << ", the area at " << area.right() << "," << area.bottom();
    // The end of the page lies in its view.
    const QRect end = Within(*notebook->currentWidget(), *pages->viewport());
    EXPECT_LE(end.bottom(), pages->viewport()->height()) << page.toStdString();
    EXPECT_LE(end.right(), pages->viewport()->width()) << page.toStdString();
  }
  EXPECT_GE(seen.size(), 20u);
}

// Every node opens its page at the top-left, also after a node of the same page (Fast Cycle, then
// Slow Cycle) whose page was scrolled to its end.
TEST_F(ProgramWindowsTest, EveryNodeOpensItsPageAtItsTopLeft) {
  Korax korax(scratch.path());
  editor::TMDIChild* child = korax.child();
  ASSERT_NE(child, nullptr);
  testing::DescribedDeviceMaker maker;
  ASSERT_TRUE(AddDeviceWithEveryPage(maker, child->document())) << maker.error;
  QCoreApplication::processEvents();
  auto* pages = child->findChild<QScrollArea*>("NotebookScrollArea");
  auto* notebook = child->findChild<QStackedWidget*>("Notebook");
  ASSERT_TRUE(pages && notebook);
  const std::vector<TreeNode*> nodes = EveryNode(child->document());
  size_t scrolled_before = 0;
  for (TreeNode* node : nodes) {
    QScrollBar& down = *pages->verticalScrollBar();
    QScrollBar& across = *pages->horizontalScrollBar();
    if (pages->isVisible()) {
      down.setValue(down.maximum());
      across.setValue(across.maximum());
      scrolled_before += down.value() > 0;
    }
    child->SelectNode(node);
    QCoreApplication::processEvents();
    ASSERT_EQ(child->document().Selected(), node) << node->Caption();
    if (!pages->isVisible()) continue;
    const std::string page = notebook->currentWidget()->objectName().toStdString() + " of " + node->Caption();
    EXPECT_EQ(down.value(), 0) << page;
    EXPECT_EQ(across.value(), 0) << page;
  }
  EXPECT_GE(scrolled_before, 10u) << "pages higher than the window were scrolled before the next was opened";
}

// A new logger's Fast Cycle page says why it offers no signals where the user sees it on opening
// the page, not below the lists.
TEST_F(ProgramWindowsTest, TheFastCycleHintIsInViewWhenItsPageOpens) {
  Korax korax(scratch.path());
  editor::TMDIChild* child = korax.child();
  ASSERT_NE(child, nullptr);
  // A logger as the add-device dialog makes it: none of its inputs has a name yet.
  testing::DescribedDeviceMaker maker;
  std::string plain = testing::EveryItemDescription();
  plain.replace(plain.find("Id=EVERY100\nDriver=F6B"), 22, "Id=PLAIN100\nDriver=F7X");
  maker.client.AddDriverText(maker.scratch.File("plain.dat"), plain);
  maker.drivers.ReadDriverList();
  std::string error;
  ASSERT_NE(AddDevice(child->document(), maker.drivers, "PLAIN100", &error), nullptr) << error;
  QCoreApplication::processEvents();
  std::function<TreeNode*(TreeNode*)> fast_cycle = [&](TreeNode* node) -> TreeNode* {
    if (node->Kind() == NodeKind::MemoryCycle) return node;
    for (size_t i = 0; i < node->ChildCount(); ++i)
      if (TreeNode* found = fast_cycle(node->Child(i))) return found;
    return nullptr;
  };
  TreeNode* node = fast_cycle(child->document().DevicesRoot());
  ASSERT_NE(node, nullptr);
  child->SelectNode(node);
  QCoreApplication::processEvents();
  auto* pages = child->findChild<QScrollArea*>("NotebookScrollArea");
  auto* hint = child->findChild<QLabel*>("MemoryBlockHint");
  ASSERT_TRUE(pages && hint);
  ASSERT_TRUE(hint->isVisible()) << "the logger's inputs have no names";
  // Its first line at least: on this small screen the page is wider than its view.
  const QRect view(QPoint(0, 0), pages->viewport()->size());
  const QRect hint_rect = Within(*hint, *pages->viewport());
  const QRect shown(hint_rect.topLeft(), QSize(std::min(hint_rect.width(), view.width() - hint_rect.x()),
                                               hint->fontMetrics().height()));
  EXPECT_TRUE(view.contains(shown)) << "the hint at " << shown.x() << "," << shown.y() << " to " << shown.right()
                                    << "," << shown.bottom() << ", the page's view " << view.width() << "x"
                                    << view.height();
}

// ---- every dialog ---------------------------------------------------------------------------------

// The room a window manager's frame takes where this screen draws none (offscreen): a title bar above
// the window and a thin border around it.
QMargins AssumedFrame(const QWidget& window) {
  if (window.frameGeometry() != window.geometry()) return {};
  return {4, 24, 4, 4};
}

// Whether the widget lies in a view inside the window that the user scrolls.
bool InScrolledView(const QWidget& widget, const QWidget& window) {
  for (const QWidget* w = widget.parentWidget(); w != nullptr && w != &window; w = w->parentWidget())
    if (qobject_cast<const QAbstractScrollArea*>(w) != nullptr) return true;
  return false;
}

// The program's own windows (the toolkit's file, message and input dialogs are the toolkit's).
bool OwnWindow(const QWidget& window) {
  const QByteArray name = window.metaObject()->className();
  return name.contains("::") || name == "QDialog";
}

// Containers whose children the program itself puts in place.
bool PlainContainer(const QWidget& widget) {
  const QByteArray name = widget.metaObject()->className();
  return widget.isWindow() || name == "QWidget" || name == "QFrame" || name == "QGroupBox";
}

// The rows a list or table of a window shows at least: fewer leave the user scrolling line by line.
constexpr int kRowsShown = 3;

// The height of one row of a list, table or tree: its first row's, or a line of its font when empty.
int RowHeight(const QAbstractItemView& view) {
  if (const auto* table = qobject_cast<const QTableView*>(&view)) return table->verticalHeader()->defaultSectionSize();
  const int first = view.model() != nullptr && view.model()->rowCount() > 0 ? view.sizeHintForRow(0) : -1;
  return std::max(first, view.fontMetrics().height());
}

std::string Describe(const QRect& rect) {
  return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " + std::to_string(rect.x()) +
         "," + std::to_string(rect.y());
}

// What is wrong with a window as shown on this screen: it does not lie wholly on the screen with
// room for its frame, one of its buttons is not wholly in view, one of its lists shows fewer than
// kRowsShown rows, or (a window of the program's own) it is not built from layouts: no layout, a
// fixed size, a control placed by hand.
std::vector<std::string> FitFaults(QWidget& window) {
  std::vector<std::string> faults;
  QCoreApplication::processEvents();
  const QRect area = window.screen()->availableGeometry();
  const QRect framed = window.frameGeometry().marginsAdded(AssumedFrame(window));
  if (framed.width() > area.width() || framed.height() > area.height())
    faults.push_back("with its frame it is " + Describe(framed) + ", larger than the screen's " + Describe(area));
  else if (!area.contains(framed))
    faults.push_back("with its frame it lies " + Describe(framed) + ", beyond the screen's " + Describe(area));
  const QRect on_screen = area.translated(-window.geometry().topLeft()).intersected(window.rect());
  for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
    if (!view->isVisibleTo(&window) || InScrolledView(*view, window)) continue;
    const int shown_rows = view->viewport()->height() / RowHeight(*view);
    if (shown_rows < kRowsShown)
      faults.push_back("its list " + view->objectName().toStdString() + " shows " + std::to_string(shown_rows) +
                       " rows, fewer than " + std::to_string(kRowsShown));
  }
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window) || InScrolledView(*button, window)) continue;
    const QRect whole(button->mapTo(&window, QPoint(0, 0)), button->size());
    QRect shown = whole.intersected(on_screen);
    for (QWidget* w = button->parentWidget(); w != nullptr && w != &window; w = w->parentWidget())
      shown = shown.intersected(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    if (shown != whole)
      faults.push_back("its button \"" + button->text().toStdString() + "\" (" + button->objectName().toStdString() +
                       ") is not wholly in view");
  }
  if (!OwnWindow(window)) return faults;
  if (window.layout() == nullptr) {
    faults.push_back("it has no layout");
    return faults;
  }
  if (window.layout()->sizeConstraint() == QLayout::SetFixedSize || window.minimumSize() == window.maximumSize())
    faults.push_back("its size is fixed");
  for (QWidget* child : window.findChildren<QWidget*>()) {
    QWidget* parent = child->parentWidget();
    if (child->isWindow() || !child->isVisibleTo(&window) || parent == nullptr || InScrolledView(*child, window))
      continue;
    if (PlainContainer(*parent) && parent->layout() == nullptr)
      faults.push_back(std::string(child->metaObject()->className()) + " " + child->objectName().toStdString() +
                       " is placed by hand");
  }
  return faults;
}

// Plays the user on every window shown modally while it lives: checks the window as it is shown (its
// fit, and in the program's own windows that each access key reaches one control), then cancels it as
// the user's Escape would.
class DialogSurvey {
 public:
  // Every window seen, by class and caption.
  std::vector<std::string> seen;
  // What is wrong, window by window.
  std::vector<std::string> faults;

  void Check(QWidget& window) {
    const std::string what = std::string(window.metaObject()->className()) + " \"" + window.windowTitle().toStdString() + "\"";
    seen.push_back(what);
    for (const std::string& fault : FitFaults(window)) faults.push_back(what + ": " + fault);
    if (OwnWindow(window))
      for (const std::string& clash : testing::AccessKeyClashes(window)) faults.push_back(what + ": access key " + clash);
  }

 private:
  gui::ModalAnswerScope answers_{[this](QWidget& window) {
    Check(window);
    return static_cast<int>(QDialog::Rejected);
  }};
};

// A way into a dialog as the user takes it, and what the user did.
struct DialogRow {
  std::string what;
  std::function<void()> open;
};

// Opens each row's way; each shows a window at least.
void Survey(DialogSurvey& survey, const std::vector<DialogRow>& rows) {
  for (const DialogRow& row : rows) {
    const size_t before = survey.seen.size();
    row.open();
    QCoreApplication::processEvents();
    EXPECT_GT(survey.seen.size(), before) << row.what << " showed no window";
  }
}

// A menu item of the window, by name, chosen as the user chooses it.
std::function<void()> Choose(QWidget& window, const char* item) {
  return [&window, item] {
    QAction* action = window.findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    ASSERT_TRUE(action->isEnabled()) << item;
    action->trigger();
  };
}

// A report command of the chart window chosen, and the wait until it has run: it waits for the data
// and its page's curves from the event loop.
std::function<void()> ChooseReport(chartwin::TKoraxChartForm& chart, const char* item) {
  return [&chart, item] {
    Choose(chart, item)();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chart.WaitingForPage(); }, 60000)) << item;
  };
}

// A push button of the window, by name, clicked.
std::function<void()> Click(QWidget& window, const char* button) {
  return [&window, button] {
    auto* found = window.findChild<QPushButton*>(button);
    ASSERT_NE(found, nullptr) << button;
    QTest::mouseClick(found, Qt::LeftButton);
  };
}

// Every dialog KORAX opens from its menus, from the document window's pages and from the chart
// window's menus, opened as the user opens it, fits the screen with its buttons in view and is
// built from layouts; so do its progress windows and its remembered question.
TEST_F(ProgramWindowsTest, EveryDialogOfKoraxFitsTheScreen) {
  Korax korax(scratch.path());
  editor::TMDIChild* child = korax.child();
  ASSERT_TRUE(child != nullptr && korax.chart() != nullptr);
  testing::DescribedDeviceMaker maker;
  ASSERT_TRUE(AddDeviceWithEveryPage(maker, child->document())) << maker.error;
  child->SelectNode(child->document().DevicesRoot()->Child(0));
  QCoreApplication::processEvents();
  DialogSurvey survey;
  app::TMainForm& form = korax.form();
  Survey(survey, {{"Help > Info...", Choose(form, "HelpAboutItem")},
                  {"View > Variables", Choose(form, "EditVariablesMenuItem")},
                  {"Hardware > Program Device", Choose(form, "ProgramDeviceItem")},
                  {"Hardware > Calibrate Device...", Choose(form, "CalibrateDeviceItem")},
                  {"Hardware > Save Measurement...", Choose(form, "Messungauslesen1")},
                  {"File > Open...", Choose(form, "FileOpenItem")},
                  {"File > Open Measurement...", Choose(form, "FileOpenMeasurementItem")},
                  {"File > Save as...", Choose(form, "FileSaveAsItem")},
                  {"File > Import...", Choose(form, "FileImportItem")},
                  {"File > Export...", Choose(form, "FileExportItem")},
                  {"Tools > Execute Script...", Choose(form, "Ausfhren1")},
                  {"Tools > Configure KORAX > Discard answers...", Choose(form, "Antwortenlschen1")},
                  {"a remembered question", [] { AskRememberedQuestion("FitProbe", "Go on?", "Question", false); }},
                  // Hardware > Calibrate Device... opens it once the logger is programmed and found.
                  {"Calibrate Signals", [&] {
                     app::QtCalibrationDialog calibration(korax.program().drivers(), &form);
                     calibration.ShowModal();
                   }},
                  // File > New opens it when the device manager has given the drivers.
                  {"Add Device", [&] {
                     gui::TAddDeviceForm add_device(korax.program().drivers(), &form);
                     add_device.Execute(child->document());
                   }}});

  // The pages' buttons that open dialogs: the sensor catalog of the analog, digital and serial
  // input pages, the GPS settings of the serial input page.
  // A second logger with a GPS receiver's five serial inputs.
  std::string gps = testing::EveryItemDescription();
  gps.replace(gps.find("Id=EVERY100\nDriver=F6B"), 22, "Id=GPSR5100\nDriver=F7G");
  gps.replace(gps.find("RS232ChanCount=2"), 16, "RS232ChanCount=5\nRS232Chan2=32\nRS232Chan3=33\nRS232Chan4=34");
  maker.client.AddDriverText(maker.scratch.File("gps.dat"), gps);
  maker.drivers.ReadDriverList();
  ASSERT_NE(AddDevice(child->document(), maker.drivers, "GPSR5100", &maker.error), nullptr) << maker.error;
  QCoreApplication::processEvents();
  auto* notebook = child->findChild<QStackedWidget*>("Notebook");
  ASSERT_NE(notebook, nullptr);
  std::set<std::string> opened;
  for (TreeNode* node : EveryNode(child->document())) {
    child->SelectNode(node);
    QCoreApplication::processEvents();
    QWidget* page = notebook->currentWidget();
    if (page == nullptr || !notebook->isVisible()) continue;
    for (const char* name : {"CatalogButton", "Button1", "Button2", "GPSButton"}) {
      auto* button = page->findChild<QPushButton*>(name);
      const std::string key = page->objectName().toStdString() + " " + name;
      if (button == nullptr || !button->isVisible() || !button->isEnabled() || opened.count(key)) continue;
      const size_t before = survey.seen.size();
      button->click();
      QCoreApplication::processEvents();
      if (survey.seen.size() > before) opened.insert(key);
    }
  }
  EXPECT_EQ(opened, (std::set<std::string>{"AnalogInItem CatalogButton", "DigitalInItem Button1",
                                            "SerialInItem Button2", "SerialIn GPSButton"}));

  // The chart window's dialogs, for the measurement's second slot.
  chartwin::TKoraxChartForm& chart = *korax.chart();
  chart.showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chart.PageDataReady(); }, 60000));
  chart.SlotControl().Control().SetSelectedIndex(1);
  Survey(survey, {{"Chart: Diagram > Variables...", Choose(chart, "Variablen1")},
                  {"Chart: Diagram > Export visible range...", Choose(chart, "Messwerteexportieren1")},
                  {"Chart: Signal > Properties...", Choose(chart, "SignalPropertyMenuItem")},
                  {"Chart: Curve > Properties...", Choose(chart, "CurvePropertyMenuItem")},
                  {"Chart: Axis > Properties...", Choose(chart, "AxisPropertyMenuItem")},
                  {"Chart: Edit > Diagram...", Choose(chart, "Eigenschaften2")},
                  {"Chart: Edit > Layout...", ChooseReport(chart, "LayoutMenuItem")},
                  {"Chart: View > Save...", Choose(chart, "SaveViewMenuItem")},
                  {"Chart: Curve > Save Sound...", Choose(chart, "ExportSoundMenuItem")},
                  {"Chart: Diagram > Print...", ChooseReport(chart, "PrintMenuItem")},
                  {"Chart: Diagram > Preview...", ChooseReport(chart, "PreviewMenuItem")}});
  // The overview window is no dialog: it stays open beside the chart.
  Choose(chart, "OverviewMenuItem")();
  QCoreApplication::processEvents();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->inherits("qv::chartwin::TMiniChartForm")) survey.Check(*window);
  }

  // The progress windows of long operations and of calculations.
  std::unique_ptr<TProgressForm> progress = CurrentUserInterface().CreateProgressForm();
  progress->Start("Reading the measurement", 1000, 1, "KB");
  survey.Check(*dynamic_cast<QWidget*>(progress.get()));
  progress.reset();
  std::unique_ptr<tCalcProgress> calculation = CreateCalcProgress();
  ASSERT_NE(dynamic_cast<QWidget*>(calculation.get()), nullptr);
  survey.Check(*dynamic_cast<QWidget*>(calculation.get()));

  EXPECT_EQ(survey.faults, std::vector<std::string>{});
  EXPECT_GE(survey.seen.size(), 30u);
}

// The card dialogs, opened from KORAX's Hardware menu for a document with a card logger.
TEST_F(ProgramWindowsTest, EveryCardDialogFitsTheScreen) {
  Korax korax(scratch.path());
  ASSERT_NE(korax.child(), nullptr);
  testing::CardLoggerDrivers card;
  ASSERT_NE(AddDevice(korax.child()->document(), card.drivers(), "VOXL1"), nullptr);
  QCoreApplication::processEvents();
  DialogSurvey survey;
  Survey(survey, {{"Hardware > Write to CF Card...", Choose(korax.form(), "CopyToCFCardItem")},
                  {"Hardware > Save Measurement from CF Card...", Choose(korax.form(), "ReadFromCFCardItem")}});
  EXPECT_EQ(survey.faults, std::vector<std::string>{});
}

// The device manager's dialogs from its window, Lorbic's from its menus, and Wexla's dialog.
TEST_F(ProgramWindowsTest, EveryDialogOfTheOtherProgramsFitsTheScreen) {
  DialogSurvey survey;
  {
    DeviceManagerProgram manager;
    TQuorvikDeviceManager& window = manager.Window();
    window.ShowWindow();
    survey.Check(window);
    Survey(survey, {{"Device Manager: Connect", Click(window, "ConnectButton")},
                    {"Device Manager: Options > Properties", [&window] {
                       window.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
                       auto* ports = window.findChild<QListWidget*>("PortListBox");
                       ASSERT_NE(ports, nullptr);
                       ports->setCurrentRow(1);
                       QTest::mouseClick(ports->viewport(), Qt::LeftButton, {}, ports->visualItemRect(ports->item(1)).center());
                       Click(window, "SetupPortButton")();
                     }}});
  }
  {
    candesc::TLorbic lorbic;
    gui::QtUserInterface user(&lorbic);
    UserInterfaceScope scope(user);
    lorbic.show();
    survey.Check(lorbic);
    Survey(survey, {{"Lorbic: Help > Info...", Choose(lorbic, "About1")},
                    {"Lorbic: File > Open...", Choose(lorbic, "OpenItem")},
                    {"Lorbic: File > Save as...", Choose(lorbic, "Speichernunter1")},
                    {"Lorbic: File > Append...", Choose(lorbic, "Anhngen1")}});
  }
  Wexla wexla;
  wexla.form().show();
  survey.Check(wexla.form());
  EXPECT_EQ(survey.faults, std::vector<std::string>{});
}

// ---- the main window's place, another session later -------------------------------------------------

// The frame the desktop's window manager draws around a window, in device pixels at every scale (as
// its _NET_FRAME_EXTENTS tell on the desktop of the trials): a border of one pixel, a title bar of 20
// above and a resize handle of 5 below. Nothing tells it before the window is shown.
constexpr QMargins kDesktopFrame{1, 20, 1, 5};

// A rectangle in logical pixels as the toolkit puts it on the screen's device pixels: its position and
// its size each scaled by the device pixel ratio and rounded.
QRect InDevicePixels(const QRect& rect, qreal ratio) {
  return {qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
          qRound(rect.height() * ratio)};
}

// KORAX run as a child of KoraxComesBackWhollyOnTheScreen..., on the screen and at the scale the
// parent names, with the parent's settings. "quit": the user makes the main window as large as
// QV_WINDOWS_WINDOW says (width x height) and puts it low on the screen, then quits. "start": the
// program starts and its window lies wholly on the screen in device pixels, the desktop's frame
// included, as large as the screen allows.
TEST(KoraxPlacementStep, RunAsAChild) {
  const char* step = std::getenv("QV_WINDOWS_STEP");
  if (step == nullptr) GTEST_SKIP() << "a step of ProgramWindowsTest.KoraxComesBackWhollyOnTheScreen..., run by it";
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  app::KoraxProgram program({}, false);
  program.Start();
  QCoreApplication::processEvents();
  app::TMainForm& form = program.main_form();
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(std::getenv("QV_WINDOWS_WINDOW"), "%dx%d", &width, &height), 2);
  if (std::string(step) == "quit") {
    form.setGeometry(40, area.bottom() - 4 - height + 1, std::min(width, area.width() - 80), height);
    QCoreApplication::processEvents();
    return;
  }
  const QRect framed = form.frameGeometry().marginsAdded(AssumedFrame(form));
  EXPECT_TRUE(area.contains(framed)) << "with its frame " << Describe(framed) << " on the screen's " << Describe(area);
  const qreal ratio = form.screen()->devicePixelRatio();
  const QRect device_area = InDevicePixels(area, ratio);
  const QRect device_framed = InDevicePixels(form.geometry(), ratio).marginsAdded(kDesktopFrame);
  EXPECT_TRUE(device_area.contains(device_framed))
      << "in device pixels, with the desktop's frame " << Describe(device_framed) << " on the screen's " << Describe(device_area);
  EXPECT_GE(form.height(), std::min(height, area.height() - 40)) << "as large as the screen allows: " << Describe(form.geometry());
}

// KORAX quit at scale 1 with its window large and low on a 1280x800 screen comes back wholly on the
// screen when started at scale 1.25 or 1.5, or on a smaller screen: through the program's own start,
// each in a run of its own. A window whose place falls on half device pixels at 1.25 comes back
// wholly on the screen too.
TEST_F(ProgramWindowsTest, KoraxComesBackWhollyOnTheScreenAtAnotherScaleOrOnASmallerScreen) {
  auto run = [](const char* step, const char* window, const char* screen, const char* scale) {
    testing::ChildProcess child("/proc/self/exe", {"--gtest_filter=KoraxPlacementStep.RunAsAChild"},
                                {{"QV_WINDOWS_STEP", step},
                                 {"QV_WINDOWS_WINDOW", window},
                                 {"QV_WINDOWS_SCREEN", screen},
                                 {"QV_WINDOWS_SCALE", scale}});
    return child.Wait();
  };
  struct Start {
    const char* screen;
    const char* scale;
  };
  const struct {
    const char* window;
    std::vector<Start> starts;
  } sessions[] = {{"1200x640", {{"small_screen", "1.25"}, {"small_screen", "1.5"}, {"smaller_screen", "1"}}},
                  {"900x534", {{"small_screen", "1.25"}}}};
  for (const auto& session : sessions) {
    ASSERT_EQ(run("quit", session.window, "small_screen", "1"), 0) << session.window;
    tFormPlacement stored;
    stored.length = 0;
    LoadFormPlacement("Main", stored);
    ASSERT_EQ(stored.length, 44u);
    EXPECT_EQ(stored.bottom, 796) << "the window was left low on the screen at scale 1";
    // Each start comes after that session (a start stores the place it ends at).
    for (const Start& start : session.starts) {
      SaveFormPlacement("Main", stored);
      EXPECT_EQ(run("start", session.window, start.screen, start.scale), 0)
          << session.window << " started on " << start.screen << " at scale " << start.scale;
    }
  }
}

// ---- a box over the window it speaks for -------------------------------------------------------------

// KORAX run as a child of TheBoxOfARefusedFieldComesUpOverItsDialog..., at the scale the parent
// names, with the parent's settings: View > Diagram on a measurement shows the chart window in place
// of the main window; in its Edit > Diagram... the grid colour "#12345678901", in Signal >
// Properties... on the Curve page an end of the visible range past the last sample are refused, each
// with a box that comes up over the dialog, in its middle, not over the hidden main window.
TEST(RefusalBoxStep, RunAsAChild) {
  const char* step = std::getenv("QV_WINDOWS_STEP");
  if (step == nullptr || std::string(step) != "boxes")
    GTEST_SKIP() << "a step of ProgramWindowsTest.TheBoxOfARefusedFieldComesUpOverItsDialog..., run by it";
  testing::ScratchDirectory scratch;
  app::KoraxProgram program({}, false);
  program.Start();
  QCoreApplication::processEvents();
  app::TMainForm& form = program.main_form();
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  const std::string file = scratch.File("run.txt");
  std::ofstream(file) << "Time\tTemp\tRpm\ns\tC\t1/min\n0\t20.5\t800\n0.5\t21\t900\n1\t21.5\t950\n";
  ASSERT_TRUE(app::ImportTextMeasurement(child->document(), file, nullptr));
  struct Refusal {
    const char* menu_item;
    const char* page;  // the tab of the field, or none
    const char* field;
    const char* typed;
    const char* ok;
  };
  const Refusal refusals[] = {{"Eigenschaften2", nullptr, "GridPenColor", "#12345678901", "Button1"},
                              {"SignalPropertyMenuItem", "CurveSheet", "IndexEnd", "50", "OK"}};
  const Refusal* current = nullptr;
  QPointer<QDialog> dialog;
  std::vector<std::string> boxes;
  const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  ScopedOverride<gui::ModalAnswer> answer(gui::SetModalAnswer, [&](QWidget& window) -> std::optional<int> {
    if (auto* chart = dynamic_cast<chartwin::TKoraxChartForm*>(&window)) {
      // The program's own modal display shows the chart; the user works in it once it runs.
      QTimer::singleShot(0, chart, [&, chart] {
        EXPECT_FALSE(form.isVisible()) << "the chart window shows in place of the main window";
        EXPECT_TRUE(QTest::qWaitFor([&] { return chart->PageDataReady(); }, 60000));
        chart->SlotControl().Control().SetSelectedIndex(1);
        for (const Refusal& refusal : refusals) {
          current = &refusal;
          Choose(*chart, refusal.menu_item)();
        }
        chart->close();
      });
      return std::nullopt;
    }
    if (auto* box = qobject_cast<QMessageBox*>(&window)) {
      boxes.push_back(box->text().toStdString());
      if (dialog == nullptr) return QMessageBox::Ok;
      // In device pixels, as the screen shows them: the middles meet, but for the rounding of the
      // positions and sizes to device pixels.
      const QRect over = InDevicePixels(dialog->geometry(), ratio);
      const QRect shown = InDevicePixels(box->geometry(), ratio);
      const QPoint off = shown.center() - over.center();
      EXPECT_TRUE(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2)
          << "the box " << Describe(shown) << " about \"" << box->text().toStdString() << "\" lies "
          << off.x() << "," << off.y() << " off the middle of its dialog " << Describe(over);
      return QMessageBox::Ok;
    }
    auto* shown = qobject_cast<QDialog*>(&window);
    if (shown == nullptr || current == nullptr) return 0;
    dialog = shown;
    if (current->page != nullptr) {
      auto* tabs = shown->findChild<QTabWidget*>("PageControl");
      const int index = tabs != nullptr ? tabs->indexOf(shown->findChild<QWidget*>(current->page)) : -1;
      EXPECT_GE(index, 0) << current->page;
      if (index >= 0) QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    }
    auto* field = shown->findChild<QLineEdit*>(current->field);
    auto* ok = shown->findChild<QPushButton*>(current->ok);
    EXPECT_TRUE(field != nullptr && ok != nullptr) << current->field;
    if (field == nullptr || ok == nullptr) return QDialog::Rejected;
    field->selectAll();
    QTest::keyClicks(field, current->typed);
    QTest::mouseClick(ok, Qt::LeftButton);
    dialog = nullptr;
    return QDialog::Rejected;
  });
  form.Item("ChartMenuItem")->trigger();
  ASSERT_EQ(boxes.size(), 2u) << "each refusal showed one box";
  EXPECT_NE(boxes[0].find("#12345678901"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[1].find("50"), std::string::npos) << boxes[1];
}

// The user left KORAX's main window small in the screen's top left corner. At each scale a desktop
// may set, the box of a field the chart's dialogs refuse comes up over the dialog, where the user
// looks: each scale in a run of its own.
TEST_F(ProgramWindowsTest, TheBoxOfARefusedFieldComesUpOverItsDialogAtEveryScale) {
  StorePlacement("Main", 400, 300);
  for (const char* scale : {"1", "1.25", "1.5"}) {
    testing::ChildProcess child("/proc/self/exe", {"--gtest_filter=RefusalBoxStep.RunAsAChild"},
                                {{"QV_WINDOWS_STEP", "boxes"}, {"QV_WINDOWS_SCALE", scale}});
    EXPECT_EQ(child.Wait(), 0) << "at scale " << scale;
  }
}

// Every menu of every program offers each access key once: Alt and the key reach exactly one entry.
// KORAX's closed files include a name with an ampersand, and its Window menu lists a document.
TEST_F(ProgramWindowsTest, EveryMenuOfEveryProgramOffersEachAccessKeyOnce) {
  std::vector<std::string> clashes;
  auto add = [&clashes](const char* window, const std::vector<std::string>& found) {
    for (const std::string& clash : found) clashes.push_back(std::string(window) + ": " + clash);
  };
  {
    Korax korax(scratch.path());
    ASSERT_NE(korax.chart(), nullptr);
    korax.form().AddClosedFile("/data/R&D run.krx");
    add("KORAX", testing::MenuAccessKeyClashes(korax.form()));
    add("KORAX Chart", testing::MenuAccessKeyClashes(*korax.chart()));
  }
  {
    candesc::TLorbic lorbic;
    add("Lorbic", testing::MenuAccessKeyClashes(lorbic));
  }
  {
    DeviceManagerProgram manager;
    add("Quorvik Device Manager", testing::MenuAccessKeyClashes(manager.Window()));
    ASSERT_NE(manager.Window().TrayMenu(), nullptr);
    add("Quorvik Device Manager tray", testing::AccessKeyClashes(manager.Window().TrayMenu()->actions()));
  }
  Wexla wexla;
  add("Wexla", testing::MenuAccessKeyClashes(wexla.form()));
  EXPECT_EQ(clashes, std::vector<std::string>{});
}

}  // namespace
}  // namespace qv

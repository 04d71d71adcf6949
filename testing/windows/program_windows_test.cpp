// The suite's windows as a new user meets them on a small screen: 1280x800 pixels with everything
// drawn 1.5 times as large. Every window of every program fits the screen's area, every page of the
// document window can be scrolled whole into view, and every menu of every program offers each
// access key once.
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "app/exchange/text_measurement.h"
#include "app/ui/qt/korax_program.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/splash_form.h"
#include "candesc/qt/lorbic_form.h"
#include "chartwin/window/qt/chart_form.h"
#include "devman/gui/qt/manager_window_factory.h"
#include "devman/gui/tests/window_test_support.h"
#include "gui/dialogs/qt/add_device_form.h"
#include "gui/qt/tests/access_keys.h"
#include "language/qt/form1.h"
#include "model/device/device.h"
#include "model/driver/add_device.h"
#include "model/settings/config.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

// Set before the test program's application is made: the screen and the scale it is drawn at.
const bool kSmallScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" QV_SOURCE_DIR "/testing/windows/small_screen.json", 1);
  ::setenv("QT_SCALE_FACTOR", "1.5", 1);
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

// KORAX as main() puts it together (without the device manager), with a document window whose
// document holds a measurement, and the chart window of that measurement.
// Adds a logger with every kind of item to document, its received bus signals with two distinct
// calibration points as their page takes them, so that every page of the document window opens.
bool AddDeviceWithEveryPage(testing::DescribedDeviceMaker& maker, Document& document) {
  tDevice* device = maker.Add(document);
  if (device == nullptr) return false;
  for (tCAN* bus : {&device->CAN[0], &device->CAN[1], &device->LIN[0]}) {
    for (tCANIn& signal : bus->InFrames[0].Signals) {
      signal.Phys1 = 1;
      signal.Ref1 = 1;
    }
  }
  return true;
}

// The nodes of the document's tree, devices and measurements, in the tree's order.
std::vector<TreeNode*> EveryNode(Document& document) {
  std::vector<TreeNode*> nodes;
  std::function<void(TreeNode*)> walk = [&](TreeNode* node) {
    nodes.push_back(node);
    for (size_t i = 0; i < node->ChildCount(); ++i) walk(node->Child(i));
  };
  walk(document.DevicesRoot());
  walk(document.MeasurementsRoot());
  return nodes;
}

class Korax {
 public:
  explicit Korax(const std::string& folder) {
    program_.Start();
    child_ = form().OpenDocument("", true);
    if (child_ == nullptr) return;
    const std::string file = folder + "/run.txt";
    std::ofstream(file) << "Time\tTemp\tRpm\ns\tC\t1/min\n0\t20.5\t800\n0.5\t21\t900\n1\t21.5\t950\n";
    if (app::ImportTextMeasurement(child_->document(), file, nullptr))
      chart_ = chartwin::OpenOfflineChart(child_->document(), child_->Caption(), 0, form());
  }
  ~Korax() {
    chart_.reset();
    if (child_ != nullptr) {
      child_->core().ClosedByProgram = true;
      child_->document().Modified = 0;
    }
  }

  app::KoraxProgram& program() { return program_; }
  app::TMainForm& form() { return program_.main_form(); }
  editor::TMDIChild* child() { return child_; }
  chartwin::TKoraxChartForm* chart() { return chart_.get(); }

 private:
  app::KoraxProgram program_{{}, false};
  editor::TMDIChild* child_ = nullptr;
  std::unique_ptr<chartwin::TKoraxChartForm> chart_;
};

// The device manager with its window (and tray menu), started on three serial ports.
class DeviceManagerProgram {
 public:
  DeviceManagerProgram()
      : manager_(installation_.install.ProgramPath(), false, installation_.install.environment,
                 [](const std::string&) {}),
        window_(manager_, true) {
    manager_.SetWindow(&window_);
    manager_.Start(false);
  }
  ~DeviceManagerProgram() { manager_.SetWindow(nullptr); }
  TQuorvikDeviceManager& Window() { return window_.Window(); }

 private:
  testing::WindowInstallation installation_;
  DeviceManager manager_;
  DeviceManagerWindow window_;
};

// Wexla's dialog with the shipped languages.
class Wexla {
 public:
  language::Form1& form() { return form_; }

 private:
  ScriptedUserInterface user_;
  UserInterfaceScope scope_{user_};
  language::Form1 form_{QV_SOURCE_DIR "/language/data/wexla.INI", "/opt/quorvik/", 0x0409};
};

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

// The CAN pages through their real widgets in a document window, offscreen.
#include "editor/can/qt/can_page_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/pages/qt/item_pages.h"
#include "editor/window/qt/document_tree_model.h"
#include "editor/window/tests/fake_main_window.h"
#include "model/can/can_description.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"
#include "testing/settings_scope.h"

namespace qv::editor {
namespace {

// Sets up a real window over a described device, with a CAN and a LIN bus that both use the
// library "Engine" written to a scratch directory. The tests drive it with mouse and keyboard and
// then look at the widgets and the device.
class CanPageFormsTest : public ::testing::Test {
 protected:
  CanPageFormsTest() {
    const std::string dir = settings.File("can");
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SetDirectory("CAN", dir));
    tCanData library;
    library.Frames.SetSize(1);
    library.Frames[0].Name = tSimpleString("Status");
    // With this value the signal is offered in both directions: the first test finds both add
    // buttons enabled for it.
    library.Frames[0].Access = 3;
    library.Frames[0].Length = 8;  // the signal lies within the message
    library.Frames[0].Signals.SetSize(1);
    library.Frames[0].Signals[0].Name = tSimpleString("Speed");
    library.Frames[0].Signals[0].BitLength = 16;
    EXPECT_TRUE(WriteCanDataFile(dir + "/Engine.can", library, CanFileCreatedByMainProgram("1.0")));

    auto document = std::make_unique<Document>();
    device = maker.Add(*document);
    device->CAN[0].Name = tSimpleString("Engine");
    device->LIN[0].Name = tSimpleString("Engine");
    window = new TMDIChild(std::move(document), main_window);
    // The item pages have to be there first; InstallCanPages does nothing in a window without
    // them.
    InstallItemPages(*window, &maker.drivers);
    InstallCanPages(*window);
    window->setGeometry(40, 50, 900, 600);
    window->show();
    window->activateWindow();
    // Keyboard focus needs an active window, and the tests rely on it for the tree's focus filter
    // and for the refused entry.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    model = static_cast<DocumentTreeModel*>(window->Tree()->model());
  }
  ~CanPageFormsTest() override {
    window->core().ClosedByProgram = true;
    window->document().Modified = 0;
    // The window is deleted here, while the drivers, the user interface and the main window it
    // works with still exist; those members are destroyed only after this body.
    delete window;
  }

  // Selecting another node also leaves the page shown so far, which stores its values. The tests
  // use this as their way to apply an edit.
  void Select(TreeNode* node) {
    window->Tree()->setFocus();
    window->Tree()->setCurrentIndex(model->IndexOf(node));
  }
  template <typename W>
  W* Find(const char* name) {
    // A missing widget is reported but null is still returned, since a fatal assertion cannot be
    // used in a function that returns a value.
    W* widget = window->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Clicks a radio button on its mark.
  void Choose(const char* name) {
    auto* button = Find<QRadioButton>(name);
    // The button may be stretched far wider than its text, and a click on the empty part would not
    // count, so the click goes near the left edge.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  std::string ShownPage() const {
    return window->findChild<QStackedWidget*>("Notebook")->currentWidget()->objectName().toStdString();
  }

  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  qv::testing::DescribedDeviceMaker maker;
  testing::FakeMainWindow main_window;
  tDevice* device = nullptr;
  TMDIChild* window = nullptr;
  DocumentTreeModel* model = nullptr;
};

TEST_F(CanPageFormsTest, CanBusHidesTheTabHeadersAndAddsASignalFromTheLibrary) {
  for (const char* caption : {"CAN", "CANInFrame", "CANInItem", "CANOutFrame", "CANOutItem"})
    EXPECT_EQ(window->findChild<QWidget*>(QString(caption) + "Placeholder"), nullptr) << caption;
  auto* tabs = Find<QTabWidget>("CANPageControl");
  auto* library_tree = Find<QTreeWidget>("CANTree");

  Select(device->LIN[0].BusNode);
  EXPECT_EQ(ShownPage(), "CAN");
  EXPECT_TRUE(tabs->tabBar()->isVisible());
  EXPECT_TRUE(tabs->isTabVisible(0));
  EXPECT_TRUE(tabs->isTabVisible(1));
  EXPECT_EQ(Find<QListWidget>("CANScheduleFramesListBox")->count(), 1);

  // The schedule tab is left in front on purpose: showing the CAN bus, which has no schedule, must
  // bring the library tab back.
  tabs->setCurrentIndex(1);
  Select(device->CAN[0].BusNode);
  EXPECT_FALSE(tabs->tabBar()->isVisible());
  EXPECT_EQ(tabs->currentWidget()->objectName(), "CANLibrary");
  // The library stays in view without its tab.
  EXPECT_TRUE(library_tree->isVisible());
  ASSERT_EQ(library_tree->topLevelItemCount(), 1);
  QTreeWidgetItem* speed = library_tree->topLevelItem(0)->child(0);
  ASSERT_NE(speed, nullptr);
  auto* add_in = Find<QPushButton>("CANAddInButton");
  EXPECT_FALSE(add_in->isEnabled());

  // Item views take mouse events on their viewport, and visualItemRect gives coordinates in it. A
  // click on the tree widget itself would miss the item.
  QTest::mouseClick(library_tree->viewport(), Qt::LeftButton, {}, library_tree->visualItemRect(speed).center());
  EXPECT_TRUE(add_in->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("CANAddOutButton")->isEnabled());
  QTest::mouseClick(add_in, Qt::LeftButton);
  // The described device already has one received frame, so the added one is the second, at index
  // 1 in the folder too.
  ASSERT_EQ(device->CAN[0].InFrames.size(), 2u);
  TreeNode* input_folder = device->CAN[0].BusNode->Child(0);
  ASSERT_EQ(input_folder->ChildCount(), 2u);
  EXPECT_EQ(input_folder->Child(1)->Caption(), "Status");
  EXPECT_TRUE(model->IndexOf(input_folder->Child(1)->Child(0)).isValid());
}

TEST_F(CanPageFormsTest, TransmittedFrameShowsTheEffectiveRateAsTyped) {
  // Sets a calculation cycle of 10 ms. The typed 15 ms is 1.5 cycles, which goes up to 2 cycles,
  // so the page shows 20.
  device->CalcCycle.Set(-3, 10.0);
  Select(device->CAN[0].BusNode->Child(1)->Child(0));
  EXPECT_EQ(ShownPage(), "CANOutFrame");
  Choose("CANOutFrameChoice2");
  auto* rate = Find<QLineEdit>("CANOutFrameRate");
  ASSERT_TRUE(rate->isEnabled());
  rate->setFocus();
  QTest::keyClicks(rate, "15");
  EXPECT_EQ(Find<QLabel>("CANOutFrameInfo2")->text(), "20");
  Choose("CANOutFrameChoice4");
  auto* remote = Find<QCheckBox>("CANOutFrameRemote");
  EXPECT_TRUE(remote->isChecked());
  EXPECT_FALSE(remote->isEnabled());
  EXPECT_FALSE(Find<QLabel>("CANOutFrameInfo2")->isVisible());

  // Leaving the page stores the choice. The fourth radio button is send mode 2, and it forces the
  // answer to remote frames on.
  Select(device->CAN[0].BusNode);
  EXPECT_EQ(device->CAN[0].OutFrames[0].SendMode, 2u);
  EXPECT_EQ(device->CAN[0].OutFrames[0].RespondToRemote, 1);
}

TEST_F(CanPageFormsTest, SignalPagesRefuseEqualPointsAndProposeTheSourceRange) {
  TreeNode* received = device->CAN[0].BusNode->Child(0)->Child(0)->Child(0);
  device->CAN[0].InFrames[0].Signals[0].Ref1 = 1.0;
  device->CAN[0].InFrames[0].Signals[0].Phys1 = 1.0;
  Select(received);
  EXPECT_EQ(ShownPage(), "CANInItem");
  auto* ref1 = Find<QLineEdit>("CANInItemRef1");
  ref1->setFocus();
  ref1->selectAll();
  // Typing 0 makes the second CAN value equal to the first, so the two points no longer define a
  // scaling. The page keeps its node selected, marks the fields and puts the focus on the first of
  // the pair.
  QTest::keyClicks(ref1, "0");
  QTest::keyClick(ref1, Qt::Key_Return);
  EXPECT_EQ(window->Tree()->currentIndex(), model->IndexOf(received));
  EXPECT_EQ(Find<QLineEdit>("CANInItemRef0")->palette().color(QPalette::Base), Qt::red);
  EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("CANInItemRef0"));
  // Escape drops the refused entry and brings back the stored value, 1.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(ref1->text(), "1");

  TreeNode* transmitted = device->CAN[0].BusNode->Child(1)->Child(0)->Child(0);
  // The source's upper range, 250, is what the page should propose as the second physical value
  // once "oil" is chosen.
  device->AnalogIn[0].Range100 = 250;
  device->CAN[0].OutFrames[0].Signals[0].Signal.Max = 100;
  Select(transmitted);
  EXPECT_EQ(ShownPage(), "CANOutItem");
  auto* phys1 = Find<QLineEdit>("CANOutItemPhys1");
  EXPECT_FALSE(phys1->isEnabled());
  auto* source = Find<QComboBox>("CANOutItemSource");
  source->setFocus();
  // The empty source comes first in the list, so one step down reaches "oil" and enables the
  // points.
  QTest::keyClick(source, Qt::Key_Down);
  EXPECT_EQ(source->currentText(), "oil");
  EXPECT_TRUE(phys1->isEnabled());
  EXPECT_EQ(phys1->text(), "250");
  Select(device->CAN[0].BusNode);
  EXPECT_STREQ(device->CAN[0].OutFrames[0].Signals[0].Source.text(), "oil");
  EXPECT_EQ(device->CAN[0].OutFrames[0].Signals[0].Phys1, 250.0);
}

}  // namespace
}  // namespace qv::editor

// The manual link dialog, the port properties dialog and the window's Options, Info and Log pages
// through their real widgets, offscreen. Modal dialogs opened from the window run through a dialog
// runner of the test's own, which clicks in them and closes them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "devman/gui/qt/connect_form.h"
#include "devman/gui/qt/manager_window_factory.h"
#include "devman/gui/qt/setup_form.h"
#include "devman/gui/tests/dialog_test_support.h"
#include "devman/gui/tests/window_test_support.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/tests/access_keys.h"
#include "platform/registry.h"

namespace qv {
namespace {

using namespace qv::testing;

// Matches both type and name at any depth below the form. A missing widget is reported by name and
// null is still returned, because a gtest ASSERT cannot be used in a function that returns a
// value.
template <typename T>
T* Find(QWidget& form, const char* name) {
  T* widget = form.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// The click goes to the viewport, since visualItemRect gives the row's place in viewport
// coordinates. The row must exist.
void ClickRow(QListWidget& list, int row) {
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row)).center());
}

// A click on a check box's mark (its middle may lie beyond its text).
void ClickCheck(QCheckBox& box) { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, box.height() / 2)); }

// Reads the registry directly instead of asking the table, so a test sees what was really stored.
// A missing key or value gives nullopt, which makes a comparison with a number fail.
std::optional<int32_t> MachineValue(const std::string& key, const char* name) {
  Registry registry(HKEY_LOCAL_MACHINE);
  int32_t value;
  if (!registry.OpenKeyReadOnly(key) || !registry.ReadInteger(name, value)) return std::nullopt;
  return value;
}

// Follows a manual link from the narrow dialog, through the choice of device and parameter set, to
// the port's entry in the table.
TEST(ConnectFormTest, LinksADeviceWithTheChosenSet) {
  DialogInstallation installation;
  auto table = installation.MakeTable();
  TConnectForm form(*table, kDlgCom1, WindowPlacement{10, 20, 451, 319});
  form.show();
  EXPECT_EQ(form.windowTitle(), "Connect COM1 ");
  EXPECT_EQ(form.width(), ConnectFormPresenter::kNarrowWidth);
  // The dialog's frame lies on the window's, also once it has been widened (below).
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 20));
  auto* devices = Find<QListWidget>(form, "DeviceListBox");
  auto* sets = Find<QListWidget>(form, "DcbListBox");
  ASSERT_EQ(devices->count(), 3);
  EXPECT_EQ(devices->item(0)->text(), "<unknown device>");
  EXPECT_FALSE(sets->isVisible());

  // Choosing a device with several sets reveals the second list and widens the dialog to 451, the
  // width of the placement passed in.
  ClickRow(*devices, 2);  // "Both"
  EXPECT_TRUE(sets->isVisible());
  EXPECT_TRUE(Find<QLabel>(form, "DcbLabel")->isVisible());
  EXPECT_EQ(form.width(), 451);
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 20));
  ASSERT_EQ(sets->count(), 2);
  EXPECT_EQ(sets->currentRow(), 1);
  // Row 1 is already selected, so row 0 is clicked to show that the user's choice, set "a",
  // reaches the port and not the preselected one.
  ClickRow(*sets, 0);
  EXPECT_EQ(AccessKeyClashes(form), std::vector<std::string>{});

  QTest::mouseClick(Find<QPushButton>(form, "OkButton"), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(table->Port(kDlgCom1)->identity.Name(), "MX80");
  EXPECT_EQ(table->Port(kDlgCom1)->line_settings_name, "a");
  EXPECT_TRUE(table->Port(kDlgCom1)->manually_linked);
}

// Checks that OK carries the edits both to the port's registry key and to the table in memory.
TEST(SetupFormTest, ATypedBaseAddressIsStored) {
  DialogInstallation installation;
  auto table = installation.MakeTable();
  TSetupForm form(*table, kDlgLpt1);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Properties of LPT1");
  EXPECT_TRUE(form.Pages()->isTabVisible(1));
  EXPECT_FALSE(form.Pages()->isTabVisible(2));
  EXPECT_EQ(form.Pages()->tabText(1), "LPT Properties");
  auto* base = Find<QComboBox>(form, "BaseAddress");
  EXPECT_EQ(base->currentText(), "BIOS (0378)");
  // Selecting the whole text first makes the typing replace "BIOS (0378)" instead of adding to it.
  // The typed "3F8" is read as hexadecimal and stored as 0x3F8, which is 1016.
  base->lineEdit()->selectAll();
  QTest::keyClicks(base->lineEdit(), "3F8");
  ClickCheck(*Find<QCheckBox>(form, "IgnoreWindowsAPI"));

  QTest::mouseClick(Find<QPushButton>(form, "Button1"), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const std::string key = std::string(tCommunication::kPortsKey) + "\\LPT1";
  EXPECT_EQ(MachineValue(key, "BaseAddr"), 0x3F8);
  EXPECT_EQ(MachineValue(key, "IgnoreWindowsAPI"), 1);
  EXPECT_EQ(table->Port(kDlgLpt1)->lpt.base_address, 0x3F8);
}

// Ctrl+Tab steps through the pages the port shows and never brings a hidden one forward; each page
// offers every access key once.
TEST(SetupFormTest, CtrlTabVisitsOnlyThePagesOfThePortsKindEachWithItsOwnAccessKeys) {
  DialogInstallation installation;
  auto table = installation.MakeTable();
  const struct {
    int port;
    int hidden_page;
  } cases[] = {{kDlgCom1, 1}, {kDlgLpt1, 2}};
  for (const auto& c : cases) {
    TSetupForm form(*table, c.port);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_FALSE(form.Pages()->isTabVisible(c.hidden_page));
    form.Pages()->setCurrentIndex(0);
    std::vector<int> visited;
    // Four presses go round the two shown pages twice, so wrapping past the hidden page is covered
    // as well.
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(form.Pages()->currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
      visited.push_back(form.Pages()->currentIndex());
      EXPECT_EQ(AccessKeyClashes(form), std::vector<std::string>{}) << "page " << visited.back();
    }
    // The kinds' pages are 1 and 2, which add up to 3: for COM1, 3 - 1 = 2 and the visits are 2,
    // 0, 2, 0; for LPT1, 3 - 2 = 1 and they are 1, 0, 1, 0.
    const int shown = 3 - c.hidden_page;  // the other page of the two kinds
    EXPECT_EQ(visited, (std::vector<int>{shown, 0, shown, 0})) << "port " << c.port;
  }
}

// Runs a real manager with its window and no tray icon, so that the pages work on live ports and
// settings.
class WindowPagesTest : public ::testing::Test {
 protected:
  // The window is built on the manager and handed to it before Start, so the manager already knows
  // its window when it starts.
  void SetUp() override {
    manager_ = std::make_unique<DeviceManager>(installation_.install.ProgramPath(), false,
                                               installation_.install.environment, [](const std::string&) {});
    manager_->Table().SetLockWait(std::chrono::milliseconds(500));
    managed_ = std::make_unique<DeviceManagerWindow>(*manager_, false);
    window_ = &managed_->Window();
    manager_->SetWindow(managed_.get());
    manager_->Start(false);
    window_->ShowWindow();
  }
  // The order matters: the manager lets go of the window before it is destroyed, and the window
  // goes before the manager, because its host keeps a reference to the manager.
  void TearDown() override {
    manager_->SetWindow(nullptr);
    managed_.reset();
    manager_.reset();
  }

  // Declared first and so destroyed last: the manager is built from this installation's program
  // path and environment.
  WindowInstallation installation_;
  std::unique_ptr<DeviceManager> manager_;
  std::unique_ptr<DeviceManagerWindow> managed_;
  TQuorvikDeviceManager* window_ = nullptr;
};

TEST_F(WindowPagesTest, PagesAndTheirDialogs) {
  auto* pages = Find<QTabWidget>(*window_, "PageControl");
  // The count includes hidden tabs, so the Log page is among the four although it is not visible.
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->tabText(1), "Options");
  EXPECT_EQ(pages->tabText(2), "Info");
  EXPECT_TRUE(pages->isTabVisible(1));
  EXPECT_TRUE(pages->isTabVisible(2));
  EXPECT_FALSE(pages->isTabVisible(3));  // Log

  // Connect port opens the manual link dialog; OK on "<unknown device>" links COM1 to no device.
  int runs = 0;
  {
    // The handler stands in for the user while the modal dialog is open, and the result it returns
    // is the dialog's answer. The scope must still be alive when the button that opens the dialog
    // is clicked.
    gui::ModalAnswerScope answer([&](QDialog& dialog) {
      ++runs;
      EXPECT_EQ(dialog.windowTitle(), "Connect COM1 ");
      QTest::mouseClick(Find<QPushButton>(dialog, "OkButton"), Qt::LeftButton);
      return dialog.result();
    });
    QTest::mouseClick(Find<QPushButton>(*window_, "ConnectButton"), Qt::LeftButton);
  }
  // The count proves that the dialog opened; otherwise the checks inside the handler would be
  // skipped without a failure.
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(manager_->Table().Port(kCom1)->manually_linked);
  EXPECT_TRUE(manager_->Table().Port(kCom1)->suspended);

  // Options: COM2's properties.
  pages->setCurrentIndex(1);
  auto* ports = Find<QListWidget>(*window_, "PortListBox");
  ASSERT_EQ(ports->count(), 3);
  // Row 1 is COM2, as the title of the properties dialog confirms below.
  ClickRow(*ports, 1);
  {
    gui::ModalAnswerScope answer([&](QDialog& dialog) {
      ++runs;
      EXPECT_EQ(dialog.windowTitle(), "Properties of COM2");
      ClickCheck(*Find<QCheckBox>(dialog, "ComByteModeCheckBox"));
      QTest::mouseClick(Find<QPushButton>(dialog, "Button1"), Qt::LeftButton);
      return dialog.result();
    });
    QTest::mouseClick(Find<QPushButton>(*window_, "SetupPortButton"), Qt::LeftButton);
  }
  // The counter carries on from the link dialog, so one more dialog makes two.
  EXPECT_EQ(runs, 2);
  // This setting is looked up under the manager's own key, not under a key of the port as with
  // LPT1's base address.
  EXPECT_EQ(MachineValue(kDeviceManagerKey, "ComByteMode"), 1);

  // Info: the memo, and the author line from a click on the program's name.
  pages->setCurrentIndex(2);
  auto* memo = Find<QPlainTextEdit>(*window_, "InfoMemo");
  EXPECT_TRUE(memo->toPlainText().contains("\nData Set Version: 1.2.3\n"));
  EXPECT_TRUE(Find<QLabel>(*window_, "ProgramName")->text().startsWith("Quorvik Device Manager V"));
  // The click puts the author line at index 2, the memo's third line.
  QTest::mouseClick(Find<QLabel>(*window_, "ProgramName"), Qt::LeftButton);
  EXPECT_EQ(memo->toPlainText().split('\n').at(2), ManagerPagesPresenter::kAuthorLine);
}

}  // namespace
}  // namespace qv

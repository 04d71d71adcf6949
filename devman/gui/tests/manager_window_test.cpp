// The device manager's window through its real widgets, offscreen, with the manager's port side on
// the GUI thread and scan threads run for real against simulated loggers: the grid, a scan started
// from the buttons, hiding instead of closing, and the tray icon.
#include "devman/gui/manager_window.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "devman/gui/tests/window_test_support.h"

namespace qv {
namespace {

using qv::testing::kCom1;
using qv::testing::kCom2;

// The manager's side as the window meets it: the port table on the GUI thread with its scan threads.
class PortManagerHost : public ManagerWindowHost {
 public:
  // The port manager is borrowed, not owned, so it must outlive this host, which reaches the
  // table, the grid and the scans through it.
  explicit PortManagerHost(PortManager& ports) : ports_(ports) {}
  tCommunication& Table() override { return ports_.Table(); }
  void UpdatePortGrid(bool refresh_marks) override { ports_.UpdatePortGrid(refresh_marks); }
  void RefreshPortMarks() override { ports_.RefreshPortMarks(); }
  void StartScan(int index) override { ports_.StartScan(index); }
  void UpdateAllPorts() override { qv::testing::UpdateAllPortsThrough(*this); }
  bool RetryPortInUse(int index) override { return qv::testing::RetryPortInUseThroughLock(Table(), index); }
  int32_t ClientCount() const override { return clients; }
  bool Closing() const override { return closing; }
  bool PortsActive() const override { return active; }
  void SetPortsActive(bool value) override { active = value; }
  void Close() override { closing = true; }

  // Set directly by the tests and read by the window through ClientCount, Closing and PortsActive.
  // The defaults, an active manager without clients, are what each test starts from, as the
  // fixture makes a new host for it.
  int32_t clients = 0;
  bool closing = false;
  bool active = true;

 private:
  PortManager& ports_;
};

class ManagerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = installation_.install.MakeTable();
    ports_ = std::make_unique<PortManager>(*table_);
    host_ = std::make_unique<PortManagerHost>(*ports_);
  }
  // The order matters: the window refers to the host and the port manager, and the port manager to
  // the table, so each goes before what it refers to.
  void TearDown() override {
    window_.reset();
    ports_.reset();
    table_.reset();
  }
  // Must come first in a test: until then window_ is null, and Find and Cell would go through it.
  // The window exists before the ports start.
  void Open(bool tray) {
    window_ = std::make_unique<TQuorvikDeviceManager>(*host_, *ports_, tray);
    ports_->Start();
  }
  // Looks a child up by object name and type. A missing widget fails the test but does not stop
  // it, so null still comes back to the caller.
  template <typename T>
  T* Find(const char* name) {
    T* widget = window_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Rows and columns count from 0 without the header, so Cell(0, 1) is COM1's name. A cell without
  // an item reads as empty text, so a comparison with "" holds for a missing item as well as a
  // blank one.
  QString Cell(int row, int column) {
    QTableWidgetItem* item = Find<QTableWidget>("CommStringGrid")->item(row, column);
    return item ? item->text() : QString();
  }

  qv::testing::WindowInstallation installation_;
  std::unique_ptr<tCommunication> table_;
  std::unique_ptr<PortManager> ports_;
  std::unique_ptr<PortManagerHost> host_;
  std::unique_ptr<TQuorvikDeviceManager> window_;
};

TEST_F(ManagerWindowTest, ShowsTheGridAndScansFromTheButtons) {
  Open(false);
  window_->ShowWindow();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->windowTitle(), "Quorvik Device Manager");
  EXPECT_EQ(window_->size(), QSize(451, 319));
  auto* pages = Find<QTabWidget>("PageControl");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->tabText(0), "Device Manager");
  auto* grid = Find<QTableWidget>("CommStringGrid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->columnCount(), 6);
  EXPECT_EQ(grid->columnWidth(3), 260);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Port");
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(Cell(0, 1), "COM1");
  EXPECT_EQ(Cell(2, 2), "unused");
  for (const char* name : {"UpdateButton", "DisconnectButton", "ConnectButton", "HelpButton", "OkButton", "CloseButton"})
    Find<QPushButton>(name);
  // Checked with the window on screen: a child of a hidden window does not count as visible, so
  // earlier this would prove nothing.
  EXPECT_FALSE(Find<QCheckBox>("DeactivateCheckBox")->isVisible());
  EXPECT_TRUE(Find<QPushButton>("OkButton")->isDefault());
  EXPECT_EQ(Find<QPushButton>("UpdateAllButton")->text(), "&Update &all ports");

  // Update all ports: one scan thread per free port.
  QTest::mouseClick(Find<QPushButton>("UpdateAllButton"), Qt::LeftButton);
  // The scans run on their own threads, so the cells mean nothing until these have ended; the
  // assertion stops the test here if they do not.
  ASSERT_TRUE(ports_->WaitForScanThreads(20000));
  EXPECT_EQ(Cell(0, 2), "offline");
  EXPECT_EQ(Cell(0, 3), "MX40 (slow)");
  EXPECT_EQ(Cell(1, 3), "MX80 (slow)");
  EXPECT_EQ(Cell(2, 3), "");

  // Choosing a row updates the buttons; a free port without a device cannot be disconnected.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(2, 1)).center());
  // The presenter's row is one more than the widget's: widget row 2, COM3, is row 3 there.
  EXPECT_EQ(window_->presenter().SelectedRow(), 3);
  EXPECT_FALSE(Find<QPushButton>("DisconnectButton")->isEnabled());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
  EXPECT_TRUE(Find<QPushButton>("DisconnectButton")->isEnabled());

  // Disconnect port forgets COM2's device; Update port finds it again.
  QTest::mouseClick(Find<QPushButton>("DisconnectButton"), Qt::LeftButton);
  EXPECT_EQ(Cell(1, 2), "unused");
  QTest::mouseClick(Find<QPushButton>("UpdateButton"), Qt::LeftButton);
  // There is no wait here, unlike after Update all ports: the result must be in the grid by the
  // time the click returns.
  EXPECT_EQ(Cell(1, 3), "MX80 (slow)");
  EXPECT_EQ(Cell(1, 0), "");
}

TEST_F(ManagerWindowTest, LockMarksAppearInTheGrid) {
  Open(false);
  ASSERT_TRUE(table_->LockPort(kCom2, true));
  ports_->RefreshPortMarks();
  EXPECT_EQ(Cell(1, 0), "*");
  EXPECT_EQ(Cell(0, 0), "");
  ASSERT_TRUE(table_->LockPort(kCom2, false));
  ports_->RefreshPortMarks();
  EXPECT_EQ(Cell(1, 0), "");
}

TEST_F(ManagerWindowTest, ClosingHidesWhileClientsHoldTheManager) {
  Open(false);
  window_->ShowWindow();
  // The title bar's close button only hides, also without clients.
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(host_->closing);

  window_->ShowWindow();
  QTest::mouseClick(Find<QPushButton>("OkButton"), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  // So does the title bar's minimize button.
  window_->ShowWindow();
  window_->showMinimized();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->isVisible());
  window_->ShowWindow();
  // ShowWindow has to undo the minimized state too, or the window would count as visible yet stay
  // an icon.
  EXPECT_FALSE(window_->isMinimized());

  window_->ShowWindow();
  host_->clients = 1;
  QTest::mouseClick(Find<QPushButton>("CloseButton"), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(host_->closing);
  window_->ControlMessage(2);
  EXPECT_FALSE(host_->closing);

  window_->ControlMessage(0);
  EXPECT_TRUE(window_->isVisible());
  host_->clients = 0;
  QTest::mouseClick(Find<QPushButton>("CloseButton"), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(host_->closing);
}

TEST_F(ManagerWindowTest, TrayIconShowsTheStateAndItsMenuOpensTheWindow) {
  Open(true);
  QSystemTrayIcon* tray = window_->TrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), "Quorvik Device Manager");
  // QIcon has no comparison of its own, so both sides are drawn at 16 by 16 and compared as
  // images.
  auto picture_of = [](TrayPicture picture) {
    return TQuorvikDeviceManager::Picture(picture).pixmap(16, 16).toImage();
  };
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIcon));
  // If these pictures were alike, the later checks could not tell the states apart.
  EXPECT_NE(picture_of(TrayPicture::TrayIcon), picture_of(TrayPicture::TrayIconStop2));
  EXPECT_NE(picture_of(TrayPicture::TrayIconStop1), picture_of(TrayPicture::TrayIconStop2));

  QMenu* menu = window_->TrayMenu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  // A separator takes up an index as well: with it at 1, Deactivate is action 2 and Close is
  // action 3, as used below.
  for (QAction* action : menu->actions()) entries << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(entries, (QStringList{"&Open", "-", "&Deactivate", "&Close"}));
  EXPECT_FALSE(menu->actions().at(2)->isVisible());  // "&Deactivate" is hidden from the start

  // Deactivated by the menu entry, the next refresh of the marks shows the stop picture.
  menu->actions().at(2)->trigger();
  EXPECT_FALSE(host_->active);
  // While the ports are inactive, the lock on COM1 decides between the two stop pictures: the
  // first while it is held, the second once it is released.
  ASSERT_TRUE(table_->LockPort(kCom1, true));
  ports_->RefreshPortMarks();
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIconStop1));
  ASSERT_TRUE(table_->LockPort(kCom1, false));
  ports_->RefreshPortMarks();
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIconStop2));

  menu->actions().at(0)->trigger();
  EXPECT_TRUE(window_->isVisible());
  // The menu's Close begins closing: hidden, with the closing picture.
  menu->actions().at(3)->trigger();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(host_->closing);
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIconAbort));
}

TEST_F(ManagerWindowTest, WithoutATrayTheWindowStandsAlone) {
  Open(false);
  EXPECT_EQ(window_->TrayIcon(), nullptr);
  EXPECT_EQ(window_->TrayMenu(), nullptr);
  // With no tray to click, message 0 is what brings the window up here.
  window_->ControlMessage(0);
  EXPECT_TRUE(window_->isVisible());
}

}  // namespace
}  // namespace qv

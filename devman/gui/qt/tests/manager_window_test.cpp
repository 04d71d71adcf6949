// The device manager's window through its real widgets, offscreen, with the manager's port side on
// the GUI thread and scan threads run for real against simulated loggers: the grid, a scan started
// from the buttons, hiding instead of closing, and the tray icon.
#include "devman/gui/qt/manager_window_factory.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QDBusPendingCall>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

#include "devman/gui/tests/window_test_support.h"
#include "model/ui/ui_services.h"
#include "gui/qt/qt_user_interface.h"
#include "gui/qt/tests/access_keys.h"
#include "devman/service/qdm_adaptor.h"
#include "devman/service/qdm_impl.h"
#include "devman/bus/qdm_names.h"
#include "devman/service/tests/qdm_bus_support.h"
#include "platform/safe_file.h"
#include "testing/node_holders.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using qv::testing::kCom1;
using qv::testing::kCom2;

class ManagerWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (manager_) manager_->SetWindow(nullptr);
    managed_.reset();
    manager_.reset();
  }
  // The manager (started by the user, or by the bus) with its window, then its start.
  void Open(bool tray, bool automation = false) {
    manager_ = std::make_unique<DeviceManager>(installation_.install.ProgramPath(), automation,
                                               installation_.install.environment, [](const std::string&) {});
    manager_->Table().SetLockWait(std::chrono::milliseconds(500));
    managed_ = std::make_unique<DeviceManagerWindow>(*manager_, tray);
    window_ = &managed_->Window();
    manager_->SetWindow(managed_.get());
    manager_->Start(false);
  }
  template <typename T>
  T* Find(const char* name) {
    T* widget = window_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString Cell(int row, int column) {
    QTableWidgetItem* item = Find<QTableWidget>("CommStringGrid")->item(row, column);
    return item ? item->text() : QString();
  }
  PortManager& Ports() { return manager_->Ports(); }
  tCommunication& Table() { return manager_->Table(); }

  qv::testing::WindowInstallation installation_;
  std::unique_ptr<DeviceManager> manager_;
  std::unique_ptr<DeviceManagerWindow> managed_;
  TQuorvikDeviceManager* window_ = nullptr;
};

TEST_F(ManagerWindowTest, ShowsTheGridAndScansFromTheButtons) {
  Open(false);
  window_->ShowWindow();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->windowTitle(), "Quorvik Device Manager");
  // The original size is where it starts; the layout may need more, and the user may resize it.
  EXPECT_GE(window_->width(), 451);
  EXPECT_GE(window_->height(), 319);
  EXPECT_NE(window_->minimumSize(), window_->maximumSize());
  auto* pages = Find<QTabWidget>("PageControl");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->tabText(0), "Device Manager");
  auto* grid = Find<QTableWidget>("CommStringGrid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->columnCount(), 6);
  EXPECT_EQ(grid->columnWidth(3), 260);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Port");
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(Cell(0, 1), QString::fromStdString("COM1 (" + installation_.loggers[0].pty.path() + ")"));
  // The port column is widened to show the device path whole.
  EXPECT_GE(grid->columnWidth(1), grid->fontMetrics().horizontalAdvance(Cell(0, 1)));
  EXPECT_EQ(Cell(2, 2), "unused");
  for (const char* name : {"UpdateButton", "DisconnectButton", "ConnectButton", "HelpButton", "OkButton", "CloseButton"})
    Find<QPushButton>(name);
  EXPECT_FALSE(Find<QCheckBox>("DeactivateCheckBox")->isVisible());
  EXPECT_TRUE(Find<QPushButton>("OkButton")->isDefault());
  EXPECT_EQ(Find<QPushButton>("UpdateAllButton")->text(), "Update &all ports");

  // Update all ports: one scan thread per free port. Which parameter set found a logger ("(slow)",
  // or "(fast)" on a machine too busy to answer within the first set's short time-out) depends on
  // the machine's load; the grid shows the one that did.
  QTest::mouseClick(Find<QPushButton>("UpdateAllButton"), Qt::LeftButton);
  ASSERT_TRUE(Ports().WaitForScanThreads(20000));
  const auto found_by_a_set = [](const QString& cell, const QString& model) {
    return QRegularExpression("^" + model + R"( \((slow|fast)\)$)").match(cell).hasMatch();
  };
  EXPECT_EQ(Cell(0, 2), "offline");
  EXPECT_TRUE(found_by_a_set(Cell(0, 3), "MX40")) << Cell(0, 3).toStdString();
  EXPECT_TRUE(found_by_a_set(Cell(1, 3), "MX80")) << Cell(1, 3).toStdString();
  EXPECT_EQ(Cell(2, 3), "");

  // Choosing a row updates the buttons; a free port without a device cannot be disconnected.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(2, 1)).center());
  EXPECT_EQ(window_->presenter().SelectedRow(), 3);
  EXPECT_FALSE(Find<QPushButton>("DisconnectButton")->isEnabled());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
  EXPECT_TRUE(Find<QPushButton>("DisconnectButton")->isEnabled());

  // Disconnect port forgets COM2's device; Update port finds it again.
  QTest::mouseClick(Find<QPushButton>("DisconnectButton"), Qt::LeftButton);
  EXPECT_EQ(Cell(1, 2), "unused");
  QTest::mouseClick(Find<QPushButton>("UpdateButton"), Qt::LeftButton);
  ASSERT_TRUE(Ports().WaitForScanThreads(20000));
  EXPECT_TRUE(found_by_a_set(Cell(1, 3), "MX80")) << Cell(1, 3).toStdString();
  EXPECT_EQ(Cell(1, 0), "");
}

// A serial adapter plugged in while the window is open: its port appears in the grid and in the
// Options page's list, each with its device.
TEST_F(ManagerWindowTest, APluggedAdapterAppearsInTheGridAndTheOptionsList) {
  Open(false);
  window_->ShowWindow();
  qv::testing::SerialLogger adapter;
  qv::testing::ScratchDirectory folder;
  const std::string node = folder.File("ttyUSB0");
  std::filesystem::create_symlink(adapter.pty.path(), node);
  installation_.install.serial_devices.paths = {node};
  Ports().DeviceChanged({DeviceChange::Kind::PortArrival, node});
  const QString port = QString::fromStdString("COM4 (" + node + ")");
  ASSERT_EQ(Find<QTableWidget>("CommStringGrid")->rowCount(), 4);
  EXPECT_EQ(Cell(3, 1), port);
  auto* list = Find<QListWidget>("PortListBox");
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(3)->text(), port);
}

// A port whose node is named as the desktop spells it (a link named by the user, a by-id name from
// an adapter's own strings) is shown as spelled in the grid and the options list.
TEST_F(ManagerWindowTest, APortNamedWithUmlautsAndCjkIsShownAsSpelled) {
  Open(false);
  window_->ShowWindow();
  qv::testing::SerialLogger adapter;
  qv::testing::ScratchDirectory folder;
  const std::string node = folder.File("ttyUSB \xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97");
  std::filesystem::create_symlink(adapter.pty.path(), node);
  installation_.install.serial_devices.paths = {node};
  Ports().DeviceChanged({DeviceChange::Kind::PortArrival, node});
  const QString port = QString::fromUtf8("COM4 (" + node + ")");
  ASSERT_EQ(Find<QTableWidget>("CommStringGrid")->rowCount(), 4);
  EXPECT_EQ(Cell(3, 1), port);
  auto* list = Find<QListWidget>("PortListBox");
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(3)->text(), port);
}

// Update port on a silent device: the click comes back while the scan thread waits for the device,
// so the window and the clients' calls are served meanwhile.
// Update port on a line where nothing answers: the window answers while the scan runs (a second
// Update port of that port is refused with a word, another row can be chosen), and when the scan
// has ended it says that nothing answered, and publishes the update's end.
TEST_F(ManagerWindowTest, UpdatePortOfASilentDeviceLeavesTheWindowFree) {
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  Open(false);
  window_->ShowWindow();
  QSignalSpy published(&Ports(), &PortManager::ConfigurationChanged);
  auto* grid = Find<QTableWidget>("CommStringGrid");
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(2, 1)).center());
  QTest::mouseClick(Find<QPushButton>("UpdateButton"), Qt::LeftButton);
  EXPECT_EQ(Ports().ScanThreadCount(), 1);
  QTest::mouseClick(Find<QPushButton>("UpdateButton"), Qt::LeftButton);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, UpdateRefusal(kRefusedBeingChecked, "COM3"));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 1)).center());
  EXPECT_EQ(window_->presenter().SelectedRow(), 1);
  ASSERT_TRUE(Ports().WaitForScanThreads(20000));
  EXPECT_EQ(Cell(2, 2), "unused");
  EXPECT_EQ(Cell(2, 3), "");
  EXPECT_EQ(Table().LockedPortCount(), 0);
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[1].text, UpdateRefusal(kNothingAnswered, "COM3"));
  EXPECT_EQ(published.count(), 1);
}

TEST_F(ManagerWindowTest, EachPageOffersEveryAccessKeyOnce) {
  Open(true);
  window_->ShowWindow();
  auto* pages = Find<QTabWidget>("PageControl");
  ASSERT_NE(pages, nullptr);
  ASSERT_TRUE(Find<QPushButton>("ConnectButton")->isVisibleTo(window_));
  // The bottom buttons stand beside whichever page is in front.
  for (int page = 0; page < pages->count(); ++page) {
    if (!pages->isTabVisible(page)) continue;
    pages->setCurrentIndex(page);
    EXPECT_EQ(testing::AccessKeyClashes(*window_), std::vector<std::string>{}) << pages->tabText(page).toStdString();
  }
  ASSERT_NE(window_->TrayMenu(), nullptr);
  EXPECT_EQ(testing::AccessKeyClashes(window_->TrayMenu()->actions()), std::vector<std::string>{});
}

// The help page describes the window as the user sees it: one section for each page the window shows
// (none for a hidden one), and every control it names in bold one the user can reach in this window
// (another program's controls stand in quotes).
TEST_F(ManagerWindowTest, TheHelpPageDescribesTheWindowAsItIs) {
  Open(true);
  window_->ShowWindow();
  std::string html;
  ASSERT_TRUE(ReadWholeFile(QV_SOURCE_DIR "/devman/data/help/qdm.html", html));
  const QString page = QString::fromStdString(html);

  auto* pages = Find<QTabWidget>("PageControl");
  QStringList tabs;
  QStringList captions;
  auto take = [&captions](const QWidget& shown_in, const QWidget& control, const QString& text) {
    if (control.isVisibleTo(&shown_in) && !text.isEmpty()) captions << QString(text).remove('&');
  };
  for (int i = 0; i < pages->count(); ++i) {
    if (!pages->isTabVisible(i)) continue;
    tabs << pages->tabText(i);
    const QWidget& sheet = *pages->widget(i);
    for (const QAbstractButton* button : sheet.findChildren<QAbstractButton*>()) take(sheet, *button, button->text());
    for (const QLabel* label : sheet.findChildren<QLabel*>()) take(sheet, *label, label->text());
  }
  for (const QPushButton* button : {Find<QPushButton>("OkButton"), Find<QPushButton>("CloseButton")})
    take(*window_, *button, button->text());
  for (const QAction* entry : window_->TrayMenu()->actions())
    if (entry->isVisible()) captions << QString(entry->text()).remove('&');

  QStringList sections;
  for (const QRegularExpressionMatch& match : QRegularExpression("<h2>(.*) page</h2>").globalMatch(page))
    sections << match.captured(1);
  EXPECT_EQ(sections, tabs);
  for (const QRegularExpressionMatch& match : QRegularExpression("<b>(.*?)</b>").globalMatch(page))
    EXPECT_TRUE(captions.contains(match.captured(1))) << match.captured(1).toStdString();
}

TEST_F(ManagerWindowTest, LockMarksAppearInTheGrid) {
  Open(false);
  ASSERT_TRUE(Table().LockPort(kCom2, true));
  Ports().RefreshPortMarks();
  EXPECT_EQ(Cell(1, 0), "*");
  EXPECT_EQ(Cell(0, 0), "");
  ASSERT_TRUE(Table().LockPort(kCom2, false));
  Ports().RefreshPortMarks();
  EXPECT_EQ(Cell(1, 0), "");
}

TEST_F(ManagerWindowTest, ClosingHidesWhileClientsHoldTheManager) {
  Open(false);
  window_->ShowWindow();
  // The title bar's close button only hides, also without clients.
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(manager_->Closing());

  window_->ShowWindow();
  QTest::mouseClick(Find<QPushButton>("OkButton"), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  // So does the title bar's minimize button.
  window_->ShowWindow();
  window_->showMinimized();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->isVisible());
  window_->ShowWindow();
  EXPECT_FALSE(window_->isMinimized());

  window_->ShowWindow();
  manager_->AddClient();
  QTest::mouseClick(Find<QPushButton>("CloseButton"), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(manager_->Closing());
  window_->ControlMessage(2);
  EXPECT_FALSE(manager_->Closing());

  window_->ControlMessage(0);
  EXPECT_TRUE(window_->isVisible());
  manager_->RemoveClients(1);
  QSignalSpy finished(manager_.get(), &DeviceManager::Finished);
  QTest::mouseClick(Find<QPushButton>("CloseButton"), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(manager_->Closing());
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(ManagerWindowTest, TrayIconShowsTheStateAndItsMenuOpensTheWindow) {
  Open(true);
  QSystemTrayIcon* tray = window_->TrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), "Quorvik Device Manager");
  auto picture_of = [](TrayPicture picture) {
    return TQuorvikDeviceManager::Picture(picture).pixmap(16, 16).toImage();
  };
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIcon));
  EXPECT_NE(picture_of(TrayPicture::TrayIcon), picture_of(TrayPicture::TrayIconStop2));
  EXPECT_NE(picture_of(TrayPicture::TrayIconStop1), picture_of(TrayPicture::TrayIconStop2));

  QMenu* menu = window_->TrayMenu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction* action : menu->actions()) entries << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(entries, (QStringList{"&Open", "-", "&Deactivate", "&Close"}));
  EXPECT_FALSE(menu->actions().at(2)->isVisible());  // "&Deactivate" is hidden from the start

  // Deactivated by the menu entry, the next refresh of the marks shows the stop picture.
  menu->actions().at(2)->trigger();
  EXPECT_FALSE(manager_->PortsActive());
  EXPECT_EQ(manager_->Status() & DeviceManager::kStatusPortsActive, 0u);
  ASSERT_TRUE(Table().LockPort(kCom1, true));
  Ports().RefreshPortMarks();
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIconStop1));
  ASSERT_TRUE(Table().LockPort(kCom1, false));
  Ports().RefreshPortMarks();
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIconStop2));

  menu->actions().at(0)->trigger();
  EXPECT_TRUE(window_->isVisible());
  // The menu's Close begins closing: hidden, with the closing picture.
  menu->actions().at(3)->trigger();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(manager_->Closing());
  EXPECT_EQ(tray->icon().pixmap(16, 16).toImage(), picture_of(TrayPicture::TrayIconAbort));
}

TEST_F(ManagerWindowTest, WithoutATrayTheWindowStandsAlone) {
  Open(false);
  EXPECT_EQ(window_->TrayIcon(), nullptr);
  EXPECT_EQ(window_->TrayMenu(), nullptr);
  window_->ControlMessage(0);
  EXPECT_TRUE(window_->isVisible());
}

// Which parameter set found a logger ("MX40 (slow)" or, on a machine too busy to answer within the
// first set's short time-out, "MX40 (fast)") does not matter here: the client's port keeps what it
// had, the other port is searched again.
TEST_F(ManagerWindowTest, UpdateAllPortsLeavesAPortOpenedByAClientAlone) {
  Open(false);
  QTest::mouseClick(Find<QPushButton>("UpdateAllButton"), Qt::LeftButton);
  ASSERT_TRUE(Ports().WaitForScanThreads(20000));
  TQDMImpl client(*manager_);
  const uint32_t handle = client.OpenDevice("client", client.GetConfigHandle(), 1);
  ASSERT_EQ(handle, uint32_t(kCom2 + 1));
  EXPECT_EQ(Cell(1, 0), "*");
  EXPECT_EQ(Cell(1, 2), "online");
  const QString held = Cell(1, 3);
  EXPECT_TRUE(held.startsWith("MX80 (")) << held.toStdString();

  QTest::mouseClick(Find<QPushButton>("UpdateAllButton"), Qt::LeftButton);
  EXPECT_EQ(Cell(1, 3), held);
  ASSERT_TRUE(Ports().WaitForScanThreads(20000));
  const QString found = Cell(0, 3);
  EXPECT_TRUE(found.startsWith("MX40 (")) << found.toStdString();
  EXPECT_EQ(Cell(1, 3), held);
  EXPECT_EQ(Cell(1, 0), "*");
  EXPECT_EQ(Cell(1, 2), "online");
  EXPECT_TRUE(Table().Port(kCom2)->locked);
  client.CloseDevice("client", handle);
  EXPECT_EQ(Cell(1, 0), "");

  // Deactivated ports are not scanned.
  manager_->SetPortsActive(false);
  QTest::mouseClick(Find<QPushButton>("UpdateAllButton"), Qt::LeftButton);
  EXPECT_EQ(Ports().ScanThreadCount(), 0);
  EXPECT_EQ(Cell(0, 3), found);
}

// A known logger's port whose node another program locks: Update all ports leaves it out of its
// search, shows it "in use" and names at its end the program's hold on the node, as Update port does.
TEST_F(ManagerWindowTest, UpdateAllPortsNamesTheHoldOfAPortAnotherProgramHolds) {
  ScriptedUserInterface user;
  UserInterfaceScope user_scope(user);
  Open(false);
  QTest::mouseClick(Find<QPushButton>("UpdateAllButton"), Qt::LeftButton);
  ASSERT_TRUE(Ports().WaitForScanThreads(20000));
  ASSERT_TRUE(Cell(0, 3).startsWith("MX40 (")) << Cell(0, 3).toStdString();
  const std::string node = installation_.loggers[kCom1].pty.path();
  qv::testing::NodeLockHolder holder(node);
  ASSERT_TRUE(holder.Locked());

  const size_t told = user.shown().size();
  QTest::mouseClick(Find<QPushButton>("UpdateAllButton"), Qt::LeftButton);
  ASSERT_TRUE(Ports().WaitForScanThreads(20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return user.shown().size() > told; }, 20000)) << "nothing was said";
  EXPECT_EQ(user.shown().back().text,
            "Update all ports has ended. Devices answered on COM2. No device answered on COM3: check that the logger "
            "is connected and switched on. COM1 is in use by another program, which holds its node " + node +
                ": close that program.");
  EXPECT_EQ(Cell(0, 2), "in use");
}

TEST_F(ManagerWindowTest, DirectControlOnTheBusShowsAndHidesTheWindow) {
  qv::testing::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Open(false, true);
  {
    QDBusConnection server = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "window-test-manager");
    QdmBus object(*manager_, server);
    ASSERT_TRUE(object.RegisterObject());
    ASSERT_TRUE(server.registerService(QString::fromLatin1(kQdmServiceName)));
    qv::testing::RawClient client(bus.address(), "window-test-client");
    // The call is served by this thread's event loop, so it is made without blocking.
    auto control = [&](uint command) {
      QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kQdmServiceName), QString::fromLatin1(kQdmObjectPath),
                                                         QString::fromLatin1(kQdmInterface), "DirectControl");
      call << command << uint(0);
      QDBusPendingCall pending = client.bus().asyncCall(call);
      ASSERT_TRUE(qv::testing::ServeUntil([&] { return pending.isFinished(); }));
      ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
    };
    EXPECT_FALSE(window_->isVisible());  // started by the bus: hidden
    control(1);
    EXPECT_TRUE(window_->isVisible());
    control(2);
    EXPECT_FALSE(window_->isVisible());
    object.UnregisterObject();
  }
  QDBusConnection::disconnectFromBus("window-test-manager");
}

TEST(ManagerWindowStart, ShownWithTheSwitchOrWhenAUserStartFindsNoTray) {
  struct Case {
    bool show_switch, tray, by_bus, shown;
  };
  for (const Case& c : {Case{true, true, false, true}, Case{true, false, true, true}, Case{false, true, false, false},
                        Case{false, false, false, true}, Case{false, false, true, false}})
    EXPECT_EQ(ShowWindowAtStart(c.show_switch, c.tray, c.by_bus), c.shown)
        << c.show_switch << c.tray << c.by_bus;
}

TEST_F(ManagerWindowTest, TheProgramsFactoryShowsTheWindowAsTheStartAsks) {
  for (bool automation : {false, true})
    for (bool show : {false, true}) {
      SCOPED_TRACE(std::to_string(automation) + std::to_string(show));
      DeviceManager manager(installation_.install.ProgramPath(), automation, installation_.install.environment,
                            [](const std::string&) {});
      std::unique_ptr<ManagerWindow> window = MakeManagerWindow(manager, show);
      manager.SetWindow(window.get());
      manager.Start(false);
      auto* form = dynamic_cast<DeviceManagerWindow*>(window.get());
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->Window().isVisible(),
                ShowWindowAtStart(show, QSystemTrayIcon::isSystemTrayAvailable(), automation));
      if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_EQ(form->Window().isVisible(), show || !automation);
      }
      manager.HideWindow();
      EXPECT_FALSE(form->Window().isVisible());
      manager.ShowWindow();
      EXPECT_TRUE(form->Window().isVisible());
      manager.SetWindow(nullptr);
    }
}

// The program's window shows its messages and questions with Qt boxes for as long as it lives (a
// missing help file, the question before disconnecting a port); without them they went nowhere.
TEST_F(ManagerWindowTest, TheProgramsWindowShowsItsMessagesToTheUser) {
  manager_ = std::make_unique<DeviceManager>(installation_.install.ProgramPath(), false,
                                             installation_.install.environment, [](const std::string&) {});
  UserInterface* before = &CurrentUserInterface();
  std::unique_ptr<ManagerWindow> window = MakeManagerWindow(*manager_, false);
  EXPECT_NE(dynamic_cast<gui::QtUserInterface*>(&CurrentUserInterface()), nullptr);
  window.reset();
  EXPECT_EQ(&CurrentUserInterface(), before);
}

}  // namespace
}  // namespace qv

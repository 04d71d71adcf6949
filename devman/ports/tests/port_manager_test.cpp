// The GUI-thread side of the port table: start-up publication, scan threads run for real against
// simulated loggers, notification, closing, and device changes injected as events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "devman/ports/port_manager.h"
#include "devman/ports/tests/port_test_support.h"
#include "platform/registry.h"
#include "testing/scratch_directory.h"
#include "testing/serial_adapter_play.h"

namespace qv {
namespace {

using qv::testing::PortInstallation;
using qv::testing::SerialLogger;

constexpr int kHealthyPort = 0, kFaultyPort = 1, kSilentPort = 2, kUsbPort = 3;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "devman_ports_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class PortManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    install_.WriteStandardFiles();
    std::string frame = qv::testing::BuildIdentityFrame(qv::testing::SimulatedIdentity{});
    frame[12] = static_cast<char>(frame[12] ^ 0x10);
    loggers_[kFaultyPort].logger.SetIdentityFrame(frame);
    loggers_[kSilentPort].logger.SetSilent(true);
    PortInstallation::SetPortCounts(3, 0, 1);
    for (int i = 0; i < 3; ++i) PortInstallation::SetInternalName("COM" + std::to_string(i + 1), loggers_[i].pty.path());
    install_.plug.SetPlugged(false);
    table_ = install_.MakeTable();
    manager_ = std::make_unique<PortManager>(*table_);
  }
  void TearDown() override {
    manager_.reset();
    table_.reset();
  }

  std::vector<uint32_t> Handles(const QSignalSpy& spy) {
    std::vector<uint32_t> handles;
    for (const auto& arguments : spy) handles.push_back(arguments.at(0).toUInt());
    return handles;
  }

  PortInstallation install_;
  SerialLogger loggers_[3];
  std::unique_ptr<tCommunication> table_;
  std::unique_ptr<PortManager> manager_;
};

TEST_F(PortManagerTest, StartPublishesHandleOneAndGridRowsOfPresentPorts) {
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  manager_->Start();
  EXPECT_EQ(Handles(published), std::vector<uint32_t>{1});
  EXPECT_EQ(table_->CurrentConfigHandle(), 1u);
  EXPECT_EQ(table_->Port(kHealthyPort)->grid_row, 1);
  EXPECT_EQ(table_->Port(kSilentPort)->grid_row, 3);
  EXPECT_EQ(table_->Port(kUsbPort)->grid_row, -1);  // no logger plugged in
}

TEST_F(PortManagerTest, ScanThreadsRunInParallelAndPublishOnceForOneChange) {
  manager_->Start();
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  QSignalSpy marks(manager_.get(), &PortManager::PortMarksChanged);
  for (int port : {kHealthyPort, kFaultyPort, kSilentPort}) manager_->StartScan(port);
  EXPECT_EQ(manager_->ScanThreadCount(), 3);
  ASSERT_TRUE(manager_->WaitForScanThreads(20000));
  EXPECT_EQ(table_->Port(kHealthyPort)->identity.Name(), "MX40");
  EXPECT_EQ(table_->GetPortState(kFaultyPort), kPortFree);
  EXPECT_EQ(table_->GetPortState(kSilentPort), kPortFree);
  EXPECT_EQ(Handles(published), std::vector<uint32_t>{2});
  EXPECT_GE(marks.count(), 1);
  EXPECT_EQ(table_->LockedPortCount(), 0);
  for (int port : {kHealthyPort, kFaultyPort, kSilentPort}) EXPECT_FALSE(table_->Link(port)->IsOpen()) << port;
  // Scanning the same device again changes nothing.
  manager_->StartScan(kHealthyPort);
  ASSERT_TRUE(manager_->WaitForScanThreads(20000));
  EXPECT_EQ(published.count(), 1);
}

TEST_F(PortManagerTest, ScanThatCannotTakeThePortTableLockEndsWithoutChange) {
  manager_->Start();
  table_->SetLockWait(std::chrono::milliseconds(150));
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    table_->Semaphore().lock();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    table_->Semaphore().unlock();
  });
  while (!held) std::this_thread::yield();
  manager_->StartScan(kHealthyPort);
  EXPECT_TRUE(manager_->WaitForScanThreads(5000));
  release = true;
  holder.join();
  EXPECT_FALSE(table_->Port(kHealthyPort)->identity.HoldsDevice());
  EXPECT_EQ(published.count(), 0);
  EXPECT_EQ(table_->LockedPortCount(), 0);
  // Once the lock is free the scan goes through.
  manager_->StartScan(kHealthyPort);
  ASSERT_TRUE(manager_->WaitForScanThreads(20000));
  EXPECT_EQ(table_->Port(kHealthyPort)->identity.Name(), "MX40");
}

TEST_F(PortManagerTest, RegisteredWindowsAreNotifiedInOrder) {
  manager_->AddNotifyWindow(7);
  manager_->AddNotifyWindowEx(8, 0x9100);
  manager_->AddNotifyWindow(7);
  QSignalSpy notified(manager_.get(), &PortManager::Notify);
  manager_->Start();
  ASSERT_EQ(notified.count(), 3);
  EXPECT_EQ(notified[0], (QList<QVariant>{7, 0x9000u, 0x1000u, 1u}));
  EXPECT_EQ(notified[1], (QList<QVariant>{8, 0x9100u, 0x1000u, 1u}));
  EXPECT_EQ(notified[2], (QList<QVariant>{7, 0x9000u, 0x1000u, 1u}));
  manager_->RemoveNotifyWindow(7);
  ASSERT_EQ(manager_->NotifyList().size(), 1u);
  EXPECT_EQ(manager_->NotifyList()[0].window, 8);
}

TEST_F(PortManagerTest, LastScanThreadAsksToCloseWhileClosing) {
  manager_->Start();
  QSignalSpy close(manager_.get(), &PortManager::CloseRequested);
  manager_->SetClosing(true);
  manager_->StartScan(kSilentPort);
  manager_->StartScan(kFaultyPort);
  ASSERT_TRUE(manager_->WaitForScanThreads(20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(close.count(), 1);
}

TEST_F(PortManagerTest, UsbLoggerPluggedInAndOutIsAnnounced) {
  manager_->Start();
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  install_.plug.SetPlugged(true);
  manager_->DeviceChanged({DeviceChange::Kind::NodesChanged, ""});
  EXPECT_TRUE(table_->Port(kUsbPort)->present);
  EXPECT_EQ(table_->Port(kUsbPort)->identity.Name(), "MX40");
  EXPECT_EQ(table_->GetPortState(kUsbPort), kPortDeviceKnown);
  EXPECT_EQ(table_->LockedPortCount(), 0);
  ASSERT_FALSE(published.isEmpty());
  const uint32_t plugged = table_->CurrentConfigHandle();
  EXPECT_EQ(Handles(published).back(), plugged);
  // Further changes while it stays plugged in announce nothing.
  manager_->DeviceChanged({DeviceChange::Kind::NodesChanged, ""});
  manager_->DeviceChanged({DeviceChange::Kind::Other, ""});
  EXPECT_EQ(table_->CurrentConfigHandle(), plugged);

  published.clear();
  install_.plug.SetPlugged(false);
  manager_->DeviceChanged({DeviceChange::Kind::NodesChanged, ""});
  EXPECT_FALSE(table_->Port(kUsbPort)->present);
  EXPECT_TRUE(table_->Port(kUsbPort)->identity.IsAllZero());
  EXPECT_EQ(Handles(published), std::vector<uint32_t>{plugged + 1});
  manager_->DeviceChanged({DeviceChange::Kind::NodesChanged, ""});
  EXPECT_EQ(published.count(), 1);
}

TEST_F(PortManagerTest, PortRemovalAndArrivalFollowTheirName) {
  manager_->Start();
  manager_->DeviceChanged({DeviceChange::Kind::PortRemoval, loggers_[kFaultyPort].pty.path()});
  EXPECT_TRUE(table_->Port(kFaultyPort)->removed);
  EXPECT_FALSE(table_->LockPort(kFaultyPort, true));
  manager_->DeviceChanged({DeviceChange::Kind::PortArrival, loggers_[kFaultyPort].pty.path()});
  EXPECT_FALSE(table_->Port(kFaultyPort)->removed);
  EXPECT_TRUE(table_->LockPort(kFaultyPort, true));
  EXPECT_TRUE(table_->LockPort(kFaultyPort, false));
}

// USB serial adapters plugged in and out while the manager runs. Each adapter is a device node
// (a link in the scratch folder) to a simulated logger's pseudo-terminal; the machine's device list
// shows the nodes that are plugged in. Their events come as the kernel sends them: on plugging the
// USB device's first, the tty's last; on unplugging the tty's first.
class SerialAdapterTest : public ::testing::Test {
 protected:
  static constexpr int kCom1 = 0, kCom2 = 1;
  enum Adapter { kA, kB, kSilentAdapter };

  void SetUp() override {
    App();
    install_.WriteStandardFiles();
    qv::testing::SimulatedIdentity b;
    b.name = "MX80";
    loggers_[kB].logger.SetIdentityFrame(qv::testing::BuildIdentityFrame(b));
    loggers_[kSilentAdapter].logger.SetSilent(true);
    PortInstallation::SetPortCounts(2, 0, 0);
    install_.serial_devices.by_id_directory = by_id_.path();
    Start();
  }
  void TearDown() override {
    manager_.reset();
    table_.reset();
  }
  void Start() {
    manager_.reset();
    table_ = install_.MakeTable();
    manager_ = std::make_unique<PortManager>(*table_);
    manager_->Start();
  }

  // The adapter's node, a link to its logger's pseudo-terminal; its stable name (as udev makes it
  // under /dev/serial/by-id) when it has a serial number.
  std::string Plug(Adapter adapter, const std::string& node_name, bool tty_first = false) {
    const std::string node = nodes_.File(node_name);
    std::filesystem::create_symlink(loggers_[adapter].pty.path(), node);
    if (adapter != kSilentAdapter) {
      const std::string stable = by_id_.File("usb-Maker_Logger_" + std::to_string(adapter) + "-if00-port0");
      std::filesystem::remove(stable);
      std::filesystem::create_symlink(loggers_[adapter].pty.path(), stable);
    }
    install_.serial_devices.paths.push_back(node);
    const DeviceChange usb{DeviceChange::Kind::NodesChanged, ""}, tty{DeviceChange::Kind::PortArrival, node};
    for (const DeviceChange& change : tty_first ? std::vector{tty, usb} : std::vector{usb, tty}) manager_->DeviceChanged(change);
    return node;
  }
  void Unplug(const std::string& node, bool usb_first = false) {
    std::erase(install_.serial_devices.paths, node);
    std::filesystem::remove(node);
    const DeviceChange usb{DeviceChange::Kind::NodesChanged, ""}, tty{DeviceChange::Kind::PortRemoval, node};
    for (const DeviceChange& change : usb_first ? std::vector{usb, tty} : std::vector{tty, usb}) manager_->DeviceChanged(change);
  }

  // The present ports as a client lists them, each with its device.
  std::vector<std::string> PresentPorts() {
    std::vector<std::string> ports;
    for (uint32_t i = 0; i < table_->GetPortCount(); ++i) {
      const tCommTag port = *table_->Port(static_cast<int>(i));
      if (port.present && port.grid_row > 0) ports.push_back(port.name + " " + std::filesystem::path(port.internal_name).filename().string());
    }
    return ports;
  }
  // What a client's search finds on the port: the device's name after a scan, "" for none.
  std::string Search(int port) {
    manager_->StartScan(port);
    EXPECT_TRUE(manager_->WaitForScanThreads(20000));
    const std::optional<tCommTag> tag = table_->Port(port);
    return tag && tCommunication::GetPortState(*tag) == kPortDeviceKnown ? tag->identity.Name() : "";
  }

  PortInstallation install_;
  SerialLogger loggers_[3];
  qv::testing::ScratchDirectory nodes_, by_id_;
  std::unique_ptr<tCommunication> table_;
  std::unique_ptr<PortManager> manager_;
};

TEST_F(SerialAdapterTest, AnAdapterPluggedAfterTheStartGetsAPortAndItsLoggerIsFound) {
  EXPECT_TRUE(PresentPorts().empty());
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  Plug(kA, "ttyUSB0");
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM1 ttyUSB0"});
  EXPECT_EQ(published.count(), 1) << "the new port is announced";
  EXPECT_EQ(table_->GetPortState(kCom1), kPortFree) << "nothing is sent to a new device until asked";
  EXPECT_EQ(Search(kCom1), "MX40");
}

// Unplugged, the port leaves the list at once; plugged back (in either order of the events, and
// under another node name), the adapter has its port again and its known logger is checked and
// listed without a search. A second adapter plugged in meanwhile does not take that port.
TEST_F(SerialAdapterTest, AnAdapterPluggedBackHasItsPortAgainInEitherOrderOfEvents) {
  for (const bool tty_first : {false, true}) {
    SCOPED_TRACE(tty_first ? "tty event first" : "USB device event first");
    install_.serial_devices.paths.clear();
    for (auto* folder : {&nodes_, &by_id_})
      for (const auto& entry : std::filesystem::directory_iterator(folder->path())) std::filesystem::remove(entry.path());
    PortInstallation::SetPortCounts(2, 0, 0);
    {
      Registry user(HKEY_CURRENT_USER);
      user.DeleteKey(tCommunication::kAdaptersKey);
    }
    Start();
    const std::string a = Plug(kA, "ttyUSB0", tty_first);
    ASSERT_EQ(Search(kCom1), "MX40");
    QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);

    Unplug(a, tty_first);
    EXPECT_TRUE(PresentPorts().empty());
    EXPECT_TRUE(table_->Port(kCom1)->removed);
    EXPECT_EQ(table_->GetPortState(kCom1), kPortNotPresent);
    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(table_->LockPort(kCom1, true));

    Plug(kB, "ttyUSB0", tty_first);
    EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM2 ttyUSB0"}) << "COM1 stays the first adapter's";
    Plug(kA, "ttyUSB1", tty_first);
    EXPECT_EQ(PresentPorts(), (std::vector<std::string>{"COM1 ttyUSB1", "COM2 ttyUSB0"}));
    ASSERT_TRUE(manager_->WaitForScanThreads(20000));
    EXPECT_EQ(table_->GetPortState(kCom1), kPortDeviceKnown);
    EXPECT_EQ(table_->Port(kCom1)->identity.Name(), "MX40");
    EXPECT_EQ(Search(kCom2), "MX80");
  }
}

TEST_F(SerialAdapterTest, EachAdapterKeepsItsPortOverARestart) {
  const std::string a = Plug(kA, "ttyUSB0");
  const std::string b = Plug(kB, "ttyUSB1");
  ASSERT_EQ(PresentPorts(), (std::vector<std::string>{"COM1 ttyUSB0", "COM2 ttyUSB1"}));
  // The next start finds only the second adapter, under the first one's node name.
  Unplug(a);
  Unplug(b);
  Start();
  EXPECT_TRUE(PresentPorts().empty());
  Plug(kB, "ttyUSB0");
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM2 ttyUSB0"});
  // Already plugged in at the start.
  Start();
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM2 ttyUSB0"});
}

// A device that answers nothing gets a port that stays free; unplugged it goes like any other.
// When every port is taken, a new one is added.
TEST_F(SerialAdapterTest, ASilentDeviceAndMoreDevicesThanPorts) {
  const std::string silent = Plug(kSilentAdapter, "ttyACM0");
  Plug(kA, "ttyUSB0");
  Plug(kB, "ttyUSB1");
  EXPECT_EQ(PresentPorts(), (std::vector<std::string>{"COM1 ttyACM0", "COM2 ttyUSB0", "COM3 ttyUSB1"}));
  EXPECT_EQ(Search(kCom1), "");
  EXPECT_EQ(Search(2), "MX80");
  Unplug(silent);
  EXPECT_EQ(PresentPorts(), (std::vector<std::string>{"COM2 ttyUSB0", "COM3 ttyUSB1"}));
}

// Adapters plugged in and out as a desktop with udev presents them (serial_adapter_play.h), the
// manager watching the node folder as it watches /dev and receiving udev's events. Each row is
// one order: whatever it is, an adapter has the same COM port each time, its known logger is
// listed again without a search, and nothing is left behind.
class UdevOrderTest : public SerialAdapterTest, public ::testing::WithParamInterface<qv::testing::AdapterPlay> {
 protected:
  // The serial devices as the manager finds them in /dev: the nodes of the folder.
  class NodeFolder : public SerialDeviceListing {
   public:
    explicit NodeFolder(std::string folder) : folder_(std::move(folder)) {}
    std::vector<std::string> SerialDevices() override {
      std::vector<std::string> paths;
      for (const auto& entry : std::filesystem::directory_iterator(folder_)) paths.push_back(entry.path().string());
      std::sort(paths.begin(), paths.end());
      return paths;
    }

   private:
    std::string folder_;
  };
  // udev's events, handed to the manager as its udev monitor hands them over.
  class ManagerEvents : public qv::testing::UdevEvents {
   public:
    explicit ManagerEvents(std::unique_ptr<PortManager>& manager) : manager_(manager) {}
    void Send(const qv::testing::UdevEvent& event) override {
      manager_->DeviceChanged(UdevDeviceChange(event.action.c_str(), event.subsystem.c_str(),
                                               event.node.empty() ? nullptr : event.node.c_str()));
    }

   private:
    std::unique_ptr<PortManager>& manager_;
  };

  void SetUp() override {
    App();
    install_.environment.serial_devices = &folder_;
    folder_.by_id_directory = by_id_.path();
    SerialAdapterTest::SetUp();
    for (int i = 0; i < 2; ++i) {
      adapters_[i].pty = &loggers_[i].pty;
      adapters_[i].by_id = "usb-Maker_Logger_" + std::to_string(i) + "-if00-port0";
      adapters_[i].usb_number = i + 3;
    }
    WatchNodes();
  }
  void WatchNodes() { manager_->WatchDeviceChanges(OpenDeviceFolderChangeSource(nodes_.path())); }
  void Restart() {
    Start();
    WatchNodes();
  }

  // What the events left behind, once handled: the present ports and the scans started for them.
  void Settle() { ASSERT_TRUE(manager_->WaitForScanThreads(20000)); }
  void Plug(int adapter, const std::string& node, const qv::testing::AdapterPlay& play) {
    player_.Plug(adapters_[adapter], node, play);
    Settle();
  }
  void Unplug(int adapter, const std::string& node, const qv::testing::AdapterPlay& play) {
    // A row whose line did not hang up has not played its pull.
    ASSERT_TRUE(player_.Unplug(adapters_[adapter], node, play)) << "the adapter's line could not be hung up";
    Settle();
  }
  // The logger the port lists without a search, "" for none.
  std::string Listed(int port) {
    const std::optional<tCommTag> tag = table_->Port(port);
    return tag && tag->present && tCommunication::GetPortState(*tag) == kPortDeviceKnown ? tag->identity.Name() : "";
  }
  // The COM port numbers the user's registry keeps, by device key.
  static std::map<std::string, int32_t> Remembered() {
    std::map<std::string, int32_t> numbers;
    Registry registry(HKEY_CURRENT_USER);
    if (registry.OpenKeyReadOnly(tCommunication::kAdaptersKey))
      for (const std::string& name : registry.GetValueNames()) registry.ReadInteger(name, numbers[name]);
    return numbers;
  }
  static std::string Key(int adapter) { return "by-id:usb-Maker_Logger_" + std::to_string(adapter) + "-if00-port0"; }

  NodeFolder folder_{nodes_.path()};
  qv::testing::PlayedAdapter adapters_[2];
  ManagerEvents events_{manager_};
  qv::testing::AdapterPlayer player_{nodes_.path(), nodes_.path(), by_id_.path(), events_, [](std::chrono::milliseconds time) {
                                       QDeadlineTimer deadline(time);
                                       do QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                                       while (!deadline.hasExpired());
                                     }};
};

TEST_P(UdevOrderTest, AnAdapterPluggedBackHasItsPortAndItsLoggerIsListedAtOnce) {
  const qv::testing::AdapterPlay& play = GetParam();
  const uint32_t ports = table_->GetPortCount();
  Plug(kA, "ttyUSB0", play);
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM1 ttyUSB0"});
  EXPECT_EQ(Search(kCom1), "MX40");
  Unplug(kA, "ttyUSB0", play);
  EXPECT_TRUE(PresentPorts().empty());

  // Back under another node, and once more under its first one.
  for (const char* node : {"ttyUSB1", "ttyUSB0"}) {
    SCOPED_TRACE(node);
    Plug(kA, node, play);
    EXPECT_EQ(PresentPorts(), std::vector<std::string>{std::string("COM1 ") + node});
    EXPECT_EQ(Listed(kCom1), "MX40") << "the known logger is checked and listed without a search";
    Unplug(kA, node, play);
    EXPECT_TRUE(PresentPorts().empty());
    EXPECT_EQ(table_->GetPortCount(), ports);
    EXPECT_EQ(Remembered(), (std::map<std::string, int32_t>{{Key(kA), 1}})) << "only the adapter's own number is kept";
  }
}

TEST_P(UdevOrderTest, TwoAdaptersPluggedBackInTheOtherOrderKeepTheirPorts) {
  const qv::testing::AdapterPlay& play = GetParam();
  Plug(kA, "ttyUSB0", play);
  Plug(kB, "ttyUSB1", play);
  EXPECT_EQ(PresentPorts(), (std::vector<std::string>{"COM1 ttyUSB0", "COM2 ttyUSB1"}));
  EXPECT_EQ(Search(kCom1), "MX40");
  EXPECT_EQ(Search(kCom2), "MX80");
  Unplug(kB, "ttyUSB1", play);
  Unplug(kA, "ttyUSB0", play);
  // The second adapter first: it gets the node the first one had.
  Plug(kB, "ttyUSB0", play);
  Plug(kA, "ttyUSB1", play);
  EXPECT_EQ(PresentPorts(), (std::vector<std::string>{"COM1 ttyUSB1", "COM2 ttyUSB0"}));
  EXPECT_EQ(Listed(kCom1), "MX40");
  EXPECT_EQ(Listed(kCom2), "MX80");
  // And after a restart of the manager, plugged in while it runs.
  Unplug(kA, "ttyUSB1", play);
  Unplug(kB, "ttyUSB0", play);
  Restart();
  Plug(kB, "ttyUSB1", play);
  Plug(kA, "ttyUSB0", play);
  EXPECT_EQ(PresentPorts(), (std::vector<std::string>{"COM1 ttyUSB0", "COM2 ttyUSB1"}));
  EXPECT_EQ(table_->GetPortCount(), 2u);
  EXPECT_EQ(Remembered(), (std::map<std::string, int32_t>{{Key(kA), 1}, {Key(kB), 2}}));
}

using std::chrono_literals::operator""ms;
INSTANTIATE_TEST_SUITE_P(
    Orders, UdevOrderTest,
    ::testing::Values(qv::testing::AdapterPlay{"LinkBeforeTheNode", -5ms, false},
                      qv::testing::AdapterPlay{"Link5msAfterTheNode", 5ms, false},
                      qv::testing::AdapterPlay{"Link100msAfterTheNode", 100ms, false},
                      qv::testing::AdapterPlay{"NodeClosedUntilUdevsAdd", 100ms, true},
                      qv::testing::AdapterPlay{"NodeClosedUntilUdevsChange", 100ms, true, true},
                      qv::testing::AdapterPlay{"TtyEventBeforeTheUsbDevices", 100ms, true, false, true},
                      qv::testing::AdapterPlay{"NodeGoneBeforeTheLineHangsUp", 30ms, true, false, false, 20ms, true}),
    [](const ::testing::TestParamInfo<qv::testing::AdapterPlay>& info) { return info.param.name; });

// Twenty quick plugs and unplugs, the orders taking turns: the port table does not grow and only
// the adapter's own number is remembered.
TEST_F(UdevOrderTest, QuickCyclesLeaveNothingBehind) {
  const uint32_t ports = table_->GetPortCount();
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const qv::testing::AdapterPlay play{"", std::chrono::milliseconds(cycle % 3 * 4 - 2), cycle % 2 == 0, false, cycle % 4 < 2};
    const std::string node = "ttyUSB" + std::to_string(cycle % 7);
    Plug(kA, node, play);
    ASSERT_EQ(PresentPorts(), std::vector<std::string>{"COM1 " + node});
    if (cycle == 0) {
      ASSERT_EQ(Search(kCom1), "MX40");
    }
    else EXPECT_EQ(Listed(kCom1), "MX40");
    Unplug(kA, node, play);
    ASSERT_TRUE(PresentPorts().empty());
  }
  EXPECT_EQ(table_->GetPortCount(), ports);
  EXPECT_EQ(Remembered(), (std::map<std::string, int32_t>{{Key(kA), 1}}));
}

// The user does not wait for the manager: the adapter of a known logger (answering each byte 4 ms
// late, so that its check lasts a while) is pulled out again while the check that its plug-in
// started runs, its line dead from that moment. The logger stays known and, plugged back, is
// checked and listed again without a search. Pulled out and plugged back before the first check
// ends, it is checked once more and listed.
TEST_F(UdevOrderTest, ALoggerPulledDuringItsCheckStaysKnownAndIsListedWhenBack) {
  const qv::testing::AdapterPlay play{"", 30ms, true};
  adapters_[kA].logger = &loggers_[kA].logger;
  Plug(kA, "ttyUSB0", play);
  ASSERT_EQ(Search(kCom1), "MX40");
  Unplug(kA, "ttyUSB0", play);
  auto pause = [](std::chrono::milliseconds time) {
    QDeadlineTimer deadline(time);
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (!deadline.hasExpired());
  };
  struct Pull {
    std::chrono::milliseconds moment;
    bool back_at_once;
  };
  for (const auto [moment, back_at_once] : {Pull{0ms, false}, Pull{120ms, false}, Pull{50ms, true}}) {
    SCOPED_TRACE("pulled " + std::to_string(moment.count()) + " ms after udev's add" +
                 (back_at_once ? ", plugged back at once" : ""));
    loggers_[kA].logger.SetAnswerDelay(4ms);
    loggers_[kA].logger.ClearLog();
    player_.Plug(adapters_[kA], "ttyUSB0", play);
    pause(moment);
    ASSERT_EQ(manager_->ScanThreadCount(), 1) << "the check of the known logger runs";
    ASSERT_TRUE(player_.Unplug(adapters_[kA], "ttyUSB0", play)) << "the adapter's line could not be hung up";
    if (!back_at_once) {
      Settle();
      EXPECT_TRUE(PresentPorts().empty());
      EXPECT_EQ(table_->Port(kCom1)->identity.Name(), "MX40") << "no answer from a pulled logger forgets nothing";
      loggers_[kA].logger.ClearLog();
    }
    // Plugged back, the logger answers at once, so that its check is not at the mercy of a busy
    // machine's timing.
    loggers_[kA].logger.SetAnswerDelay(0ms);
    player_.Plug(adapters_[kA], "ttyUSB0", play);
    Settle();
    EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM1 ttyUSB0"});
    EXPECT_EQ(Listed(kCom1), "MX40");
    if (!back_at_once) {
      EXPECT_FALSE(loggers_[kA].logger.Received().empty()) << "the logger plugged back is asked who it is";
    }
    Unplug(kA, "ttyUSB0", play);
  }
}

// The adapter of a known logger pulled out as a USB cable is pulled, while the manager talks to the
// logger: its line hangs up first, the node goes after a gap, udev's events come last. Pulled 0.05 s
// and 0.2 s after the logger was first asked (each byte answered 8 ms late, so the exchange lasts
// about half a second), during the check at its plug-in, an Update port and an Update all ports:
// the logger stays known, and plugged back it is asked again and listed without a search. Each row
// is one gap between the hang-up and the node's removal (and one the other order).
class PulledDuringACheck : public UdevOrderTest {};

TEST_P(PulledDuringACheck, TheLoggerStaysKnownAndIsListedWhenBack) {
  const qv::testing::AdapterPlay& play = GetParam();
  adapters_[kA].logger = &loggers_[kA].logger;
  Plug(kA, "ttyUSB0", play);
  ASSERT_EQ(Search(kCom1), "MX40");
  enum What { kCheckAtPlugIn, kUpdatePort, kUpdateAllPorts };
  std::vector<std::pair<int, ScanOutcome>> update_outcomes;
  for (const What what : {kCheckAtPlugIn, kUpdatePort, kUpdateAllPorts}) {
    for (const std::chrono::milliseconds moment : {50ms, 200ms}) {
      SCOPED_TRACE(std::string(what == kCheckAtPlugIn ? "the check at plug-in" : what == kUpdatePort ? "Update port" : "Update all ports") +
                   ", pulled " + std::to_string(moment.count()) + " ms after the logger was asked");
      loggers_[kA].logger.SetAnswerDelay(8ms);
      if (what == kCheckAtPlugIn) {
        Unplug(kA, "ttyUSB0", play);
        loggers_[kA].logger.ClearLog();
        player_.Plug(adapters_[kA], "ttyUSB0", play);
      } else {
        loggers_[kA].logger.ClearLog();
        auto ended = [&](const std::vector<std::pair<int, ScanOutcome>>& outcomes) { update_outcomes = outcomes; };
        if (what == kUpdatePort) manager_->UpdatePorts({kCom1}, ended);
        else manager_->UpdateAllPorts(ended);
      }
      QDeadlineTimer asked(10000);
      while (loggers_[kA].logger.Received().empty() && !asked.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      ASSERT_FALSE(loggers_[kA].logger.Received().empty()) << "the logger was not asked";
      QDeadlineTimer pulled(moment);
      while (!pulled.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      ASSERT_EQ(manager_->ScanThreadCount(), 1) << "the exchange with the logger runs";
      ASSERT_TRUE(player_.Unplug(adapters_[kA], "ttyUSB0", play)) << "the adapter's line could not be hung up";
      Settle();
      EXPECT_TRUE(PresentPorts().empty());
      EXPECT_EQ(table_->Port(kCom1)->identity.Name(), "MX40") << "a line that hung up forgets nothing";
      if (what != kCheckAtPlugIn) {
        EXPECT_EQ(update_outcomes, (std::vector<std::pair<int, ScanOutcome>>{{kCom1, ScanOutcome::kDeviceWent}}));
      }

      loggers_[kA].logger.SetAnswerDelay(0ms);
      loggers_[kA].logger.ClearLog();
      Plug(kA, "ttyUSB0", play);
      EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM1 ttyUSB0"});
      EXPECT_EQ(Listed(kCom1), "MX40");
      EXPECT_FALSE(loggers_[kA].logger.Received().empty()) << "the logger plugged back is asked who it is";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, PulledDuringACheck,
    ::testing::Values(qv::testing::AdapterPlay{"NodeGoesAsTheLineHangsUp", 30ms, true, false, false, 0ms},
                      qv::testing::AdapterPlay{"NodeGoes10msAfterTheHangUp", 30ms, true, false, false, 10ms},
                      qv::testing::AdapterPlay{"NodeGoes50msAfterTheHangUp", 30ms, true, false, false, 50ms},
                      qv::testing::AdapterPlay{"NodeGoes100msAfterTheHangUp", 30ms, true, false, false, 100ms},
                      qv::testing::AdapterPlay{"NodeGoes50msBeforeTheHangUp", 30ms, true, false, false, 50ms, true}),
    [](const ::testing::TestParamInfo<qv::testing::AdapterPlay>& info) { return info.param.name; });

// A logger that no longer answers while its adapter stays plugged in is forgotten at its check.
TEST_F(UdevOrderTest, ALoggerThatStopsAnsweringWhilePluggedInIsForgotten) {
  const qv::testing::AdapterPlay play{"", 30ms, true};
  Plug(kA, "ttyUSB0", play);
  ASSERT_EQ(Search(kCom1), "MX40");
  Unplug(kA, "ttyUSB0", play);
  loggers_[kA].logger.SetSilent(true);
  Plug(kA, "ttyUSB0", play);
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM1 ttyUSB0"});
  EXPECT_TRUE(table_->Port(kCom1)->identity.IsAllZero());
}

// Events lost on the way (udev's queue overran): the node of the first adapter leads to a second
// one when the manager next hears of it. The first keeps its port and logger, the second gets a port
// of its own.
TEST_F(UdevOrderTest, AnotherAdapterOnANodeWhoseRemovalWasMissedGetsAPortOfItsOwn) {
  const qv::testing::AdapterPlay play{"", 30ms, false};
  Plug(kA, "ttyUSB0", play);
  const std::string by_id = by_id_.path() + "/";
  ASSERT_EQ(Search(kCom1), "MX40");
  std::filesystem::create_symlink(adapters_[kB].Target(), nodes_.File("replacement"));
  std::filesystem::rename(nodes_.File("replacement"), nodes_.File("ttyUSB0"));
  std::filesystem::remove(by_id + adapters_[kA].by_id);
  std::filesystem::create_symlink(std::filesystem::path(nodes_.File("ttyUSB0")).lexically_relative(by_id_.path()),
                                  by_id + adapters_[kB].by_id);
  events_.Send({"add", "tty", "", nodes_.File("ttyUSB0"), "/devices/virtual/tty/ttyUSB0"});
  Settle();
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM2 ttyUSB0"});
  EXPECT_EQ(table_->Port(kCom1)->identity.Name(), "MX40");
  EXPECT_EQ(Search(kCom2), "MX80");
}

// A client holds the adapter's port when it is unplugged: the port stays the client's until it
// lets it go, then it is gone, and the change is announced.
TEST_F(UdevOrderTest, APortWhoseDeviceWentIsDroppedWhenItsClientLetsItGo) {
  const qv::testing::AdapterPlay play{"", 30ms, true};
  Plug(kA, "ttyUSB0", play);
  ASSERT_EQ(Search(kCom1), "MX40");
  // The client opens the device and closes it again as the bus interface does.
  ASSERT_TRUE(table_->LockPort(kCom1, true));
  table_->SetOpenedByClient(kCom1, true);
  manager_->UpdatePortGrid(true);
  Unplug(kA, "ttyUSB0", play);
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM1 ttyUSB0"}) << "the client still holds it";
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  table_->SetOpenedByClient(kCom1, false);
  table_->ClosePortLink(kCom1);
  table_->LockPort(kCom1, false);
  manager_->UpdatePortGrid(true);
  EXPECT_TRUE(PresentPorts().empty());
  EXPECT_EQ(published.count(), 1);
  // Plugged back, it is there again with its logger.
  Plug(kA, "ttyUSB1", play);
  EXPECT_EQ(PresentPorts(), std::vector<std::string>{"COM1 ttyUSB1"});
  EXPECT_EQ(Listed(kCom1), "MX40");
}

// Device changes read from a descriptor, as the udev monitor delivers them.
class PipeChanges : public DeviceChangeSource {
 public:
  PipeChanges() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeChanges() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int Descriptor() const override { return fds_[0]; }
  std::vector<DeviceChange> ReadChanges() override {
    char byte;
    std::vector<DeviceChange> changes;
    if (read(fds_[0], &byte, 1) == 1) changes.push_back({DeviceChange::Kind::PortRemoval, "COM2"});
    return changes;
  }
  void Signal() { EXPECT_EQ(write(fds_[1], "x", 1), 1); }

 private:
  int fds_[2];
};

TEST_F(PortManagerTest, ChangesFromAWatchedSourceAreHandledOnTheEventLoop) {
  PortInstallation::SetInternalName("COM2", "");
  table_->ReadRegistry();
  auto source = std::make_unique<PipeChanges>();
  PipeChanges* pipe_source = source.get();
  manager_->WatchDeviceChanges(std::move(source));
  pipe_source->Signal();
  for (int i = 0; i < 100 && !table_->Port(kFaultyPort)->removed; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(table_->Port(kFaultyPort)->removed);
}

TEST(DeviceNodes, NodesNameTheirPorts) {
  EXPECT_EQ(PortNameOfDeviceNode("/dev/ttyS0"), "/dev/ttyS0");  // COM ports follow the serial devices' order
  EXPECT_EQ(PortNameOfDeviceNode("/dev/parport1"), "LPT2");
  EXPECT_EQ(PortNameOfDeviceNode("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(PortNameOfDeviceNode("/dev/ttyS"), "/dev/ttyS");
  EXPECT_EQ(PortNameOfDeviceNode("/dev/ttySx1"), "/dev/ttySx1");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(UdevChanges, MonitorOpensOrSaysWhyAndNeverBlocks) {
  std::string reason;
  std::unique_ptr<DeviceChangeSource> source = OpenUdevChangeSource(&reason);
  if (!source) {
    EXPECT_FALSE(reason.empty());
    GTEST_SKIP() << reason;
  }
  EXPECT_GE(source->Descriptor(), 0);
  // Nothing waits: the read returns at once.
  (void)source->ReadChanges();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Serial nodes made and removed in the device folder are port events named by their path; other
// names are not.
TEST(DeviceFolderChanges, SerialNodesComeAndGoByPath) {
  qv::testing::ScratchDirectory folder;
  std::unique_ptr<DeviceChangeSource> source = OpenDeviceFolderChangeSource(folder.path());
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->ReadChanges().empty());
  std::filesystem::create_symlink("/dev/null", folder.File("ttyUSB3"));
  std::filesystem::create_symlink("/dev/null", folder.File("video0"));
  std::filesystem::remove(folder.File("ttyUSB3"));
  const std::vector<DeviceChange> changes = source->ReadChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind, DeviceChange::Kind::PortArrival);
  EXPECT_EQ(changes[0].port_name, folder.File("ttyUSB3"));
  EXPECT_EQ(changes[1].kind, DeviceChange::Kind::PortRemoval);
  EXPECT_EQ(changes[1].port_name, folder.File("ttyUSB3"));
  std::string reason;
  EXPECT_EQ(OpenDeviceFolderChangeSource(folder.File("missing"), &reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace qv

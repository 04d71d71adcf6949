// The GUI-thread side of the port table: start-up publication, scan threads run for real against
// simulated loggers, notification, closing, and device changes injected as events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <unistd.h>

#include <thread>

#include "devman/ports/port_manager.h"
#include "devman/ports/tests/port_test_support.h"

namespace qv {
namespace {

using qv::testing::PortInstallation;
using qv::testing::SerialLogger;

constexpr int kHealthy = 0, kFaulty = 1, kSilent = 2, kUsb = 3;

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
    loggers_[kFaulty].logger.SetIdentityFrame(frame);
    loggers_[kSilent].logger.SetSilent(true);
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
  EXPECT_EQ(table_->Port(kHealthy)->grid_row, 1);
  EXPECT_EQ(table_->Port(kSilent)->grid_row, 3);
  EXPECT_EQ(table_->Port(kUsb)->grid_row, -1);  // no logger plugged in
}

TEST_F(PortManagerTest, ScanThreadsRunInParallelAndPublishOnceForOneChange) {
  manager_->Start();
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  QSignalSpy marks(manager_.get(), &PortManager::PortMarksChanged);
  for (int port : {kHealthy, kFaulty, kSilent}) manager_->StartScan(port);
  EXPECT_EQ(manager_->ScanThreadCount(), 3);
  ASSERT_TRUE(manager_->WaitForScanThreads(20000));
  EXPECT_EQ(table_->Port(kHealthy)->identity.Name(), "MX40");
  EXPECT_EQ(table_->GetPortState(kFaulty), kPortFree);
  EXPECT_EQ(table_->GetPortState(kSilent), kPortFree);
  EXPECT_EQ(Handles(published), std::vector<uint32_t>{2});
  EXPECT_GE(marks.count(), 1);
  EXPECT_EQ(table_->LockedPortCount(), 0);
  for (int port : {kHealthy, kFaulty, kSilent}) EXPECT_FALSE(table_->Link(port)->IsOpen()) << port;
  // Scanning the same device again changes nothing.
  manager_->StartScan(kHealthy);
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
  manager_->StartScan(kHealthy);
  EXPECT_TRUE(manager_->WaitForScanThreads(5000));
  release = true;
  holder.join();
  EXPECT_FALSE(table_->Port(kHealthy)->identity.HoldsDevice());
  EXPECT_EQ(published.count(), 0);
  EXPECT_EQ(table_->LockedPortCount(), 0);
  // Once the lock is free the scan goes through.
  manager_->StartScan(kHealthy);
  ASSERT_TRUE(manager_->WaitForScanThreads(20000));
  EXPECT_EQ(table_->Port(kHealthy)->identity.Name(), "MX40");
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
  manager_->StartScan(kSilent);
  manager_->StartScan(kFaulty);
  ASSERT_TRUE(manager_->WaitForScanThreads(20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(close.count(), 1);
}

TEST_F(PortManagerTest, UsbLoggerPluggedInAndOutIsAnnounced) {
  manager_->Start();
  QSignalSpy published(manager_.get(), &PortManager::ConfigurationChanged);
  install_.plug.SetPlugged(true);
  manager_->DeviceChanged({DeviceChange::Kind::NodesChanged, ""});
  EXPECT_TRUE(table_->Port(kUsb)->present);
  EXPECT_EQ(table_->Port(kUsb)->identity.Name(), "MX40");
  EXPECT_EQ(table_->GetPortState(kUsb), kPortDeviceKnown);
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
  EXPECT_FALSE(table_->Port(kUsb)->present);
  EXPECT_TRUE(table_->Port(kUsb)->identity.IsAllZero());
  EXPECT_EQ(Handles(published), std::vector<uint32_t>{plugged + 1});
  manager_->DeviceChanged({DeviceChange::Kind::NodesChanged, ""});
  EXPECT_EQ(published.count(), 1);
}

TEST_F(PortManagerTest, PortRemovalAndArrivalFollowTheirName) {
  manager_->Start();
  manager_->DeviceChanged({DeviceChange::Kind::PortRemoval, loggers_[kFaulty].pty.path()});
  EXPECT_TRUE(table_->Port(kFaulty)->removed);
  EXPECT_FALSE(table_->LockPort(kFaulty, true));
  manager_->DeviceChanged({DeviceChange::Kind::PortArrival, loggers_[kFaulty].pty.path()});
  EXPECT_FALSE(table_->Port(kFaulty)->removed);
  EXPECT_TRUE(table_->LockPort(kFaulty, true));
  EXPECT_TRUE(table_->LockPort(kFaulty, false));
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
  for (int i = 0; i < 100 && !table_->Port(kFaulty)->removed; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(table_->Port(kFaulty)->removed);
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

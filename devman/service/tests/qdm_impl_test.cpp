// The methods in-process, where the ports need what only the test's process can simulate: a directly
// driven parallel port and a USB storage logger. Also the bookkeeping of a vanished connection and
// the closing sequence of a manager started by the bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include "devman/service/qdm_impl.h"
#include "devman/service/tests/qdm_bus_support.h"

namespace qv {
namespace {

using testing::PortInstallation;
using testing::SerialLogger;

class QdmImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApplication();
    install_.WriteStandardFiles();
    PortInstallation::SetPortCounts(1, 1, 1);
    PortInstallation::SetInternalName("COM1", silent_.pty.path());
    silent_.logger.SetSilent(true);
  }
  void Make(bool automation) {
    manager_ = std::make_unique<DeviceManager>(install_.ProgramPath(), automation, install_.environment,
                                               [](const std::string&) {});
    manager_->Table().SetLockWait(std::chrono::milliseconds(500));
    manager_->Start(false);
    impl_ = std::make_unique<TQDMImpl>(*manager_);
  }
  void TearDown() override {
    impl_.reset();
    manager_.reset();
  }

  PortInstallation install_;
  SerialLogger silent_;
  std::unique_ptr<DeviceManager> manager_;
  std::unique_ptr<TQDMImpl> impl_;
};

constexpr int kCom = 0, kLpt = 1, kUsb = 2;

TEST_F(QdmImplTest, DirectPortBytesAndUsbSamplesForTheOwnerOnly) {
  Make(false);
  ASSERT_EQ(impl_->UpdatePort(std::string("lpt1", 5)), 1);
  const uint32_t cfg = impl_->GetConfigHandle();
  ASSERT_EQ(impl_->GetDeviceCount(cfg), 2u);  // LPT1, then the USB logger
  const uint32_t lpt = impl_->OpenDevice("a", cfg, 0);
  const uint32_t usb = impl_->OpenDevice("a", cfg, 1);
  ASSERT_EQ(lpt, uint32_t(kLpt + 1));
  ASSERT_EQ(usb, uint32_t(kUsb + 1));

  EXPECT_EQ(impl_->DeviceDirectWriteByte("a", lpt, 0, 0x5A), 1);
  EXPECT_EQ(impl_->DeviceDirectReadByte("a", lpt, 0, 0x1234), 0x5Au);
  EXPECT_EQ(impl_->DeviceDirectReadByte("b", lpt, 0, 0x1234), 0x1234u);
  EXPECT_EQ(impl_->DeviceDirectWriteByte("b", lpt, 0, 0), 0);
  EXPECT_EQ(impl_->DeviceDirectReadByte("a", usb, 0, 0x1234), 0x1234u);
  EXPECT_EQ(impl_->DeviceGetHandle("a", lpt), 0xFFFFFFFFu);  // no file handle besides serial ports

  const std::string definition(12, '\x01');
  EXPECT_EQ(impl_->DeviceF6DefSample("a", lpt, definition), 0);
  EXPECT_EQ(impl_->DeviceF6DefSample("b", usb, definition), 0);
  ASSERT_EQ(impl_->DeviceF6DefSample("a", usb, definition), 1);
  EXPECT_EQ(install_.usb_target.SampleDefinition().substr(0, 12), definition);
  std::string samples;
  for (int i = 0; i < 400; ++i) samples += std::string(12, static_cast<char>(i));
  install_.usb_target.QueueSamples(samples);
  // A size past the port's 1024-byte buffer reads at most the buffer's worth.
  Bytes data;
  ASSERT_EQ(impl_->DeviceF6ReadSamples("a", usb, 0xFFFFFFFF, 0xFFFFFFFF, data), 1);
  EXPECT_GT(data.size(), 0u);
  EXPECT_LE(data.size(), TQDMImpl::kSampleBufferSize);
  EXPECT_EQ(data, samples.substr(0, data.size()));
  EXPECT_EQ(impl_->DeviceF6ReadSamples("b", usb, 64, 10, data), 0);

  // The connection leaves: both ports are closed and free again.
  EXPECT_EQ(impl_->Lock("a"), 1);
  impl_->AddNotifyWindow("a", 1);
  impl_->ConnectionClosed("a");
  EXPECT_EQ(impl_->OpenHandleCount(), 0u);
  // Its ports close on their workers.
  ASSERT_TRUE(impl_->Workers().WaitUntilIdle(std::chrono::seconds(20)));
  QCoreApplication::processEvents();
  EXPECT_FALSE(impl_->KnowsConnection("a"));
  EXPECT_EQ(manager_->ClientCount(), 0);
  EXPECT_EQ(manager_->Table().LockedPortCount(), 0);
  EXPECT_EQ(manager_->Table().GetPortState(kLpt), kPortDeviceKnown);
  EXPECT_EQ(impl_->OpenDevice("b", impl_->GetConfigHandle(), 1), usb);
}

TEST_F(QdmImplTest, RegistrationsAreOnePerWindowAndConnectionAndBounded) {
  Make(false);
  std::vector<std::pair<std::string, uint32_t>> sent;
  impl_->SetNotificationSink([&](const std::string& to, uint32_t message, uint32_t) { sent.emplace_back(to, message); });
  for (int i = 0; i < 1000; ++i) impl_->AddNotifyWindow("a", 7);
  impl_->AddNotifyWindowEx("a", 7, 0x8123);  // the same window: its message changes
  impl_->AddNotifyWindow("b", 7);
  impl_->Publish(5);
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, uint32_t>>{{"a", 0x8123}, {"b", 0x9000}}));

  for (int32_t id = 100; id < 100 + int32_t(TQDMImpl::kMaxRegistrationsPerConnection) - 1; ++id)
    impl_->AddNotifyWindow("a", id);
  EXPECT_THROW(impl_->AddNotifyWindow("a", 99999), std::runtime_error);
  impl_->AddNotifyWindow("a", 100);  // one it holds is still accepted
  impl_->AddNotifyWindow("b", 8);    // and another connection has a quota of its own
  sent.clear();
  impl_->Publish(6);
  EXPECT_EQ(sent.size(), TQDMImpl::kMaxRegistrationsPerConnection + 2);
  impl_->RemoveNotifyWindow("a", 7);
  impl_->AddNotifyWindow("a", 99999);
}

TEST_F(QdmImplTest, AConfigurationChangeWhileOpeningGivesTheDeviceBack) {
  Make(false);
  const uint32_t cfg = impl_->GetConfigHandle();
  ASSERT_EQ(impl_->GetDeviceCount(cfg), 1u);  // the USB logger
  // The configuration changes during the grid refill of the opening.
  bool once = true;
  QObject::connect(&manager_->Ports(), &PortManager::PortGridChanged, [&] {
    if (once) manager_->Table().InvalidateConfigHandle();
    once = false;
  });
  EXPECT_EQ(impl_->OpenDevice("a", cfg, 0), 0u);
  EXPECT_EQ(impl_->OpenHandleCount(), 0u);
  EXPECT_EQ(manager_->Table().LockedPortCount(), 0);
  EXPECT_FALSE(manager_->Table().Port(kUsb)->opened_by_client);
  EXPECT_EQ(impl_->OpenDevice("a", impl_->GetConfigHandle(), 0), uint32_t(kUsb + 1));
}

TEST_F(QdmImplTest, StartedByTheBusItClosesAfterTheLastClientOnceScansHaveEnded) {
  Make(true);
  QSignalSpy finished(manager_.get(), &DeviceManager::Finished);
  EXPECT_EQ(impl_->Lock("a"), 1);
  EXPECT_EQ(impl_->Lock("b"), 2);
  // A scan of the silent port is running when the last client goes.
  manager_->Ports().StartScan(kCom);
  EXPECT_EQ(impl_->Unlock("a"), 1);
  EXPECT_FALSE(manager_->Closing());
  impl_->ConnectionClosed("b");
  EXPECT_TRUE(manager_->Closing());
  EXPECT_EQ(impl_->GetStatus() & DeviceManager::kStatusClosing, DeviceManager::kStatusClosing);
  // The scan may still run; the manager finishes once it has ended.
  if (manager_->Ports().ScanThreadCount() > 0) {
    EXPECT_FALSE(manager_->IsFinished());
  }
  ASSERT_TRUE(manager_->Ports().WaitForScanThreads(20000));
  ASSERT_TRUE(testing::ServeUntil([&] { return manager_->IsFinished(); }));
  EXPECT_EQ(finished.count(), 1);
  // Update all ports does nothing any more.
  manager_->UpdateAllPorts();
  EXPECT_EQ(manager_->Ports().ScanThreadCount(), 0);
}

TEST_F(QdmImplTest, StartedByHandItRunsOnWithoutClients) {
  Make(false);
  EXPECT_EQ(impl_->Lock("a"), 1);
  EXPECT_EQ(impl_->Unlock("a"), 0);
  impl_->ConnectionClosed("a");
  EXPECT_FALSE(manager_->Closing());
}

TEST_F(QdmImplTest, StartedByTheBusItClosesWhenItsLastCallerLeavesWithoutEverLocking) {
  Make(true);
  impl_->ClientCalled("a");
  impl_->ClientCalled("b");
  impl_->ClientCalled("b");
  impl_->GetStatus();
  impl_->ConnectionClosed("a");
  EXPECT_FALSE(manager_->Closing());
  // A connection that never called goes unnoticed.
  impl_->ConnectionClosed("c");
  EXPECT_FALSE(manager_->Closing());
  impl_->ConnectionClosed("b");
  EXPECT_TRUE(manager_->Closing());
}

TEST_F(QdmImplTest, DriverDescriptionHoldsBelongToTheirConnection) {
  Make(false);
  ASSERT_GE(manager_->Table().DriverCount(), 1u);
  // Beside the clients' holds, a port whose device uses the driver holds it too.
  const uint32_t own = manager_->Table().Driver(0)->lock_count;
  auto held = [&] { return manager_->Table().Driver(0)->lock_count - own; };
  EXPECT_EQ(impl_->LockDeviceDriverInfo("a", 1), 1);
  EXPECT_EQ(impl_->LockDeviceDriverInfo("a", 1), 1);
  EXPECT_EQ(impl_->LockDeviceDriverInfo("b", 1), 1);
  EXPECT_EQ(held(), 3u);
  // Another connection cannot give back a's holds, nor one it never took.
  EXPECT_EQ(impl_->UnlockDeviceDriverInfo("c", 1), 0);
  EXPECT_EQ(impl_->UnlockDeviceDriverInfo("b", 1), 1);
  EXPECT_EQ(impl_->UnlockDeviceDriverInfo("b", 1), 0);
  EXPECT_EQ(held(), 2u);
  // What a connection still holds when it leaves is given back.
  impl_->ConnectionClosed("a");
  EXPECT_EQ(held(), 0u);
  EXPECT_FALSE(impl_->KnowsConnection("a"));
}

TEST_F(QdmImplTest, ADescriptionValueTooLargeForOneReplyFails) {
  // A reply of the bus carries at most 64 MiB of bytes; a larger value made the bus library abort
  // the whole manager. Values up to the size of a block piece are given.
  const size_t limit = TQDMImpl::kMaxDriverInfoBytes;
  install_.WriteFile("mx40.DAT", "[Properties]\r\nFits=" + std::string(limit, 'a') + "\r\nTooLong=" +
                                     std::string(limit + 1, 'b') + "\r\n[English]\r\nShortName=MX\r\n");
  Make(false);
  ASSERT_EQ(impl_->LockDeviceDriverInfo("a", 1), 1);
  Bytes value;
  EXPECT_EQ(impl_->GetDeviceDriverInfoString(1, 1, std::string("Fits", 5), -1, value), 1);
  EXPECT_EQ(value.size(), limit);
  value = "kept";
  EXPECT_EQ(impl_->GetDeviceDriverInfoString(1, 1, std::string("TooLong", 8), -1, value), 0);
  EXPECT_TRUE(value == "kept") << value.size() << " bytes";
  EXPECT_EQ(impl_->GetDeviceDriverInfoString(1, 2, std::string("ShortName", 10), -1, value), 1);
  EXPECT_EQ(value, "MX");
}

// Two loggers, both found: on COM1 through a node the test can take away, and on COM2. Whatever
// changes the set of devices afterwards, the handle they were listed under never opens another
// port's logger, and a new handle is published.
class AHandleNamesOneSetOfDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApplication();
    install_.WriteStandardFiles();
    PortInstallation::SetPortCounts(2, 0, 0);
    node_ = install_.program.File("ttyCOM1");
    ASSERT_EQ(::symlink(loggers_[0].pty.path().c_str(), node_.c_str()), 0);
    PortInstallation::SetInternalName("COM1", node_);
    PortInstallation::SetInternalName("COM2", loggers_[1].pty.path());
    manager_ = std::make_unique<DeviceManager>(install_.ProgramPath(), false, install_.environment,
                                               [](const std::string&) {});
    manager_->Table().SetLockWait(std::chrono::milliseconds(500));
    manager_->Start(false);
    impl_ = std::make_unique<TQDMImpl>(*manager_);
    // (found now, or known from the device list an earlier manager wrote)
    impl_->UpdatePort(std::string("COM1", 5));
    impl_->UpdatePort(std::string("COM2", 5));
    handle_ = impl_->GetConfigHandle();
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(impl_->GetDeviceCount(handle_), 2u);
  }
  void TearDown() override {
    impl_.reset();
    manager_.reset();
  }

  PortInstallation install_;
  SerialLogger loggers_[2];
  std::string node_;
  std::unique_ptr<DeviceManager> manager_;
  std::unique_ptr<TQDMImpl> impl_;
  uint32_t handle_ = 0;
};

TEST_F(AHandleNamesOneSetOfDevices, NoPathThatChangesTheSetLetsTheOldHandleOpenAnotherPortsLogger) {
  struct Case {
    const char* path;
    std::function<void()> change;
  };
  auto node_gone = [this] { ASSERT_EQ(::unlink(node_.c_str()), 0); };
  const std::vector<Case> cases = {
      {"the node goes and an open finds it gone",
       [&, this] {
         node_gone();
         EXPECT_EQ(impl_->OpenDevice("c", handle_, 0), 0u);
       }},
      {"the node goes and a client's UpdatePort finds it gone",
       [&, this] {
         node_gone();
         EXPECT_EQ(impl_->UpdatePort(std::string("COM1", 5)), 0);
       }},
      {"the node goes and a device change probes the ports",
       [&, this] {
         node_gone();
         manager_->Ports().DeviceChanged(DeviceChange{DeviceChange::Kind::NodesChanged, {}});
       }},
      {"the node goes and Update all ports runs",
       [&, this] {
         node_gone();
         manager_->UpdateAllPorts();
         ASSERT_TRUE(manager_->Ports().WaitForScanThreads(20000));
       }},
      {"the port is removed while a client holds it, then given back",
       [this] {
         const uint32_t held = impl_->OpenDevice("c", handle_, 0);
         ASSERT_EQ(held, 1u);
         manager_->Table().SetRemoved(0, true);
         impl_->CloseDevice("c", held);
       }},
      {"the logger falls silent and a client's UpdatePort forgets it",
       [this] {
         loggers_[0].logger.SetSilent(true);
         EXPECT_EQ(impl_->UpdatePort(std::string("COM1", 5)), 1);
       }},
      {"the logger falls silent and a scan thread forgets it",
       [this] {
         loggers_[0].logger.SetSilent(true);
         manager_->Ports().StartScan(0);
         ASSERT_TRUE(manager_->Ports().WaitForScanThreads(20000));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TearDown();
    loggers_[0].logger.SetSilent(false);
    ::unlink(node_.c_str());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    const std::optional<Bytes> first = impl_->GetDevicePortName(handle_, 0);
    ASSERT_EQ(first, Bytes("COM1"));
    QSignalSpy published(&manager_->Ports(), &PortManager::ConfigurationChanged);

    ASSERT_NO_FATAL_FAILURE(c.change());
    // Device number 0 meant COM1's logger, number 1 COM2's: nothing else may open under the old handle.
    for (uint32_t no = 0; no < 2; ++no) {
      const uint32_t opened = impl_->OpenDevice("c", handle_, no);
      EXPECT_TRUE(opened == 0 || opened == no + 1) << "device " << no << " opened port handle " << opened;
      if (opened != 0) impl_->CloseDevice("c", opened);
    }
    EXPECT_NE(impl_->GetConfigHandle(), handle_);
    // The next handle is published and names the set as it is now: COM2's logger alone.
    ASSERT_TRUE(testing::ServeUntil([&] { return published.count() > 0 && impl_->GetConfigHandle() != 0; }));
    const uint32_t now = impl_->GetConfigHandle();
    EXPECT_EQ(published.back().value(0).toUInt(), now);
    EXPECT_EQ(impl_->GetDeviceCount(now), 1u);
    EXPECT_EQ(impl_->GetDevicePortName(now, 0), Bytes("COM2"));
  }
}

}  // namespace
}  // namespace qv

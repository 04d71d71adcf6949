// Port state, the port lock, probing, rescanning and the configuration handle, against simulated
// loggers on pseudo-terminals (a healthy, a faulty and a silent one), a simulated USB storage
// logger and an in-memory parallel port.
#include <gtest/gtest.h>

#include <thread>

#include "devman/ports/tests/port_test_support.h"
#include "devman/link/serial_port.h"

namespace qv {
namespace {

using qv::testing::PortInstallation;
using qv::testing::SerialLogger;

// Drives one tCommunication port table against simulated devices and checks what it reports after
// each step. The fixture prepares the simulated installation, reads the registry, probes and fills
// the grid, so each fixture test starts with identified USB storage and serial and parallel ports
// that are merely free. A scan then takes a port through lock, rescan, link close and unlock, and
// returns whether the known device changed. The constants are table indexes and depend on the port
// counts 3, 1, 1 set in SetUp: serial ports come first, then parallel, then USB.
constexpr int kHealthy = 0, kFaulty = 1, kSilent = 2, kLpt = 3, kUsb = 4;

class PortState : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.WriteStandardFiles();
    // The faulty logger's identity frame fails its check.
    std::string frame = qv::testing::BuildIdentityFrame(qv::testing::SimulatedIdentity{});
    // One bit is flipped after the frame is built, so its length and all other bytes stay as in a
    // good frame.
    frame[12] = static_cast<char>(frame[12] ^ 0x10);
    loggers_[kFaulty].logger.SetIdentityFrame(frame);
    loggers_[kSilent].logger.SetSilent(true);
    install_.lpt_logger.SetIdentityFrame(qv::testing::BuildIdentityFrame(Named("LPT-MX")));
    install_.usb_logger.SetIdentityFrame(qv::testing::BuildIdentityFrame(Named("USB-MX")));
    PortInstallation::SetPortCounts(3, 1, 1);
    // Table index i is COM(i+1) and is served by loggers_[i], so index 0 is COM1. The names and
    // counts must be in place before ReadRegistry builds the table from them.
    for (int i = 0; i < 3; ++i) PortInstallation::SetInternalName("COM" + std::to_string(i + 1), loggers_[i].pty.path());
    table_ = install_.MakeTable();
    table_->SetLockWait(std::chrono::milliseconds(500));
    table_->ReadRegistry();
    Probe();
  }

  // A probe and the grid refill that follows it.
  void Probe() {
    table_->ProbeAllPorts();
    // A port whose grid row is -1 can't be locked, so the tests that lock a port depend on this
    // step.
    table_->AssignGridRows();
  }

  static qv::testing::SimulatedIdentity Named(const std::string& name) {
    qv::testing::SimulatedIdentity id;
    id.name = name;
    return id;
  }

  // Returns whether the rescan changed the known device. The link is closed explicitly because
  // unlocking leaves it open. The lock is checked with EXPECT_TRUE since ASSERT_TRUE can't be used
  // in a function that returns a value; after a failed lock the remaining steps still run.
  bool Scan(int port) {
    EXPECT_TRUE(table_->LockPort(port, true));
    bool changed = table_->RescanPort(port);
    table_->ClosePortLink(port);
    table_->LockPort(port, false);
    return changed;
  }

  PortInstallation install_;
  SerialLogger loggers_[3];
  // Declared last, so it is destroyed first, while the installation and the loggers it works with
  // still exist.
  std::unique_ptr<tCommunication> table_;
};

TEST_F(PortState, ProbeFindsThePortsThatOpen) {
  // Probing a serial or parallel port finds out whether it opens, not what is attached. The faulty
  // and silent loggers therefore count as free just like the healthy one, and a device becomes
  // known only through a scan.
  for (int port : {kHealthy, kFaulty, kSilent, kLpt}) EXPECT_EQ(table_->GetPortState(port), kPortFree) << port;
  // The USB logger was identified at start-up.
  EXPECT_EQ(table_->Port(kUsb)->identity.Name(), "USB-MX");
  EXPECT_EQ(table_->GetPortState(kUsb), kPortDeviceKnown);
  install_.plug.SetPlugged(false);
  Probe();
  EXPECT_EQ(table_->GetPortState(kUsb), kPortNotPresent);
  EXPECT_EQ(table_->Port(kUsb)->grid_row, -1);
}

TEST_F(PortState, LockRules) {
  EXPECT_TRUE(table_->LockPort(kHealthy, true));
  EXPECT_TRUE(table_->Link(kHealthy)->IsOpen());
  EXPECT_FALSE(table_->LockPort(kHealthy, true));
  EXPECT_EQ(table_->LockedPortCount(), 1);
  EXPECT_TRUE(table_->TakeLockMarksChanged());
  EXPECT_TRUE(table_->LockPort(kHealthy, false));
  EXPECT_TRUE(table_->LockPort(kHealthy, false));  // not locked: succeeds, count unchanged
  EXPECT_EQ(table_->LockedPortCount(), 0);

  // From here each reason for refusing a lock (no grid row, removed, offline) is set alone and
  // undone before the next, so a refusal can have only that one cause. The final count of 0 shows
  // that refused attempts leave nothing behind.
  table_->SetGridRow(kHealthy, -1);
  EXPECT_FALSE(table_->LockPort(kHealthy, true));
  table_->SetGridRow(kHealthy, 1);
  table_->SetRemoved(kHealthy, true);
  EXPECT_FALSE(table_->LockPort(kHealthy, true));
  table_->SetRemoved(kHealthy, false);
  ASSERT_TRUE(table_->SetPortOffline(kHealthy, true));
  EXPECT_FALSE(table_->LockPort(kHealthy, true));
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortSuspended);
  ASSERT_TRUE(table_->SetPortOffline(kHealthy, false));
  EXPECT_TRUE(table_->LockPort(kHealthy, true));
  EXPECT_TRUE(table_->LockPort(kHealthy, false));
  EXPECT_EQ(table_->LockedPortCount(), 0);
}

TEST_F(PortState, ProbeAndRegistryLeaveALockedPortAlone) {
  ASSERT_TRUE(table_->LockPort(kHealthy, true));
  tComm* link = table_->Link(kHealthy);
  Probe();
  auto port = table_->Port(kHealthy);
  EXPECT_TRUE(port->locked);
  EXPECT_TRUE(port->present);
  EXPECT_EQ(port->grid_row, 1);
  EXPECT_TRUE(link->IsOpen());
  // The table is neither rebuilt nor written while a port is locked.
  PortInstallation::SetPortCounts(1, 0, 0);
  // The new counts would give a table of 1 port, but the old 3 + 1 + 1 = 5 must remain. The link
  // pointer must stay the same too, since the holder of the lock may still be using it.
  table_->ReadRegistry();
  EXPECT_EQ(table_->GetPortCount(), 5u);
  EXPECT_EQ(table_->Link(kHealthy), link);
  EXPECT_TRUE(table_->LockPort(kHealthy, false));
  EXPECT_TRUE(link->IsOpen());  // giving a port back leaves its link as it is
}

TEST_F(PortState, LockWaitsForThePortTableLockAndGivesUp) {
  table_->SetLockWait(std::chrono::milliseconds(100));
  std::timed_mutex& semaphore = table_->Semaphore();
  std::atomic<bool> held{false}, release{false};
  // The mutex is held by a second thread because a std::timed_mutex must not be tried again by the
  // thread that owns it. The main thread waits for held before it starts the clock, so the lock
  // attempt is sure to find the mutex taken.
  std::thread holder([&] {
    semaphore.lock();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    semaphore.unlock();
  });
  while (!held) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(table_->LockPort(kHealthy, true));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(table_->LockedPortCount(), 0);
  EXPECT_FALSE(table_->Port(kHealthy)->locked);
  // The holder loops until this is set, so it has to come before join or the test would hang.
  release = true;
  holder.join();
  EXPECT_TRUE(table_->LockPort(kHealthy, true));
  EXPECT_TRUE(table_->LockPort(kHealthy, false));
}

TEST_F(PortState, PortHeldByAnotherProgramIsInUseUntilReleased) {
  auto other = std::make_unique<SerialPort>();
  ASSERT_EQ(other->Open(loggers_[kHealthy].pty.path()), SerialPort::OpenResult::Opened);
  Probe();
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortInUseByOtherProgram);
  EXPECT_FALSE(table_->LockPort(kHealthy, true));
  EXPECT_EQ(table_->LockedPortCount(), 0);
  other.reset();
  // No probe runs after the other program lets go, so the lock itself has to open the port and
  // replace the in-use state with free.
  ASSERT_TRUE(table_->LockPort(kHealthy, true));
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortFree);
  EXPECT_TRUE(table_->LockPort(kHealthy, false));
}

TEST_F(PortState, ScanTriesTheParameterSetsInOrderAndKeepsTheFirstThatAnswers) {
  // The identity start of both reads at the first set goes unanswered.
  for (uint64_t byte : {0, 1}) {
    qv::testing::Fault drop;
    drop.at_byte = byte;
    loggers_[kHealthy].logger.AddFault(drop);
  }
  EXPECT_TRUE(Scan(kHealthy));
  auto port = table_->Port(kHealthy);
  EXPECT_EQ(port->identity.Name(), "MX40");
  EXPECT_EQ(port->line_settings, qv::testing::DcbOf(38400));
  EXPECT_EQ(port->line_settings_name, "fast");
  EXPECT_EQ(port->timeout, 300u);
  EXPECT_EQ(port->driver, 0);
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortDeviceKnown);
  // Two poll bytes go unanswered at the first parameter set and the third is answered at the
  // second, which is why the "fast" settings are the ones kept.
  EXPECT_EQ(loggers_[kHealthy].logger.Received().substr(0, 3), "\xF7\xF7\xF7");
  EXPECT_FALSE(table_->Link(kHealthy)->IsOpen());

  // The same device again: no change. A device that no longer answers is forgotten.
  EXPECT_FALSE(Scan(kHealthy));
  // A driver's lock count follows the ports that use it. Finding the same device again must not
  // raise it to 2, and forgetting the device must bring it back to 0.
  EXPECT_EQ(table_->Driver(0)->lock_count, 1u);
  loggers_[kHealthy].logger.SetSilent(true);
  EXPECT_TRUE(Scan(kHealthy));
  EXPECT_TRUE(table_->Port(kHealthy)->identity.IsAllZero());
  EXPECT_EQ(table_->Port(kHealthy)->driver, -1);
  EXPECT_EQ(table_->Driver(0)->lock_count, 0u);
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortFree);
}

TEST_F(PortState, ADifferentDeviceReplacesTheKnownOne) {
  ASSERT_TRUE(Scan(kHealthy));
  loggers_[kHealthy].logger.SetIdentityFrame(qv::testing::BuildIdentityFrame(Named("Other")));
  EXPECT_TRUE(Scan(kHealthy));
  EXPECT_EQ(table_->Port(kHealthy)->identity.Name(), "Other");
  // The other name selects driver 1, and the port's hold on driver 0 has to be given up in the
  // same scan.
  EXPECT_EQ(table_->Port(kHealthy)->driver, 1);
  EXPECT_EQ(table_->Driver(0)->lock_count, 0u);
}

TEST_F(PortState, ADeviceWithoutFrameIsKnownAfterOneScanAndStored) {
  loggers_[kHealthy].logger.SetIdentityFrame(qv::testing::ZeroLengthIdentityFrame());
  ASSERT_TRUE(Scan(kHealthy));
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortDeviceKnown);
  // The same device again is no change.
  EXPECT_FALSE(Scan(kHealthy));
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortDeviceKnown);

  table_->SetModified();
  table_.reset();  // the device list is written at the end
  table_ = install_.MakeTable();
  table_->ReadRegistry();
  // Only a probe runs on the new table, without a scan, so the known state can come only from the
  // stored device list.
  Probe();
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortDeviceKnown);
}

TEST_F(PortState, FaultyAndSilentLoggersGiveNoDevice) {
  EXPECT_FALSE(Scan(kFaulty));
  EXPECT_FALSE(Scan(kSilent));
  EXPECT_EQ(table_->GetPortState(kFaulty), kPortFree);
  EXPECT_EQ(table_->GetPortState(kSilent), kPortFree);
  // The faulty logger was asked at both sets, twice each (two poll bytes).
  const std::string received = loggers_[kFaulty].logger.Received();
  EXPECT_EQ(std::count(received.begin(), received.end(), '\xF7'), 4);
}

TEST_F(PortState, ParallelAndUsbPortsAreScanned) {
  EXPECT_TRUE(Scan(kLpt));
  EXPECT_EQ(table_->Port(kLpt)->identity.Name(), "LPT-MX");
  EXPECT_EQ(table_->Port(kLpt)->line_settings_name, "lpt");
  EXPECT_EQ(table_->Port(kLpt)->timeout, 150u);
  EXPECT_EQ(table_->Port(kLpt)->base_address_found, 0x378);
  EXPECT_FALSE(Scan(kUsb));  // identified at start-up
  install_.usb_logger.SetIdentityFrame(qv::testing::BuildIdentityFrame(Named("Other")));
  EXPECT_TRUE(Scan(kUsb));
  EXPECT_EQ(table_->Port(kUsb)->identity.Name(), "Other");
}

TEST_F(PortState, OpenDeviceIdentityIsReadOnlyForAPortOpenedByAClient) {
  ASSERT_TRUE(Scan(kHealthy));
  tDeviceIDTag record;
  // Filled with a non-zero pattern so that the check below proves the record is cleared even when
  // the read is refused.
  record.bytes.fill(0xAA);
  EXPECT_FALSE(table_->ReadOpenDeviceIdentity(kHealthy, record));
  EXPECT_TRUE(record.IsAllZero());

  ASSERT_TRUE(table_->LockPort(kHealthy, true));
  table_->SetOpenedByClient(kHealthy, true);
  EXPECT_EQ(table_->GetPortState(kHealthy), kPortOpenedByClient);
  EXPECT_FALSE(table_->RescanPort(kHealthy));  // a client's port is left alone
  EXPECT_TRUE(table_->ReadOpenDeviceIdentity(kHealthy, record));
  EXPECT_EQ(record, table_->Port(kHealthy)->identity);
  loggers_[kHealthy].logger.SetSilent(true);
  // The result says whether the port could be asked, not whether a device answered: a silent
  // device gives true with an all-zero record.
  EXPECT_TRUE(table_->ReadOpenDeviceIdentity(kHealthy, record));
  EXPECT_TRUE(record.IsAllZero());
  table_->SetOpenedByClient(kHealthy, false);
  table_->ClosePortLink(kHealthy);
  table_->LockPort(kHealthy, false);
}

TEST_F(PortState, ConfigurationHandleRules) {
  EXPECT_EQ(table_->CurrentConfigHandle(), 0u);
  EXPECT_EQ(table_->PublishConfigHandle(), 1u);
  EXPECT_EQ(table_->PublishConfigHandle(), 0u);  // nothing changed: nothing to publish
  table_->InvalidateConfigHandle();
  // Invalidating twice counts as one change, so the next handle is 2, not 3.
  table_->InvalidateConfigHandle();
  EXPECT_EQ(table_->CurrentConfigHandle(), 0u);
  EXPECT_EQ(table_->PublishConfigHandle(), 2u);
  // The first value is the last number handed out, the second the current handle. Counting on from
  // 0xFFFFFFFF wraps to 0, which means "no valid handle", so 0 is skipped and 1 is published.
  table_->SetConfigHandles(0xFFFFFFFF, 5);
  table_->InvalidateConfigHandle();
  EXPECT_EQ(table_->PublishConfigHandle(), 1u);
}

TEST(PortNames, BroadcastNamesFindTheirPortExactly) {
  PortInstallation install;
  install.WriteStandardFiles();
  PortInstallation::SetPortCounts(12, 1, 0);
  PortInstallation::SetInternalName("COM3", "/dev/ttyUSB0");
  auto table = install.MakeTable();
  table->ReadRegistry();
  struct Case {
    const char* text;
    int port;
  };
  // With 12 serial ports and 1 parallel port, COM1 to COM12 are indexes 0 to 11 and LPT1 is 12.
  // COM1 is also the start of COM10 to COM12, so matching by prefix would be wrong. COM3 is found
  // by its own name and by its internal name, and a name that fits no port gives -1.
  const Case cases[] = {{"COM12", 11}, {"COM1", 0}, {"\\\\.\\COM12", 11}, {"COM13", -1}, {"LPT1", 12},
                        {"COM", -1},   {"COMX", -1}, {"/dev/ttyUSB0", 2}, {"COM3", 2}, {"/dev/ttyS0", -1}};
  for (const Case& c : cases) EXPECT_EQ(table->FindPortByName(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace qv

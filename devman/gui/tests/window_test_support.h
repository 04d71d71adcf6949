// A device manager installation for the window's tests: three serial ports with simulated loggers
// on pseudo-terminals (COM1 and COM2 answer as "MX40" and "MX80", COM3 is silent), and a manager
// host without Qt that runs what the manager's port side does: the grid refill with the publication
// of the configuration handle, the lock-mark refresh, and scans (run at once on the calling thread,
// so that the presenter's tests see their end).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devman/gui/manager_window_presenter.h"
#include "devman/ports/scan_port.h"
#include "devman/ports/tests/port_test_support.h"

namespace qv::testing {

inline constexpr int kCom1 = 0, kCom2 = 1, kCom3 = 2;

// Update all ports as the manager runs it, over any host.
inline void UpdateAllPortsThrough(ManagerWindowHost& host) {
  tCommunication& table = host.Table();
  if (!host.PortsActive() || host.Closing()) return;
  table.SetModified();
  const int count = static_cast<int>(table.GetPortCount());
  for (int i = 0; i < count; ++i) {
    std::optional<tCommTag> port = table.Port(i);
    if (port && tCommunication::GetPortState(*port) == kPortDeviceKnown && !port->manually_linked) {
      table.SetIdentity(i, tDeviceIDTag{});
      table.InvalidateConfigHandle();
    }
  }
  if (table.LockedPortCount() == 0) host.RefreshPortMarks();
  host.UpdatePortGrid(true);
  for (int i = 0; i < count; ++i) {
    std::optional<tCommTag> port = table.Port(i);
    if (!port || port->grid_row < 0 || port->locked || port->manually_linked || port->suspended) continue;
    if (port->in_use_by_other_program && !host.RetryPortInUse(i)) continue;
    if (table.GetPortState(i) == kPortFree) host.StartScan(i);
  }
}

// Opens a port in use by another program once, through the port lock.
inline bool RetryPortInUseThroughLock(tCommunication& table, int index) {
  std::optional<tCommTag> port = table.Port(index);
  if (!port || port->locked) return false;
  if (!port->in_use_by_other_program) return true;
  if (!table.LockPort(index, true)) return false;
  table.ClosePortLink(index);
  table.LockPort(index, false);
  return true;
}

class InlineWindowHost : public ManagerWindowHost, public ScanHost {
 public:
  explicit InlineWindowHost(tCommunication& table) : table_(table) {}
  void SetPresenter(ManagerWindowPresenter* presenter) { presenter_ = presenter; }

  void Start() {
    table_.ReadRegistry();
    table_.ProbeAllPorts();
    UpdatePortGrid(true);
  }

  tCommunication& Table() override { return table_; }
  void UpdatePortGrid(bool refresh_marks) override {
    table_.AssignGridRows();
    table_.MarkLockMarksChanged();
    if (presenter_) presenter_->FillGrid();
    if (const uint32_t handle = table_.PublishConfigHandle(); handle != 0) published.push_back(handle);
    if (refresh_marks) RefreshPortMarks();
  }
  void RefreshPortMarks() override {
    if (table_.TakeLockMarksChanged() && presenter_) presenter_->ShowPortMarks();
  }
  void StartScan(int index) override {
    scans.push_back(index);
    ExecuteScanPort(table_, *this, index);
  }
  void UpdateAllPorts() override { UpdateAllPortsThrough(*this); }
  bool RetryPortInUse(int index) override { return RetryPortInUseThroughLock(table_, index); }
  int32_t ClientCount() const override { return clients; }
  bool Closing() const override { return closing; }
  bool PortsActive() const override { return active; }
  void SetPortsActive(bool value) override { active = value; }
  void Close() override { closing = true; }

  void Synchronize(const std::function<void()>& work) override { work(); }
  void ScanThreadEnded() override {}

  std::vector<uint32_t> published;
  std::vector<int> scans;
  int32_t clients = 0;
  bool closing = false;
  bool active = true;

 private:
  tCommunication& table_;
  ManagerWindowPresenter* presenter_ = nullptr;
};

// The installation: the program's files, the registry's three serial ports, their loggers.
class WindowInstallation {
 public:
  WindowInstallation() {
    install.WriteStandardFiles();
    SimulatedIdentity second;
    second.name = "MX80";
    loggers[kCom2].logger.SetIdentityFrame(BuildIdentityFrame(second));
    loggers[kCom3].logger.SetSilent(true);
    PortInstallation::SetPortCounts(3, 0, 0);
    for (int i = 0; i < 3; ++i) PortInstallation::SetInternalName("COM" + std::to_string(i + 1), loggers[i].pty.path());
  }

  void SetOption(const char* name, int32_t value) {
    PortInstallation::SetMachine("SOFTWARE\\Quorvik\\Device Manager", name, value);
  }

  PortInstallation install;
  SerialLogger loggers[3];
};

}  // namespace qv::testing

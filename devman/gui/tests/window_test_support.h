// A device manager installation for the window's tests: three serial ports with simulated loggers
// on pseudo-terminals (COM1 and COM2 answer as "MX40" and "MX80", COM3 is silent), and a manager
// host without Qt that runs what the manager's port side does: the grid refill with the publication
// of the configuration handle, the lock-mark refresh, and scans and Update port (run at once on the
// calling thread, so that the presenter's tests see their end; Update all ports is the manager's and
// only counted).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devman/gui/manager_window_presenter.h"
#include "devman/ports/scan_port.h"
#include "devman/ports/tests/port_test_support.h"

namespace qv::testing {

inline constexpr int kCom1 = 0, kCom2 = 1, kCom3 = 2;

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
  // As the manager's update: the scan, then the publication, then its outcome.
  void UpdatePort(int index, std::function<void(ScanOutcome)> ended) override {
    scans.push_back(index);
    ScanOutcome outcome = ScanOutcome::kNotTaken;
    ExecuteScanPort(table_, *this, index, [&](ScanOutcome o) { outcome = o; });
    table_.InvalidateConfigHandle();
    UpdatePortGrid(true);
    ended(outcome);
  }
  void UpdateAllPorts(std::function<void(const std::vector<std::pair<int, ScanOutcome>>&)> ended) override {
    ++update_all;
    update_all_ended = std::move(ended);
  }
  std::function<void(const std::vector<std::pair<int, ScanOutcome>>&)> update_all_ended;
  bool RetryPortInUse(int index) override { return table_.RetryPortInUse(index); }
  void TakePortFromClient(int index) override {
    table_.SetOpenedByClient(index, false);
    table_.ClosePortLink(index);
    table_.LockPort(index, false);
    UpdatePortGrid(true);
  }
  int32_t ClientCount() const override { return clients; }
  bool Closing() const override { return closing; }
  bool PortsActive() const override { return active; }
  void SetPortsActive(bool value) override { active = value; }
  void Close() override { closing = true; }

  void Synchronize(const std::function<void()>& work) override { work(); }
  void ScanThreadEnded() override {}
  int ScanThreadCount() const override { return 0; }

  std::vector<uint32_t> published;
  std::vector<int> scans;
  int update_all = 0;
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

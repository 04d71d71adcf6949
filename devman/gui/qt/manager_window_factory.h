// The window of the device manager program: the manager's window and tray icon put behind the
// program's window seam (ManagerWindow), so that the manager's commands (DirectControl 1 and 2,
// closing) show and hide it.
#pragma once

#include <memory>

#include "devman/gui/qt/manager_window.h"
#include "devman/service/device_manager.h"

namespace qv {

// What the window needs of the running manager.
class DeviceManagerWindowHost : public ManagerWindowHost {
 public:
  explicit DeviceManagerWindowHost(DeviceManager& manager) : manager_(manager) {}
  tCommunication& Table() override { return manager_.Table(); }
  void UpdatePortGrid(bool refresh_marks) override { manager_.Ports().UpdatePortGrid(refresh_marks); }
  void RefreshPortMarks() override { manager_.Ports().RefreshPortMarks(); }
  void UpdatePort(int index, std::function<void(ScanOutcome)> ended) override {
    // The window may be gone when a scan ends late (the program closing): its answer is dropped then.
    std::weak_ptr<bool> alive = alive_;
    manager_.Ports().UpdatePorts({index}, [alive, ended = std::move(ended)](const auto& outcomes) {
      if (alive.lock() && !outcomes.empty()) ended(outcomes.front().second);
    });
  }
  void UpdateAllPorts(std::function<void(const std::vector<std::pair<int, ScanOutcome>>&)> ended) override {
    // As with UpdatePort: a window gone before the end drops the answer.
    std::weak_ptr<bool> alive = alive_;
    manager_.UpdateAllPorts([alive, ended = std::move(ended)](const auto& outcomes) {
      if (alive.lock()) ended(outcomes);
    });
  }
  bool RetryPortInUse(int index) override { return manager_.Table().RetryPortInUse(index); }
  void TakePortFromClient(int index) override {
    tCommunication& table = manager_.Table();
    manager_.Ports().RunOnPort(index, [&table, index] {
      table.SetOpenedByClient(index, false);
      table.ClosePortLink(index);
      table.LockPort(index, false);
    });
  }
  int32_t ClientCount() const override { return manager_.ClientCount(); }
  bool Closing() const override { return manager_.Closing(); }
  bool PortsActive() const override { return manager_.PortsActive(); }
  void SetPortsActive(bool active) override { manager_.SetPortsActive(active); }
  void Close() override { manager_.Close(); }

 private:
  DeviceManager& manager_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DeviceManagerWindow : public ManagerWindow {
 public:
  DeviceManagerWindow(DeviceManager& manager, bool use_tray);
  void ShowManagerWindow() override { window_.ShowWindow(); }
  void HideManagerWindow() override { window_.HideWindow(); }
  TQuorvikDeviceManager& Window() { return window_; }

 private:
  DeviceManagerWindowHost host_;
  TQuorvikDeviceManager window_;
};

// Whether the window shows at start-up: asked for with "-show", and also when a start by the user
// finds no tray, since a hidden window without a tray icon could not be reached.
bool ShowWindowAtStart(bool show_switch, bool tray_available, bool started_by_bus);

// The program's window factory: the window with a tray icon where the desktop has a tray, shown as
// ShowWindowAtStart says.
std::unique_ptr<ManagerWindow> MakeManagerWindow(DeviceManager& manager, bool show);
// The same for a desktop whose tray is or is not there, whatever this one offers.
std::unique_ptr<ManagerWindow> MakeManagerWindowForTray(DeviceManager& manager, bool show, bool tray_available);

}  // namespace qv

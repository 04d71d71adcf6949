// The manager's side of the port table on its GUI thread: scan threads and their count, the
// refill of the port grid with the publication of the configuration handle, the notification
// list, and device changes. It lives on the thread that runs the Qt event loop (the GUI thread);
// scan threads reach it only through Synchronize. The window shows what the signals report; the
// bus carries ConfigurationChanged and Notify to the clients.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "devman/ports/port_table.h"
#include "devman/ports/scan_port.h"

namespace qv {

class PortManager : public QObject, public ScanHost {
  Q_OBJECT

 public:
  // The message number of a registration without one.
  static constexpr uint32_t kNotifyMessage = 0x9000;
  // The wParam of a configuration change.
  static constexpr uint32_t kConfigurationChanged = 0x1000;

  struct TNotifyItem {
    int32_t window;
    uint32_t message;
  };

  explicit PortManager(tCommunication& table, QObject* parent = nullptr);
  // Stops device changes and waits for the scan threads (serving their hand-overs meanwhile).
  ~PortManager() override;

  tCommunication& Table() { return table_; }

  // Start-up: build the port table from the registry, probe the ports, fill the grid (which
  // publishes the first configuration handle, 1).
  void Start();

  // Scans.
  void ScanThreadStarted() { ++scan_threads_; }
  int ScanThreadCount() const override { return scan_threads_.load(); }
  // Counts a scan thread and starts it for the port.
  void StartScan(int index) override;
  // Serves the GUI thread's events until no scan thread runs or the time is up; true when none runs.
  bool WaitForScanThreads(int timeout_ms);
  // The closing flag: when the last scan thread ends while it is set, CloseRequested is emitted.
  void SetClosing(bool closing) { closing_ = closing; }
  bool Closing() const { return closing_.load(); }

  // Notification list, in the order of registration; duplicates are kept.
  void AddNotifyWindow(int32_t window) { AddNotifyWindowEx(window, kNotifyMessage); }
  void AddNotifyWindowEx(int32_t window, uint32_t message) { notify_.push_back({window, message}); }
  void RemoveNotifyWindow(int32_t window);
  const std::vector<TNotifyItem>& NotifyList() const { return notify_; }
  void NotifyWindows(uint32_t wparam, uint32_t lparam);

  // Device changes: sources (the udev monitor, the device folder, a test's source) read on the GUI
  // thread; each call adds one.
  void WatchDeviceChanges(std::unique_ptr<DeviceChangeSource> source);
  void DeviceChanged(const DeviceChange& change);

  // ScanHost.
  void Synchronize(const std::function<void()>& work) override;
  void RefreshPortMarks() override;
  void UpdatePortGrid(bool refresh_marks) override;
  void ScanThreadEnded() override;

 Q_SIGNALS:
  // The grid was refilled (rows and states may have changed).
  void PortGridChanged();
  // The lock marks changed.
  void PortMarksChanged();
  // A new configuration handle was published.
  void ConfigurationChanged(quint32 handle);
  // One per registration, in order, for every notification.
  void Notify(qint32 window, quint32 message, quint32 wparam, quint32 lparam);
  // The last scan thread ended while closing.
  void CloseRequested();

 private:
  void ReadDeviceChanges(DeviceChangeSource& source);

  tCommunication& table_;
  std::atomic<int> scan_threads_{0};
  // Held by a scan thread while it ends, so that this object outlives its last use there.
  std::mutex end_mutex_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> detached_{false};
  bool updating_grid_ = false;
  bool refreshing_marks_ = false;
  std::vector<TNotifyItem> notify_;
  struct WatchedSource {
    std::unique_ptr<DeviceChangeSource> source;
    std::unique_ptr<QSocketNotifier> notifier;
  };
  std::vector<WatchedSource> changes_;
};

}  // namespace qv

// The manager's side of the port table on its GUI thread: scan threads and their count, the
// refill of the port grid with the publication of the configuration handle, the notification
// list, and device changes. It lives on the thread that runs the Qt event loop (the GUI thread);
// scan threads reach it only through Synchronize. The window shows what the signals report; the
// bus carries ConfigurationChanged and Notify to the clients.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "devman/ports/port_table.h"
#include "devman/ports/port_workers.h"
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
  // The ports' workers: the clients' calls on a port, and closing it, run on its worker.
  PortWorkers& Workers() { return workers_; }
  // Runs work on the port's worker, behind the calls on the port, then refills the grid on this
  // thread (the window's forced Disconnect). Runs it at once when the workers are stopping.
  void RunOnPort(int index, std::function<void()> work);
  // Runs work on this object's thread: at once when called there, else queued (a worker hands the
  // grid's refill and the lock marks over so, without waiting for the window's thread).
  void OnOwnThread(std::function<void()> work);

  // Start-up: build the port table from the registry, probe the ports, fill the grid (which
  // publishes the first configuration handle, 1).
  void Start();

  // Scans.
  void ScanThreadStarted() { ++scan_threads_; }
  int ScanThreadCount() const override { return scan_threads_.load(); }
  // Counts a scan thread and starts it for the port.
  void StartScan(int index) override;
  // The outcome of each port an update scanned, in the order the scans ended.
  using UpdateEnded = std::function<void(const std::vector<std::pair<int, ScanOutcome>>&)>;
  // Update port and Update all ports: scans each port in a thread of its own. When the last has
  // ended, a new configuration handle is published and the registered windows are notified, also
  // when nothing changed (a client that asked for the update learns that it ran), and ended is
  // called with the outcomes (on this thread).
  void UpdatePorts(const std::vector<int>& ports, UpdateEnded ended = {});
  // Update all ports: the ports as the machine has them now, the grid refilled, then every shown
  // port that is free or has an automatically found device updated (UpdatePorts): a known device is
  // checked rather than forgotten first, and kept when it was pulled out during the check. Ports
  // locked, suspended, linked by hand or held by another program are left alone.
  void UpdateAllPorts(UpdateEnded ended = {});
  // The shown ports a scan may take: not locked, suspended or linked by hand, not held by another
  // program (one marked so is tried once), and free, or with a known device when known_too.
  std::vector<int> PortsToScan(bool known_too);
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
  PortWorkers workers_;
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

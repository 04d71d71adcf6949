#include "devman/ports/port_manager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace qv {

PortManager::PortManager(tCommunication& table, QObject* parent) : QObject(parent), table_(table) {}

PortManager::~PortManager() {
  changes_.clear();
  closing_ = true;
  // Scan threads still running hand over their work to this thread: serve it (as no-ops from now
  // on) until they are gone, since they use the port table that outlives this object only briefly.
  detached_ = true;
  while (scan_threads_.load() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  std::lock_guard ended(end_mutex_);
}

void PortManager::Start() {
  table_.ReadRegistry();
  table_.ProbeAllPorts();
  UpdatePortGrid(true);
}

void PortManager::StartScan(int index) {
  ScanThreadStarted();
  StartScanPort(table_, *this, index, table_.Options().SingleScanPriority);
}

bool PortManager::WaitForScanThreads(int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (scan_threads_.load() > 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
  return scan_threads_.load() == 0;
}

void PortManager::RemoveNotifyWindow(int32_t window) {
  notify_.erase(std::remove_if(notify_.begin(), notify_.end(), [&](const TNotifyItem& item) { return item.window == window; }),
                notify_.end());
}

void PortManager::NotifyWindows(uint32_t wparam, uint32_t lparam) {
  // A copy: a receiver may change the list.
  const std::vector<TNotifyItem> items = notify_;
  for (const TNotifyItem& item : items) emit Notify(item.window, item.message, wparam, lparam);
}

void PortManager::WatchDeviceChanges(std::unique_ptr<DeviceChangeSource> source) {
  if (!source) return;
  WatchedSource watched;
  watched.notifier = std::make_unique<QSocketNotifier>(source->Descriptor(), QSocketNotifier::Read);
  DeviceChangeSource* reader = source.get();
  connect(watched.notifier.get(), &QSocketNotifier::activated, this, [this, reader] { ReadDeviceChanges(*reader); });
  watched.source = std::move(source);
  changes_.push_back(std::move(watched));
}

void PortManager::ReadDeviceChanges(DeviceChangeSource& source) {
  for (const DeviceChange& change : source.ReadChanges()) DeviceChanged(change);
}

void PortManager::DeviceChanged(const DeviceChange& change) { HandleDeviceChange(table_, *this, change); }

void PortManager::Synchronize(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    if (!detached_) work();
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, &work] {
        if (!detached_) work();
      },
      Qt::BlockingQueuedConnection);
}

void PortManager::RefreshPortMarks() {
  if (refreshing_marks_) return;
  refreshing_marks_ = true;
  if (table_.TakeLockMarksChanged()) emit PortMarksChanged();
  refreshing_marks_ = false;
}

void PortManager::UpdatePortGrid(bool refresh_marks) {
  if (updating_grid_) return;
  updating_grid_ = true;
  table_.AssignGridRows();
  table_.MarkLockMarksChanged();
  emit PortGridChanged();
  const uint32_t handle = table_.PublishConfigHandle();
  if (handle != 0) {
    NotifyWindows(kConfigurationChanged, handle);
    emit ConfigurationChanged(handle);
  }
  if (refresh_marks) RefreshPortMarks();
  updating_grid_ = false;
}

void PortManager::ScanThreadEnded() {
  std::lock_guard ended(end_mutex_);
  // Posted before the count drops, so that whoever sees the count at 0 finds the request waiting.
  if (scan_threads_.load() == 1 && closing_ && !detached_)
    QMetaObject::invokeMethod(this, [this] { emit CloseRequested(); }, Qt::QueuedConnection);
  --scan_threads_;
}

}  // namespace qv

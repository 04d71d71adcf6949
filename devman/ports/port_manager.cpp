/*
 * Keeps the port table, the port grid and the scans in step on the thread this object lives on.
 * Port workers and scan threads hand their work to it as queued or blocking calls. A refill of the
 * grid gives out rows and publishes a configuration handle when none is current; a withdrawn
 * handle in turn queues a refill through the table's listener. An update starts a counted thread
 * for each port, gathers the outcomes here and finishes with the last one.
 */
#include "devman/ports/port_manager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace qv {

PortManager::PortManager(tCommunication& table, QObject* parent) : QObject(parent), table_(table) {
  // Whichever path changed the set of devices (a scan, a probe, a lock that found the node gone, a
  // client's call on a port's worker), the next handle is published here, on this thread.
  table_.SetInvalidationListener([this] {
    // The table calls the listener with its state lock held and the refill takes that lock itself,
    // so the refill is queued instead of called.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!detached_ && !updating_grid_ && table_.CurrentConfigHandle() == 0) UpdatePortGrid(true);
        },
        Qt::QueuedConnection);
  });
}

PortManager::~PortManager() {
  table_.SetInvalidationListener({});
  workers_.Stop();
  changes_.clear();
  closing_ = true;
  // Scan threads still running hand over their work to this thread: serve it (as no-ops from now
  // on) until they are gone, since they use the port table that outlives this object only briefly.
  detached_ = true;
  while (scan_threads_.load() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // A scan thread drops the count while it holds this mutex, so the loop can end before that
  // thread has let go.
  std::lock_guard ended(end_mutex_);
}

void PortManager::RunOnPort(int index, std::function<void()> work) {
  auto job = [this, work = std::move(work)] {
    work();
    OnOwnThread([this] { UpdatePortGrid(true); });
  };
  if (!workers_.Post(index, job)) job();
}

void PortManager::OnOwnThread(std::function<void()> work) {
  QMetaObject::invokeMethod(this, [this, work = std::move(work)] {
    if (!detached_) work();
  });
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

void PortManager::UpdatePorts(const std::vector<int>& ports, UpdateEnded ended) {
  struct Update {
    size_t remaining;
    std::vector<std::pair<int, ScanOutcome>> outcomes;
    UpdateEnded ended;
  };
  auto update = std::make_shared<Update>(Update{ports.size(), {}, std::move(ended)});
  auto finish = [this, update] {
    // Withdrawn even if the devices are the same, since PublishConfigHandle gives no new handle
    // while one is current: with 5 current, this makes 6 the next and the refill publishes it.
    table_.InvalidateConfigHandle();
    UpdatePortGrid(true);
    if (update->ended) update->ended(update->outcomes);
  };
  if (ports.empty()) return finish();
  for (int port : ports) {
    ScanThreadStarted();
    StartScanPort(table_, *this, port, table_.Options().SingleScanPriority, [this, update, port, finish](ScanOutcome outcome) {
      // Posted before the scan thread counts itself ended: whoever sees no scan thread left finds
      // the update's end waiting.
      QMetaObject::invokeMethod(
          this,
          [this, update, port, outcome, finish] {
            if (detached_) return;
            update->outcomes.emplace_back(port, outcome);
            if (--update->remaining == 0) finish();
          },
          Qt::QueuedConnection);
    });
  }
}

void PortManager::UpdateAllPorts(UpdateEnded ended) {
  table_.SetModified();
  if (!FollowSerialDevices(table_, *this)) table_.ProbeAllPorts();
  if (table_.LockedPortCount() == 0) RefreshPortMarks();
  // Must come before PortsToScan, which skips ports without a row: a probe sets the row to -1 and
  // the refill gives a present port its row back.
  UpdatePortGrid(true);
  UpdatePorts(PortsToScan(true), std::move(ended));
}

std::vector<int> PortManager::PortsToScan(bool known_too) {
  std::vector<int> ports;
  const int count = static_cast<int>(table_.GetPortCount());
  for (int i = 0; i < count; ++i) {
    const std::optional<tCommTag> port = table_.Port(i);
    if (!port || port->grid_row < 0 || port->locked || port->manually_linked || port->suspended) continue;
    if (port->in_use_by_other_program && !table_.RetryPortInUse(i)) continue;
    // Asked of the table afresh, as a successful retry has cleared the in-use mark that the copy
    // in port still carries.
    const int state = table_.GetPortState(i);
    if (state == kPortFree || (known_too && state == kPortDeviceKnown)) ports.push_back(i);
  }
  return ports;
}

bool PortManager::WaitForScanThreads(int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (scan_threads_.load() > 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The last scan thread posts its outcome before it drops the count, so the loop can end with
  // that call still queued; this pass serves it.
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

// The caller blocks until the call has been served, which is why work can be captured by
// reference. On this object's own thread it is called directly, as a blocking queued call to the
// same thread would deadlock.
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
  // Comes after the rows are assigned, so a client told of the handle finds them in place. The
  // result is 0 while a handle is still current, and then nobody is notified.
  const uint32_t handle = table_.PublishConfigHandle();
  if (handle != 0) {
    NotifyWindows(kConfigurationChanged, handle);
    emit ConfigurationChanged(handle);
  }
  if (refresh_marks) RefreshPortMarks();
  updating_grid_ = false;
}

void PortManager::ScanThreadEnded() {
  // The mutex makes the test and the decrement one step: without it two threads ending together
  // could both read 2, and neither would ask for the close.
  std::lock_guard ended(end_mutex_);
  // Posted before the count drops, so that whoever sees the count at 0 finds the request waiting.
  if (scan_threads_.load() == 1 && closing_ && !detached_)
    QMetaObject::invokeMethod(this, [this] { emit CloseRequested(); }, Qt::QueuedConnection);
  --scan_threads_;
}

}  // namespace qv

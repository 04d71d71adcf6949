/*
 * Keeps the device manager's clients, status bits and closing sequence around the port table and
 * its PortManager. Work on the ports is refused once closing has begun or while they are inactive.
 * Closing starts from Close, from the last client's going or from EndSession, and each way ends in
 * Finish, which emits Finished once.
 */
#include "devman/service/device_manager.h"

namespace qv {

DeviceManager::DeviceManager(std::string program_path, bool automation, PortEnvironment environment,
                             ConfigurationLog log, QObject* parent)
    : QObject(parent),
      automation_(automation),
      table_(std::make_unique<tCommunication>(std::move(program_path), environment, std::move(log))),
      ports_(std::make_unique<PortManager>(*table_)) {
  // CloseRequested also reaches Finish only while closing_ is set, so a request outside the
  // closing sequence has no effect.
  connect(ports_.get(), &PortManager::CloseRequested, this, [this] {
    if (closing_) Finish();
  });
}

DeviceManager::~DeviceManager() {
  // The GUI-thread side first: it waits for the scan threads, which use the port table.
  ports_.reset();
  table_.reset();
}

void DeviceManager::Start(bool watch_devices) {
  if (watch_devices) {
    std::string reason;
    ports_->WatchDeviceChanges(OpenUdevChangeSource(&reason));
    // The kernel makes the nodes of serial adapters itself: they are seen also where no udev daemon
    // announces them.
    ports_->WatchDeviceChanges(OpenDeviceFolderChangeSource("/dev", &reason));
  }
  ports_->Start();
}

int32_t DeviceManager::AddClient() { return ++client_count_; }

int32_t DeviceManager::RemoveClients(int32_t count) {
  if (count <= 0) return client_count_;
  // Clamped, so that removing 5 of 3 clients gives 0 and not -2. A count of 0 or less has returned
  // above and cannot start the closing.
  client_count_ = count >= client_count_ ? 0 : client_count_ - count;
  if (client_count_ == 0 && automation_) Close();
  return client_count_;
}

uint32_t DeviceManager::Status() const {
  return (status_flag_ ? kStatusFlag : 0) | (closing_ ? kStatusClosing : 0) | (ports_active_ ? kStatusPortsActive : 0);
}

void DeviceManager::SetStatus(uint32_t new_status, uint32_t concerning) {
  // Only bits set in concerning change: SetStatus(0, 4) turns the ports inactive and keeps the
  // flag. The closing bit is not settable here.
  if (concerning & kStatusFlag) status_flag_ = (new_status & kStatusFlag) != 0;
  if (concerning & kStatusPortsActive) ports_active_ = (new_status & kStatusPortsActive) != 0;
}

void DeviceManager::ShowWindow() {
  if (window_) window_->ShowManagerWindow();
}

void DeviceManager::HideWindow() {
  if (window_) window_->HideManagerWindow();
}

void DeviceManager::UpdateAllPorts(PortManager::UpdateEnded ended) {
  if (!ports_active_ || closing_) return;
  ports_->UpdateAllPorts(std::move(ended));
}

void DeviceManager::ScanFreePorts() {
  if (!ports_active_ || closing_) return;
  for (int port : ports_->PortsToScan(false)) ports_->StartScan(port);
}

void DeviceManager::Close() {
  if (!closing_) {
    closing_ = true;
    ports_->SetClosing(true);
    HideWindow();
  }
  if (ports_->ScanThreadCount() == 0) Finish();
  // Otherwise the last scan thread's end asks again (CloseRequested).
}

void DeviceManager::EndSession() {
  session_ending_ = true;
  // Set directly, so a later Close skips its first steps, and finished_ keeps Finish from emitting
  // again.
  closing_ = true;
  ports_->SetClosing(true);
  Finish();
}

void DeviceManager::Finish() {
  if (finished_) return;
  finished_ = true;
  emit Finished();
}

}  // namespace qv

// The device manager's state outside the port table: the count of clients, the status flag, whether
// the ports are active, the closing sequence, and the window's commands that clients reach. It owns
// the port table and its GUI-thread side and lives on the GUI thread.
//
// The window is a seam: ManagerWindow shows and hides it. Without one (a manager run without a
// display, or before the window exists) showing and hiding do nothing.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

#include "devman/ports/port_manager.h"
#include "devman/ports/port_table.h"

namespace qv {

class ManagerWindow {
 public:
  virtual ~ManagerWindow() = default;
  virtual void ShowManagerWindow() = 0;
  virtual void HideManagerWindow() = 0;
};

class DeviceManager : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kApplicationTitle = "Quorvik Device Manager";
  // Status bits reported to clients.
  static constexpr uint32_t kStatusFlag = 1;
  static constexpr uint32_t kStatusClosing = 2;
  static constexpr uint32_t kStatusPortsActive = 4;

  // program_path: where the configuration files lie (beside it). automation: started by the bus, so
  // the manager closes when its last client goes.
  DeviceManager(std::string program_path, bool automation, PortEnvironment environment = {},
                ConfigurationLog log = {}, QObject* parent = nullptr);
  ~DeviceManager() override;

  tCommunication& Table() { return *table_; }
  PortManager& Ports() { return *ports_; }
  void SetWindow(ManagerWindow* window) { window_ = window; }
  bool Automation() const { return automation_; }

  // Reads the registry, probes the ports and publishes the first configuration handle; watches the
  // system's device changes when watch_devices is set.
  void Start(bool watch_devices);

  // Clients.
  int32_t ClientCount() const { return client_count_; }
  int32_t AddClient();
  // Lowers the count by count (at least to 0); a manager started by the bus begins closing when it
  // falls to 0.
  int32_t RemoveClients(int32_t count);

  uint32_t Status() const;
  void SetStatus(uint32_t new_status, uint32_t concerning);
  bool PortsActive() const { return ports_active_; }
  void SetPortsActive(bool active) { ports_active_ = active; }

  // The window's commands.
  void ShowWindow();
  void HideWindow();
  // Update all ports (PortManager::UpdateAllPorts); nothing while the ports are inactive.
  void UpdateAllPorts(PortManager::UpdateEnded ended = {});
  // Scans every shown, free port (present, no device known, not suspended, not linked by hand) in a
  // thread of its own, so that a logger plugged in before the manager started is found without the
  // user's Update. Nothing while the ports are inactive.
  void ScanFreePorts();

  // Closing. Close: set closing, hide the window, and finish once no scan thread runs. EndSession:
  // the session ends (a termination signal, the end of the bus): finish at once, without waiting for
  // scan threads.
  void Close();
  bool Closing() const { return closing_; }
  bool IsFinished() const { return finished_; }

 public Q_SLOTS:
  // A slot, so that the bus connection's end reaches it.
  void EndSession();

 Q_SIGNALS:
  // The closing sequence is done: the program may leave its event loop and destroy the manager.
  void Finished();

 private:
  void Finish();

  bool automation_;
  std::unique_ptr<tCommunication> table_;
  std::unique_ptr<PortManager> ports_;
  ManagerWindow* window_ = nullptr;
  int32_t client_count_ = 0;
  bool status_flag_ = false;
  bool ports_active_ = true;
  bool closing_ = false;
  bool session_ending_ = false;
  bool finished_ = false;
};

}  // namespace qv

// Test support for the device manager's clients: the manager program installed in a scratch folder
// (its INI file, drivers and description, the registry's ports in a settings scope), two serial
// ports COM1 and COM2 on simulated loggers behind pseudo-terminals (COM1's logger already known to
// the stored device list, COM2's not yet) and a missing COM3, and a private session bus whose
// activation files live in $XDG_DATA_HOME/dbus-1/services, with XDG_DATA_HOME pointed at a folder
// of the installation's own for the object's life (so no other test's activation file reaches its
// bus). Built from the manager's own test installation.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "devman/ports/serial_devices.h"
#include "devman/service/tests/qdm_bus_support.h"

namespace qv::testing {

class DeviceManagerOnBus {
 public:
  explicit DeviceManagerOnBus(const std::string& built_program) : install(built_program) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_data_home_ = old;
    ::setenv("XDG_DATA_HOME", install.program.File("data").c_str(), 1);
    PortInstallation::SetPortCounts(3, 0, 0);
    for (int i = 0; i < 2; ++i) PortInstallation::SetInternalName("COM" + std::to_string(i + 1), loggers[i].pty.path());
    PortInstallation::SetInternalName("COM3", install.program.File("no-such-tty"));
    StoreDevices();
    bus = std::make_unique<PrivateBus>(install.program.File("data") + "/dbus-1/services");
  }
  ~DeviceManagerOnBus() {
    if (manager) manager->Stop();
    bus.reset();
    if (saved_data_home_) ::setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  DeviceManagerOnBus(const DeviceManagerOnBus&) = delete;
  DeviceManagerOnBus& operator=(const DeviceManagerOnBus&) = delete;

  bool ok() const { return bus && bus->ok() && stored_ok; }
  std::string ProgramPath() const { return install.ProgramPath(); }

  // Starts the manager by hand and waits until it has published its first configuration.
  bool StartManager() {
    manager = install.StartManager();
    RawClient probe(bus->address(), "probe");
    if (!manager->started()) return false;
    if (!ServeUntil([&] { return probe.NameOwned() || manager->Exited(); }) || manager->Exited()) return false;
    return ServeUntil([&] { return probe.U("GetConfigHandle") != 0; });
  }

  // The process that owns the manager's name on the bus now, 0 when none: a manager the bus or the
  // client library started again is no child of the test, which ends it with ManagerOnBusEnder.
  pid_t ManagerOnBusPid() {
    RawClient probe(bus->address(), "pid-probe");
    const QDBusReply<uint> reply = probe.bus().interface()->servicePid(QString::fromLatin1(kQdmServiceName));
    return reply.isValid() ? static_cast<pid_t>(reply.value()) : 0;
  }

  ManagerInstallation install;
  SerialLogger loggers[2];
  tDeviceIDTag stored;  // the identity of COM1's logger, as the manager stored it
  bool stored_ok = false;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<ChildProcess> manager;

 private:
  std::optional<std::string> saved_data_home_;

  void StoreDevices() {
    std::unique_ptr<tCommunication> table = install.MakeTable();
    table->ReadRegistry();
    table->ProbeAllPorts();
    table->AssignGridRows();
    if (!table->LockPort(0, true)) return;
    stored_ok = table->RescanPort(0);
    table->ClosePortLink(0);
    table->LockPort(0, false);
    stored = table->Port(0)->identity;
    table->SetIdentity(2, stored);
    table->WriteRegistry();
  }
};

// Ends, when it goes, a manager that is no child of the test (started again by the bus or the client
// library) if it still runs.
struct ManagerOnBusEnder {
  pid_t pid = 0;
  ~ManagerOnBusEnder() {
    if (pid > 0 && ::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
  }
};

// The port names a device manager started without configured serial ports still offers: one COM
// port for each of the machine's serial devices ("" when it has none), as its function 54 lists them.
// present_only: only the devices the test's user may open (see MachinePortNamesFrom).
inline std::string MachineComPortNames(bool present_only = false) {
  const std::string zeroed = MachinePortNamesFrom(1, present_only);
  if (zeroed.empty()) return "\"\"";
  std::string names;
  for (size_t at = 0; at < zeroed.size(); at = zeroed.find('\0', at) + 1)
    names += (at ? ", \"" : "\"") + zeroed.substr(at, zeroed.find('\0', at) - at) + "\"";
  return "[" + names + "]";
}

}  // namespace qv::testing

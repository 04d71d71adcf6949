// Scanning ports in threads of their own, and reacting to devices that come and go.
//
// The owner of the port table (the manager's window) is the ScanHost: it runs everything that
// touches the window on its GUI thread. A scan thread hands such work over with Synchronize and
// waits until it has run; the host counts the scan threads and closes only when none runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "devman/ports/port_table.h"

namespace qv {

class ScanHost {
 public:
  virtual ~ScanHost() = default;
  // Runs work on the GUI thread and returns when it has run (at once when called on it).
  virtual void Synchronize(const std::function<void()>& work) = 0;
  // GUI thread: redraws the lock marks when they changed.
  virtual void RefreshPortMarks() = 0;
  // GUI thread: refills the port grid (rows of the present ports), publishes the configuration
  // handle and, when asked, refreshes the lock marks.
  virtual void UpdatePortGrid(bool refresh_marks) = 0;
  // Scan thread, at its very end: one scan thread fewer.
  virtual void ScanThreadEnded() = 0;
  // GUI thread: counts a scan thread and starts it for the port.
  virtual void StartScan(int index) = 0;
  // How many scan threads run.
  virtual int ScanThreadCount() const = 0;
};

// How a scan of a port ended, as the user is told.
enum class ScanOutcome {
  kDeviceKnown,      // a device answered (found, or checked and still there)
  kNothingAnswered,  // the port stayed, and no device answered on it
  kDeviceWent,       // the port's device went during the scan (its line hung up, its node gone)
  kInUse,            // another program holds the port
  kNotTaken,         // the port could not be taken (being checked, suspended, the lock not had)
};

// Called at the end of a scan, on the scan thread, before it counts itself ended.
using ScanEnded = std::function<void(ScanOutcome)>;

// Starts a scan thread for the port; the caller has counted it as started. The thread runs at the
// priority given (0 idle to 6 time-critical; values outside that run at normal priority, and a
// raise the system refuses leaves the thread at normal priority) and ends on its own.
void StartScanPort(tCommunication& table, ScanHost& host, int index, int priority, ScanEnded ended = {});

// The scan itself, as the thread runs it: lock the port, rescan it, publish a change, close the
// link and give the port back. Calls ended with the outcome, then ScanHost::ScanThreadEnded.
void ExecuteScanPort(tCommunication& table, ScanHost& host, int index, const ScanEnded& ended = {});

// A change of the system's devices.
struct DeviceChange {
  enum class Kind {
    NodesChanged,  // some device came or went
    PortArrival,   // a serial or parallel port appeared
    PortRemoval,   // a serial or parallel port went away
    Other,
  };
  Kind kind = Kind::NodesChanged;
  // The port the arrival or removal names: "COM12", "LPT1" or a device path.
  std::string port_name;
};

// The change a udev event stands for, from its action, subsystem and device node (null when it has
// none): a serial or parallel node "add"ed or "change"d is a port arrival, one removed a port
// removal; any other device added or removed is a nodes change.
DeviceChange UdevDeviceChange(const char* action, const char* subsystem, const char* node);

// GUI thread: what the manager does on a device change. First the USB logger port: when whether a
// logger is plugged in differs from the port's present flag, the port follows (identified when a
// logger came, cleared when it went) and the change is published. Then the COM ports follow the
// machine's serial devices (FollowSerialDevices). Then by kind: a nodes change probes all ports
// (ProbeAndPublish); a port's arrival or removal clears or sets its removed flag, and an arrival
// that names a port not present (its node could not be opened before) probes again.
// Each event thus brings the ports to the machine's state as it is then, whatever came before.
void HandleDeviceChange(tCommunication& table, ScanHost& host, const DeviceChange& change);

// GUI thread: probes all ports and publishes what changed. The ports in changes.arrived and those
// the probe found present that were not count as arrived: one whose device is known has it checked
// by a scan thread (with the option ScanAtStart, every arrived port is searched).
void ProbeAndPublish(tCommunication& table, ScanHost& host, SerialDeviceChanges changes);

// GUI thread: the COM ports follow the machine's serial devices (arrived and removed as for
// tCommunication::FollowSerialDevices). When that changes a port, the ports are probed and the
// change is published (ProbeAndPublish). True when a port changed.
bool FollowSerialDevices(tCommunication& table, ScanHost& host, const std::string& arrived = {},
                         const std::string& removed = {});

// The port name a serial or parallel device node stands for: "/dev/parport<n>" is "LPT<n+1>"; other
// nodes, the serial devices among them, keep their path, which is the internal name of their COM
// port (port_table.h).
std::string PortNameOfDeviceNode(const std::string& node);

// A source of device changes: a descriptor that becomes readable when changes wait, and the
// reading of them.
class DeviceChangeSource {
 public:
  virtual ~DeviceChangeSource() = default;
  virtual int Descriptor() const = 0;
  virtual std::vector<DeviceChange> ReadChanges() = 0;
};

// The system's device changes through a udev monitor (serial, parallel, SCSI generic, block and USB
// devices). Null when the monitor cannot be set up; error receives why.
std::unique_ptr<DeviceChangeSource> OpenUdevChangeSource(std::string* error = nullptr);

// Serial device nodes ("ttyS", "ttyUSB", "ttyACM") made in or removed from a folder (/dev) as port
// arrivals and removals named by their path. Null when the folder cannot be watched.
std::unique_ptr<DeviceChangeSource> OpenDeviceFolderChangeSource(const std::string& folder,
                                                                 std::string* error = nullptr);

}  // namespace qv

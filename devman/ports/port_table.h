// The device manager's port table and configuration (`tCommunication`): its ports with their flags,
// the device found on each and the link that reaches it; the parameter sets a scan tries; the
// driver list with its device descriptions; the options. One instance per process.
//
// Files (read once, at construction), beside the program:
// - "<program>.INI": section "Version" ("Id" must be exactly "QVDEVMAN", "MajorVersion" 1 or more,
//   else the file counts as invalid: no parameter sets, no drivers), section "Scan" with the lists
//   "ComDCB" and "LptDCB" of parameter sets ("name", "<28 DCB bytes as a C literal>", time-out ms),
//   section "Devices" with the list "Device" offered for a manual link;
// - "drivers.ini": section "Drivers", list "Driver" of (type name, description base name, text,
//   number); each description is "<base name>.DAT" with the sections "Info", "Properties" and one
//   per language.
// Registry (platform/registry.h): the port counts and the port keys under the machine's
// "SOFTWARE\Quorvik\Device Manager\Hardware\Ports", the devices found under the user's
// "...\Hardware\Devices", the options under the machine's "SOFTWARE\Quorvik\Device Manager".
//
// Ports are named "COM<n>", "LPT<n>" and "PELIX<n>" (USB storage loggers). What a port opens is its
// internal name: the registry's "InternalName" (a device path such as "/dev/ttyUSB0"), else, for
// COM<n>, the n-th of the machine's serial devices (serial_devices.h: "ttyS" with a UART, then
// "ttyUSB", then "ttyACM"; none when there are fewer, and the port is then not present), and for
// the other kinds "\\.\" followed by the port name, which the link maps to "/dev/parport<n-1>"
// (devman/comm.h). There are at least as many COM ports as serial devices.
//
// Threads. The port-table lock (a timed mutex, every wait 5000 ms) serialises taking and giving back
// a port together with the opening of its link; the locked flag is the claim on a port, and only its
// holder uses the port's link. Flags, identities and handles are kept under a short inner mutex, so
// the GUI thread may read them while scan threads work; the inner mutex is never held while the
// port-table lock is awaited.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devman/link/comm.h"
#include "devman/link/device_identity.h"
#include "devman/link/line_settings.h"
#include "devman/link/link_settings.h"

class tTextFile;

namespace qv {

class DirectPortAccess;
class SerialDeviceListing;
struct UsbStorageTransport;

// The 28 stored bytes of a DCB; a length field (first u32) of 0 means "no line settings".
using DcbBytes = std::array<uint8_t, DCB::kSize>;
bool HasLineSettings(const DcbBytes& dcb);

// The time-out a parameter set or a port uses when none (or 0, which would switch every limit of
// the link off) is given.
inline constexpr uint32_t kDefaultPortTimeout = 100;

// One communication-parameter set from the INI file.
struct tCommDCB {
  std::string name;
  DcbBytes dcb{};
  uint32_t timeout = kDefaultPortTimeout;
};

// One driver from "drivers.ini".
struct tDriverListTag {
  std::string name;         // the device type name that selects the driver
  std::string description;  // base name of the ".DAT" file
  std::string third;        // kept, not used
  int32_t fourth = 0;       // kept, not used
  std::string language_section;
  uint32_t lock_count = 0;
};

// Port states, derived from a port's flags.
enum PortState : int {
  kPortNotPresent = 0,
  kPortInUseByOtherProgram = 1,
  kPortSuspended = 2,
  kPortFree = 3,
  kPortDeviceKnown = 4,
  kPortOpenedByClient = 5,
};

// The data of one port record (without its link); copies of it are what other threads see.
struct tCommTag {
  bool locked = false;
  // The row in the window's port grid, -1 while the port is not shown. A new record starts with 0.
  int32_t grid_row = 0;
  std::string name;
  std::string display_name;
  std::string internal_name;
  LptParameters lpt;
  bool removed = false;
  // Counts the times the port's device went (its removed flag set): a check that got no answer
  // tells by it whether the device was unplugged meanwhile.
  uint32_t removals = 0;
  bool present = false;
  bool in_use_by_other_program = false;
  bool suspended = false;
  bool opened_by_client = false;
  bool manually_linked = false;
  tDeviceIDTag identity;
  DcbBytes line_settings{};
  std::string line_settings_name;
  uint32_t timeout = kDefaultPortTimeout;
  int32_t driver = -1;  // index into the driver list, -1 for none
  uint16_t base_address_found = 0;
  // A COM port without a stored "InternalName" follows the machine's serial devices: its internal
  // name is the device given to it (empty while it has none), and device_key tells which device
  // that is (SerialDeviceListing::DeviceKey), so that the same device gets the same port again.
  bool follows_device = false;
  std::string device_key;
};

// What following the machine's serial devices changed: the ports that got a device (a new one or
// their own back) and the ports whose device went.
struct SerialDeviceChanges {
  std::vector<int> arrived;
  std::vector<int> gone;
  bool Any() const { return !arrived.empty() || !gone.empty(); }
};

// What the ports' links are built with. Null members take the process's own.
struct PortEnvironment {
  LinkSettings* link_settings = nullptr;
  DirectPortAccess* port_access = nullptr;
  UsbStorageTransport* usb_transport = nullptr;
  SerialDeviceListing* serial_devices = nullptr;
};

struct tCommunicationOptions {
  int32_t SingleScanPriority = 4;
  bool OwnSingleScanThread = false;
  bool ForcedClosePossible = false;
  bool HideOptions = false;
  bool HideManuallyLink = false;
  // Scan the ports without a stored device when the manager starts (the program's start-up). Off
  // unless asked for: a scan sends logger commands to whatever sits on a serial port (a modem, a GPS
  // receiver, another instrument); the user searches with the add-device dialog or Update.
  bool ScanAtStart = false;
};

// Receives the description of every problem found in the configuration (damaged lines, values of
// the wrong size); by default they go to standard error.
using ConfigurationLog = std::function<void(const std::string& problem)>;

class tCommunication {
 public:
  static constexpr const char* kIniId = "QVDEVMAN";
  static constexpr const char* kPortsKey = "SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Ports";
  static constexpr const char* kDevicesKey = "SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Devices";
  // The user's serial devices with the COM port number each had (value name: the device's key).
  static constexpr const char* kAdaptersKey = "SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Adapters";
  // A stored port count above this (COM256 is the highest serial port name) is taken as this.
  static constexpr int32_t kMaxPortsPerKind = 256;
  static constexpr std::chrono::milliseconds kLockWait{5000};

  // program_path: the program's own path; the INI file is that path with the extension ".INI",
  // "drivers.ini" and the descriptions lie beside it. Reads the configuration files
  // (LoadConfiguration).
  explicit tCommunication(std::string program_path, PortEnvironment environment = {}, ConfigurationLog log = {});
  // Waits for the port-table lock, writes the device list when modified and no port is locked, and
  // closes every link.
  ~tCommunication();
  tCommunication(const tCommunication&) = delete;
  tCommunication& operator=(const tCommunication&) = delete;

  // Configuration.
  void ReadRegistry();
  void WriteRegistry();
  // Empty when the INI file is missing or not valid.
  const std::string& IniPath() const { return ini_path_; }
  // The folder of the program, where its files lie.
  const std::string& ProgramDirectory() const { return program_directory_; }
  const std::string& IniId() const { return ini_id_; }
  int32_t MajorVersion() const { return major_version_; }
  int32_t MinorVersion() const { return minor_version_; }
  int32_t Release() const { return release_; }
  const std::vector<tCommDCB>& ComParameterSets() const { return com_sets_; }
  const std::vector<tCommDCB>& LptParameterSets() const { return lpt_sets_; }
  const tCommunicationOptions& Options() const { return options_; }
  LinkSettings& Settings() { return *link_settings_; }
  void SetModified() { modified_ = true; }
  bool Modified() const { return modified_; }

  // Ports.
  uint32_t GetPortCount() const;
  // A copy of the port's record; nullopt for an index outside the table.
  std::optional<tCommTag> Port(int index) const;
  int GetPortState(int index) const;
  static int GetPortState(const tCommTag& port);
  int32_t LockedPortCount() const;
  // Sets and clears the lock-marks-changed flag (the window redraws its lock marks when it sees it).
  bool TakeLockMarksChanged();
  void MarkLockMarksChanged();
  // The port's link, for the holder of its lock only.
  tComm* Link(int index);

  bool LockPort(int index, bool lock);
  // A port marked in use by another program that is not locked: opens its link once (no line
  // settings, its parallel-port parameters); when that works, takes the base address found and clears
  // the mark. True when the port is not (or no longer) in use by another program.
  bool RetryPortInUse(int index);
  bool SetPortOffline(int index, bool suspended);
  // Probes every port that is neither locked nor opened by a client (which ports exist); returns
  // the ports present now that were not before.
  std::vector<int> ProbeAllPorts();
  // The caller holds the port's lock. True when the port's device changed. A known device that
  // gives no answer is forgotten only while its port stays plugged in: when the port's device went
  // during the check (its line hung up, the port removed, its node gone), it stays known, to be
  // checked again when it is back.
  bool RescanPort(int index);
  // Whether the port's device went since its removal count was removals: the port is removed now,
  // its serial node is gone, or it was removed in between.
  bool WentSince(int index, uint32_t removals) const;
  bool VerifyDeviceIdentity(int index, tDeviceIDTag& buffer);
  bool ReadOpenDeviceIdentity(int index, tDeviceIDTag& buffer);
  // Follows the machine's serial devices (GUI thread): a device no port has gets the COM port it
  // had before (same key), else the lowest free COM port that no other device had; a port whose
  // device is no longer there is marked removed. arrived: a node just announced (counted when it
  // exists); removed: a node announced gone (not counted even while still listed). New COM ports are
  // added behind the last one when none is free, but only when may_add_ports and no port is locked
  // (adding one moves the indices of the ports behind it).
  SerialDeviceChanges FollowSerialDevices(const std::string& arrived = {}, const std::string& removed = {},
                                          bool may_add_ports = true);
  // The index of the port a device event names ("COM12", or a device path), -1 for none.
  int FindPortByName(const std::string& text) const;

  // Changes of a record's fields that the window, the device events and clients make.
  void SetOpenedByClient(int index, bool opened);
  void SetManuallyLinked(int index, bool linked);
  void SetGridRow(int index, int32_t row);
  // The rows of a grid refill: present ports get rows from 1 in table order, the others -1.
  // Returns the number of present ports.
  int32_t AssignGridRows();
  void SetRemoved(int index, bool removed);
  void SetPresent(int index, bool present);
  void SetIdentity(int index, const tDeviceIDTag& identity);
  // A parameter set chosen by hand (the manual link dialog): its name, line settings and time-out.
  void SetLineSettings(int index, const std::string& name, const DcbBytes& dcb, uint32_t timeout);
  // The port's suspended flag as the port properties dialog sets it, shown or not (the Connect port
  // command uses SetPortOffline, which also closes the link).
  void SetSuspended(int index, bool suspended);
  // The parallel-port parameters edited in the port properties dialog; used at the next opening.
  void SetLptParameters(int index, const LptParameters& lpt);
  void ClosePortLink(int index);

  // Configuration handle: 0 while the table changes. A handle names one set of devices (the ports
  // that count as devices, with the node each opens and the identity found on it): every change of
  // that set, whichever path makes it, invalidates the handle at once, so that a client's device
  // number under an old handle never reaches another port's device. Asking for the handle checks
  // the set too.
  uint32_t CurrentConfigHandle() const;
  uint32_t NextConfigHandle() const;
  void InvalidateConfigHandle();
  // Invalidates the handle only while it is still the one given: a rescan's change that the device
  // set's own check has already published (from another thread) gets no second handle.
  void InvalidateConfigHandleIfStill(uint32_t handle);
  // Called (under the table's state lock: it may only post work elsewhere) each time the handle
  // becomes 0, so that the owner publishes the next one whatever path invalidated it.
  void SetInvalidationListener(std::function<void()> listener);
  // Whether a port counts as a device for the clients' device numbers: present, and holding a
  // device (its identity's name).
  static bool CountsAsDevice(const tCommTag& port) { return port.present && port.identity.HoldsDevice(); }
  // The publication step of a grid refill: when the current handle is 0 it becomes the next one.
  // Returns the handle to announce, or 0 when nothing was published.
  uint32_t PublishConfigHandle();
  // Puts the two handles where a long run would have left them (for tests).
  void SetConfigHandles(uint32_t current, uint32_t next);

  // Drivers.
  size_t DriverCount() const;
  std::optional<tDriverListTag> Driver(size_t index) const;
  bool AssignDriver(int port);
  void ReleaseDriver(int port);
  bool LockDriverInfo(size_t driver);
  bool UnlockDriverInfo(size_t driver);
  bool GetDriverInfoString(size_t driver, uint32_t group, const char* key, int32_t index, std::string& out);
  uint32_t GetDriverInfoListSize(size_t driver, uint32_t group, const char* key);

  // What the links are built with (for listing USB loggers on device changes).
  UsbStorageTransport& UsbTransport() const;
  // Whether the direct access to parallel-port registers is open (the window shows base addresses
  // only then).
  bool DirectPortAccessOpen() const;
  // The direct access the parallel-port links use (its BIOS table of base addresses).
  DirectPortAccess& PortAccess() const;

  // The port-table lock, and how long every wait for it lasts (tests shorten it).
  std::timed_mutex& Semaphore() { return semaphore_; }
  void SetLockWait(std::chrono::milliseconds wait) { lock_wait_ = wait; }

 private:
  struct PortEntry {
    tCommTag tag;
    std::unique_ptr<tComm> link;
  };

  void LoadConfiguration();
  void ReadParameterSets(tTextFile& ini, const char* list_name, std::vector<tCommDCB>& sets);
  void ReadDriverList();
  void ResetPort(PortEntry& port, const std::string& name);
  void ReadPortKey(PortEntry& port);
  void RestoreDevice(int index);
  void ReadOptions();
  SerialDeviceListing& SerialListing() const;
  bool AddComPort();
  std::unique_ptr<tComm> MakeLink() const;
  void Problem(const std::string& text) const;

  // One device as a configuration handle names it.
  struct NamedDevice {
    int index;
    std::string internal_name;
    tDeviceIDTag identity;
    bool operator==(const NamedDevice&) const = default;
  };
  // The caller holds the state mutex.
  std::vector<NamedDevice> DevicesLocked() const;
  void InvalidateLocked() const;
  // Invalidates the handle when the set of devices is no longer the one it was published with.
  void CheckDeviceSetLocked() const;

  bool ProbePort(int index);
  bool OpenLinkOnce(int index, const DcbBytes* dcb, bool probe_only, bool& in_use, uint16_t& base);
  bool ReadIdentityWithChoice(tComm& link, const tCommTag& port, tDeviceIDTag& buffer);
  bool RescanWithParameterSets(int index, tComm& link);
  bool AcceptIdentity(int index, const tDeviceIDTag& identity, const tCommDCB* set);
  bool ForgetDevice(int index);
  // Releases the driver entry of a record whose state mutex the caller holds.
  void ReleaseDriverLocked(tCommTag& tag);
  bool AssignDriverLocked(tCommTag& tag);
  bool LoadDescription(size_t driver);

  std::string program_path_;
  std::string program_directory_;
  std::string ini_path_;
  std::string ini_id_;
  int32_t major_version_ = 0, minor_version_ = 0, release_ = 0;
  PortEnvironment environment_;
  LinkSettings* link_settings_;
  ConfigurationLog log_;

  std::vector<tCommDCB> com_sets_;
  std::vector<tCommDCB> lpt_sets_;
  tCommunicationOptions options_;
  std::atomic<bool> modified_{false};

  std::timed_mutex semaphore_;
  std::chrono::milliseconds lock_wait_ = kLockWait;
  mutable std::mutex state_mutex_;
  std::vector<PortEntry> ports_;
  int32_t locked_ports_ = 0;
  bool lock_marks_changed_ = false;
  // Mutable: asking for the handle may find it stale and invalidate it.
  mutable std::atomic<uint32_t> current_handle_{0};
  mutable uint32_t next_handle_ = 1;
  // The devices the current handle was published with.
  std::vector<NamedDevice> published_devices_;
  std::function<void()> invalidated_;

  mutable std::mutex driver_mutex_;
  std::vector<tDriverListTag> drivers_;
  // The loaded descriptions, by driver index (null while not loaded).
  std::vector<std::shared_ptr<tTextFile>> descriptions_;
};

}  // namespace qv

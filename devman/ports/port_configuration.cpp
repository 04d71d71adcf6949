// Reading the port table's configuration: the program's INI file with its parameter sets,
// "drivers.ini", the port keys and found devices in the registry, the options; and writing the
// found devices back.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "devman/link/direct_port_access.h"
#include "devman/ports/port_table.h"
#include "devman/ports/serial_devices.h"
#include "devman/link/usb_storage.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tool/field_line.h"
#include "tool/text_file.h"
#include "tool/text_file_list.h"

namespace qv {
namespace {

// atol of a field: leading blanks, a sign and decimal digits; anything else reads as 0.
int32_t DecimalField(const char* text) { return StrToInt32C(text ? text : "", nullptr, 10); }

bool ReadFlag(Registry& registry, const char* name, bool& flag) {
  int32_t value;
  if (!registry.ReadInteger(name, value)) return false;
  flag = value != 0;
  return true;
}

struct PortKind {
  const char* prefix;
  int32_t default_count;
};
constexpr PortKind kPortKinds[] = {{"COM", 8}, {"LPT", 3}, {"PELIX", 1}};

}  // namespace

bool HasLineSettings(const DcbBytes& dcb) { return dcb[0] != 0 || dcb[1] != 0 || dcb[2] != 0 || dcb[3] != 0; }

tCommunication::tCommunication(std::string program_path, PortEnvironment environment, ConfigurationLog log)
    : program_path_(std::move(program_path)),
      program_directory_(DirectoryPart(program_path_)),
      environment_(environment),
      link_settings_(environment.link_settings ? environment.link_settings : &ProcessLinkSettings()),
      log_(std::move(log)) {
  LoadConfiguration();
}

tCommunication::~tCommunication() {
  // A scan thread still holding the lock gets its time; after that the table goes regardless.
  bool got = semaphore_.try_lock_for(lock_wait_);
  if (modified_ && LockedPortCount() == 0) WriteRegistry();
  if (got) semaphore_.unlock();
  std::lock_guard lock(state_mutex_);
  for (PortEntry& port : ports_)
    if (port.link) port.link->Close();
}

void tCommunication::Problem(const std::string& text) const {
  if (log_) log_(text);
  else std::fprintf(stderr, "qvdevman: %s\n", text.c_str());
}

std::unique_ptr<tComm> tCommunication::MakeLink() const {
  auto link = std::make_unique<tComm>(*link_settings_,
                                      environment_.port_access ? *environment_.port_access : ProcessPortAccess());
  if (environment_.usb_transport) link->UseUsbTransport(*environment_.usb_transport);
  return link;
}

UsbStorageTransport& tCommunication::UsbTransport() const {
  return environment_.usb_transport ? *environment_.usb_transport : ProcessUsbStorageTransport();
}

bool tCommunication::DirectPortAccessOpen() const { return PortAccess().ok(); }

DirectPortAccess& tCommunication::PortAccess() const {
  return environment_.port_access ? *environment_.port_access : ProcessPortAccess();
}

void tCommunication::LoadConfiguration() {
  ini_path_ = ChangeExtension(program_path_, ".INI");
  tTextFile ini(ini_path_.c_str());
  ini.SelectSection("Version");
  ini_id_ = ini.GetString("Id");
  major_version_ = DecimalField(ini.GetString("MajorVersion"));
  minor_version_ = DecimalField(ini.GetString("MinorVersion"));
  release_ = DecimalField(ini.GetString("Release"));
  if (ini_id_ != kIniId || major_version_ < 1) {
    Problem("The configuration file \"" + ini_path_ + "\" is missing or not valid (its \"Version\" section needs " +
            "Id=QVDEVMAN and MajorVersion 1 or more): no parameter sets and no drivers.");
    ini_path_.clear();
    return;
  }
  ini.SelectSection("Scan");
  ReadParameterSets(ini, "ComDCB", com_sets_);
  ReadParameterSets(ini, "LptDCB", lpt_sets_);
  ReadDriverList();
}

void tCommunication::ReadParameterSets(tTextFile& ini, const char* list_name, std::vector<tCommDCB>& sets) {
  tTextFileList list(ini, list_name);
  const int32_t count = list.count() > 0 ? list.count() : 0;
  sets.assign(static_cast<size_t>(count), tCommDCB{});
  for (int32_t i = 0; i < count; ++i) {
    tCommDCB& set = sets[static_cast<size_t>(i)];
    const std::string where = "\"" + ini_path_ + "\" [Scan] " + list_name + std::to_string(i);
    tCStringArray fields;
    fields.AssignLine(list.GetString(i));
    if (fields.GetSize() == 0) {
      Problem(where + " is missing: the set has no name, no line settings and the default time-out.");
      continue;
    }
    set.name = fields.GetData(0);
    uint32_t length = 0;
    const char* dcb = fields.GetData(1, &length);
    if (fields.GetSize() > 1) std::memcpy(set.dcb.data(), dcb, std::min<size_t>(length, DCB::kSize));
    if (fields.GetSize() > 1 && length < DCB::kSize && length != 0)
      Problem(where + ": the line settings have " + std::to_string(length) + " bytes, not 28; the rest is zero.");
    const int32_t timeout = fields.GetSize() > 2 ? DecimalField(fields.GetData(2)) : 0;
    // A missing or zero time-out would switch the link's limits off, so that a silent device held
    // the port for ever: such a set takes the default.
    if (timeout <= 0) {
      Problem(where + ": no time-out; " + std::to_string(kDefaultPortTimeout) + " ms is used.");
      set.timeout = kDefaultPortTimeout;
    } else {
      set.timeout = static_cast<uint32_t>(timeout);
    }
  }
}

void tCommunication::ReadDriverList() {
  const std::string path = JoinPath(program_directory_, "drivers.ini");
  tTextFile file(path.c_str());
  file.SelectSection("Drivers");
  tTextFileList list(file, "Driver");
  // No entry can lie beyond the file's last line: a count above that (a damaged or mistyped
  // "DriverCount") would otherwise make the manager look up and hold billions of empty drivers.
  int32_t count = list.count();
  const uint32_t lines = tbTextFileSize(file.handle());
  if (count > 0 && static_cast<uint32_t>(count) > lines) {
    Problem("\"" + path + "\" [Drivers] DriverCount is " + std::to_string(count) + "; the file holds " +
            std::to_string(lines) + " lines, so " + std::to_string(lines) + " entries are read.");
    count = static_cast<int32_t>(lines);
  }
  std::lock_guard lock(driver_mutex_);
  drivers_.clear();
  descriptions_.clear();
  for (int32_t i = 0; i < count; ++i) {
    tDriverListTag entry;
    tCStringArray fields;
    fields.AssignLine(list.GetString(i));
    if (fields.GetSize() < 2)
      Problem("\"" + path + "\" [Drivers] Driver" + std::to_string(i) +
              " names no description file; the entry selects no description.");
    entry.name = fields.GetSize() > 0 ? fields.GetData(0) : "";
    entry.description = fields.GetSize() > 1 ? fields.GetData(1) : "";
    entry.third = fields.GetSize() > 2 ? fields.GetData(2) : "";
    entry.fourth = fields.GetSize() > 3 ? DecimalField(fields.GetData(3)) : 0;
    drivers_.push_back(std::move(entry));
  }
  descriptions_.resize(drivers_.size());
}

void tCommunication::ResetPort(PortEntry& port, const std::string& name) {
  port.tag = tCommTag{};
  port.tag.name = name;
  port.link = MakeLink();
}

void tCommunication::ReadPortKey(PortEntry& port) {
  tCommTag& tag = port.tag;
  Registry registry(HKEY_LOCAL_MACHINE);
  if (registry.OpenKeyReadOnly(std::string(kPortsKey) + "\\" + tag.name)) {
    int32_t value;
    ReadFlag(registry, "Suspended", tag.suspended);
    registry.ReadString("DisplayName", tag.display_name);
    registry.ReadString("InternalName", tag.internal_name);
    if (registry.ReadInteger("BaseAddr", value)) tag.lpt.base_address = static_cast<uint16_t>(value);
    if (registry.ReadInteger("ControlPortValue", value)) tag.lpt.control_value = value;
    ReadFlag(registry, "IgnoreWindowsAPI", tag.lpt.ignore_windows);
    if (registry.ReadInteger("LptType", value)) tag.lpt.port_type = value;
    if (registry.ReadInteger("LptModes", value)) tag.lpt.port_mode = value;
  }
  if (tag.display_name.empty()) tag.display_name = tag.name;
  if (!tag.internal_name.empty()) return;
  if (tag.name.rfind("COM", 0) == 0) {
    // The machine's serial devices are given to such ports (FollowSerialDevices).
    tag.follows_device = true;
    return;
  }
  tag.internal_name = "\\\\.\\" + tag.name;
}

void tCommunication::RestoreDevice(int index) {
  std::string name;
  {
    std::lock_guard lock(state_mutex_);
    name = ports_[static_cast<size_t>(index)].tag.name;
  }
  Registry registry(HKEY_CURRENT_USER);
  if (!registry.OpenKeyReadOnly(std::string(kDevicesKey) + "\\" + name)) return;
  std::lock_guard lock(state_mutex_);
  tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
  std::string packed;
  if (registry.ReadBinary("ID", packed) && !packed.empty() && packed[0] != 0) {
    // The stored value is read into a 271-byte buffer: longer values are cut there.
    uint8_t buffer[271] = {};
    std::memcpy(buffer, packed.data(), std::min(packed.size(), sizeof buffer));
    if (UnpackDeviceIdentity(tag.identity, buffer, sizeof buffer) == 0)
      Problem("The stored device of port " + name + " is not a valid identity record; the port has no device.");
    else
      AssignDriverLocked(tag);
  }
  std::string dcb;
  if (registry.ReadBinary("dcb", dcb)) {
    if (dcb.size() != DCB::kSize)
      Problem("The stored line settings of port " + name + " have " + std::to_string(dcb.size()) +
              " bytes, not 28; they are not used.");
    else
      std::memcpy(tag.line_settings.data(), dcb.data(), DCB::kSize);
  }
  registry.ReadString("DcbDisplayName", tag.line_settings_name);
  int32_t value;
  if (registry.ReadInteger("Timeout", value)) {
    if (value <= 0)
      Problem("The stored time-out of port " + name + " is " + std::to_string(value) + "; " +
              std::to_string(kDefaultPortTimeout) + " ms is used.");
    tag.timeout = value > 0 ? static_cast<uint32_t>(value) : kDefaultPortTimeout;
  }
  if (registry.ReadInteger("ManuallyLinked", value) && value != 0) {
    tag.manually_linked = true;
    if (value < 0) tag.suspended = true;
  }
}

void tCommunication::ReadRegistry() {
  if (LockedPortCount() != 0) return;
  int32_t counts[3];
  Registry registry(HKEY_LOCAL_MACHINE);
  bool opened = registry.OpenKeyReadOnly(kPortsKey);
  for (size_t kind = 0; kind < 3; ++kind) {
    counts[kind] = kPortKinds[kind].default_count;
    int32_t value;
    if (opened && registry.ReadInteger(kPortKinds[kind].prefix, value)) counts[kind] = value < 0 ? 0 : value;
    if (counts[kind] > kMaxPortsPerKind) {
      Problem("The stored number of " + std::string(kPortKinds[kind].prefix) + " ports is " + std::to_string(counts[kind]) +
              "; " + std::to_string(kMaxPortsPerKind) + " are used.");
      counts[kind] = kMaxPortsPerKind;
    }
  }

  std::vector<PortEntry> table;
  table.reserve(static_cast<size_t>(counts[0]) + static_cast<size_t>(counts[1]) + static_cast<size_t>(counts[2]));
  for (size_t kind = 0; kind < 3; ++kind)
    for (int32_t n = 1; n <= counts[kind]; ++n) {
      PortEntry port;
      ResetPort(port, kPortKinds[kind].prefix + std::to_string(n));
      ReadPortKey(port);
      table.push_back(std::move(port));
    }
  {
    std::lock_guard lock(state_mutex_);
    for (PortEntry& port : ports_) {
      ReleaseDriverLocked(port.tag);
      if (port.link) port.link->Close();
    }
    ports_ = std::move(table);
  }
  // Every serial device of the machine gets a COM port (more than the stored count when needed).
  FollowSerialDevices();
  if (GetPortCount() == 0) return;

  for (int i = 0; i < static_cast<int>(GetPortCount()); ++i) {
    std::optional<tCommTag> port = Port(i);
    if (port->name.front() == 'P') {
      // USB storage loggers are not restored: whatever is plugged in is identified now.
      if (LockPort(i, true)) {
        tComm* link = Link(i);
        if (link && link->QueryUsbStatus()) RescanPort(i);
        LockPort(i, false);
      }
      continue;
    }
    RestoreDevice(i);
  }
  ReadOptions();
}

SerialDeviceListing& tCommunication::SerialListing() const {
  return environment_.serial_devices ? *environment_.serial_devices : ProcessSerialDevices();
}

bool tCommunication::AddComPort() {
  int last = -1;
  {
    std::lock_guard lock(state_mutex_);
    if (locked_ports_ != 0) return false;
    for (size_t i = 0; i < ports_.size(); ++i)
      if (ports_[i].tag.name.rfind("COM", 0) == 0) last = static_cast<int>(i);
    if (last + 1 >= kMaxPortsPerKind) return false;
  }
  // A port added for a device follows it, whatever the registry stores under its name.
  PortEntry port;
  ResetPort(port, "COM" + std::to_string(last + 2));
  port.tag.display_name = port.tag.name;
  port.tag.follows_device = true;
  std::lock_guard lock(state_mutex_);
  if (locked_ports_ != 0) return false;
  port.tag.grid_row = -1;
  ports_.insert(ports_.begin() + (last + 1), std::move(port));
  return true;
}

namespace {

// How firmly a device key tells its device apart (SerialDeviceListing::SerialDeviceKey): by the
// node's path only, by the stable name udev links to it, by the USB device's serial number. udev
// makes the link a moment after the kernel made the node, so one device's key grows stronger while
// it stays plugged in.
int KeyStrength(const std::string& key) {
  if (key.rfind("usb:", 0) == 0) return 3;
  if (key.rfind("by-id:", 0) == 0) return 2;
  return 1;
}

// A key that is only a path: the next device the kernel gives that node has it as well, so such a
// key is neither remembered for the user nor does it keep a port number from other devices.
bool PathKey(const std::string& key) { return KeyStrength(key) == 1; }

}  // namespace

SerialDeviceChanges tCommunication::FollowSerialDevices(const std::string& arrived, const std::string& removed,
                                                        bool may_add_ports) {
  SerialDeviceListing& listing = SerialListing();
  std::vector<std::string> paths = listing.SerialDevices();
  if (!arrived.empty() && access(arrived.c_str(), F_OK) == 0 &&
      std::find(paths.begin(), paths.end(), arrived) == paths.end())
    paths.push_back(arrived);
  std::erase(paths, removed);
  std::vector<std::string> keys;
  for (const std::string& path : paths) keys.push_back(listing.DeviceKey(path));

  // The COM port numbers the user's devices had. Numbers stored for paths (by earlier versions)
  // are dropped.
  std::map<std::string, int32_t> remembered;
  std::vector<std::string> path_values;
  {
    Registry registry(HKEY_CURRENT_USER);
    if (registry.OpenKeyReadOnly(kAdaptersKey))
      for (const std::string& name : registry.GetValueNames()) {
        int32_t number;
        if (PathKey(name)) path_values.push_back(name);
        else if (registry.ReadInteger(name, number) && number > 0) remembered[name] = number;
      }
  }
  auto number_of = [](const tCommTag& tag) { return static_cast<int32_t>(std::strtol(tag.name.c_str() + 3, nullptr, 10)); };
  auto remembered_for_other = [&](int32_t number, const std::string& key) {
    for (const auto& [name, n] : remembered)
      if (n == number && !EqualsIgnoreCase(name, key)) return true;
    return false;
  };

  SerialDeviceChanges changes;
  std::vector<std::pair<std::string, int32_t>> to_remember;
  auto remember = [&](const std::string& key, int32_t number) {
    if (PathKey(key)) return;
    const auto known = remembered.find(key);
    if (known != remembered.end() && known->second == number) return;
    to_remember.emplace_back(key, number);
    remembered[key] = number;
  };
  for (;;) {
    bool missing = false;
    bool grow = false;
    {
      std::lock_guard lock(state_mutex_);
      auto free_port = [&](const tCommTag& tag) { return tag.follows_device && (tag.internal_name.empty() || tag.removed); };
      // The port kept for the key: the one it had in this run, else the one with the number it had
      // before; -1 when neither is free.
      auto kept_port = [&](const std::string& key) {
        for (size_t i = 0; i < ports_.size(); ++i)
          if (free_port(ports_[i].tag) && ports_[i].tag.device_key == key) return static_cast<int>(i);
        const auto known = remembered.find(key);
        for (size_t i = 0; i < ports_.size() && known != remembered.end(); ++i)
          if (free_port(ports_[i].tag) && ports_[i].tag.device_key.empty() && ports_[i].tag.name.rfind("COM", 0) == 0 &&
              number_of(ports_[i].tag) == known->second)
            return static_cast<int>(i);
        return -1;
      };
      // Ports whose device went.
      for (size_t i = 0; i < ports_.size(); ++i) {
        tCommTag& tag = ports_[i].tag;
        if (!tag.follows_device || tag.internal_name.empty() || tag.removed) continue;
        if (std::find(paths.begin(), paths.end(), tag.internal_name) != paths.end()) continue;
        tag.removed = true;
        ++tag.removals;
        changes.gone.push_back(static_cast<int>(i));
      }
      for (size_t d = 0; d < paths.size(); ++d) {
        const std::string& path = paths[d];
        const std::string& key = keys[d];
        int port = -1;
        for (size_t i = 0; i < ports_.size() && port < 0; ++i) {
          const tCommTag& tag = ports_[i].tag;
          // A port of its own already, or a port the registry names (removed or not: the device
          // events of such a port set and clear its flag).
          if (tag.internal_name == path && (!tag.removed || !tag.follows_device)) port = static_cast<int>(i);
        }
        if (port >= 0) {
          tCommTag& tag = ports_[static_cast<size_t>(port)].tag;
          // The same device while its node stays, also when its link goes before the node.
          if (!tag.follows_device || tag.device_key == key || KeyStrength(key) < KeyStrength(tag.device_key)) continue;
          const bool stronger = KeyStrength(key) > KeyStrength(tag.device_key);
          const int kept = stronger ? kept_port(key) : -1;
          if (stronger && kept < 0) {
            // Its first stronger key: the port it has becomes the one kept for it.
            tag.device_key = key;
            remember(key, number_of(tag));
            continue;
          }
          // It goes to the port kept for its stronger key: the port it had while known by its path
          // is free again. Or another device has taken the node meanwhile: the port stays kept for
          // the device that went. The device is then placed as a new arrival.
          if (stronger) {
            ReleaseDriverLocked(tag);
            tag.identity.Clear();
            tag.internal_name.clear();
            tag.device_key.clear();
          } else {
            tag.removed = true;
            ++tag.removals;
          }
          changes.gone.push_back(port);
          port = -1;
        }
        port = kept_port(key);
        const bool own = port >= 0;
        // Else the lowest port that no other device keeps.
        for (size_t i = 0; i < ports_.size() && port < 0; ++i) {
          const tCommTag& tag = ports_[i].tag;
          if (free_port(tag) && (tag.device_key.empty() || PathKey(tag.device_key)) &&
              !remembered_for_other(number_of(tag), key))
            port = static_cast<int>(i);
        }
        if (port < 0) {
          missing = true;
          continue;
        }
        tCommTag& tag = ports_[static_cast<size_t>(port)].tag;
        if (!own) {
          // Not the port kept for this device: what was found on the port is not this one's.
          ReleaseDriverLocked(tag);
          tag.identity.Clear();
        }
        // A removed port keeps its device's path until another device takes it.
        for (PortEntry& other : ports_)
          if (&other.tag != &tag && other.tag.follows_device && other.tag.removed && other.tag.internal_name == path)
            other.tag.internal_name.clear();
        tag.internal_name = path;
        tag.device_key = key;
        tag.removed = false;
        changes.arrived.push_back(port);
        std::erase(changes.gone, port);
        remember(key, number_of(tag));
      }
      // A port that got another device, or lost its own, names another set of devices.
      CheckDeviceSetLocked();
    }
    if (missing) {
      // Every serial device gets a COM port, and a port kept for a device that went stays its own;
      // the ports the registry gives a device of their own do not count, nor do ports known only by
      // a path.
      std::lock_guard lock(state_mutex_);
      size_t com = 0, kept = 0;
      for (const PortEntry& entry : ports_) {
        if (!entry.tag.follows_device) continue;
        ++com;
        if (!entry.tag.device_key.empty() && !PathKey(entry.tag.device_key) &&
            (entry.tag.removed || entry.tag.internal_name.empty()))
          ++kept;
      }
      grow = com < paths.size() + kept;
    }
    // A new port goes behind the last COM port: the ports already in changes keep their indices.
    if (!grow || !may_add_ports || !AddComPort()) break;
  }
  if (!to_remember.empty() || !path_values.empty()) {
    Registry registry(HKEY_CURRENT_USER);
    if (registry.OpenKey(std::string("\\") + kAdaptersKey, true)) {
      for (const auto& [key, number] : to_remember) registry.WriteInteger(key, number);
      for (const std::string& name : path_values) registry.DeleteValue(name);
    }
  }
  return changes;
}

void tCommunication::ReadOptions() {
  ReadLinkSettings(*link_settings_);
  Registry registry(HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly("SOFTWARE\\Quorvik\\Device Manager")) return;
  registry.ReadInteger("SingleScanPriority", options_.SingleScanPriority);
  ReadFlag(registry, "OwnSingleScanThread", options_.OwnSingleScanThread);
  ReadFlag(registry, "ForcedClosePossible", options_.ForcedClosePossible);
  ReadFlag(registry, "HideOptions", options_.HideOptions);
  ReadFlag(registry, "HideManuallyLink", options_.HideManuallyLink);
  ReadFlag(registry, "ScanAtStart", options_.ScanAtStart);
}

void tCommunication::WriteRegistry() {
  if (LockedPortCount() != 0) return;
  // The user's old list goes and the new one comes in one write of the hive: written apart, an end
  // of the process between the two would leave no list at all.
  {
    Registry user(HKEY_CURRENT_USER);
    user.SetWriteBehind(true);
    user.DeleteKey(kDevicesKey);
    Registry machine(HKEY_LOCAL_MACHINE);
    machine.DeleteKey(kDevicesKey);
  }
  std::vector<tCommTag> ports;
  {
    std::lock_guard lock(state_mutex_);
    for (const PortEntry& port : ports_) ports.push_back(port.tag);
  }
  Registry registry(HKEY_CURRENT_USER);
  registry.SetWriteBehind(true);
  for (const tCommTag& port : ports) {
    const bool device = port.identity.WasRead();
    if (!device && !(port.manually_linked && port.suspended)) continue;
    if (!registry.OpenKey(std::string("\\") + kDevicesKey + "\\" + port.name, true)) continue;
    if (device) {
      uint8_t packed[271];
      size_t length = PackDeviceIdentity(port.identity, packed, sizeof packed);
      if (length != 0) registry.WriteBinary("ID", std::string_view(reinterpret_cast<const char*>(packed), length));
    }
    registry.WriteBinary("dcb",
                         std::string_view(reinterpret_cast<const char*>(port.line_settings.data()), DCB::kSize));
    registry.WriteString("DcbDisplayName", port.line_settings_name);
    registry.WriteInteger("Timeout", static_cast<int32_t>(port.timeout));
    if (port.manually_linked) registry.WriteInteger("ManuallyLinked", port.suspended ? -1 : 1);
  }
  std::string error;
  if (!FlushRegistry(&error)) Problem("The device list could not be written: " + error);
}

}  // namespace qv

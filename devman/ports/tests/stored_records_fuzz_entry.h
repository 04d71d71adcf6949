// The fuzz entry point of the device manager's stored records. The input is a series of records,
// each written into the settings store before the port table starts: the port counts, a port's key
// (suspended flag, names, parallel port parameters), a port's stored device (identity record, line
// settings and their name, time-out, the manually-linked mark) and the manager's options, every value
// as an integer, a text or bytes whatever its name expects, held in this process and written to the
// store once. A port table reads the store and writes
// its device list back; a second table reads that list. Nothing may crash, the table never holds
// more ports than the caps allow, and every port whose device the first table took has the same
// device, line settings, time-out and mark in the second. Shared by the libFuzzer program
// (devman/ports/fuzz) and the replay test, which run it with the settings in a scratch folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devman/link/direct_port_access.h"
#include "devman/link/link_settings.h"
#include "devman/link/usb_storage.h"
#include "devman/ports/port_table.h"
#include "devman/ports/serial_devices.h"
#include "platform/registry.h"
#include "platform/safe_file.h"
#include "testing/simulated_scsi_target.h"

namespace qv::fuzz {

// The serial devices of the fuzzed port tables: fixed, so that an input reads the same ports on every
// machine and no input pays for listing the machine's devices (twice per input).
class StoredRecordsSerialDevices : public SerialDeviceListing {
 public:
  std::vector<std::string> SerialDevices() override { return {"/dev/ttyS0", "/dev/ttyUSB0"}; }
};

// A port table that reaches no hardware: no parallel port is listed and no USB logger is found.
struct StoredRecordsInstallation {
  std::string folder;
  LinkSettings link_settings;
  DirectPortAccess port_access;
  qv::testing::SimulatedScsiNodes usb_nodes;
  UsbStorageTransport transport;
  StoredRecordsSerialDevices serial_devices;
  PortEnvironment environment;

  explicit StoredRecordsInstallation(const std::string& root)
      : folder(root), port_access(root + "/parport", [](const std::string&, bool) { return ppproxy::PortOpening{}; }) {
    std::filesystem::create_directories(folder + "/parport");
    ReplaceFileContents(folder + "/qvdevman.INI",
                        "[Version]\r\nId=QVDEVMAN\r\nMajorVersion=1\r\nMinorVersion=0\r\nRelease=0\r\n");
    ReplaceFileContents(folder + "/drivers.ini", "[Drivers]\r\nDriver0=\"MX40\",\"mx40\",\"x\",1\r\n");
    transport.nodes = &usb_nodes;
    transport.lock_directory = folder;
    environment.link_settings = &link_settings;
    environment.port_access = &port_access;
    environment.usb_transport = &transport;
    environment.serial_devices = &serial_devices;
  }
};

inline void WriteStoredRecords(std::string_view bytes) {
  static constexpr const char* kPortNames[] = {"Suspended", "DisplayName", "InternalName", "BaseAddr",
                                               "ControlPortValue", "IgnoreWindowsAPI", "LptType", "LptModes"};
  static constexpr const char* kDeviceNames[] = {"ID", "dcb", "DcbDisplayName", "Timeout", "ManuallyLinked"};
  static constexpr const char* kCountNames[] = {"COM", "LPT", "PELIX"};
  static constexpr const char* kOptionNames[] = {"SingleScanPriority", "OwnSingleScanThread", "ForcedClosePossible",
                                                 "HideOptions", "HideManuallyLink"};
  static constexpr const char* kKinds[] = {"COM", "LPT", "PELIX"};
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : 0; };
  while (at + 5 <= bytes.size()) {
    const uint8_t target = next() % 4, port = next(), name = next(), type = next() % 3, length = next();
    const std::string_view value = bytes.substr(at, length);
    at += value.size();
    const std::string port_name = kKinds[port % 3] + std::to_string(port / 3 % 4 + 1);
    HKEY root = HKEY_LOCAL_MACHINE;
    std::string key;
    const char* value_name = nullptr;
    switch (target) {
      case 0:
        key = tCommunication::kPortsKey;
        value_name = kCountNames[name % 3];
        break;
      case 1:
        key = std::string(tCommunication::kPortsKey) + "\\" + port_name;
        value_name = kPortNames[name % 8];
        break;
      case 2:
        root = HKEY_CURRENT_USER;
        key = std::string(tCommunication::kDevicesKey) + "\\" + port_name;
        value_name = kDeviceNames[name % 5];
        break;
      default:
        key = "SOFTWARE\\Quorvik\\Device Manager";
        value_name = kOptionNames[name % 5];
        break;
    }
    // Held in this process and written once at the end, not one hive file per record.
    Registry registry(root);
    registry.SetWriteBehind(true);
    if (!registry.OpenKey(key, true)) continue;
    if (type == 0) {
      int32_t number = 0;
      for (size_t i = 0; i < value.size() && i < 4; ++i) number |= int32_t(uint8_t(value[i])) << (8 * i);
      registry.WriteInteger(value_name, number);
    } else if (type == 1) {
      registry.WriteString(value_name, value);
    } else {
      registry.WriteBinary(value_name, value);
    }
  }
  FlushRegistry();
}

inline void RunStoredRecordsInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_stored_records_fuzz_" + std::to_string(::getpid());
  }();
  static StoredRecordsInstallation installation(root + "/program");
  // The settings store starts empty for every input.
  std::error_code ignored;
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) std::filesystem::remove(RegistryHiveFile(hive), ignored);
  WriteStoredRecords(std::string_view(reinterpret_cast<const char*>(data), size));

  const auto quiet = [](const std::string&) {};
  const std::string program = installation.folder + "/qvdevman";
  auto first = std::make_unique<tCommunication>(program, installation.environment, quiet);
  first->ReadRegistry();
  if (first->GetPortCount() > 3 * tCommunication::kMaxPortsPerKind) std::abort();
  first->WriteRegistry();
  tCommunication second(program, installation.environment, quiet);
  second.ReadRegistry();
  if (second.GetPortCount() != first->GetPortCount()) std::abort();
  for (int i = 0; i < static_cast<int>(first->GetPortCount()); ++i) {
    const std::optional<tCommTag> before = first->Port(i), after = second.Port(i);
    if (!before || !after || before->name != after->name) std::abort();
    if (!before->identity.WasRead()) continue;
    if (!(after->identity == before->identity) || after->line_settings != before->line_settings ||
        after->line_settings_name != before->line_settings_name || after->timeout != before->timeout ||
        after->manually_linked != before->manually_linked || after->suspended != before->suspended)
      std::abort();
  }
}

}  // namespace qv::fuzz

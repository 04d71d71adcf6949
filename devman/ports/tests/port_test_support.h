// A device manager installation in scratch folders for the port table's tests: the program's INI
// file, "drivers.ini" and a description beside a program path, the registry in a settings scope,
// simulated loggers on pseudo-terminals for serial ports, a simulated USB storage logger that can
// be plugged in and out, and an in-memory parallel port.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devman/link/direct_port_access.h"
#include "devman/ports/port_table.h"
#include "devman/ports/serial_devices.h"
#include "devman/link/usb_storage.h"
#include "platform/registry.h"
#include "testing/fake_port_listing.h"
#include "testing/pty_front_end.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_parallel_port.h"
#include "testing/simulated_scsi_target.h"
#include "tool/escape.h"

namespace qv::testing {

// The 28 bytes of a DCB at a speed, as a quoted C literal for a parameter-set line.
inline std::string DcbLiteral(uint32_t baud) {
  DCB dcb;
  dcb.DCBlength = DCB::kSize;
  dcb.BaudRate = baud;
  uint8_t bytes[DCB::kSize];
  dcb.Encode(bytes);
  char escaped[4 * DCB::kSize + 1];
  str_to_cstr(escaped, sizeof escaped, reinterpret_cast<const char*>(bytes), DCB::kSize);
  return std::string("\"") + escaped + "\"";
}

inline DcbBytes DcbOf(uint32_t baud) {
  DCB dcb;
  dcb.DCBlength = DCB::kSize;
  dcb.BaudRate = baud;
  DcbBytes bytes;
  dcb.Encode(bytes.data());
  return bytes;
}

// USB storage nodes that can be unplugged: while unplugged nothing is listed or opened.
class PluggableNodes : public ScsiNodes {
 public:
  explicit PluggableNodes(ScsiNodes& inner) : inner_(inner) {}
  void SetPlugged(bool plugged) { plugged_ = plugged; }
  std::vector<std::string> UsbStorageNodes() override {
    return plugged_ ? inner_.UsbStorageNodes() : std::vector<std::string>{};
  }
  std::unique_ptr<ScsiDevice> Open(const std::string& path) override { return plugged_ ? inner_.Open(path) : nullptr; }

 private:
  ScsiNodes& inner_;
  std::atomic<bool> plugged_{true};
};

// A serial port's simulated logger on its own pseudo-terminal.
struct SerialLogger {
  SimulatedLogger logger;
  PtyFrontEnd pty{logger};
};

// The names, each with its terminating zero, of the COM ports the machine's own serial devices get
// behind the first ports the registry gives devices of their own (they start at COM<first>).
// present_only: only those the manager finds present, the devices the test's user may open (or
// that another program holds); a normal user may open none of them, root every one.
inline std::string MachinePortNamesFrom(int first, bool present_only = false) {
  std::string names;
  const std::vector<std::string> devices = ProcessSerialDevices().SerialDevices();
  for (size_t i = 0; i < devices.size(); ++i) {
    if (present_only) {
      const int fd = ::open(devices[i].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != EBUSY) continue;
      if (fd >= 0) ::close(fd);
    }
    names += "COM" + std::to_string(static_cast<size_t>(first) + i) + '\0';
  }
  return names;
}

// The machine's serial devices as a test lays them out.
class FixedSerialDevices : public SerialDeviceListing {
 public:
  std::vector<std::string> SerialDevices() override { return paths; }
  std::vector<std::string> paths;
};

class PortInstallation {
 public:
  PortInstallation() {
    usb_logger.SetMemory(std::string(4096, '\x5A'));
    usb_target.SetStatus(1, 0, 115200);
    usb_nodes.Add("/dev/sg7", usb_target);
    transport.nodes = &plug;
    transport.lock_directory = program.path();
    listing.Add(0, 0x378);
    access.Open();
    environment.link_settings = &link_settings;
    environment.port_access = &access;
    environment.usb_transport = &transport;
    environment.serial_devices = &serial_devices;
  }

  std::string ProgramPath() const { return program.File("qvdevman"); }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(program.File(name), std::ios::binary) << text;
  }

  // A valid INI file with two COM parameter sets ("slow" at 19200 baud with a short time-out, then
  // "fast" at 38400; neither is the older models' 9600) and one LPT set, drivers for "MX40" and "Other", and MX40's description.
  void WriteStandardFiles() const {
    WriteFile("qvdevman.INI", "[Version]\r\nId=QVDEVMAN\r\nMajorVersion=1\r\nMinorVersion=2\r\nRelease=3\r\n"
                              "[Scan]\r\nComDCB0=\"slow\"," + DcbLiteral(19200) + ",60\r\n"
                              "ComDCB1=\"fast\"," + DcbLiteral(38400) + ",300\r\n"
                              "LptDCB0=\"lpt\",\"\",150\r\n");
    WriteFile("drivers.ini", "[Drivers]\r\nDriver0=\"MX40\",\"mx40\",\"x\",1\r\nDriver1=\"Other\",\"other\",\"y\",2\r\n");
    WriteFile("mx40.DAT", "[Info]\r\nLanguage=German\r\n[Properties]\r\nChannelsCount=3\r\nGroups0=a\r\n"
                          "Groups1=b\r\nGroups2=c\r\n[English]\r\nShortName=MX\r\n[German]\r\nShortName=MXde\r\n");
  }

  static void SetMachine(const std::string& key, const std::string& name, int32_t value) {
    Registry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(key, true));
    ASSERT_TRUE(registry.WriteInteger(name, value));
  }
  static void SetMachineText(const std::string& key, const std::string& name, const std::string& value) {
    Registry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(key, true));
    ASSERT_TRUE(registry.WriteString(name, value));
  }
  static void SetPortCounts(int32_t com, int32_t lpt, int32_t pelix) {
    SetMachine(tCommunication::kPortsKey, "COM", com);
    SetMachine(tCommunication::kPortsKey, "LPT", lpt);
    SetMachine(tCommunication::kPortsKey, "PELIX", pelix);
  }
  static void SetInternalName(const std::string& port, const std::string& path) {
    SetMachineText(std::string(tCommunication::kPortsKey) + "\\" + port, "InternalName", path);
  }

  std::unique_ptr<tCommunication> MakeTable() {
    auto table = std::make_unique<tCommunication>(ProgramPath(), environment,
                                                  [this](const std::string& problem) { log.push_back(problem); });
    return table;
  }

  SettingsScope settings;
  ScratchDirectory program;
  std::vector<std::string> log;

  SimulatedLogger usb_logger;
  SimulatedScsiTarget usb_target{usb_logger};
  SimulatedScsiNodes usb_nodes;
  PluggableNodes plug{usb_nodes};
  UsbStorageTransport transport;

  SimulatedLogger lpt_logger;
  SimulatedParallelPort lpt_model{&lpt_logger};
  FakePortListing listing;
  DirectPortAccess access{listing.root(), [this](const std::string&, bool) {
                            ppproxy::PortOpening opening;
                            opening.outcome = ppproxy::PortOpening::Outcome::Opened;
                            opening.port = lpt_model.Connect();
                            return opening;
                          }};
  LinkSettings link_settings;
  FixedSerialDevices serial_devices;  // none unless a test adds some
  PortEnvironment environment;
};

}  // namespace qv::testing

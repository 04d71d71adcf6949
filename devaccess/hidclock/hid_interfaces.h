// The HID device interfaces of the machine and one opened HID device, as far as the clock tool uses
// them. The system's implementation goes through hidapi's hidraw back end (hidraw_interfaces.h);
// tests put devices of their own behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv::hidclock {

// The identity an opened device reports.
struct HidAttributes {
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  uint16_t VersionNumber = 0;
};

// Which of a device's strings to read.
enum class HidString { Manufacturer, Product, SerialNumber, Indexed };

// One opened device; closed when the object goes.
class HidConnection {
 public:
  virtual ~HidConnection() = default;
  virtual bool GetAttributes(HidAttributes& attributes) = 0;
  // Reads a string into buffer (length wide characters, terminated within them); index is used
  // only for HidString::Indexed.
  virtual bool GetString(HidString which, int index, wchar_t* buffer, size_t length) = 0;
  // Sends one output report whose first byte is the report ID. True only when the device took all
  // of it.
  virtual bool SetOutputReport(const uint8_t* report, size_t length) = 0;
};

class HidInterfaces {
 public:
  virtual ~HidInterfaces() = default;
  // The paths of the present HID device interfaces, each once, in the system's order. False when
  // they could not be listed; the paths gathered so far stay in the list.
  virtual bool Enumerate(std::vector<std::string>& paths) = 0;
  // Opens a path for reading and writing; nullptr when it cannot be opened.
  virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
};

}  // namespace qv::hidclock

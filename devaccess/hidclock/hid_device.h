// The list of present HID device paths and one opened HID device, on top of HidInterfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devaccess/hidclock/hid_interfaces.h"

namespace qv::hidclock {

// The paths of the present HID device interfaces.
class THidDeviceNames {
 public:
  explicit THidDeviceNames(HidInterfaces& interfaces) : interfaces_(interfaces) {}

  // Empties the list, then lists the present interfaces. False when the system could not list them
  // all; the paths gathered before the failure stay.
  bool Enumerate();
  void Clear() { paths_.clear(); }

  uint32_t Count() const { return static_cast<uint32_t>(paths_.size()); }
  const std::string& operator[](uint32_t index) const { return paths_[index]; }

 private:
  HidInterfaces& interfaces_;
  std::vector<std::string> paths_;
};

// One opened HID device; no device is open until Open succeeds. The destructor closes it.
class THidDevice {
 public:
  // Indexes of GetString that read the device's fixed strings; any other index reads that string
  // descriptor.
  static constexpr uint32_t kManufacturerString = 256;
  static constexpr uint32_t kProductString = 257;
  static constexpr uint32_t kSerialNumberString = 258;

  explicit THidDevice(HidInterfaces& interfaces) : interfaces_(interfaces) {}
  ~THidDevice() { Close(); }
  THidDevice(const THidDevice&) = delete;
  THidDevice& operator=(const THidDevice&) = delete;

  // Closes any open device first, then opens the path for reading and writing. True when open.
  bool Open(const std::string& path);
  void Close() { connection_.reset(); }
  bool IsOpen() const { return connection_ != nullptr; }

  // Zeroes attributes, then fills them from the device. False when no device is open or the
  // device does not answer.
  bool GetAttributes(HidAttributes& attributes);
  // Zeroes length wide characters of buffer, then reads the string the index names (above).
  // False when no device is open or the device does not give the string.
  bool GetString(uint32_t index, wchar_t* buffer, size_t length);
  // Sends one output report (first byte the report ID). False when no device is open or the
  // device did not accept the whole report.
  bool SetOutputReport(const uint8_t* report, size_t length);

 private:
  HidInterfaces& interfaces_;
  std::unique_ptr<HidConnection> connection_;
};

}  // namespace qv::hidclock

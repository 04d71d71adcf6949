/*
 * Wraps the HID interfaces in a path list and a holder for one open device. The calls are passed
 * on to the current connection, and the holder adds the checks for an open device and the zeroing
 * of results.
 */
#include "devaccess/hidclock/hid_device.h"

#include <algorithm>

namespace qv::hidclock {

bool THidDeviceNames::Enumerate() {
  // The interface appends to the list it is given, so old paths would otherwise survive a new
  // listing.
  Clear();
  return interfaces_.Enumerate(paths_);
}

bool THidDevice::Open(const std::string& path) {
  Close();
  connection_ = interfaces_.Open(path);
  return IsOpen();
}

bool THidDevice::GetAttributes(HidAttributes& attributes) {
  attributes = HidAttributes{};
  if (!connection_) return false;
  if (connection_->GetAttributes(attributes)) return true;
  // Wipes whatever the failed call may have written, so no half-filled identity gets out.
  attributes = HidAttributes{};
  return false;
}

bool THidDevice::GetString(uint32_t index, wchar_t* buffer, size_t length) {
  if (buffer && length) std::fill_n(buffer, length, L'\0');
  if (!connection_ || !buffer || !length) return false;
  switch (index) {
    case kManufacturerString:
      return connection_->GetString(HidString::Manufacturer, 0, buffer, length);
    case kProductString:
      return connection_->GetString(HidString::Product, 0, buffer, length);
    case kSerialNumberString:
      return connection_->GetString(HidString::SerialNumber, 0, buffer, length);
    default:
      // String descriptor indexes are one byte; larger numbers name no string.
      if (index > 255) return false;
      // Index 3, for example, asks for descriptor 3.
      return connection_->GetString(HidString::Indexed, static_cast<int>(index), buffer, length);
  }
}

bool THidDevice::SetOutputReport(const uint8_t* report, size_t length) {
  return connection_ && connection_->SetOutputReport(report, length);
}

}  // namespace qv::hidclock

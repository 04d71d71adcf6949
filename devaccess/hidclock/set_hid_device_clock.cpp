#include "devaccess/hidclock/set_hid_device_clock.h"

#include "devaccess/hidclock/hid_device.h"
#include "platform/registry.h"

namespace qv::hidclock {

uint16_t ReadVendorIdSetting() {
  Registry registry(HKEY_LOCAL_MACHINE);
  int32_t value = 0;
  if (!registry.OpenKeyReadOnly(kPlomexKey) || !registry.ReadInteger(kVendorIdValue, value)) return kDefaultVendorId;
  if (value < 0 || value > 0xFFFF) return kDefaultVendorId;
  return static_cast<uint16_t>(value);
}

int SetHidDeviceClock(HidInterfaces& interfaces, uint16_t vendor_id, const LocalClockSource& clock) {
  THidDeviceNames names(interfaces);
  // A failed listing still leaves the paths gathered before it; those are searched all the same.
  names.Enumerate();
  THidDevice device(interfaces);
  bool found = false;
  for (uint32_t i = 0; i < names.Count() && !found; ++i) {
    if (!device.Open(names[i])) continue;
    HidAttributes attributes;
    found = device.GetAttributes(attributes) && attributes.VendorID == vendor_id;
  }
  if (!found) return kNoDevice;
  const ClockReport report = MakeClockReport(clock());
  return device.SetOutputReport(report.data(), report.size()) ? kClockSet : kReportRefused;
}

int PlomexMain(HidInterfaces& interfaces, const LocalClockSource& clock) {
  return SetHidDeviceClock(interfaces, ReadVendorIdSetting(), clock);
}

}  // namespace qv::hidclock

/*
 * Finds the first HID device with the configured vendor identifier and sends it the current local
 * time. PlomexMain reads the setting, runs the search, and turns the result and the search counts
 * into one line of explanation. The result code itself is returned unchanged as the exit status.
 */
#include "devaccess/hidclock/set_hid_device_clock.h"

#include "devaccess/hidclock/hid_device.h"
#include "platform/c_numbers.h"
#include "platform/registry.h"

namespace qv::hidclock {

uint16_t ReadVendorIdSetting() {
  Registry registry(HKEY_LOCAL_MACHINE);
  int32_t value = 0;
  if (!registry.OpenKeyReadOnly(kPlomexKey) || !registry.ReadInteger(kVendorIdValue, value)) return kDefaultVendorId;
  // Checked before narrowing: 65536 would otherwise turn into vendor 0.
  if (value < 0 || value > 0xFFFF) return kDefaultVendorId;
  return static_cast<uint16_t>(value);
}

int SetHidDeviceClock(HidInterfaces& interfaces, uint16_t vendor_id, const LocalClockSource& clock,
                      HidSearchSeen* seen) {
  THidDeviceNames names(interfaces);
  // A failed listing still leaves the paths gathered before it; those are searched all the same.
  const bool listed = names.Enumerate();
  THidDevice device(interfaces);
  bool found = false;
  if (seen) {
    seen->listed = names.Count();
    seen->listing_failed = !listed;
  }
  // The loop ends with the matching device still open, which the report below relies on; a device
  // that does not match is closed by the next Open.
  for (uint32_t i = 0; i < names.Count() && !found; ++i) {
    if (!device.Open(names[i])) {
      if (seen) ++seen->unopened;
      continue;
    }
    HidAttributes attributes;
    found = device.GetAttributes(attributes) && attributes.VendorID == vendor_id;
  }
  if (!found) return kNoDevice;
  // The clock is read only after the search, so time spent opening devices does not make the
  // report late.
  const ClockReport report = MakeClockReport(clock());
  return device.SetOutputReport(report.data(), report.size()) ? kClockSet : kReportRefused;
}

std::string PlomexFailureText(int result, uint16_t vendor_id, const HidSearchSeen& seen) {
  const std::string vendor = FormatC("%04X", static_cast<unsigned>(vendor_id));
  if (result == kClockSet) return {};
  if (result == kReportRefused)
    return "plomex: the HID device of vendor " + vendor + " refused the clock report; the clock was not set.";
  std::string text = "plomex: no HID device of vendor " + vendor + " found";
  // A failed listing can also have a count of 0, so it is tested before the empty case.
  if (seen.listing_failed) {
    text += " (the HID devices could not be listed)";
  } else if (seen.listed == 0) {
    text += " (this machine lists no HID device)";
  } else if (seen.unopened != 0) {
    text += " (" + std::to_string(seen.unopened) + " of " + std::to_string(seen.listed) +
            " HID devices could not be opened: check the rights of /dev/hidraw*)";
  }
  return text + "; the clock was not set.";
}

int PlomexMain(HidInterfaces& interfaces, const LocalClockSource& clock, std::ostream& err) {
  const uint16_t vendor_id = ReadVendorIdSetting();
  HidSearchSeen seen;
  const int result = SetHidDeviceClock(interfaces, vendor_id, clock, &seen);
  const std::string why = PlomexFailureText(result, vendor_id, seen);
  if (!why.empty()) err << why << "\n";
  return result;
}

}  // namespace qv::hidclock

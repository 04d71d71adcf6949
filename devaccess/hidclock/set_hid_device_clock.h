// The clock tool's routine: the first present HID device of the maker's USB vendor identifier gets
// the clock report with the computer's local date and time.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "devaccess/hidclock/clock_report.h"
#include "devaccess/hidclock/hid_interfaces.h"

namespace qv::hidclock {

// Results of SetHidDeviceClock, which are the program's exit codes. The system passes an exit
// status on as its low byte, so kNoDevice arrives as 255.
inline constexpr int kClockSet = 0;
inline constexpr int kReportRefused = 1;
inline constexpr int kNoDevice = -1;

// The maker's USB vendor identifier is a machine setting: value "VendorID" (a number) of the
// machine's key below. Without a usable value (missing, not a number, outside 0 to 0xFFFF) the
// default holds; 0xFFFF is reserved in USB, so no device of another maker matches it.
inline constexpr const char* kPlomexKey = "SOFTWARE\\Quorvik\\Plomex";
inline constexpr const char* kVendorIdValue = "VendorID";
inline constexpr uint16_t kDefaultVendorId = 0xFFFF;

uint16_t ReadVendorIdSetting();

// Lists the HID interfaces and opens them in order, skipping those that cannot be opened, until
// one reports vendor_id (product and version are not checked). That device gets the clock report
// read from clock. kNoDevice when none matched, kReportRefused when the device did not accept the
// report, else kClockSet. Nothing is shown either way.
// seen, when given, counts the interfaces listed and those that could not be opened, and notes a
// listing that failed.
struct HidSearchSeen {
  uint32_t listed = 0;
  uint32_t unopened = 0;
  bool listing_failed = false;
};
int SetHidDeviceClock(HidInterfaces& interfaces, uint16_t vendor_id, const LocalClockSource& clock,
                      HidSearchSeen* seen = nullptr);

// Why the clock was not set, as one line for standard error; empty when it was set.
std::string PlomexFailureText(int result, uint16_t vendor_id, const HidSearchSeen& seen);

// The program: SetHidDeviceClock with the vendor identifier of the setting; a failure is said on
// err.
int PlomexMain(HidInterfaces& interfaces, const LocalClockSource& clock, std::ostream& err);

}  // namespace qv::hidclock

// The clock report: one HID output report of 15 bytes that sets a device's clock, and the local
// date and time it carries.
//
//   offset 0  report ID, 0
//          1  year            (u16, little-endian, like every field below)
//          3  month, 1-12
//          5  day of the month, 1-31
//          7  hour, 0-23
//          9  minute, 0-59
//         11  second, 0-59
//         13  day of the week, 0 = Sunday to 6 = Saturday
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qv::hidclock {

// The computer's local date and time to the second.
struct LocalClock {
  uint16_t year = 1970;
  uint16_t month = 1;
  uint16_t day = 1;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t day_of_week = 4;  // 0 = Sunday
};

// Where the tool reads the time; tests give a fixed clock.
using LocalClockSource = std::function<LocalClock()>;

// The local date and time now, in the time zone of the process. A leap second reads as second 59.
LocalClock ReadLocalClock();

inline constexpr size_t kClockReportSize = 15;
using ClockReport = std::array<uint8_t, kClockReportSize>;

ClockReport MakeClockReport(const LocalClock& clock);

}  // namespace qv::hidclock

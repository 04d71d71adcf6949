/*
 * Reads the computer's local time into plain calendar fields and packs such fields into the byte
 * report for the device. The two steps are separate, so a report can be built from a fixed time as
 * well.
 */
#include "devaccess/hidclock/clock_report.h"

#include <time.h>

#include "platform/byte_order.h"

namespace qv::hidclock {

LocalClock ReadLocalClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  LocalClock clock;
  // tm counts years from 1900 and months from 0, so 124 becomes 2024 and 0 becomes January.
  clock.year = static_cast<uint16_t>(local.tm_year + 1900);
  clock.month = static_cast<uint16_t>(local.tm_mon + 1);
  clock.day = static_cast<uint16_t>(local.tm_mday);
  clock.hour = static_cast<uint16_t>(local.tm_hour);
  clock.minute = static_cast<uint16_t>(local.tm_min);
  clock.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  clock.day_of_week = static_cast<uint16_t>(local.tm_wday);
  return clock;
}

ClockReport MakeClockReport(const LocalClock& clock) {
  ClockReport report{};
  report[0] = 0;  // report ID
  const uint16_t fields[] = {clock.year,   clock.month,  clock.day,        clock.hour,
                             clock.minute, clock.second, clock.day_of_week};
  // Seven fields of two bytes starting at offset 1 end exactly at the report's 15 bytes.
  size_t offset = 1;
  for (uint16_t field : fields) {
    StoreLE16(report.data() + offset, field);
    offset += 2;
  }
  return report;
}

}  // namespace qv::hidclock

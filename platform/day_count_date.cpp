/*
 * Converts between calendar dates, Unix seconds and day counts. The calendar arithmetic works in
 * whole days from 1970-01-01, and DaysFromCivil and CivilFromDays shift by kEpochOffset to the
 * 1899 origin. ToDayCount and FromDayCount handle the time of day apart from the day number,
 * because the fraction's magnitude is the time even when the count is negative.
 */
#include "platform/day_count_date.h"

#include <cmath>
#include <ctime>

namespace qv {
namespace {

// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kEpochOffset = -25569;
// About 270 million years either way.
constexpr double kLargestDayCount = 1e11;

int64_t DaysFromCivilUnix(int64_t y, int m, int d) {
  // Years begin in March here, so a leap day falls at the year's end and January and February
  // belong to the year before. 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080,
  // and 584388 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDaysUnix(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Integer division truncates towards zero, so negative days are shifted first to round down; doe
  // then stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) {
  return DaysFromCivilUnix(year, month, day) - kEpochOffset;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  CivilFromDaysUnix(days + kEpochOffset, year, month, day);
}

bool IsValidDate(int year, int month, int day) {
  // The month must be checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

double ToDayCount(const CalendarDateTime& when) {
  double days = static_cast<double>(DaysFromCivil(when.year, when.month, when.day));
  // 06:00 on 1899-12-29 is day -1 with fraction 0.25, so the count is -1.25.
  double fraction =
      (((when.hour * 60.0 + when.minute) * 60.0 + when.second) * 1000.0 + when.millisecond) / 86400000.0;
  // Before the epoch the fraction counts away from zero, as the day count's sign says.
  return days < 0 ? days - fraction : days + fraction;
}

CalendarDateTime FromDayCount(double days) {
  CalendarDateTime result;
  // Counts whose year would not fit an int (and NaN) give the zero date instead of overflowing.
  if (!(std::fabs(days) <= kLargestDayCount)) return result;
  double whole = std::trunc(days);
  int64_t ms = std::llround(std::fabs(days - whole) * 86400000.0);
  int64_t day_number = static_cast<int64_t>(whole);
  // Rounding can reach a full day: 0.9999999999 rounds to 86400000 ms, which must become midnight
  // of day 1, not hour 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    day_number += days < 0 ? -1 : 1;
  }
  CivilFromDays(day_number, result.year, result.month, result.day);
  result.millisecond = static_cast<int>(ms % 1000);
  result.second = static_cast<int>(ms / 1000 % 60);
  result.minute = static_cast<int>(ms / 60000 % 60);
  result.hour = static_cast<int>(ms / 3600000);
  return result;
}

// kEpochOffset is negative, so subtracting it adds: second 0 gives 25569.0.
double DayCountFromUnixSeconds(double seconds) { return seconds / 86400.0 - kEpochOffset; }

double UnixSecondsFromDayCount(double days) { return (days + kEpochOffset) * 86400.0; }

double LocalNowDayCount() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  return ToDayCount({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0});
}

}  // namespace qv

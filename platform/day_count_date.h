// Dates as day counts since 30 December 1899 with the time of day as the fraction (0.0 = not set).
// Every conversion between such counts and calendar dates goes through here.
#pragma once

#include <cstdint>

namespace qv {

struct CalendarDateTime {
  int year = 1899;
  int month = 12;  // 1..12
  int day = 30;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Days from 30 December 1899 to the given calendar day (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day);
// Calendar day of a whole day count.
void CivilFromDays(int64_t days, int& year, int& month, int& day);

// The day count with fraction for a date and time.
double ToDayCount(const CalendarDateTime& when);
// The date and time of a day count; the fraction is rounded to the nearest millisecond.
// Negative counts follow the same convention: the whole part is the day, the fraction's magnitude
// the time of day. NaN, infinities and counts beyond 1e11 days give the zero date (1899-12-30).
CalendarDateTime FromDayCount(double days);

bool IsValidDate(int year, int month, int day);

// Seconds since the Unix epoch (UTC) to and from day counts.
double DayCountFromUnixSeconds(double seconds);
double UnixSecondsFromDayCount(double days);

// The current local date and time as a day count (whole seconds), as stored in documents and
// programming records.
double LocalNowDayCount();

}  // namespace qv

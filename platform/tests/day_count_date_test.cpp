/*
 * Checks the conversions between calendar dates and a day count that is 0 on 30 December 1899 and
 * carries the time of day as its fraction.
 */
#include "platform/day_count_date.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DayCountDate, KnownDaysMatchTheirCounts) {
  struct Case {
    int y, m, d;
    int64_t days;
  } cases[] = {{1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1900, 3, 1, 61},
               {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {1899, 12, 29, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(DaysFromCivil(c.y, c.m, c.d), c.days);
    int y, m, d;
    CivilFromDays(c.days, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(DayCountDate, TimeOfDayIsTheFraction) {
  CalendarDateTime t{2024, 5, 17, 18, 0, 0, 0};
  double days = ToDayCount(t);
  EXPECT_DOUBLE_EQ(days - static_cast<double>(DaysFromCivil(2024, 5, 17)), 0.75);
  CalendarDateTime back = FromDayCount(days);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.hour, 18);
  EXPECT_EQ(back.minute, 0);
  // Below zero the fraction still counts forward from midnight: -1.25 is day -1, 29 December, plus
  // a quarter of a day, 06:00.
  CalendarDateTime before = FromDayCount(-1.25);
  EXPECT_EQ(before.day, 29);
  EXPECT_EQ(before.hour, 6);
  EXPECT_EQ(FromDayCount(0.99999999999).day, 31);  // rounds up to the next midnight
  // 1 January 1970 is day 25569, and one and a half days later is 25570.5.
  EXPECT_DOUBLE_EQ(DayCountFromUnixSeconds(86400.0 * 1.5), 25570.5);
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
}

TEST(DayCountDate, CountsBeyondAnyCalendarGiveTheZeroDate) {
  // Values too large for a calendar, NaN and infinity must all end in day 0 at midnight.
  for (double days : {1e300, -1e300, 1e12, std::nan(""), HUGE_VAL}) {
    CalendarDateTime when = FromDayCount(days);
    EXPECT_EQ(when.year, 1899) << days;
    EXPECT_EQ(when.month, 12) << days;
    EXPECT_EQ(when.day, 30) << days;
    EXPECT_EQ(when.hour, 0) << days;
  }
  // Day 2958465 is 31 December 9999, and noon on it is still converted.
  EXPECT_EQ(FromDayCount(2958465.5).year, 9999);
}

}  // namespace
}  // namespace qv

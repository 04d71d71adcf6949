#include "measlib/krx_reader.h"

#include <gtest/gtest.h>

#include "platform/day_count_date.h"

namespace {

using measlib::tMeasTimeStamp;

double Day(int y, int m, int d, double hours = 0) { return static_cast<double>(qv::DaysFromCivil(y, m, d)) + hours / 24; }

TEST(NormalizeTimeStamps, SortsAndKeepsTheLastOfOneIndex) {
  const double t0 = Day(2020, 1, 1), t1 = Day(2020, 1, 2), t2 = Day(2020, 1, 3);
  std::vector<tMeasTimeStamp> stamps = {{10, t2}, {10, t1}, {5, t0}, {50, t2}, {20, t0}, {30, 0}};
  measlib::NormalizeTimeStamps(stamps, 40);
  // 50 lies beyond the sample count; (20, t0) goes back in time; a zero time is always kept.
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[0].index, 5u);
  EXPECT_EQ(stamps[0].time, t0);
  EXPECT_EQ(stamps[1].index, 10u);
  EXPECT_EQ(stamps[1].time, t2);
  EXPECT_EQ(stamps[2].index, 30u);
}

TEST(CorrectMeasurementYears, MovesIntoTheYearOfTheReferenceDates) {
  measlib::tMeasurement m;
  m.firstReferenceDate = Day(2003, 5, 1);
  m.secondReferenceDate = Day(2003, 5, 2);
  m.startTime = Day(1999, 7, 14, 6);
  m.timeStamps = {{0, Day(1999, 7, 14, 7)}, {1, 0}, {2, Day(2003, 1, 1)}};
  measlib::CorrectMeasurementYears(m);
  EXPECT_DOUBLE_EQ(m.startTime, Day(2003, 7, 14, 6));
  EXPECT_DOUBLE_EQ(m.timeStamps[0].time, Day(2003, 7, 14, 7));
  EXPECT_EQ(m.timeStamps[1].time, 0);
  EXPECT_EQ(m.timeStamps[2].time, Day(2003, 1, 1));

  m.secondReferenceDate = Day(2004, 1, 1);
  m.startTime = Day(1999, 7, 14);
  measlib::CorrectMeasurementYears(m);
  EXPECT_EQ(m.startTime, Day(1999, 7, 14)) << "reference dates in different years leave it";
}

TEST(tScaledFactor, EvaluatesPlainAndReciprocalForms) {
  EXPECT_DOUBLE_EQ((measlib::tScaledFactor{5, -3}.Get(0)), 0.005);
  EXPECT_DOUBLE_EQ((measlib::tScaledFactor{-3, 0}.Get(0)), 1.0 / 3);
  EXPECT_EQ((measlib::tScaledFactor{0, 4}.Get(0)), 0.0);
}

}  // namespace

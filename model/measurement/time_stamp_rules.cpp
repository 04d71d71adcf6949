#include "model/measurement/time_stamp_rules.h"

#include "platform/day_count_date.h"

namespace qv {

namespace {

// Day counts beyond this lie outside the years 1..9999 that dates are built for.
constexpr double kLargestDayCount = 2958466.0;

}  // namespace

bool IsCorrectableDate(double date) {
  return date != 0.0 && std::isfinite(date) && std::fabs(date) < kLargestDayCount;
}

int YearOfDate(double date) {
  int year = 0, month = 0, day = 0;
  CivilFromDays(static_cast<int64_t>(std::trunc(date)), year, month, day);
  return year;
}

int CommonReferenceYear(double first_reference, double second_reference) {
  if (!IsCorrectableDate(first_reference) || !IsCorrectableDate(second_reference)) return 0;
  const int year = YearOfDate(first_reference);
  return YearOfDate(second_reference) == year && year >= 1 && year <= 9999 ? year : 0;
}

bool CorrectYear(double& date, int year) {
  if (!IsCorrectableDate(date) || year < 1 || year > 9999) return false;
  const double whole = std::trunc(date);
  int old_year = 0, month = 0, day = 0;
  CivilFromDays(static_cast<int64_t>(whole), old_year, month, day);
  if (old_year == year) return false;
  // The day that does not exist in the target year is the last day of February there.
  if (month == 2 && day == 29 && !IsValidDate(year, 2, 29)) day = 28;
  const double moved = static_cast<double>(DaysFromCivil(year, month, day));
  const double time_of_day = std::fabs(date - whole);
  date = moved < 0 ? moved - time_of_day : moved + time_of_day;
  return true;
}

}  // namespace qv

// The rules for the time stamps of a measurement that every reader applies the same way: the
// cleaning of a stamp list (sorting, one stamp per sample row, no time that runs backwards) and the
// year correction (start time and stamps moved into the year of the two reference dates). The
// document model and the measurement libraries hold stamps in types of their own; both go through
// these functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace qv {

// ---- cleaning -------------------------------------------------------------------------------------

// The order stamps are cleaned in: by sample index, equal indices by time. A time that is not a
// number sorts after every other time of its index, so the order stays a strict weak order.
inline bool TimeStampBefore(uint32_t index_a, double time_a, uint32_t index_b, double time_b) {
  if (index_a != index_b) return index_a < index_b;
  const auto key = [](double t) { return std::isnan(t) ? std::numeric_limits<double>::infinity() : t; };
  if (key(time_a) != key(time_b)) return key(time_a) < key(time_b);
  return !std::isnan(time_a) && std::isnan(time_b);
}

// Cleans the stamps in [first, last) and returns the end of those kept, which stand at the front in
// order (as std::remove_if does). index_of(stamp) and time_of(stamp) give a stamp's sample index and
// time. The stamps are sorted by TimeStampBefore; then a stamp goes when the next one has the same
// index (of one index only the last stays), when its index is not below sample_count, when its time
// is negative, or when its time lies before the latest time kept so far. A time of 0.0 (no time)
// always stays, and so does a time that is not a number; neither moves the latest time.
template <typename Stamp, typename IndexOf, typename TimeOf>
Stamp* CleanTimeStamps(Stamp* first, Stamp* last, uint32_t sample_count, IndexOf index_of, TimeOf time_of) {
  std::sort(first, last, [&](const Stamp& a, const Stamp& b) {
    return TimeStampBefore(index_of(a), time_of(a), index_of(b), time_of(b));
  });
  double latest = 0.0;
  Stamp* kept = first;
  for (Stamp* stamp = first; stamp != last; ++stamp) {
    const uint32_t index = index_of(*stamp);
    const double time = time_of(*stamp);
    const bool superseded = stamp + 1 != last && index_of(stamp[1]) == index;
    if (superseded || index >= sample_count || time < 0.0) continue;
    if (time != 0.0 && !std::isnan(time)) {
      if (time < latest) continue;
      latest = time;
    }
    if (kept != stamp) *kept = *stamp;
    ++kept;
  }
  return kept;
}

// ---- year correction --------------------------------------------------------------------------------

// True for a set date (not 0.0) that lies in the years 1 to 9999 dates are built for.
bool IsCorrectableDate(double date);

// The calendar year of a day count: the whole part counts days, the fraction's magnitude is the time
// of day (also for negative counts).
int YearOfDate(double date);

// The year both reference dates lie in, or 0 when one of them is not set, lies outside the years
// dates are built for, or they lie in different years.
int CommonReferenceYear(double first_reference, double second_reference);

// Moves a set date into the year, keeping month, day and time of day (29 February becomes
// 28 February in a year without it). False for 0.0, for a date outside the years dates are built
// for and for a date already in that year.
bool CorrectYear(double& date, int year);

// The year correction of one measurement: when both reference dates lie in one year, the start time
// and the time of every stamp (time_of(stamp) gives a reference to it) are moved into that year.
// True when any date changed.
template <typename Stamps, typename TimeOf>
bool CorrectMeasurementYear(double first_reference, double second_reference, double& start_time, Stamps& stamps,
                            TimeOf time_of) {
  const int year = CommonReferenceYear(first_reference, second_reference);
  if (year == 0) return false;
  bool changed = CorrectYear(start_time, year);
  for (auto& stamp : stamps) {
    if (CorrectYear(time_of(stamp), year)) changed = true;
  }
  return changed;
}

}  // namespace qv

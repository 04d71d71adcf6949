// Built-ins 280-286: waiting, the tick count, the clock, date-time numbers (days since 30 December
// 1899 with the time of day as the fraction, in local time) to and from their components, and
// numbers as fractions.
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "platform/day_count_date.h"
#include "script/builtins.h"
#include "script/builtins/builtin_arguments.h"
#include "script/builtins/list_results_internal.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/builtins/time_builtins_internal.h"

namespace qv::script {
namespace detail {

Fraction ApproximateFraction(double x, uint32_t bound) {
  // NaN fails every comparison, so "not above 0" also catches it.
  if (!(x > 0)) return {0, 1};
  const bool inverted = x < 1;
  if (inverted) x = 1 / x;
  Fraction best;
  if (static_cast<double>(bound) <= x) {
    best = {bound, 1};
  } else {
    const double whole = std::trunc(x);
    best = {static_cast<uint32_t>(whole), static_cast<uint32_t>(std::trunc(whole / x + 0.5))};
    if (best.denominator == 0) best.denominator = 1;
    double best_error = std::fabs(x - double(best.numerator) / best.denominator);
    // d * x stays at most the bound, so the rounded numerator does too.
    const auto last = static_cast<uint32_t>(std::trunc(bound / x));
    for (uint32_t d = 1; d <= last && best_error != 0; ++d) {
      const auto m = static_cast<uint32_t>(std::trunc(d * x + 0.5));
      const double error = std::fabs(x - double(m) / d);
      if (error < best_error) {
        best = {m, d};
        best_error = error;
      }
    }
  }
  if (inverted) std::swap(best.numerator, best.denominator);
  return best;
}

}  // namespace detail

namespace {

using detail::system::Integer;
using detail::AssignNumbers;

constexpr uint32_t kDefaultFractionBound = 65535;
// Day counts beyond any calendar (and NaN) are read as the zero date by the dates helper; the
// weekday follows it.
constexpr double kLargestDayCount = 1e11;

void TimeSleep(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable*) {
  // A negative wait would be a wait of nearly 50 days as an unsigned count: it does not wait.
  const int32_t milliseconds = Integer(arguments, count, 0);
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TimeTicks(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable* result) {
  // Milliseconds since the system started, suspended time included, wrapping at 2^32.
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t milliseconds = uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
  pcbVariableAssignDouble(result, static_cast<double>(static_cast<uint32_t>(milliseconds)));
}

void TimeNow(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable* result) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  CalendarDateTime when{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min,          local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
  // A leap second reads as the last second of its minute.
  if (when.second > 59) when.second = 59;
  pcbVariableAssignDouble(result, ToDayCount(when));
}

void TimeDecode(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const CalendarDateTime when = FromDayCount(NumberArgument(arguments, count, 0));
  AssignNumbers(result, {double(when.year), double(when.month), double(when.day), double(when.hour),
                         double(when.minute), double(when.second), double(when.millisecond)});
}

void TimeEncode(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  int parts[7];
  for (uint32_t i = 0; i < 7; ++i) parts[i] = static_cast<uint16_t>(Integer(arguments, count, i));
  const CalendarDateTime when{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]};
  const bool valid = when.year >= 1 && when.year <= 9999 && IsValidDate(when.year, when.month, when.day) &&
                     when.hour <= 23 && when.minute <= 59 && when.second <= 59 && when.millisecond <= 999;
  pcbVariableAssignDouble(result, valid ? ToDayCount(when) : 0.0);
}

void TimeDayOfWeek(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  const double days = NumberArgument(arguments, count, 0);
  // The whole part names the day, also before the epoch; day 0 (30 December 1899) was a Saturday.
  const int64_t day = std::fabs(days) <= kLargestDayCount ? static_cast<int64_t>(std::trunc(days)) : 0;
  pcbVariableAssignDouble(result, static_cast<double>(((day + 6) % 7 + 7) % 7));
}

void NumberToFraction(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  double x = NumberArgument(arguments, count, 0);
  uint32_t bound = kDefaultFractionBound;
  if (count >= 2) {
    // A negative bound would read as a huge unsigned one (a search of billions of steps) and a
    // bound of 0 allows no denominator: both take the default.
    const int32_t given = Integer(arguments, count, 1);
    if (given > 0) bound = static_cast<uint32_t>(given);
  }
  const bool negative = x < 0;
  if (negative) x = -x;
  const detail::Fraction fraction = detail::ApproximateFraction(x, bound);
  const double numerator = fraction.numerator;
  AssignNumbers(result, {negative ? -numerator : numerator, double(fraction.denominator)});
}

}  // namespace

void AddTimeBuiltIns(BuiltInTable& table) {
  table[280] = TimeSleep;
  table[281] = TimeTicks;
  table[282] = TimeNow;
  table[283] = TimeDecode;
  table[284] = TimeEncode;
  table[285] = TimeDayOfWeek;
  table[286] = NumberToFraction;
}

}  // namespace qv::script

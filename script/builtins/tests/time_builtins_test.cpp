// The time built-ins 280-286 through compiled scripts: date-time numbers and their components,
// weekdays, fractions, waiting, the tick count and the clock (with the time zone pinned).
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "platform/day_count_date.h"
#include "script/builtins.h"
#include "script/builtins/tests/builtin_caller.h"
#include "script/builtins/time_builtins_internal.h"
#include "testing/environment_scope.h"

namespace qv::script::testing::time_builtins {
namespace {

Value N(double d) { return Value(d); }
Value S(const char* text) { return Value(text); }

constexpr uint16_t kSleep = 280, kTicks = 281, kNow = 282, kDecode = 283, kEncode = 284, kDayOfWeek = 285,
                   kFraction = 286;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Value> Parts(double y, double mo, double d, double h, double mi, double s, double ms) {
  return {N(y), N(mo), N(d), N(h), N(mi), N(s), N(ms)};
}

TEST(TimeBuiltIns, DateTimeNumbersAndTheirComponents) {
  RunCalls({
      {kDecode, {N(36526.75)}, "[2000, 1, 1, 18, 0, 0, 0]"},
      {kDecode, {N(36526 + 1.6 / 86400000)}, "[2000, 1, 1, 0, 0, 0, 2]"},  // to the nearest millisecond
      {kDecode, {N(36526.99999999999)}, "[2000, 1, 2, 0, 0, 0, 0]"},
      {kDecode, {N(-1.25)}, "[1899, 12, 29, 6, 0, 0, 0]"},  // before the epoch the fraction counts away
      {kDecode, {S("2.5")}, "[1900, 1, 1, 12, 0, 0, 0]"},
      {kDecode, {N(kNaN)}, "[1899, 12, 30, 0, 0, 0, 0]"},
      {kDecode, {N(1e300)}, "[1899, 12, 30, 0, 0, 0, 0]"},
      {kEncode, Parts(2000, 1, 1, 18, 0, 0, 0), "36526.75"},
      {kEncode, Parts(1900, 1, 1, 0, 0, 0, 0), "2"},
      {kEncode, Parts(2000, 2, 29, 0, 0, 0, 0), "36585"},
      {kEncode, Parts(2001, 2, 29, 0, 0, 0, 0), "0"},
      {kEncode, Parts(2000, 1, 1, 24, 0, 0, 0), "0"},
      {kEncode, Parts(2000, 1, 1, 0, 60, 0, 0), "0"},
      {kEncode, Parts(2000, 1, 1, 0, 0, 60, 0), "0"},
      {kEncode, Parts(2000, 1, 1, 0, 0, 0, 1000), "0"},
      {kEncode, Parts(0, 1, 1, 0, 0, 0, 0), "0"},
      {kEncode, Parts(10000, 1, 1, 0, 0, 0, 0), "0"},
      {kEncode, Parts(2000, 13, 1, 0, 0, 0, 0), "0"},
      {kEncode, Parts(2000, 1, -1, 0, 0, 0, 0), "0"},        // -1 keeps its low 16 bits: 65535
      {kEncode, Parts(65536 + 2000, 1, 1, 0, 0, 0, 0), "36526"},  // only the low 16 bits count
      {kEncode, Parts(2000.9, 1.9, 1.2, 6.7, 0, 0, 0), "36526.25"},  // truncated toward zero
      {kEncode, Parts(1, 1, 1, 0, 0, 0, 0), "-693593"},
      {kEncode, Parts(9999, 12, 31, 0, 0, 0, 0), "2958465"},
      // Before the epoch the time counts away from zero, so decoding gives the same parts back.
      {kEncode, Parts(1899, 12, 29, 18, 0, 0, 0), "-1.75"},
      {kDecode, {N(-1.75)}, "[1899, 12, 29, 18, 0, 0, 0]"},
      {kEncode, {N(2000), N(1), N(1)}, "36526"},  // missing parts read as 0
      {kEncode, {N(2000)}, "0"},
  });
}

TEST(TimeBuiltIns, DayOfWeekCountsFromSunday) {
  RunCalls({
      {kDayOfWeek, {N(36526)}, "6"},       // Saturday, 1 January 2000
      {kDayOfWeek, {N(36527.9)}, "0"},     // Sunday evening
      {kDayOfWeek, {N(1)}, "0"},           // Sunday, 31 December 1899
      {kDayOfWeek, {N(0)}, "6"},
      {kDayOfWeek, {N(-1.5)}, "5"},        // Friday, 29 December 1899
      {kDayOfWeek, {N(-7)}, "6"},
      {kDayOfWeek, {N(45657)}, "2"},       // Tuesday, 31 December 2024
      {kDayOfWeek, {N(kNaN)}, "6"},        // read as the zero date
      {kDayOfWeek, {N(-1e300)}, "6"},
  });
}

TEST(TimeBuiltIns, NumbersAsFractions) {
  RunCalls({
      {kFraction, {N(0.75)}, "[3, 4]"},
      {kFraction, {N(2.5)}, "[5, 2]"},
      {kFraction, {N(-0.75)}, "[-3, 4]"},
      {kFraction, {N(0)}, "[0, 1]"},
      {kFraction, {N(1)}, "[1, 1]"},
      {kFraction, {N(1.0 / 3)}, "[1, 3]"},
      {kFraction, {N(3.14159265358979), N(1000)}, "[355, 113]"},
      {kFraction, {N(3.14159265358979), N(10)}, "[3, 1]"},
      {kFraction, {N(100000)}, "[65535, 1]"},
      {kFraction, {N(0.00001)}, "[1, 65535]"},
      {kFraction, {N(-100000)}, "[-65535, 1]"},
      {kFraction, {N(2), N(1)}, "[1, 1]"},
      {kFraction, {S("0.5")}, "[1, 2]"},
      {kFraction, {N(std::numeric_limits<double>::infinity())}, "[65535, 1]"},
      {kFraction, {N(5e-324)}, "[1, 65535]"},
      // NaN is no number to approximate: 0 over 1, without a search of unknown length.
      {kFraction, {N(kNaN)}, "[0, 1]"},
      {kFraction, {N(-kNaN)}, "[0, 1]"},
      // A negative bound (or one beyond the signed range, which reads as negative) and a bound of 0
      // take the default, instead of a search of billions of steps or a denominator of 0.
      {kFraction, {N(100000), N(-1)}, "[65535, 1]"},
      {kFraction, {N(0.7071067811865476), N(-5)}, "[33461, 47321]"},
      {kFraction, {N(0.7071067811865476), N(3e9)}, "[33461, 47321]"},
      {kFraction, {N(0.00001), N(0)}, "[1, 65535]"},
  });
}

TEST(TimeBuiltIns, FractionSearchStopsAtAnExactHitAndKeepsBothPartsWithinTheBound) {
  using detail::ApproximateFraction;
  for (double x : {0.1, 0.2, 0.3, 1.7, 2.718281828459045, 99.99, 1234.5678, 1e-3}) {
    for (uint32_t bound : {7u, 100u, 65535u}) {
      detail::Fraction f = ApproximateFraction(x, bound);
      EXPECT_LE(f.numerator, bound) << x << " " << bound;
      EXPECT_LE(f.denominator, bound) << x << " " << bound;
      EXPECT_GE(f.denominator, 1u) << x << " " << bound;
    }
  }
  detail::Fraction f = ApproximateFraction(0.1, 65535);
  EXPECT_EQ(f.numerator, 1u);
  EXPECT_EQ(f.denominator, 10u);
}

TEST(TimeBuiltIns, SleepWaitsAndLeavesTheResultAlone) {
  BuiltInScript caller({kTicks, kSleep}, 1);
  const double before = caller.Call(kTicks, {})->number;
  Value slept = caller.Call(kSleep, {N(100)});
  const double after = caller.Call(kTicks, {})->number;
  EXPECT_EQ(Show(slept.get()), "0");  // the script's fresh result place, untouched
  const double elapsed = after >= before ? after - before : after + 4294967296.0 - before;
  EXPECT_GE(elapsed, 100);
  EXPECT_EQ(before, std::trunc(before));
  EXPECT_GE(before, 0);
  EXPECT_LE(before, 4294967295.0);

  Value result("kept");
  Value milliseconds(1.0);
  DispatchBuiltIn(nullptr, kSleep, milliseconds.get(), 1, result.get());
  EXPECT_EQ(Show(result.get()), "\"kept\"");
}

TEST(TimeBuiltIns, NegativeSleepDoesNotWait) {
  // As an unsigned count, -1 would be a wait of about 50 days.
  auto sleeping = std::async(std::launch::async, [] {
    BuiltInScript caller({kSleep}, 1);
    caller.Call(kSleep, {N(-1)});
    caller.Call(kSleep, {N(-2147483648.0)});
    caller.Call(kSleep, {N(kNaN)});
  });
  EXPECT_EQ(sleeping.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Pins the process's time zone for a test.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) : zone_("TZ", zone) { ::tzset(); }

 private:
  // Declared first, so that it goes last: the C library reads TZ again once it is back.
  struct ReadAgain {
    ~ReadAgain() { ::tzset(); }
  } read_again_;
  qv::testing::EnvironmentScope zone_;
};

double UnixNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return double(now.tv_sec) + now.tv_nsec / 1e9;
}

TEST(TimeBuiltIns, NowIsTheLocalDateTimeToTheMillisecond) {
  constexpr double kMillisecond = 1.0 / 86400000;
  struct Zone {
    const char* tz;
    double offset_hours;
  } zones[] = {{"UTC0", 0}, {"EST5", -5}, {"XYZ-9:30", 9.5}};
  BuiltInScript caller({kNow}, 0);
  for (const Zone& zone : zones) {
    TimeZoneScope pinned(zone.tz);
    const double before = DayCountFromUnixSeconds(UnixNow()) + zone.offset_hours / 24;
    const double now = caller.Call(kNow, {})->number;
    const double after = DayCountFromUnixSeconds(UnixNow()) + zone.offset_hours / 24;
    EXPECT_GE(now, before - 2 * kMillisecond) << zone.tz;
    EXPECT_LE(now, after + 2 * kMillisecond) << zone.tz;
    // Whole milliseconds.
    const double ms = (now - std::floor(now)) * 86400000;
    EXPECT_NEAR(ms, std::round(ms), 1e-3) << zone.tz;
  }
}

}  // namespace
}  // namespace qv::script::testing::time_builtins

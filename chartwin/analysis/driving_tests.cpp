/*
 * Finds acceleration and braking runs in a sampled speed curve and turns them into text markers.
 * Preparing reads the definitions and picks the sources, SearchEvaluation copies the visible
 * speeds and hands them to one of the two run searches, and ApplyEvaluation writes the collected
 * markers; the steps depend on each other in that order. For each run found, a search first
 * overwrites part of the working copy with a straight line to standstill, then integrates distance
 * over the result and fills the templates. Positions come in three scales: sample index of the
 * speed signal, index in the working copy, and offset from a run's start.
 */
#include "chartwin/analysis/driving_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_format.h"
#include "platform/c_numbers.h"

namespace qv::chartwin {

namespace {

// Differences smaller than this count as zero before a division: crossings fall back to a whole
// sample, extrapolations give up and accelerations become 0.
constexpr double kFlat = 1e-10;
constexpr double kKmhPerSecondToMs2 = 0.2777777777777778;  // 1 / 3.6
constexpr double kSquaredKmhPerMetre = 25.92;              // 2 * 3.6^2
constexpr double kDegree = 0.017453292519943295;
constexpr double kRadian = 57.29577951308232;

std::string Fixed(double value, int decimals) { return chart::FormatChartNumber(value, -decimals); }

bool HasFraction(double t) { return t != std::trunc(t); }

// The speed markers of one run (rising for acceleration, falling for braking).
struct RunFigures {
  int32_t origin = 0;  // index of the run's first point in the working copy
  int32_t end = 0;     // index of its last point
  double extreme = 0;  // vmax or vmin
  // Metres, where entry j belongs to working-copy sample origin + j. It ends at the run's last
  // point, so a distance not covered by then has no crossing.
  std::vector<double> distance;
  // Both stay empty when the host has no heading, which leaves nothing in the place of "<deg>" and
  // "<dir>".
  std::string degrees, direction;
};

std::string CommonPlaceholders(std::string text, const RunFigures& run, double info) {
  text = ReplaceFirst(text, "<deg>", run.degrees);
  text = ReplaceFirst(text, "<dir>", run.direction);
  text = ReplaceFirst(text, "<info>", Fixed(info, 0));
  // Adding one half before cutting rounds to the nearest whole number for values from 0 up: 254.6
  // becomes 255, written as "ff".
  const double rounded = std::trunc(info + 0.5);
  // Converting a value that is not finite to an integer is undefined, so it is shown as 0.
  const uint32_t hex = std::isfinite(rounded) ? static_cast<uint32_t>(static_cast<int64_t>(rounded)) : 0;
  return ReplaceFirst(text, "<xinfo>", FormatHex(hex));
}

// The first run keeps the plain name and the second gets "_2". RemoveEvaluationMarker depends on
// this underscore to find the markers of later runs.
std::string MarkerId(const std::string& name, int run) {
  return run == 0 ? name : name + "_" + std::to_string(run + 1);
}

// Must run after the extrapolation, because distance and extreme are taken from the speeds it has
// rewritten. The host counts in samples of the speed signal, hence the added search.first.
void PrepareRun(RunSearch& search, RunHost& host, RunFigures& run) {
  const std::vector<double>& p = search.speeds;
  run.distance = IntegrateDistance(p.data() + run.origin, p.data() + run.end + 1, search.dt);
  run.extreme = p[static_cast<size_t>(run.end)];
  double degrees = 0;
  if (host.Heading(search.first + run.origin, search.first + run.end, degrees)) {
    run.degrees = Fixed(degrees, 0);
    run.direction = CompassPointName(degrees);
  }
  double info = 0;
  if (host.Info(search.first + run.origin, info)) search.info = info;
}

}  // namespace

MarkerInfoItem ParseMarkerInfo(const std::string& definition, const char* keyword) {
  std::vector<char> buffer(definition.begin(), definition.end());
  // The two extra zero bytes let the split list end in an empty string, which is what stops the
  // loop below when there are fewer than six fields.
  buffer.resize(definition.size() + 2, '\0');
  SplitCommaList(buffer.data());
  std::string fields[6];
  const char* item = buffer.data();
  for (int k = 0; k < 6 && *item != '\0'; ++k, item = GetNextListString(item)) fields[k] = item;
  MarkerInfoItem info;
  info.first = StrToDoubleC(fields[0].c_str());
  // The keyword is matched in any case and stored as -1, which WriteSpeedMarkers replaces with the
  // run's extreme speed. With keyword "max", a second field of "MAX" therefore means up to the top
  // speed.
  info.second = strcasecmp(fields[1].c_str(), keyword) == 0 ? -1.0 : StrToDoubleC(fields[1].c_str());
  info.name = fields[2];
  info.text = fields[3];
  info.type = fields[4].empty() ? 0 : StrToUInt32C(fields[4].c_str(), nullptr, 0);
  if (!fields[5].empty()) {
    const double angle = std::trunc(StrToDoubleC(fields[5].c_str()));
    // Clamping comes before the cast because a double outside the int32 range has no defined
    // conversion. Infinity and NaN give -1, no angle.
    info.angle = std::isfinite(angle) ? static_cast<int32_t>(std::clamp(angle, -2147483648.0, 2147483647.0)) : -1;
  }
  return info;
}

namespace {

// InterpolateValue over n values.
double InterpolateAt(const double* values, size_t n, double t) {
  if (n == 0) return 0;
  // Written as a negation so that NaN also ends here and does not reach the cast to an index.
  if (!(t > 0)) return values[0];
  const double last = static_cast<double>(n - 1);
  if (t >= last) return values[n - 1];
  const auto i = static_cast<size_t>(t);
  const double f = t - static_cast<double>(i);
  // An exact hit returns the sample itself, so an infinite or NaN neighbour cannot spoil it
  // through a product with 0.
  if (f == 0) return values[i];
  // For t = 2.25 this is 0.75 * values[2] + 0.25 * values[3]. The check against last guarantees
  // that i + 1 exists.
  return (1 - f) * values[i] + f * values[i + 1];
}

}  // namespace

double InterpolateValue(const std::vector<double>& values, double t) {
  return InterpolateAt(values.data(), values.size(), t);
}

std::vector<double> IntegrateDistance(const double* begin, const double* end, double dt) {
  const auto n = static_cast<size_t>(end - begin);
  std::vector<double> d(n, 0.0);
  // Trapezoid rule, with 0.13888... = 1 / (2 * 3.6) for the mean of two speeds and the change to
  // m/s. Speeds of 36 and 72 km/h one second apart add 108 * 0.13888... = 15 m.
  for (size_t j = 1; j < n; ++j) d[j] = d[j - 1] + (begin[j - 1] + begin[j]) * dt * 0.1388888888888889;
  // The first interval thus has no length of its own: three speeds of 36 km/h one second apart
  // give 10, 10, 20.
  if (n >= 2) d[0] = d[1];
  return d;
}

std::string CompassPointName(double degrees) {
  static const char* const kNames[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                         "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  // The factor is 1 / 22.5, and the half centres each sector on its name: 350 degrees gives 16.06,
  // cut to 16, which wraps to "N".
  const auto index = static_cast<int64_t>(std::trunc(degrees * 0.044444444444444446 + 0.5));
  // The second modulo keeps the index within 0 to 15 when the first one leaves a negative
  // remainder.
  return kNames[((index % 16) + 16) % 16];
}

std::string FormatHex(uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", n);
  return text;
}

// Works on a sphere: the law of cosines gives the angle d between the positions, then the sine
// rule gives the sine of the heading. Equal positions leave degrees untouched.
bool HeadingBetween(double lat0, double lon0, double lat1, double lon1, double& degrees) {
  if (lat0 == lat1 && lon0 == lon1) return false;
  const double phi1 = lat0 * kDegree, phi2 = lat1 * kDegree, delta = (lon1 - lon0) * kDegree;
  const double c = std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * std::cos(delta);
  // Rounding can push c slightly past 1 for positions close together, where acos would return NaN.
  // With d at 0 the heading is 0 and the result is still true.
  const double d = c >= -1 && c <= 1 ? std::acos(c) : 0;
  double deg = 0;
  if (d > 0) {
    const double q = std::clamp(std::cos(phi2) * std::sin(delta) / std::sin(d), -1.0, 1.0);
    deg = std::asin(q) * kRadian;
    // The arcsine covers just -90 to 90 degrees, so the latitudes decide between the northern and
    // southern half. Going from 0, 0 to -1, -1 gives about -45, which becomes 180 + 45 = 225.
    if (phi2 >= phi1) {
      if (deg < 0) deg += 360;
    } else {
      deg = 180 - deg;
    }
  }
  degrees = deg;
  return true;
}

// Looks for the first sample after b that is at or above v and interpolates from the one before
// it. In {0, 20, 50} a level of 30 gives 1 + 10 / 30 = 1.33. The speed at b itself is not tested,
// so callers should start at or below v.
double FindRisingCrossing(const std::vector<double>& p, int32_t b, int32_t e, double v) {
  if (e == b || b < 0) return -1.0;
  e = std::min<int32_t>(e, static_cast<int32_t>(p.size()) - 1);
  for (int32_t k = b + 1; k <= e; ++k) {
    const double y1 = p[static_cast<size_t>(k)];
    // The negated comparison also passes over NaN samples.
    if (!(y1 >= v)) continue;
    const double y0 = p[static_cast<size_t>(k - 1)];
    // The step is too flat to divide by, so the sample before it stands for the crossing.
    if (std::fabs(y1 - y0) < kFlat) return k - 1 - b;
    return (k - 1 - b) + (v - y0) / (y1 - y0);
  }
  return -1.0;
}

double FindFallingCrossing(const std::vector<double>& p, int32_t b, int32_t e, double v) {
  // Here the start is tested: a stretch that begins below v has no falling crossing. The bounds
  // check on b has to come before that read.
  if (e == b || b < 0 || static_cast<size_t>(b) >= p.size() || p[static_cast<size_t>(b)] < v) return -1.0;
  e = std::min<int32_t>(e, static_cast<int32_t>(p.size()) - 1);
  for (int32_t k = b + 1; k <= e; ++k) {
    const double y1 = p[static_cast<size_t>(k)];
    if (!(y1 <= v)) continue;
    const double y0 = p[static_cast<size_t>(k - 1)];
    if (std::fabs(y1 - y0) < kFlat) return k - 1 - b;
    // In {50, 30, 10} from b = 0, a level of 20 gives 1 + (20 - 30) / (10 - 30) = 1.5.
    return (k - 1 - b) + (v - y0) / (y1 - y0);
  }
  return -1.0;
}

double FindDistanceCrossing(const std::vector<double>& d, double v) {
  if (d.size() < 2) return -1.0;
  for (size_t k = 1; k < d.size(); ++k) {
    if (!(d[k] >= v)) continue;
    const double y0 = d[k - 1], y1 = d[k];
    // A flat step returns its right end, where the speed crossings return the left one. Since
    // IntegrateDistance makes the first two entries equal, a level equal to the first entry is
    // found at 1.
    if (std::fabs(y1 - y0) < kFlat) return static_cast<double>(k);
    return static_cast<double>(k - 1) + (v - y0) / (y1 - y0);
  }
  return -1.0;
}

// Positions here are absolute indices into p, unlike in ExtrapolateStop. Both levels have to be
// reached between s and m; SearchAccelerationRuns sees to that by testing the peak against v_stop
// first.
int32_t ExtrapolateRunStart(std::vector<double>& p, int32_t s, int32_t m, double a, double b) {
  const double t0 = s + FindRisingCrossing(p, s, m, a);
  // A second level at or below the first gives no usable slope, so b is taken from the next sample
  // faster than the first one at or after the crossing.
  if (b <= a) {
    auto q = static_cast<int32_t>(std::trunc(t0));
    if (HasFraction(t0)) ++q;
    if (q < 0 || q >= static_cast<int32_t>(p.size())) return -1;
    int32_t r = q;
    while (r < m && !(p[static_cast<size_t>(r)] > p[static_cast<size_t>(q)])) ++r;
    if (r >= m) return -1;
    b = p[static_cast<size_t>(r)];
  }
  const double t1 = s + FindRisingCrossing(p, s, m, b);
  const double dt = t1 - t0, dv = b - a;
  if (std::fabs(dt) < kFlat || std::fabs(dv) < kFlat) return -1;
  for (auto i = std::min(static_cast<int32_t>(std::trunc(t0)), static_cast<int32_t>(p.size()) - 1); i >= 0; --i) {
    double& speed = p[static_cast<size_t>(i)];
    // Walks backwards along the line. If 10 is crossed at 5.5 and 20 at 7.5, the slope is 5 per
    // sample: index 5 gets 7.5, index 4 gets 2.5, and index 3 gets -2.5 and is returned. The speed
    // there may thus be below zero.
    speed = (i - t0) * dv / dt + a;
    if (speed <= 0) return i;
  }
  // The line is still above zero at the first sample. The speeds rewritten on the way keep their
  // new values.
  return -1;
}

// Positions are relative to s here. The line runs through the falling crossings of the higher
// level b and the lower level a, and carries on down from a.
bool ExtrapolateStop(std::vector<double>& p, int32_t s, int32_t m, double a, double b) {
  const double t0 = FindFallingCrossing(p, s, m, a);
  // As in ExtrapolateRunStart, a level that gives no slope is replaced, here by searching
  // backwards towards s for a faster sample.
  if (b <= a) {
    auto q = s + static_cast<int32_t>(std::trunc(t0));
    if (HasFraction(t0)) --q;
    if (q < s || q >= static_cast<int32_t>(p.size())) return false;
    int32_t r = q;
    while (r > s && !(p[static_cast<size_t>(r)] > p[static_cast<size_t>(q)])) --r;
    b = p[static_cast<size_t>(r)];
  }
  const double t1 = FindFallingCrossing(p, s, m, b);
  const double dt = t1 - t0, dv = b - a;
  if (std::fabs(dt) < kFlat || std::fabs(dv) < kFlat) return false;
  // Starts at the sample at or just before the crossing, so that one is rewritten too. With 20
  // crossed at 4 and 10 at 6.5, the slope is -4: samples 6 to 9 get 12, 8, 4 and 0.
  for (auto i = static_cast<int32_t>(std::trunc(t0)); s + i <= m; ++i) {
    if (s + i < 0) continue;
    double& speed = p[static_cast<size_t>(s + i)];
    speed = (i - t0) * dv / dt + a;
    if (speed <= 0) return true;
  }
  // Standstill must come no later than m, the slowest sample of the run; otherwise the caller
  // drops the run.
  return false;
}

namespace {

// The speed markers of one run, each at the crossing of its second speed with the time, distance and
// accelerations between its two speeds: on the rising speeds of an acceleration run from start, or
// on the falling speeds of a braking run; the run's extreme speed fills "<vmax>" or "<vmin>".
void WriteSpeedMarkers(const RunSearch& search, RunHost& host, const RunFigures& run, int runs, int32_t start,
                       int32_t m, bool rising) {
  const std::vector<double>& p = search.speeds;
  // Crossings are offsets from start, and run.distance counts from run.origin. Both callers pass
  // the same index for the two, so one offset serves speeds and distances alike.
  const double idx0 = search.first + start;
  auto crossing = [&](double v) {
    return rising ? FindRisingCrossing(p, start, m, v) : FindFallingCrossing(p, start, m, v);
  };
  for (const MarkerInfoItem& item : search.speed_markers) {
    double a = item.first < 0 ? run.extreme : item.first;
    double b = item.second < 0 ? run.extreme : item.second;
    // Remembered before the swap, because the marker belongs at the second speed as defined even
    // when the two are given in reverse.
    const double c = b;
    // Puts the speed that is passed first into a: the lower one when rising, the higher one when
    // falling. That keeps the time and distance differences from turning negative.
    if (rising ? a > b : a < b) std::swap(a, b);
    const double tc = crossing(c), ta = crossing(a), tb = crossing(b);
    // A run that misses one of the speeds gets no marker for this definition; the others are still
    // tried.
    if (tc < 0 || ta < 0 || tb < 0) continue;
    const double dt1 = (tb - ta) * search.dt;
    double ds = InterpolateValue(run.distance, tb) - InterpolateValue(run.distance, ta);
    if (std::fabs(ds) < kFlat) ds = 0;
    if (dt1 < 0 || ds < 0) continue;
    // Mean acceleration over time: 0 to 100 km/h in 8 s is 12.5 km/h per second, or 3.47 m/s2. It
    // is negative for braking, where b is the lower speed.
    const double aavg = std::fabs(dt1) > kFlat ? (b - a) / dt1 * kKmhPerSecondToMs2 : 0;
    // The constant acceleration that makes the same change of speed over the same distance, from
    // v2^2 - v1^2 = 2as. For 0 to 100 km/h in 50 m this is 10000 / (25.92 * 50) = 7.72 m/s2.
    const double aequ = std::fabs(ds) > kFlat ? (b * b - a * a) / (kSquaredKmhPerMetre * ds) : 0;
    std::string text = item.text;
    text = ReplaceFirst(text, "<dt>", Fixed(dt1, 1));
    text = ReplaceFirst(text, "<dt2>", Fixed(dt1, 2));
    text = ReplaceFirst(text, "<ds>", Fixed(ds, 2));
    text = ReplaceFirst(text, rising ? "<vmax>" : "<vmin>", Fixed(run.extreme, 1));
    text = ReplaceFirst(text, "<aavg>", Fixed(aavg, 2));
    text = ReplaceFirst(text, "<aequ>", Fixed(aequ, 2));
    text = CommonPlaceholders(text, run, search.info);
    host.WriteMarker({MarkerId(item.name, runs), idx0 + tc, text, item.type, item.angle});
  }
}

}  // namespace

// Each pass finds a rise through v_start, follows it to its peak m and rebuilds the start from
// standstill. A rejected run takes no number, and the scan goes on where that run ended, so
// samples are not searched twice for a start.
int SearchAccelerationRuns(RunSearch& search, RunHost& host) {
  std::vector<double>& p = search.speeds;
  const auto n = static_cast<int32_t>(p.size());
  auto at = [&p](int32_t i) { return p[static_cast<size_t>(i)]; };
  int runs = 0;
  int32_t i = 0;
  while (i < n) {
    while (i < n && at(i) >= search.v_start) ++i;  // a run already under way is not counted
    while (i < n && at(i) < search.v_start) ++i;
    if (i >= n) break;
    // Steps back to the last sample below v_start, so that the crossing lies between s and s + 1.
    // A sample exactly at v_start is itself the start.
    if (at(i) > search.v_start && i > 0) --i;
    const int32_t s = i;
    int32_t m = i;
    for (i = s + 1; i < n; ++i) {
      if (at(i) > at(m)) m = i;
      // Small dips are tolerated: with a limit of 20 and a peak of 130 so far, the run goes on
      // until a sample falls below 110. Falling to v_reset ends it in any case.
      if (at(m) - search.v_dev_limit > at(i) || at(i) <= search.v_reset) break;
    }
    if (at(m) < search.v_stop) continue;
    // The slope is measured between v_start and twice v_start, but not beyond v_stop: for 10 and
    // 100 km/h, between 10 and 20.
    const int32_t z = ExtrapolateRunStart(p, s, m, search.v_start, std::min(2 * search.v_start, search.v_stop));
    if (z < 0) continue;

    RunFigures run;
    run.origin = z;
    run.end = m;
    PrepareRun(search, host, run);
    const double idx0 = search.first + z;
    WriteSpeedMarkers(search, host, run, runs, z, m, true);
    if (!search.distance_markers.empty()) {
      // The speeds from the standstill on, read in place.
      const double* speeds = p.data() + z;
      // Reaches to the end of the working copy; the crossings looked up in it stay within the run
      // because run.distance ends at m.
      const size_t count = p.size() - static_cast<size_t>(z);
      // Distances count from the moment of zero speed, which may lie between two samples because
      // the speed at z can be negative.
      const double d0 = InterpolateValue(run.distance, FindRisingCrossing(p, z, m, 0.0));
      for (const MarkerInfoItem& item : search.distance_markers) {
        double s1 = item.first, s2 = item.second;
        // As with the speed markers, the marker sits at the second distance as defined, whatever
        // the swap does.
        const double c = s2;
        if (s1 > s2) std::swap(s1, s2);
        const double tc = FindDistanceCrossing(run.distance, d0 + c), t1 = FindDistanceCrossing(run.distance, d0 + s1),
                     t2 = FindDistanceCrossing(run.distance, d0 + s2);
        if (tc < 0 || t1 < 0 || t2 < 0) continue;
        const double dt2 = (t2 - t1) * search.dt;
        const double va = InterpolateAt(speeds, count, t1), vb = InterpolateAt(speeds, count, t2);
        if (dt2 < 0) continue;
        const double aavg = std::fabs(dt2) > kFlat ? (vb - va) / dt2 * kKmhPerSecondToMs2 : 0;
        // Divides by the defined distance, not by a measured one, since the two crossings are
        // exactly that far apart.
        const double aequ = std::fabs(s2 - s1) > kFlat ? (vb * vb - va * va) / (kSquaredKmhPerMetre * (s2 - s1)) : 0;
        std::string text = item.text;
        text = ReplaceFirst(text, "<dt>", Fixed(dt2, 1));
        text = ReplaceFirst(text, "<dt2>", Fixed(dt2, 2));
        text = ReplaceFirst(text, "<v>", Fixed(vb, 1));
        text = ReplaceFirst(text, "<aavg>", Fixed(aavg, 2));
        text = ReplaceFirst(text, "<aequ>", Fixed(aequ, 2));
        host.WriteMarker({MarkerId(item.name, runs), idx0 + tc, text, item.type, item.angle});
      }
    }
    // Counted after the markers are written, so the first run is number 0 and its markers carry no
    // suffix.
    ++runs;
  }
  return runs;
}

// Mirrors the acceleration search: waits for a speed above v_start, then for the fall to it, and
// follows the run to its lowest sample m. The stop is extrapolated, while the start stays as
// measured.
int SearchBrakingRuns(RunSearch& search, RunHost& host) {
  std::vector<double>& p = search.speeds;
  const auto n = static_cast<int32_t>(p.size());
  auto at = [&p](int32_t i) { return p[static_cast<size_t>(i)]; };
  int runs = 0;
  int32_t i = 0;
  while (i < n) {
    while (i < n && at(i) <= search.v_start) ++i;
    while (i < n && at(i) > search.v_start) ++i;
    if (i >= n) break;
    int32_t m = i;
    // The start goes back to the peak before v_start was passed, so marker speeds above v_start
    // can be found. Equal samples are included, which makes a constant speed held just before the
    // braking part of the run.
    int32_t s = i;
    while (s > 0 && at(s - 1) >= at(s)) --s;  // back over the fall to the peak
    for (i = m + 1; i < n; ++i) {
      if (at(i) < at(m)) m = i;
      // Ends the run when the speed climbs more than v_dev_limit above its minimum or gets back to
      // v_reset.
      if (at(m) + search.v_dev_limit < at(i) || at(i) >= search.v_reset) break;
    }
    if (at(m) > search.v_stop) continue;
    if (!ExtrapolateStop(p, s, m, search.v_stop, std::min(2 * search.v_stop, search.v_start))) continue;

    RunFigures run;
    run.origin = s;
    run.end = m;
    PrepareRun(search, host, run);
    WriteSpeedMarkers(search, host, run, runs, s, m, false);
    ++runs;
  }
  return runs;
}

// ---- the chart document ---------------------------------------------------------------------------

tKoraxChartSignal* FindChartSignal(tKoraxChart& document, chart::TQvChartSlotControl& slots, const std::string& name) {
  if (name.empty()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(slots.VisibleSlotAt(slots.SelectedIndex()));
    return slot != nullptr ? slot->Signal : nullptr;
  }
  for (tKoraxChartSignal* signal : document.SignalNodes()) {
    if (signal->Signal != nullptr && signal->Signal->Name == name) return signal;
  }
  return nullptr;
}

bool GetVisibleIndexRange(tKoraxChartSignal& signal, int32_t& first, int32_t& last) {
  chart::TQvChartCurve* curve = signal.Curve;
  if (curve == nullptr || !curve->Visible || curve->Data == nullptr) return false;
  curve->PrepareMapping();
  chart::TQvChartData& data = *curve->Data;
  first = data.FirstIndex;
  last = data.EndIndex;
  if (curve->XAxis != nullptr) data.LimitIndexRangeToX(first, last, curve->XAxis->Low, curve->XAxis->High);
  return true;
}

// Goes from a position of b to a time and from there to a position of a, so the two may be sampled
// at different rates. With both starting at 0, position 250 at 100 Hz is 2.5 s, or position 25 at
// 10 Hz.
bool SourceValueAt(tMeasChartData& a, tMeasChartData& b, double position, double& value) {
  const double x = b.TimeAtIndex(position);
  const double p = a.IndexAtTime(x);
  // NaN fails this test as well; value is left as it was.
  if (!(p >= 0)) return false;
  chart::TQvValuePair point;
  a.GetPointAt(p, point);
  value = point.y;
  return true;
}

bool SignalValueAt(tKoraxChartSignal& a, tKoraxChartSignal& b, double position, double& value) {
  if (a.Curve != nullptr) a.Curve->PrepareMapping();
  return SourceValueAt(a.Data, b.Data, position, value);
}

bool RemoveEvaluationMarker(tKoraxChartSignal& signal, const std::string& name) {
  tKoraxChartMeas* meas = signal.MeasurementNode();
  std::vector<tSignalMarker>& markers = meas->Measurement->Markers;
  for (auto it = markers.begin(); it != markers.end(); ++it) {
    const std::string& id = it->Id;
    // "Run" matches "Run" and "Run_2" but not "Run2".
    const bool match = id == name || (id.size() > name.size() && id.compare(0, name.size(), name) == 0 &&
                                      id[name.size()] == '_');
    if (!match) continue;
    // The node has to go while the marker it is looked up by still exists; erasing first would
    // leave the reference invalid. SyncMarkers then follows the shortened list.
    delete meas->FindMarker(*it);
    markers.erase(it);
    meas->SyncMarkers();
    return true;
  }
  return false;
}

namespace {

// The answers for the run searches from the prepared sources, and the markers kept to be written.
class SourceRunHost : public RunHost {
 public:
  // Keeps a reference, so the evaluation must outlive the host.
  explicit SourceRunHost(PreparedEvaluation& evaluation) : e_(evaluation) {}

  bool Heading(int32_t start, int32_t end, double& degrees) override {
    if (e_.latitude == nullptr || e_.longitude == nullptr) return false;
    double lat0, lon0, lat1, lon1;
    if (!SourceValueAt(*e_.latitude, *e_.speed, start, lat0) || !SourceValueAt(*e_.longitude, *e_.speed, start, lon0) ||
        !SourceValueAt(*e_.latitude, *e_.speed, end, lat1) || !SourceValueAt(*e_.longitude, *e_.speed, end, lon1))
      return false;
    return HeadingBetween(lat0, lon0, lat1, lon1, degrees);
  }
  bool Info(int32_t position, double& value) override {
    return e_.info != nullptr && SourceValueAt(*e_.info, *e_.speed, position, value);
  }
  void WriteMarker(const EvaluationMarker& marker) override { e_.markers.push_back(marker); }

 private:
  PreparedEvaluation& e_;
};

std::string Value(IniFile& file, const std::string& section, const std::string& key, const char* def = "") {
  const char* value = file.GetString(section.c_str(), key.c_str(), def);
  return value != nullptr ? value : def;
}

// Reads the marker definitions under key + 0, 1, ... and removes the markers an earlier evaluation
// wrote under their names. A definition without a name is left out: its removal would match every
// marker whose identifier is empty or starts with "_", the user's own markers among them.
std::vector<MarkerInfoItem> ReadDefinitions(IniFile& file, const std::string& section, const std::string& key,
                                            const char* keyword, tKoraxChartSignal& speed) {
  std::vector<MarkerInfoItem> items;
  const double count = std::trunc(file.GetNumber(section.c_str(), (key + "Count").c_str(), 0));
  // The count is compared as a double: NaN reads nothing, and a huge or infinite count stops at
  // the cap.
  for (int64_t i = 0; i < count && i < 100000; ++i) {
    MarkerInfoItem item = ParseMarkerInfo(Value(file, section, key + std::to_string(i)), keyword);
    if (item.name.empty()) continue;
    // Each call removes one marker, so it repeats until the markers of all earlier runs under this
    // name are gone.
    while (RemoveEvaluationMarker(speed, item.name)) {
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Finds the signals, reads the definitions and takes the sources of the search.
std::unique_ptr<PreparedEvaluation> Prepare(tKoraxChart& document, chart::TQvChartSlotControl& slots, IniFile& file,
                                            const std::string& section, bool braking, const RunSearch& thresholds) {
  tKoraxChartSignal* speed = FindChartSignal(document, slots, Value(file, section, "v"));
  if (speed == nullptr) return nullptr;
  tKoraxChartSignal* latitude = FindChartSignal(document, slots, Value(file, section, "Latitude", "GPS_Latitude"));
  tKoraxChartSignal* longitude = FindChartSignal(document, slots, Value(file, section, "Longitude", "GPS_Longitude"));
  const std::string info_name = Value(file, section, "info");
  // An empty name would make FindChartSignal return the selected slot's signal, so it is handled
  // before the call.
  tKoraxChartSignal* info = info_name.empty() ? nullptr : FindChartSignal(document, slots, info_name);
  auto e = std::make_unique<PreparedEvaluation>();
  e->braking = braking;
  RunSearch& search = e->search;
  // Replaces the whole search, so it must come before the definitions and the sample interval are
  // filled in.
  search = thresholds;
  search.speed_markers = ReadDefinitions(file, section, "Marker", braking ? "min" : "max", *speed);
  if (!braking) search.distance_markers = ReadDefinitions(file, section, "DistMarker", "max", *speed);
  search.dt = speed->MeasurementNode()->Measurement->SampleInterval.Get(0);
  chart::TQvChartCurve* curve = speed->Curve;
  if (curve == nullptr || !curve->Visible || curve->Data == nullptr) return nullptr;
  curve->PrepareMapping();
  e->limit_to_x = curve->XAxis != nullptr;
  if (e->limit_to_x) {
    // The axis limits are copied so that the search need not read the axis, which may change in
    // the meantime.
    e->low = curve->XAxis->Low;
    e->high = curve->XAxis->High;
  }
  // The curves' mappings are prepared here, where the chart lives; the values do not depend on them.
  for (tKoraxChartSignal* signal : {latitude, longitude, info}) {
    if (signal != nullptr && signal->Curve != nullptr) signal->Curve->PrepareMapping();
  }
  auto own = [](tKoraxChartSignal* signal) {
    return signal != nullptr ? signal->Data.ReaderCopy() : std::unique_ptr<tMeasChartData>();
  };
  e->own_speed_curve = CopyCurveSource(curve->Data);
  if (e->OwnSources()) {
    e->own_speed = own(speed);
    e->own_latitude = own(latitude);
    e->own_longitude = own(longitude);
    e->own_info = own(info);
    // These pointers lead into the copies owned by the same object and stay valid as long as it
    // does.
    e->speed_curve = e->own_speed_curve.get();
    e->speed = e->own_speed.get();
    e->latitude = e->own_latitude.get();
    e->longitude = e->own_longitude.get();
    e->info = e->own_info.get();
  } else {
    // Without a copy the pointers lead into the chart's own data, which must stay in place until
    // the search is over.
    e->speed_curve = curve->Data;
    e->speed = &speed->Data;
    e->latitude = latitude != nullptr ? &latitude->Data : nullptr;
    e->longitude = longitude != nullptr ? &longitude->Data : nullptr;
    e->info = info != nullptr ? &info->Data : nullptr;
  }
  // Serves to recognise the signal later: ApplyEvaluation compares the pointer and does not read
  // through it.
  e->measurement = speed->MeasurementNode()->Measurement;
  e->signal_number = speed->Number;
  return e;
}

void ReadThresholds(IniFile& file, const std::string& section, RunSearch& search) {
  search.v_start = file.GetNumber(section.c_str(), "v_start", 0);
  search.v_stop = file.GetNumber(section.c_str(), "v_stop", 0);
  search.v_reset = file.GetNumber(section.c_str(), "v_reset", 0);
  search.v_dev_limit = file.GetNumber(section.c_str(), "v_dev_limit", 20);
}

}  // namespace

std::unique_ptr<PreparedEvaluation> PrepareTraction(tKoraxChart& document, chart::TQvChartSlotControl& slots,
                                                    IniFile& file, const std::string& section) {
  // Tested first because an empty signal name would otherwise select the signal of the current
  // slot.
  if (Value(file, section, "v").empty()) return nullptr;
  RunSearch search;
  ReadThresholds(file, section, search);
  // ReadThresholds gives 0 for a missing key, so 0 counts as not set.
  if (search.v_start == 0 || search.v_stop == 0 || search.v_reset == 0) return nullptr;
  if (search.v_start > search.v_stop) return PrepareBraking(document, slots, file, section);
  // An acceleration run ends at v_reset or below, so v_reset must lie under v_start or the run
  // could end as it begins. For example, 10, 100 and 5 for start, stop and reset fit.
  if (search.v_start == search.v_stop || search.v_reset >= search.v_start) return nullptr;
  return Prepare(document, slots, file, section, false, search);
}

std::unique_ptr<PreparedEvaluation> PrepareBraking(tKoraxChart& document, chart::TQvChartSlotControl& slots,
                                                   IniFile& file, const std::string& section) {
  if (Value(file, section, "v").empty()) return nullptr;
  (void)Value(file, section, "brake");  // names the brake signal; the evaluation does not use it
  RunSearch search;
  ReadThresholds(file, section, search);
  // For braking the reset speed lies above v_start, since reaching it ends the run. The negated
  // comparison also turns NaN away.
  if (!(search.v_reset > search.v_start)) return nullptr;
  return Prepare(document, slots, file, section, true, search);
}

bool SearchEvaluation(PreparedEvaluation& e, const std::atomic<bool>& stop, std::atomic<double>& share) {
  chart::TQvChartData& data = *e.speed_curve;
  int32_t first = data.FirstIndex, last = data.EndIndex;
  if (e.limit_to_x) data.LimitIndexRangeToX(first, last, e.low, e.high);
  RunSearch& search = e.search;
  // The searches add this to their positions, so it has to be set before they run.
  search.first = first;
  const int32_t n = std::max(0, last - first);
  search.speeds.resize(static_cast<size_t>(n));
  // The copy of the speeds is the long part; the search over them takes the last tenth of the share.
  constexpr int32_t kLook = 65536;
  for (int32_t j = 0; j < n; ++j) {
    if (j % kLook == 0) {
      // n is above 0 inside the loop, so the division holds; stop is looked at once per 65536
      // samples.
      share = 0.9 * j / n;
      if (stop) return false;
    }
    chart::TQvValuePair point;
    data.GetPoint(first + j, point);
    search.speeds[static_cast<size_t>(j)] = point.y;
  }
  share = 0.9;
  // Runs before the first one with an info value therefore show 0.
  search.info = 0;
  SourceRunHost host(e);
  if (e.braking) {
    SearchBrakingRuns(search, host);
  } else {
    SearchAccelerationRuns(search, host);
  }
  search.speeds = {};
  share = 1.0;
  // The run search does not look at stop; one set during it is noticed here.
  return !stop;
}

void ApplyEvaluation(PreparedEvaluation& e, tKoraxChart& document) {
  for (tKoraxChartSignal* speed : document.SignalNodes()) {
    // The signal is looked up again because the chart may have changed since the preparation. If
    // it is gone no marker is written, but the chart is still redrawn.
    if (speed->MeasurementNode()->Measurement != e.measurement || speed->Number != e.signal_number) continue;
    for (const EvaluationMarker& marker : e.markers) {
      speed->MeasurementNode()->SetMarker(speed->Number, marker.id, marker.position, marker.text, marker.type,
                                          marker.angle);
    }
    break;
  }
  document.Chart->Redraw();
}

namespace {

// Runs all steps on the calling thread. Nothing can set stop here, so the result of the search
// needs no check.
void Evaluate(std::unique_ptr<PreparedEvaluation> evaluation, tKoraxChart& document) {
  if (!evaluation) return;
  const std::atomic<bool> stop{false};
  std::atomic<double> share{0};
  SearchEvaluation(*evaluation, stop, share);
  ApplyEvaluation(*evaluation, document);
}

}  // namespace

void EvaluateTraction(tKoraxChart& document, chart::TQvChartSlotControl& slots, IniFile& file,
                      const std::string& section) {
  Evaluate(PrepareTraction(document, slots, file, section), document);
}

void EvaluateBraking(tKoraxChart& document, chart::TQvChartSlotControl& slots, IniFile& file,
                     const std::string& section) {
  Evaluate(PrepareBraking(document, slots, file, section), document);
}

EvaluationCommand ClassifyEvaluationCommand(const std::string& command) {
  EvaluationCommand result;
  constexpr char kTraction[] = ">TractionPower ";
  // Leaves out the terminating zero but keeps the trailing space, so the section starts right
  // after it: ">tractionpower City" gives "City".
  constexpr size_t kTractionLength = sizeof kTraction - 1;
  if (!command.empty() && command[0] == '>') {
    if (command.size() >= kTractionLength && strncasecmp(command.c_str(), kTraction, kTractionLength) == 0) {
      result.kind = EvaluationCommand::Kind::Traction;
      result.section = command.substr(kTractionLength);
    }
    // Other commands starting with ">" stay at None and are not treated as something to open.
    return result;
  }
  const size_t dot = command.rfind('.');
  if (dot != std::string::npos) {
    // Takes everything after the last dot, even one in a folder name: "a.b/c" yields ".b/c",
    // matches no script and is opened.
    const std::string extension = command.substr(dot);
    if (strcasecmp(extension.c_str(), ".sx") == 0 || strcasecmp(extension.c_str(), ".sxw") == 0) {
      result.kind = EvaluationCommand::Kind::Script;
      return result;
    }
  }
  result.kind = EvaluationCommand::Kind::Open;
  return result;
}

}  // namespace qv::chartwin

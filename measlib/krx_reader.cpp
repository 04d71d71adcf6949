#include "measlib/krx_reader.h"

#include <algorithm>
#include <cmath>

#include "platform/day_count_date.h"

namespace measlib {

double tScaledFactor::Get(int k) const {
  if (mantissa >= 0) return mantissa * std::pow(10.0, exponent - k);
  return 1 / (std::pow(10.0, exponent + k) * -mantissa);
}

void NormalizeTimeStamps(std::vector<tMeasTimeStamp>& stamps, uint32_t sampleCount) {
  std::stable_sort(stamps.begin(), stamps.end(), [](const tMeasTimeStamp& a, const tMeasTimeStamp& b) {
    return a.index != b.index ? a.index < b.index : a.time < b.time;
  });
  std::vector<tMeasTimeStamp> kept;
  double lastTime = 0;
  for (size_t i = 0; i < stamps.size(); ++i) {
    const tMeasTimeStamp& s = stamps[i];
    if (i + 1 < stamps.size() && stamps[i + 1].index == s.index) continue;
    if (s.index >= sampleCount) continue;
    if (s.time != 0 && lastTime != 0 && s.time < lastTime) continue;
    if (s.time != 0) lastTime = s.time;
    kept.push_back(s);
  }
  stamps = std::move(kept);
}

namespace {

int YearOf(double days) {
  int year = 0, month = 0, day = 0;
  qv::CivilFromDays(static_cast<int64_t>(std::floor(days)), year, month, day);
  return year;
}

// The same month, day and time of day in another year.
double MoveToYear(double days, int year) {
  const double whole = std::floor(days);
  int y = 0, month = 0, day = 0;
  qv::CivilFromDays(static_cast<int64_t>(whole), y, month, day);
  if (month == 2 && day == 29 && !qv::IsValidDate(year, 2, 29)) day = 28;
  return static_cast<double>(qv::DaysFromCivil(year, month, day)) + (days - whole);
}

bool PlausibleDate(double days) { return std::isfinite(days) && std::fabs(days) < 3e6; }

}  // namespace

void CorrectMeasurementYears(tMeasurement& m) {
  if (m.firstReferenceDate == 0 || m.secondReferenceDate == 0) return;
  if (!PlausibleDate(m.firstReferenceDate) || !PlausibleDate(m.secondReferenceDate)) return;
  const int year = YearOf(m.firstReferenceDate);
  if (YearOf(m.secondReferenceDate) != year) return;
  auto correct = [&](double& t) {
    if (t != 0 && PlausibleDate(t) && YearOf(t) != year) t = MoveToYear(t, year);
  };
  correct(m.startTime);
  for (tMeasTimeStamp& s : m.timeStamps) correct(s.time);
}

bool ReadKrxMeasurements(const std::string&, ReaderFlavour, std::vector<tMeasurement>& measurements) {
  measurements.clear();
  return false;
}

}  // namespace measlib

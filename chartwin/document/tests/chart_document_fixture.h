// Test support: a chart document over two measurements in real data files. "A" runs at 10 Hz for
// 10 s from 2026-01-02 10:00:00 (time "t" in s, speed "v" in km/h, distance "dist" in km rising,
// "lat" and "lon" in degrees N and E heading north-west, height "h" in m; time stamps at sample 0
// with date-time 0 and at sample 53 at 11:00:00); "B" at 2.5 Hz for 16 s (time "t", "a" and "b"
// with one range in V, heading "hdg" in degrees W).
#pragma once

#include <memory>

#include "chart/core/chart.h"
#include "chart/core/chart_slots.h"
#include "chartwin/document/chart_document.h"
#include "chartwin/data/tests/record_file_fixture.h"
#include "platform/day_count_date.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin::test {

inline std::vector<Column> MeasurementA() {
  std::vector<Column> c;
  c.push_back(Column("t", SampleType::Counter, 0, nullptr).Scale(0.1));
  c.back().unit = "s";
  c.push_back(Column("v", SampleType::U16, 2, [](uint32_t r) { return 50.0 + r; }));
  c.back().unit = "km/h";
  c.push_back(Column("dist", SampleType::Double, 8, [](uint32_t r) { return 0.002 * r; }));
  c.back().unit = "km";
  c.back().flags = 1 | tMeasSignal::kNeverDecreasing;
  c.push_back(Column("lat", SampleType::Double, 8, [](uint32_t r) { return 48.0 + 1e-4 * r; }));
  c.back().unit = "\xB0N";
  c.push_back(Column("lon", SampleType::Double, 8, [](uint32_t r) { return 11.0 - 1e-4 * r; }));
  c.back().unit = "\xB0" "E";
  c.push_back(Column("h", SampleType::Double, 8, [](uint32_t r) { return 0.5 * r; }));
  c.back().unit = "m";
  return c;
}

inline std::vector<Column> MeasurementB() {
  std::vector<Column> c;
  c.push_back(Column("t", SampleType::Counter, 0, nullptr).Scale(0.4));
  c.back().unit = "s";
  c.push_back(Column("a", SampleType::I16, 2, [](uint32_t r) { return r; }));
  c.back().unit = "V";
  c.push_back(Column("b", SampleType::I16, 2, [](uint32_t r) { return -1.0 * r; }));
  c.back().unit = "V";
  c.push_back(Column("hdg", SampleType::Double, 8, [](uint32_t r) { return 2.0 * r; }));
  c.back().unit = "\xB0W";
  return c;
}

// The signal nodes of TwoMeasurements' document in tree order.
enum TwoMeasurementsNode : size_t { kAt, kAv, kAdist, kAlat, kAlon, kAh, kBt, kBa, kBb, kBhdg };

class TwoMeasurements {
 public:
  // host: where the chart runs its tasks and paints (none: at once, on the calling thread).
  explicit TwoMeasurements(chart::ChartHost* host = nullptr)
      : a(scratch.File("a.bin"), MeasurementA(), 100), b(scratch.File("b.bin"), MeasurementB(), 40), chart(host) {
    a.measurement.SampleInterval.SetReciprocal(0, 10);  // 10 Hz
    b.measurement.SampleInterval.SetReciprocal(0, 2.5);
    a.measurement.StartTime = ToDayCount({2026, 1, 2, 10, 0, 0, 0});
    a.measurement.TimeStamps.SetSize(2);
    a.measurement.TimeStamps[0] = {0, 0.0};
    a.measurement.TimeStamps[1] = {53, ToDayCount({2026, 1, 2, 11, 0, 0, 0})};
    Range(a.measurement, 0, 0, 10);
    Range(b.measurement, 0, 0, 16);
    Range(a.measurement, 1, 0, 200);
    Range(a.measurement, 2, 0, 1);
    Range(b.measurement, 1, -10, 10);
    Range(b.measurement, 2, -10, 10);
    slots.Chart = &chart;
  }
  static void Range(tMeasurement& m, uint32_t i, double low, double high) {
    m.Signals[i].Minimum = low;
    m.Signals[i].Maximum = high;
  }
  // Signal node n (tree order).
  tKoraxChartSignal* Signal(size_t n) { return document->SignalNodes().at(n); }

  testing::ScratchDirectory scratch;
  RecordFile a, b;
  chart::TQvChart chart;
  chart::TQvChartSlotControl slots;
  std::unique_ptr<tKoraxChart> document = std::make_unique<tKoraxChart>(&chart, &slots);
};

}  // namespace qv::chartwin::test

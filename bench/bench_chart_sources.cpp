// Curve data sources over 10^8 raw 16-bit samples: statistics and bounds through the source against a
// plain loop over the same array. Bounds are measured on the first pass (summaries forgotten before
// each run) and again with the block summaries the first pass keeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/paired.h"
#include "chart/core/chart_data.h"
#include "chart/core/tests/chart_test_sources.h"

namespace {

using qv::chart::TQvChartStatistics;
using qv::chart::TQvValuePair;
using qv::chart::test::RawSampleSource;

// The sample count fits in int32_t, and at two bytes per sample the array takes 200 MB. A raw
// value r at index i stands for x = i * kDx and y = r * kGain + kOffset, so raw 0 gives -5, raw
// 65535 gives 650.35, and the last x is 99,999.999.
constexpr int32_t kCount = 100'000'000;
constexpr double kDx = 1e-3, kGain = 0.01, kOffset = -5;

// The function-local static is filled on the first call and then shared by the benchmarks. Each
// one calls this before RunPaired, so generating the samples stays out of the timed lambdas.
RawSampleSource& Source() {
  static RawSampleSource source = [] {
    std::vector<uint16_t> raw(kCount);
    uint32_t state = 12345;
    for (uint16_t& value : raw) {
      // The unsigned product wraps modulo 2^32, which is the generator's modulus, and the fixed
      // seed gives the same samples on every run. The upper 16 bits are kept because the low bits
      // of such a generator repeat after short periods.
      state = state * 1664525u + 1013904223u;
      value = static_cast<uint16_t>(state >> 16);
    }
    return RawSampleSource(std::move(raw), kDx, kGain, kOffset);
  }();
  return source;
}

// The same two passes over the array, written as a plain loop.
TQvChartStatistics PlainStatistics(const std::vector<uint16_t>& raw) {
  TQvChartStatistics s;
  const size_t n = raw.size();
  // Reading raw[0] needs a non-empty array. Zero is a valid start for both x limits because the
  // first sample lies at x = 0.
  double x_min = 0, x_max = 0, y_min = raw[0] * kGain + kOffset, y_max = y_min, x_sum = 0, y_sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = kDx * static_cast<double>(i), y = raw[i] * kGain + kOffset;
    x_min = x < x_min ? x : x_min;
    x_max = x > x_max ? x : x_max;
    y_min = y < y_min ? y : y_min;
    y_max = y > y_max ? y : y_max;
    x_sum += x;
    y_sum += y;
  }
  const double mx = x_sum / static_cast<double>(n), my = y_sum / static_cast<double>(n);
  double xx = 0, yy = 0, xa = 0, ya = 0, xy = 0;
  // Deviations need the finished means, hence a second pass. Centring both values first also keeps
  // the sums of squares and products small, which limits rounding.
  for (size_t i = 0; i < n; ++i) {
    const double dx = kDx * static_cast<double>(i) - mx, dy = raw[i] * kGain + kOffset - my;
    xx += dx * dx;
    yy += dy * dy;
    xa += std::fabs(dx);
    ya += std::fabs(dy);
    xy += dx * dy;
  }
  s.XMinimum = x_min;
  s.YMaximum = y_max;
  s.YMinimum = y_min;
  s.XMaximum = x_max;
  // Least-squares slope. With a single sample both sums are zero and the result is NaN, so at
  // least two are needed.
  s.Slope = xy / xx;
  // The standard deviation divides by n - 1, while the mean absolute deviations below divide by n.
  s.YStandardDeviation = std::sqrt(yy / static_cast<double>(n - 1));
  s.XMeanAbsoluteDeviation = xa / static_cast<double>(n);
  s.YMeanAbsoluteDeviation = ya / static_cast<double>(n);
  return s;
}

void PlainBounds(const std::vector<uint16_t>& raw, TQvValuePair& low, TQvValuePair& high) {
  double y_min = raw[0] * kGain + kOffset, y_max = y_min, x_min = 0, x_max = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    const double x = kDx * static_cast<double>(i), y = raw[i] * kGain + kOffset;
    x_min = x < x_min ? x : x_min;
    x_max = x > x_max ? x : x_max;
    y_min = y < y_min ? y : y_min;
    y_max = y > y_max ? y : y_max;
  }
  low = {x_min, y_min};
  high = {x_max, y_max};
}

void BM_Statistics(benchmark::State& state) {
  RawSampleSource& source = Source();
  qv::bench::RunPaired(
      state, "speed_vs_plain_loop",
      [&] {
        TQvChartStatistics s;
        source.GetStatistics(0, kCount, s);
        benchmark::DoNotOptimize(s);
      },
      [&] {
        TQvChartStatistics s = PlainStatistics(source.raw());
        benchmark::DoNotOptimize(s);
      });
}
BENCHMARK(BM_Statistics)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BoundsFirstPass(benchmark::State& state) {
  RawSampleSource& source = Source();
  qv::bench::RunPaired(
      state, "speed_vs_plain_loop",
      [&] {
        // Dropping the summaries inside the timed lambda makes every run rebuild them; done once
        // outside, only the first run would be a first pass.
        source.SamplesChanged();
        TQvValuePair low, high;
        source.GetBounds(0, kCount, low, high);
        benchmark::DoNotOptimize(low);
      },
      [&] {
        TQvValuePair low, high;
        PlainBounds(source.raw(), low, high);
        benchmark::DoNotOptimize(low);
      });
}
BENCHMARK(BM_BoundsFirstPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BoundsKept(benchmark::State& state) {
  RawSampleSource& source = Source();
  TQvValuePair low, high;
  // This untimed call builds the summaries, so even the first timed run finds them.
  source.GetBounds(0, kCount, low, high);
  qv::bench::RunPaired(
      state, "speed_vs_plain_loop",
      [&] {
        source.GetBounds(0, kCount, low, high);
        benchmark::DoNotOptimize(low);
      },
      [&] {
        PlainBounds(source.raw(), low, high);
        benchmark::DoNotOptimize(low);
      });
}
BENCHMARK(BM_BoundsKept)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// Scanning every sample of a 1 GB measurement through the measurement chart data (the read window
// and the record reader, as the chart's value-range scans use them) against pread of the same bytes
// with the same decoding and widening loop. The file is written once into $TMPDIR and stays in the
// page cache for both sides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "chartwin/data/meas_chart_data.h"
#include "platform/byte_order.h"
#include "testing/scratch_directory.h"

namespace {

using qv::chartwin::tFastBinaryInputFile;
using qv::chartwin::tInputFileCache;
using qv::chartwin::tMeasChartData;

// Records of four 16-bit channels after a counter: 8 bytes each.
constexpr uint32_t kChannels = 4, kRecord = 2 * kChannels, kLead = 512;
constexpr uint32_t kRecords = (1u << 30) / kRecord;
constexpr double kGain = 0.01, kOffset = -5;

struct Measurement {
  Measurement() {
    path = qv::testing::TemporaryFolder() + "/bench_chart_data.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> block(kRecord * 65536);
    std::vector<uint8_t> lead(kLead, 0);
    std::fwrite(lead.data(), 1, lead.size(), f);
    uint32_t state = 12345;
    for (uint32_t r = 0; r < kRecords; r += 65536) {
      for (size_t k = 0; k < block.size(); k += 2) {
        state = state * 1664525u + 1013904223u;
        qv::StoreLE16(&block[k], static_cast<uint16_t>(state >> 16));
      }
      std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
    m.Signals.SetSize(kChannels + 1);
    m.Signals[0].DataType = qv::SampleType::Counter;
    m.Signals[0].SampleSize = 0;
    m.Signals[0].ScalePoints[2] = 1e-3;
    for (uint32_t c = 1; c <= kChannels; ++c) {
      m.Signals[c].Factor = kGain;
      m.Signals[c].Offset = kOffset;
    }
    m.SampleCount = kRecords;
    m.Data.DataOffset = kLead;
    m.Data.DataSize = kRecords * kRecord;
    file.Open(path);
    cache.Open(&file, kLead, kLead + int64_t{kRecords} * kRecord);
    data.Bind(&m, nullptr, &cache, 3, 0);
  }
  ~Measurement() { std::remove(path.c_str()); }

  std::string path;
  qv::tMeasurement m;
  tFastBinaryInputFile file;
  tInputFileCache cache;
  tMeasChartData data;
};

Measurement& Data() {
  static Measurement measurement;
  return measurement;
}

void BM_ScanAllSamples(benchmark::State& state) {
  Measurement& m = Data();
  double sink = 0;
  auto ours = [&] {
    double buffer[qv::chart::kAbortCadence];
    double low = 1e300, high = -1e300;
    for (int32_t i = 0; i < static_cast<int32_t>(kRecords); i += qv::chart::kAbortCadence) {
      const int32_t n = std::min<int32_t>(qv::chart::kAbortCadence, static_cast<int32_t>(kRecords) - i);
      const double* v = m.data.ReadValues(qv::chart::SampleAxis::Y, i, n, buffer);
      for (int32_t k = 0; k < n; ++k) {
        low = v[k] < low ? v[k] : low;
        high = v[k] > high ? v[k] : high;
      }
    }
    sink += low + high;
  };
  const int fd = ::open(m.path.c_str(), O_RDONLY);
  std::vector<uint8_t> chunk(kRecord * qv::chart::kAbortCadence);
  auto reference = [&] {
    double low = 1e300, high = -1e300;
    for (uint32_t i = 0; i < kRecords; i += qv::chart::kAbortCadence) {
      const uint32_t n = std::min<uint32_t>(qv::chart::kAbortCadence, kRecords - i);
      if (::pread(fd, chunk.data(), n * kRecord, kLead + int64_t{i} * kRecord) < 0) break;
      for (uint32_t k = 0; k < n; ++k) {
        const double v = qv::LoadLE16(&chunk[k * kRecord + 4]) * kGain + kOffset;
        low = v < low ? v : low;
        high = v > high ? v : high;
      }
    }
    sink += low + high;
  };
  qv::bench::RunPaired(state, "speed_vs_pread", ours, reference);
  ::close(fd);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ScanAllSamples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// Scanning every sample of a 1 GB measurement through the measurement chart data (the read window
// and the record reader, as the chart's value-range scans use them) against pread of the same bytes
// with the same decoding and widening loop. The file is written once into $TMPDIR and stays in the
// page cache for both sides.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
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

// A chart window's data file of two curves just opened: the window's read runs on a worker, as the
// chart's curve layer runs it, and a command starts a moment after the window opened.
struct WindowBeingRead {
  WindowBeingRead(Measurement& m, int64_t range) {
    file.Open(m.path);
    cache.Open(&file, kLead, kLead + range, tInputFileCache::Fill::Later);
    speed.Bind(&m.m, nullptr, &cache, 3, 0);
    load.Bind(&m.m, nullptr, &cache, 4, 0);
    worker = std::thread([this] { cache.FillWindow(go_on); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~WindowBeingRead() {
    if (worker.joinable()) worker.join();
  }

  tFastBinaryInputFile file;
  tInputFileCache cache;
  tMeasChartData speed, load;
  const std::atomic<bool> go_on{false};
  std::thread worker;
};

// The natural reference: the file read once in 4 MiB pieces.
void ReadOnceInPieces(int fd, int64_t range, std::vector<uint8_t>& piece, double& sink) {
  for (int64_t at = 0; at < range; at += static_cast<int64_t>(piece.size())) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(range - at, static_cast<int64_t>(piece.size())));
    if (::pread(fd, piece.data(), n, kLead + at) < 0) break;
    sink += piece[n - 1];
  }
}

// A printout started while a chart window's data are read: the window's read runs on a worker (as
// the chart's curve layer runs it), and the printout draws two curves of the file, taking turns a
// block at a time from the start, on this thread. Counters: the bytes read from the file in all over
// the file's size (1.0: each byte once), and the longest single block the printout waited for (the
// longest a key waits behind it). The reference reads the file once in 4 MiB pieces.
void BM_PrintoutDuringTheRead(benchmark::State& state) {
  Measurement& m = Data();
  const int64_t range = int64_t{kRecords} * kRecord;
  double bytes_over_file = 0, longest_ms = 0, sink = 0;
  auto ours = [&] {
    WindowBeingRead window(m, range);
    double buffer[qv::chart::kAbortCadence];
    double longest = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(kRecords); i += qv::chart::kAbortCadence) {
      const int32_t n = std::min<int32_t>(qv::chart::kAbortCadence, static_cast<int32_t>(kRecords) - i);
      for (tMeasChartData* curve : {&window.speed, &window.load}) {
        const auto start = std::chrono::steady_clock::now();
        sink += curve->ReadValues(qv::chart::SampleAxis::Y, i, n, buffer)[n - 1];
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
    window.worker.join();
    bytes_over_file = static_cast<double>(window.file.BytesRead()) / static_cast<double>(range);
    longest_ms = std::max(longest_ms, longest);
  };
  const int fd = ::open(m.path.c_str(), O_RDONLY);
  std::vector<uint8_t> piece(4 << 20);
  auto reference = [&] { ReadOnceInPieces(fd, range, piece, sink); };
  qv::bench::RunPaired(state, "speed_vs_one_read", ours, reference);
  ::close(fd);
  state.counters["bytes_read_over_file"] = bytes_over_file;
  state.counters["longest_block_ms"] = longest_ms;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PrintoutDuringTheRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The longest a key waits on this thread while `fill` runs on a thread of its own: this thread runs
// an event loop, as the chart window does while a command waits for the read, and a timer posted on
// it every millisecond stands for the keys; the answer is the longest gap between its ticks.
double LongestEventGapMs(const std::function<void()>& fill) {
  QEventLoop loop;
  std::thread reader([&] {
    fill();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  auto last = std::chrono::steady_clock::now();
  double longest = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  tick.start();
  loop.exec();
  reader.join();
  return longest;
}

// A printout started during the read as the chart window runs it: the chart's worker reads the
// window, the command's own thread reads the rest of it beside the worker while the window's thread
// goes on handling events, and once all is in the printout draws its two curves on the window's
// thread. Counters: the bytes read over the file's size, the longest a key waited on the window's
// thread during the read (key_wait_ms) and, for reference, the longest while a plain read of the file
// in 4 MiB pieces runs on a thread beside the same event loop (reference_key_wait_ms), and the
// printout's drawing time after the read (print_after_read_ms). The time pairing: one plain read.
void BM_KeysDuringAPrintoutStartedInTheRead(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_chart_data";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application =
      QCoreApplication::instance() != nullptr ? nullptr : new QCoreApplication(argc, argv);
  (void)application;
  Measurement& m = Data();
  const int64_t range = int64_t{kRecords} * kRecord;
  double bytes_over_file = 0, key_wait_ms = 0, reference_wait_ms = 0, print_ms = 0, sink = 0;
  auto ours = [&] {
    WindowBeingRead window(m, range);
    const std::atomic<bool> stop{false};
    key_wait_ms = std::max(key_wait_ms, LongestEventGapMs([&] { window.cache.FillWindow(stop); }));
    window.worker.join();
    const auto start = std::chrono::steady_clock::now();
    double buffer[qv::chart::kAbortCadence];
    for (int32_t i = 0; i < static_cast<int32_t>(kRecords); i += qv::chart::kAbortCadence) {
      const int32_t n = std::min<int32_t>(qv::chart::kAbortCadence, static_cast<int32_t>(kRecords) - i);
      for (tMeasChartData* curve : {&window.speed, &window.load}) sink += curve->ReadValues(qv::chart::SampleAxis::Y, i, n, buffer)[n - 1];
    }
    print_ms = std::max(print_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    bytes_over_file = static_cast<double>(window.file.BytesRead()) / static_cast<double>(range);
  };
  const int fd = ::open(m.path.c_str(), O_RDONLY);
  std::vector<uint8_t> piece(4 << 20);
  auto reference = [&] {
    reference_wait_ms =
        std::max(reference_wait_ms, LongestEventGapMs([&] { ReadOnceInPieces(fd, range, piece, sink); }));
  };
  qv::bench::RunPaired(state, "speed_vs_one_read", ours, reference);
  ::close(fd);
  state.counters["bytes_read_over_file"] = bytes_over_file;
  state.counters["key_wait_ms"] = key_wait_ms;
  state.counters["reference_key_wait_ms"] = reference_wait_ms;
  state.counters["print_after_read_ms"] = print_ms;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_KeysDuringAPrintoutStartedInTheRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The main window's exports of a wide measurement (100 16-bit signals) as the user starts them: the
// text export of 10^5 records (20 MB), which runs on the window's thread and steps its progress
// window, which lets painting and keys through; and the binary export of 1.5 x 10^6 records
// (300 MB), a copy of the stored records. Timed: the longest a key waits on the window's thread
// from the start until the file is written (key_wait_ms; a timer every millisecond stands for the
// keys), against the same thread while a plain thread reads the same file in 1 MiB pieces and the
// window's thread only runs its events (reference_key_wait_ms); and the export against that read
// (speed_vs_plain_read). The files lie in $TMPDIR.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/exchange/export_writers.h"
#include "gui/qt/qt_user_interface.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"
#include "widgets_application.h"

namespace {

constexpr uint32_t kSignals = 100, kDataOffset = 4096;

struct Source {
  Source(const std::string& name, uint32_t records, const char* target_extension) {
    path = qv::testing::TemporaryFolder() + "/" + name + ".dat";
    target = qv::testing::TemporaryFolder() + "/" + name + target_extension;
    m.Signals.SetSize(kSignals);
    for (uint32_t s = 0; s < kSignals; ++s) {
      m.Signals[s].Name = "s" + std::to_string(s);
      m.Signals[s].Unit = "u";
      m.Signals[s].DataType = qv::SampleType::U16;
      m.Signals[s].SampleSize = 2;
    }
    std::string bytes(kDataOffset + size_t{2} * kSignals * records, '\0');
    uint32_t state = 12345;
    for (size_t k = kDataOffset; k < bytes.size(); k += 2) {
      state = state * 1664525u + 1013904223u;
      qv::StoreLE16(reinterpret_cast<unsigned char*>(bytes.data()) + k, static_cast<uint16_t>(state >> 16));
    }
    if (!qv::ReplaceFileContents(path, bytes)) std::abort();
    m.Data.DataFileName = path;
    m.Data.DataOffset = kDataOffset;
    m.Data.DataSize = bytes.size() - kDataOffset;
    m.SampleCount = records;
  }
  ~Source() {
    ::unlink(path.c_str());
    ::unlink(target.c_str());
  }
  std::string path, target;
  qv::tMeasurement m;
};

void PlainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::vector<char> piece(1 << 20);
  while (::read(fd, piece.data(), piece.size()) > 0) benchmark::DoNotOptimize(piece.data());
  ::close(fd);
}

using Writer = bool (*)(const qv::tMeasurement& measurement, const std::string& file_name);

void KeysDuringExport(benchmark::State& state, Source& source, Writer write) {
  qv::bench::EnsureWidgetsApplication("bench_export_keys");
  qv::gui::QtUserInterface ui;
  qv::UserInterfaceScope ui_scope(ui);
  double key_wait_ms = 0, reference_wait_ms = 0, ours_total = 0, reference_total = 0;
  auto seconds = [](const std::function<void()>& side) {
    const auto start = std::chrono::steady_clock::now();
    side();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  auto ours = [&] {
    bool done = false;
    key_wait_ms = std::max(key_wait_ms, qv::bench::LongestKeyWait(
                                            [&] {
                                              if (!write(source.m, source.target)) std::abort();
                                              done = true;
                                            },
                                            [&] { return done; }));
  };
  auto reference = [&] {
    reference_wait_ms =
        std::max(reference_wait_ms, qv::bench::LongestKeyWaitBeside([&] { PlainRead(source.path); }));
  };
  // A first round, not counted, takes the one-time loads and brings the file into the page cache.
  ours();
  reference();
  key_wait_ms = reference_wait_ms = 0;
  for (auto _ : state) {
    const double our_time = seconds(ours);
    reference_total += seconds(reference);
    ours_total += our_time;
    state.SetIterationTime(our_time);
  }
  state.counters["key_wait_ms"] = key_wait_ms;
  state.counters["reference_key_wait_ms"] = reference_wait_ms;
  state.counters["key_wait_over_reference"] = reference_wait_ms > 0 ? key_wait_ms / reference_wait_ms : 0;
  state.counters["speed_vs_plain_read"] = ours_total > 0 ? reference_total / ours_total : 0.0;
}
void BM_KeysDuringTextExport(benchmark::State& state) {
  static Source source("bench_export_keys_text", 100'000, ".txt");
  KeysDuringExport(state, source, [](const qv::tMeasurement& m, const std::string& file) {
    return qv::app::WriteTextExport(m, file, '.');
  });
}
BENCHMARK(BM_KeysDuringTextExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeysDuringBinaryExport(benchmark::State& state) {
  static Source source("bench_export_keys_binary", 1'500'000, ".bin");
  KeysDuringExport(state, source, qv::app::WriteBinaryExport);
}
BENCHMARK(BM_KeysDuringBinaryExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

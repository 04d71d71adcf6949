// Scanning every sample of a 1 GB measurement through the measurement chart data (the read window
// and the record reader, as the chart's value-range scans use them) against pread of the same bytes
// with the same decoding and widening loop; a printout's reads during the window's read; and the
// chart window itself on that measurement (and on a smaller one whose curves are X-Y curves), timing
// the keys on its thread while a report command started during or after the read waits for its data
// (and a preview or layout for its page), with and without keys coming meanwhile, and while only the
// dialog such a command ends in is built and shown; and the window's first show on the smaller one
// against its show on a document of 2 MiB. The files are written once into $TMPDIR (and synced to the
// disk) and stay in the page cache for both sides.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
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
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired.h"
#include "chartwin/data/meas_chart_data.h"
#include "chartwin/data/tests/record_file_fixture.h"
#include "chartwin/report/qt/report_kit_qt.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/modal_display.h"
#include "model/document/document.h"
#include "platform/byte_order.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "widgets_application.h"

namespace {

using qv::chartwin::tFastBinaryInputFile;
using qv::chartwin::tInputFileCache;
using qv::chartwin::tMeasChartData;

// Records of four 16-bit channels after a counter: 8 bytes each.
constexpr uint32_t kChannels = 4, kRecord = 2 * kChannels, kLead = 512;
constexpr uint32_t kRecords = (1u << 30) / kRecord;
constexpr double kGain = 0.01, kOffset = -5;

// The process's temporary folder, taken before any row: a row's settings scope points $TMPDIR into a
// folder of its own that goes with the row, and a measurement first made in it would lose its file
// to the rows after it (their windows then found no file to open).
const std::string kFilesFolder = qv::testing::TemporaryFolder();

struct Measurement {
  // ramp: channel 1 rises from the first record to the last (the X-Y rows' "Ramp"), the others noise.
  explicit Measurement(uint32_t records = kRecords, const char* name = "bench_chart_data.bin", bool ramp = false) {
    path = kFilesFolder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> block(kRecord * 65536);
    std::vector<uint8_t> lead(kLead, 0);
    std::fwrite(lead.data(), 1, lead.size(), f);
    uint32_t state = 12345;
    for (uint32_t r = 0; r < records; r += 65536) {
      for (size_t k = 0; k < block.size(); k += 2) {
        state = state * 1664525u + 1013904223u;
        qv::StoreLE16(&block[k], static_cast<uint16_t>(state >> 16));
      }
      if (ramp) {
        for (uint32_t i = 0; i < 65536; ++i) {
          qv::StoreLE16(&block[i * kRecord], static_cast<uint16_t>((uint64_t{r} + i) * 65535 / records));
        }
      }
      std::fwrite(block.data(), 1, block.size(), f);
    }
    // On the disk before the rows: the file's write-back must not fall into the first row's read.
    std::fflush(f);
    ::fdatasync(::fileno(f));
    std::fclose(f);
    m.Signals.SetSize(kChannels + 1);
    m.Signals[0].DataType = qv::SampleType::Counter;
    m.Signals[0].SampleSize = 0;
    m.Signals[0].ScalePoints[2] = 1e-3;
    for (uint32_t c = 1; c <= kChannels; ++c) {
      m.Signals[c].Factor = kGain;
      m.Signals[c].Offset = kOffset;
    }
    m.SampleCount = records;
    m.Data.DataOffset = kLead;
    m.Data.DataSize = records * kRecord;
    file.Open(path);
    cache.Open(&file, kLead, kLead + int64_t{records} * kRecord);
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

// The X-Y rows' document: 10^8 records (800 MB), the size of the largest document users open, its
// curves drawn over channel 1, a ramp, sample by sample.
constexpr uint32_t kXYRecords = 100'000'000;
Measurement& XYData() {
  static Measurement measurement(kXYRecords, "bench_chart_data_xy.bin", true);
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

void EnsureApplication() { qv::bench::EnsureWidgetsApplication("bench_chart_data"); }

using qv::bench::KeyWaits;
using qv::bench::RunEventsFor;

// The chart window of the benchmark's file as the program opens it: its four signals against time,
// or (xy) the others over channel 1 as the slot's X key draws them, shown at 1200 x 800, its data
// read by the chart's worker once it shows.
struct ShownChart {
  explicit ShownChart(Measurement& m, bool xy = false) {
    m.m.Data.DataFileName = m.path;
    qv::chartwin::test::AddShownMeasurement(document, m.m);
    window = qv::chartwin::OpenOfflineChart(document, "bench.krx", 0, services);
    window->resize(1200, 800);
    if (xy) {
      qv::chartwin::tKoraxChart& chart = window->ChartDocument();
      chart.SetXSignal(chart.SignalNodes().at(1));
      chart.AssignSignals();
    }
    window->show();
  }
  ~ShownChart() {
    window->close();
    window.reset();
  }
  bool DrawnWhole() { return window->ChartDocument().DataReadFraction() >= 1 && window->ChartControl().CurvesDrawnWhole(); }

  qv::Document document;
  qv::chartwin::ChartWindowServices services;
  std::unique_ptr<qv::chartwin::TKoraxChartForm> window;
};

// A report command as the user starts it on the chart window of the 1 GiB file (or the X-Y rows'
// file, its curves over the ramp), 0.2 s after the window showed (during its read) or once the window
// has read and drawn it all: the longest a key waits on the window's thread from the key press until
// the command's dialog is shown (key_wait_ms; the read finished first when it runs; a preview's page
// is drawn before its window, a printout's curves while its dialog is open), when the dialog came
// (dialog_ms) and how long after the read's end
// (dialog_after_read_ms). With keys_every_ms, a key reaches the chart that often while the command
// waits, as a user who keeps working sends them (each stops the screen's curve layer). The reference,
// in the same run: the longest a key waits on the window's thread while the window reads and draws the
// same file with no command and no keys (reference_key_wait_ms, from 0.2 s after it showed until all
// is read and drawn). The time pairing: the command against the plain read.
void BM_KeysUntilTheReportDialog(benchmark::State& state, const char* command, bool after_the_read, bool xy,
                                 int keys_every_ms) {
  EnsureApplication();
  qv::testing::SettingsScope settings;
  Measurement& m = xy ? XYData() : Data();
  double key_wait_ms = 0, dialog_ms = 0, dialog_after_read_ms = 0, reference_wait_ms = 0;
  double curves_after_read_ms = 0, curves_key_wait_ms = 0;
  const bool shown_again = std::string_view(command) != "PrintMenuItem";
  auto ours = [&] {
    ShownChart chart(m, xy);
    if (after_the_read) {
      RunEventsFor(600'000, [&] { return chart.DrawnWhole(); });
    } else {
      RunEventsFor(200);
    }
    KeyWaits keys;
    bool shown = false;
    const auto start = std::chrono::steady_clock::now();
    auto read_end = start;
    bool read = chart.window->ChartDocument().DataReadFraction() >= 1;
    auto last_key = std::chrono::steady_clock::now();
    keys.on_tick = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (!read && chart.window->ChartDocument().DataReadFraction() >= 1) {
        read = true;
        read_end = now;
      }
      if (keys_every_ms > 0 && now - last_key >= std::chrono::milliseconds(keys_every_ms)) {
        last_key = now;
        QWidget* target = &chart.window->ChartControl();
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F20, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F20, Qt::NoModifier));
      }
    };
    std::chrono::steady_clock::time_point dialog_at, curves_at;
    double dialog_wait_ms = 0;
    qv::gui::ModalAnswerScope answer([&](QDialog&) {
      shown = true;
      dialog_at = curves_at = std::chrono::steady_clock::now();
      keys.Stop();
      dialog_wait_ms = keys.longest_ms;
      if (shown_again) {
        // The page is shown at once and again once its curves are drawn: the status bar says they
        // are being drawn until then, the keys going on.
        keys.Restart();
        bool drawing = false;
        auto status = [&] { return chart.window->StatusText(0).starts_with("Drawing the page's curves"); };
        RunEventsFor(600'000, [&] { return (drawing = drawing || status()) && !status(); });
        curves_at = std::chrono::steady_clock::now();
        curves_key_wait_ms = std::max(curves_key_wait_ms, keys.longest_ms);
      }
      return int(QDialog::Rejected);
    });
    keys.Run([&] { chart.window->MenuItem(command)->trigger(); }, [&] { return shown; });
    if (!shown) state.SkipWithError("the command showed no dialog");
    key_wait_ms = std::max(key_wait_ms, dialog_wait_ms);
    dialog_ms = std::max(dialog_ms, std::chrono::duration<double, std::milli>(dialog_at - start).count());
    if (read) {
      dialog_after_read_ms =
          std::max(dialog_after_read_ms, std::chrono::duration<double, std::milli>(dialog_at - read_end).count());
      curves_after_read_ms =
          std::max(curves_after_read_ms, std::chrono::duration<double, std::milli>(curves_at - read_end).count());
    }
  };
  auto reference = [&] {
    reference_wait_ms = std::max(reference_wait_ms, qv::bench::PlainReadKeyWait<ShownChart>(m, xy));
  };
  // A first round, not counted, takes the process's one-time loads (print support, fonts, the file
  // into the page cache): they are no cost of the command.
  ours();
  reference();
  key_wait_ms = dialog_ms = dialog_after_read_ms = reference_wait_ms = curves_after_read_ms = curves_key_wait_ms = 0;
  qv::bench::RunPaired(state, "speed_vs_plain_read", ours, reference);
  state.counters["key_wait_ms"] = key_wait_ms;
  state.counters["reference_key_wait_ms"] = reference_wait_ms;
  state.counters["key_wait_over_reference"] = reference_wait_ms > 0 ? key_wait_ms / reference_wait_ms : 0;
  state.counters["dialog_ms"] = dialog_ms;
  state.counters["dialog_after_read_ms"] = dialog_after_read_ms;
  if (shown_again) {
    state.counters["curves_after_read_ms"] = curves_after_read_ms;
    state.counters["curves_key_wait_ms"] = curves_key_wait_ms;
  }
}
#define QV_REPORT_ROW(name, command, after, xy, keys) \
  BENCHMARK_CAPTURE(BM_KeysUntilTheReportDialog, name, command, after, xy, keys) \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
QV_REPORT_ROW(PrintStartedInTheRead, "PrintMenuItem", false, false, 0);
QV_REPORT_ROW(PrintStartedAfterTheRead, "PrintMenuItem", true, false, 0);
QV_REPORT_ROW(PreviewStartedInTheRead, "PreviewMenuItem", false, false, 0);
QV_REPORT_ROW(PreviewStartedAfterTheRead, "PreviewMenuItem", true, false, 0);
QV_REPORT_ROW(LayoutStartedInTheRead, "LayoutMenuItem", false, false, 0);
QV_REPORT_ROW(LayoutStartedAfterTheRead, "LayoutMenuItem", true, false, 0);
QV_REPORT_ROW(XYPrintStartedInTheRead, "PrintMenuItem", false, true, 0);
QV_REPORT_ROW(XYPrintStartedAfterTheRead, "PrintMenuItem", true, true, 0);
QV_REPORT_ROW(XYPreviewStartedInTheRead, "PreviewMenuItem", false, true, 0);
QV_REPORT_ROW(XYPreviewStartedAfterTheRead, "PreviewMenuItem", true, true, 0);
QV_REPORT_ROW(XYLayoutStartedInTheRead, "LayoutMenuItem", false, true, 0);
QV_REPORT_ROW(XYLayoutStartedAfterTheRead, "LayoutMenuItem", true, true, 0);
QV_REPORT_ROW(PrintInTheReadKeysEvery50ms, "PrintMenuItem", false, false, 50);
QV_REPORT_ROW(PreviewInTheReadKeysEvery50ms, "PreviewMenuItem", false, false, 50);
QV_REPORT_ROW(LayoutInTheReadKeysEvery50ms, "LayoutMenuItem", false, false, 50);
QV_REPORT_ROW(XYPrintInTheReadKeysEvery50ms, "PrintMenuItem", false, true, 50);
QV_REPORT_ROW(XYPreviewInTheReadKeysEvery50ms, "PreviewMenuItem", false, true, 50);
QV_REPORT_ROW(XYLayoutInTheReadKeysEvery50ms, "LayoutMenuItem", false, true, 50);
#undef QV_REPORT_ROW

// The chart window's first show: the longest a key waits on the window's thread from the open (the
// document's window made and shown, as the program opens it, its curves X-Y curves over channel 1)
// until it shows its curves drawn whole (key_wait_ms), and when that came (drawn_ms), on the 800 MB
// file of the X-Y rows. The reference, in the same run: the same window on a document of 2 MiB, whose
// data are read at the open (reference_key_wait_ms, key_wait_over_reference; reference_drawn_ms).
struct SmallMeasurement {
  static Measurement& Get() {
    static Measurement measurement(1u << 18, "bench_chart_data_small.bin");
    return measurement;
  }
};

double FirstShowKeyWait(Measurement& m, double* drawn_ms) {
  std::optional<ShownChart> chart;
  const auto start = std::chrono::steady_clock::now();
  KeyWaits keys;
  keys.Run([&] { chart.emplace(m, true); },
           [&] { return chart.has_value() && chart->DrawnWhole(); });
  *drawn_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  chart.reset();
  return keys.longest_ms;
}

void BM_FirstShow(benchmark::State& state) {
  EnsureApplication();
  qv::testing::SettingsScope settings;
  Measurement& large = XYData();
  Measurement& small = SmallMeasurement::Get();
  double key_wait_ms = 0, reference_wait_ms = 0, drawn_ms = 0, reference_drawn_ms = 0;
  auto ours = [&] {
    double drawn = 0;
    key_wait_ms = std::max(key_wait_ms, FirstShowKeyWait(large, &drawn));
    drawn_ms = std::max(drawn_ms, drawn);
  };
  auto reference = [&] {
    double drawn = 0;
    reference_wait_ms = std::max(reference_wait_ms, FirstShowKeyWait(small, &drawn));
    reference_drawn_ms = std::max(reference_drawn_ms, drawn);
  };
  // A first round, not counted, takes the process's one-time loads (fonts, the files into the page
  // cache).
  ours();
  reference();
  key_wait_ms = reference_wait_ms = drawn_ms = reference_drawn_ms = 0;
  qv::bench::RunPaired(state, "speed_vs_small_document", ours, reference);
  state.counters["key_wait_ms"] = key_wait_ms;
  state.counters["reference_key_wait_ms"] = reference_wait_ms;
  state.counters["key_wait_over_reference"] = reference_wait_ms > 0 ? key_wait_ms / reference_wait_ms : 0;
  state.counters["drawn_ms"] = drawn_ms;
  state.counters["reference_drawn_ms"] = reference_drawn_ms;
}
BENCHMARK(BM_FirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// What the report commands' last turn cannot go below: the longest a key waits while the window's
// thread only builds and shows the toolkit's dialog the command ends in, nothing else (no layout read,
// no page drawn), answered at once as the rows above answer it. "PrintOptions" is the report layer's
// options dialog over a shown window; "Preview" the toolkit's print preview window on an A4 printer
// with an empty page, as the preview command opens it. The reference, in the same run: the plain
// read's longest wait, as in the rows above.
void BM_KeysWhileOnlyTheDialogIsBuilt(benchmark::State& state, bool preview) {
  EnsureApplication();
  qv::testing::SettingsScope settings;
  struct Window : qv::chartwin::QtReportWindow {
    QWidget widget;
    QWidget* DialogParent() override { return &widget; }
    void ReportNotification(uint32_t, int32_t, qv::chartwin::ReportCallbackRecord&) override {}
  } window;
  window.widget.resize(1200, 800);
  window.widget.show();
  qv::chartwin::QtReportKit kit;
  double key_wait_ms = 0, reference_wait_ms = 0;
  auto ours = [&] {
    KeyWaits keys;
    bool shown = false;
    qv::gui::ModalAnswerScope answer([&](QDialog&) {
      shown = true;
      keys.Stop();
      return int(QDialog::Rejected);
    });
    keys.Run(
        [&] {
          if (preview) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setFullPage(true);
            QPrintPreviewDialog dialog(&printer, &window.widget);
            dialog.resize(900, 700);
            qv::gui::ExecModal(dialog);
          } else {
            const int32_t job = kit.JobOpen(0);
            kit.PrintOptionsDialog(job, &window, "");
            kit.JobClose(job);
          }
        },
        [&] { return shown; });
    if (!shown) state.SkipWithError("no dialog showed");
    key_wait_ms = std::max(key_wait_ms, keys.longest_ms);
  };
  auto reference = [&] {
    reference_wait_ms = std::max(reference_wait_ms, qv::bench::PlainReadKeyWait<ShownChart>(Data()));
  };
  ours();
  reference();
  key_wait_ms = reference_wait_ms = 0;
  qv::bench::RunPaired(state, "speed_vs_plain_read", ours, reference);
  state.counters["key_wait_ms"] = key_wait_ms;
  state.counters["reference_key_wait_ms"] = reference_wait_ms;
  state.counters["key_wait_over_reference"] = reference_wait_ms > 0 ? key_wait_ms / reference_wait_ms : 0;
}
BENCHMARK_CAPTURE(BM_KeysWhileOnlyTheDialogIsBuilt, PrintOptions, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_KeysWhileOnlyTheDialogIsBuilt, Preview, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

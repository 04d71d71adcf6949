// The chart at scale. Opening the chart of a document with many signals (its chart document, the
// layout and the first paint) against reading the same document, with the memory the open takes. A
// cursor search over a curve of 10^8 raw 16-bit samples on a worker thread, as the chart window runs
// it: how long the worker takes to stop once input asks it to, the first search (no kept summaries)
// and a drag's search (summaries kept by the first paint) against a plain minimum/maximum scan.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/paired.h"
#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/chart_slots.h"
#include "chart/core/tests/chart_test_sources.h"
#include "chart/draw/qt/painter_backend.h"
#include "chartwin/document/chart_document.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "testing/scratch_directory.h"

extern char** environ;

namespace {

using namespace qv::chart;

constexpr int32_t kCount = 100'000'000;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_chart_scale";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QGuiApplication(argc, argv);
  }();
  (void)application;
}

test::RawSampleSource& Source() {
  static test::RawSampleSource source = [] {
    std::vector<uint16_t> raw(kCount);
    uint32_t state = 99;
    for (size_t i = 0; i < raw.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      const double wave = 20000 * std::sin(static_cast<double>(i) * 1e-6);
      raw[i] = static_cast<uint16_t>(32768 + wave + static_cast<int>(state >> 20) - 2048);
    }
    return test::RawSampleSource(std::move(raw), 1e-3);
  }();
  return source;
}

uint32_t PlainScan() {
  const std::vector<uint16_t>& raw = Source().raw();
  int16_t low = INT16_MAX, high = INT16_MIN;
  for (uint16_t value : raw) {
    const int16_t v = static_cast<int16_t>(value ^ 0x8000u);
    low = v < low ? v : low;
    high = v > high ? v : high;
  }
  return static_cast<uint32_t>(static_cast<uint16_t>(low ^ 0x8000)) << 16 | static_cast<uint16_t>(high ^ 0x8000);
}

// Runs the chart's tasks on a thread of their own, as the window does; the benchmark plays the user
// and the GUI thread.
class ThreadHost : public ChartHost {
 public:
  void Invalidate() override {}
  MouseCursor GetMouseCursor() const override { return MouseCursor::Default; }
  void SetMouseCursor(MouseCursor) override {}
  DrawBackend* BeginDirectDraw() override { return nullptr; }
  void EndDirectDraw() override {}
  void PopupMenu(void*, int, int) override {}
  void TakeSnapshot(const DrawRect&) override {}
  void DrawSnapshot(int, int) override {}
  void FreeSnapshot() override {}
  void RunTask(std::unique_ptr<ChartTask> task) override {
    task_ = std::move(task);
    worker_ = std::thread([this] { aborted_ = task_->Run(); });
  }
  // Waits for the task and finishes it; true when input ended it.
  bool Finish() {
    worker_.join();
    task_->Finish(aborted_);
    task_.reset();
    return aborted_;
  }

 private:
  std::unique_ptr<ChartTask> task_;
  std::thread worker_;
  bool aborted_ = false;
};

// A chart of the curve over its whole range, painted once onto an image, in cursor mode on the curve.
struct CurveChart {
  ThreadHost host;
  TQvChart chart{&host};
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);
  TQvChartCurve* curve = new TQvChartCurve(&chart);
  QImage image{1560, 400, QImage::Format_RGB32};

  CurveChart() {
    EnsureApplication();
    left->Min = 0;
    left->Max = 65535;
    bottom->Max = kCount * 1e-3;
    curve->XAxis = bottom;
    curve->YAxis = left;
    curve->Data = &Source();
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, image.width(), image.height()}, 96, 96);
    chart.Paint(backend, 1, {0, 0, image.width(), image.height()});
    chart.AttachDrawing(nullptr);
    chart.SetCursorMode(true);
    chart.SetCursorCurve(curve);
  }
  QPoint PointAt(double fraction) const {
    const DrawRect plot = chart.PlotRegion->Rect();
    return {plot.left + static_cast<int>(plot.Width() * fraction), plot.top + plot.Height() / 2};
  }
  // Places cursor 0 at the pixel; true when input ended the search.
  bool Place(QPoint at, bool interrupt_after_5ms, double* latency_ms = nullptr) {
    chart.SetCursorAtPixel(0, 2, at.x(), at.y());
    if (interrupt_after_5ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto pressed = std::chrono::steady_clock::now();
      chart.Aborted = true;
      const bool aborted = host.Finish();
      *latency_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
      return aborted;
    }
    return host.Finish();
  }
};

// A search over samples whose summaries are not kept yet, stopped 5 ms in as a key press would stop it.
void BM_SearchInterrupted(benchmark::State& state) {
  CurveChart c;
  c.Place(c.PointAt(0.25), false);
  const double kept = c.chart.GetCursorPosition(0);
  double total_ms = 0;
  int unchanged = 0;
  for (auto _ : state) {
    Source().SamplesChanged();
    double ms = 0;
    const bool aborted = c.Place(c.PointAt(0.75), true, &ms);
    unchanged += aborted && c.chart.GetCursorPosition(0) == kept ? 1 : 0;
    state.SetIterationTime(ms / 1000);
    total_ms += ms;
  }
  state.counters["latency_ms"] = total_ms / static_cast<double>(state.iterations());
  state.counters["cursor_unchanged"] = unchanged / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchInterrupted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The first search over the samples (none summarised yet), against a scan of them.
void BM_FirstSearch(benchmark::State& state) {
  CurveChart c;
  double fraction = 0.1;
  qv::bench::RunPaired(
      state, "speed_vs_minmax_scan",
      [&] {
        Source().SamplesChanged();
        c.Place(c.PointAt(fraction), false);
        fraction = fraction > 0.8 ? 0.1 : fraction + 0.07;
      },
      [&] { benchmark::DoNotOptimize(PlainScan()); });
}
BENCHMARK(BM_FirstSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A drag's search: the summaries of the first paint are kept.
void BM_DragSearch(benchmark::State& state) {
  CurveChart c;
  double fraction = 0.1;
  qv::bench::RunPaired(
      state, "speed_vs_minmax_scan",
      [&] {
        c.Place(c.PointAt(fraction), false);
        fraction = fraction > 0.8 ? 0.1 : fraction + 0.013;
      },
      [&] { benchmark::DoNotOptimize(PlainScan()); });
}
BENCHMARK(BM_DragSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A document of `measurements` measurements of `signals` signals each (time and 16-bit channels with
// ranges of a few kinds, so that some share an axis), 16 records each, saved with its samples.
std::string ManySignalsDocument(int measurements, int signals) {
  const std::string stem = qv::testing::ProcessTemporaryFile("bench_chart_scale_" + std::to_string(measurements) + "x" +
                                                             std::to_string(signals));
  constexpr uint32_t kRows = 16;
  qv::Document document;
  for (int m = 0; m < measurements; ++m) {
    qv::tMeasurementNode* node = document.GetMeasurement(document.AddMeasurement(static_cast<uint32_t>(signals)));
    node->Name = "run " + std::to_string(m);
    node->SampleCount = kRows;
    for (int i = 0; i < signals; ++i) {
      qv::tMeasSignal& signal = node->Signals[static_cast<size_t>(i)];
      signal.Name = i == 0 ? "t" : "s" + std::to_string(i);
      signal.Unit = i == 0 ? "s" : "V";
      signal.DataType = i == 0 ? qv::SampleType::Counter : qv::SampleType::U16;
      signal.SampleSize = i == 0 ? 0 : 2;
      signal.ScalePoints[2] = i == 0 ? 0.1 : 1;
      signal.Minimum = i == 0 ? 0 : -(i % 7);
      signal.Maximum = i == 0 ? 1.6 : 10 + i % 13;
    }
    const std::string data = stem + "_" + std::to_string(m) + ".bin";
    std::vector<uint8_t> bytes(static_cast<size_t>(kRows) * 2 * static_cast<size_t>(signals - 1));
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 37);
    FILE* f = std::fopen(data.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    node->Data.DataFileName = data;
    node->Data.DataSize = static_cast<uint32_t>(bytes.size());
  }
  const std::string path = stem + ".krx";
  if (!qv::SaveToFile(document, path, true)) std::abort();
  return path;
}

// A chart window's chart of every measurement of the document, laid out and painted once.
struct OpenedChart {
  explicit OpenedChart(qv::Document& document) {
    EnsureApplication();
    slots.Chart = &chart;
    std::vector<qv::tMeasurement*> list;
    for (int i = 0; qv::tMeasurementNode* m = document.GetMeasurementByIndex(i); ++i) list.push_back(m);
    if (list.size() == 1) {
      chart_document->AddMeasurement(list.front());
    } else {
      chart_document->AddMeasurements(std::move(list));
    }
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, image.width(), image.height()}, 96, 96);
    chart.Paint(backend, 2, {0, 0, image.width(), image.height()});
    chart.AttachDrawing(nullptr);
    labels_reused = backend.LabelsReused();
  }
  TQvChart chart;
  TQvChartSlotControl slots;
  std::unique_ptr<qv::chartwin::tKoraxChart> chart_document = std::make_unique<qv::chartwin::tKoraxChart>(&chart, &slots);
  QImage image{1200, 800, QImage::Format_RGB32};
  int labels_reused = 0;  // texts drawn from labels rendered before
};

double ResidentMiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Arguments: measurements, signals in each. Counter read_over_open: reading the document over opening
// its chart again in the same process (at least 1/3 is the goal); first_open_ms: the first open in the
// benchmark; open_mib: the memory one open takes; close_ms: one closing; labels_reused: the texts of the
// last open drawn from labels rendered by an open before.
void BM_ChartOpen(benchmark::State& state) {
  const std::string path = ManySignalsDocument(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  qv::Document document;
  if (!qv::LoadFromFile(document, path)) std::abort();
  const double before = ResidentMiB();
  const auto first_start = std::chrono::steady_clock::now();
  auto opened = std::make_unique<OpenedChart>(document);
  state.counters["first_open_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_start).count();
  state.counters["open_mib"] = ResidentMiB() - before;
  qv::bench::RunPairedPrepared(
      state, "read_over_open", [&] { opened.reset(); }, [&] { opened = std::make_unique<OpenedChart>(document); },
      [&] {
        qv::Document read;
        if (!qv::LoadFromFile(read, path)) std::abort();
      });
  state.counters["labels_reused"] = opened->labels_reused;
  // Closing the chart: every signal's slot, curve and axis leave the chart's lists.
  const auto close_start = std::chrono::steady_clock::now();
  opened.reset();
  state.counters["close_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - close_start).count();
  std::remove(path.c_str());
}
BENCHMARK(BM_ChartOpen)->Args({1, 1000})->Args({1, 10000})->Args({10, 1000})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What a user gets: the first open of a process. Each iteration starts this program anew with the
// document named in QV_BENCH_FIRST_OPEN; the new process, whose application has drawn a text as any
// window before the chart would have, reads the document and opens its chart once, timing both.
// Counters: read_over_first_open, the medians' ratio (the goal of the open above holds here too);
// first_open_ms and first_read_ms, the medians.
constexpr const char* kFirstOpenDocument = "QV_BENCH_FIRST_OPEN";
constexpr const char* kFirstOpenResult = "QV_BENCH_FIRST_OPEN_RESULT";

[[maybe_unused]] const bool kFirstOpenChild = [] {
  const char* path = std::getenv(kFirstOpenDocument);
  const char* result = std::getenv(kFirstOpenResult);
  if (path == nullptr || result == nullptr) return false;
  EnsureApplication();
  {
    QImage window(64, 32, QImage::Format_RGB32);
    QPainter painter(&window);
    painter.drawText(2, 20, QStringLiteral("File"));
  }
  const auto read_start = std::chrono::steady_clock::now();
  qv::Document document;
  if (!qv::LoadFromFile(document, path)) std::_Exit(2);
  const auto open_start = std::chrono::steady_clock::now();
  { OpenedChart opened(document); }
  const auto end = std::chrono::steady_clock::now();
  FILE* f = std::fopen(result, "w");
  if (f == nullptr) std::_Exit(3);
  std::fprintf(f, "%.6f %.6f\n", std::chrono::duration<double, std::milli>(open_start - read_start).count(),
               std::chrono::duration<double, std::milli>(end - open_start).count());
  std::fclose(f);
  std::_Exit(0);
}();

void BM_ChartFirstOpenOfAProcess(benchmark::State& state) {
  const std::string path = ManySignalsDocument(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string result = path + ".times";
  std::vector<double> reads, opens;
  for (auto _ : state) {
    ::setenv(kFirstOpenDocument, path.c_str(), 1);
    ::setenv(kFirstOpenResult, result.c_str(), 1);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) std::abort();
    ::unsetenv(kFirstOpenDocument);
    ::unsetenv(kFirstOpenResult);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    double read_ms = 0, open_ms = 0;
    FILE* f = std::fopen(result.c_str(), "r");
    if (f == nullptr || std::fscanf(f, "%lf %lf", &read_ms, &open_ms) != 2) std::abort();
    std::fclose(f);
    reads.push_back(read_ms);
    opens.push_back(open_ms);
    state.SetIterationTime(open_ms / 1000);
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["first_open_ms"] = median(opens);
  state.counters["first_read_ms"] = median(reads);
  state.counters["read_over_first_open"] = median(reads) / median(opens);
  std::remove(result.c_str());
  std::remove(path.c_str());
}
BENCHMARK(BM_ChartFirstOpenOfAProcess)->Args({1, 1000})->Args({10, 1000})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace

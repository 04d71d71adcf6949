// Painting one curve of 10^8 samples into a plot about 1500 pixels wide, for samples held as doubles
// and as raw 16-bit values: the first paint against a plain minimum/maximum scan over the same samples
// (written so that the compiler turns it into vector instructions: doubles as they are, 16-bit values
// compared as signed numbers), a repaint of the same range against the first paint, how long a
// drawing thread takes to stop once input asks it to, and how long a key pressed as a window starts
// such a paint waits before the chart sees it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/paired.h"
#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/tests/chart_test_sources.h"
#include "chart/draw/qt/painter_backend.h"
#include "chart/qt/chart_widget.h"

namespace {

using namespace qv::chart;

constexpr int32_t kCount = 100'000'000;
constexpr double kDx = 1e-3;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_chart_paint";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  (void)application;
}

uint16_t Sample(size_t i, uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  const double wave = 20000 * std::sin(static_cast<double>(i) * 1e-6);
  return static_cast<uint16_t>(32768 + wave + static_cast<int>(state >> 20) - 2048);
}

test::RawSampleSource& RawSource() {
  static test::RawSampleSource source = [] {
    std::vector<uint16_t> raw(kCount);
    uint32_t state = 99;
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = Sample(i, state);
    return test::RawSampleSource(std::move(raw), kDx);
  }();
  return source;
}

// The same samples as doubles at x = i * dx, read straight from their array.
class DoubleSource : public TQvChartData {
 public:
  explicit DoubleSource(std::vector<double> y) : y_(std::move(y)) { SetIndexRange(0, static_cast<int32_t>(y_.size())); }
  bool GetPoint(int32_t index, TQvValuePair& value) override {
    value = {kDx * index, y_[static_cast<size_t>(index)]};
    return false;
  }
  double GetX(int32_t index) override { return kDx * index; }
  double GetY(int32_t index) override { return y_[static_cast<size_t>(index)]; }
  double GetKeyAt(double position) override { return kDx * position; }
  double EstimateIndexOfKey(double key) override { return std::clamp(key / kDx, 0.0, static_cast<double>(LastIndex)); }
  bool HasAscendingX() override { return true; }
  const double* ReadValues(SampleAxis axis, int32_t from, int32_t count, double* buffer) override {
    if (axis == SampleAxis::Y) return y_.data() + from;
    for (int32_t k = 0; k < count; ++k) buffer[k] = kDx * (from + k);
    return buffer;
  }
  const std::vector<double>& y() const { return y_; }

 private:
  std::vector<double> y_;
};

DoubleSource& Doubles() {
  static DoubleSource source = [] {
    std::vector<double> y(kCount);
    uint32_t state = 99;
    for (size_t i = 0; i < y.size(); ++i) y[i] = Sample(i, state);
    return DoubleSource(std::move(y));
  }();
  return source;
}

TQvChartData& SourceOf(int64_t kind) {
  if (kind == 0) return Doubles();
  return RawSource();
}

// A chart of the curve over its whole range, drawn onto an image.
struct CurveChart {
  TQvChart chart;
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);
  QImage image{1560, 400, QImage::Format_RGB32};
  TQvChartData& source;

  explicit CurveChart(TQvChartData& data) : source(data) {
    EnsureApplication();
    left->Min = 0;
    left->Max = 65535;
    bottom->Min = 0;
    bottom->Max = kCount * kDx;
    auto* curve = new TQvChartCurve(&chart);
    curve->XAxis = bottom;
    curve->YAxis = left;
    curve->Data = &data;
  }
  void Paint() {
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, image.width(), image.height()}, 96, 96);
    chart.Paint(backend, 2, {0, 0, image.width(), image.height()});
  }
};

// Minimum and maximum over every sample, in the form vector units take: doubles compared as they
// are, 16-bit values shifted by 0x8000 and compared as signed numbers.
double PlainScan(int64_t kind) {
  if (kind == 0) {
    const std::vector<double>& y = Doubles().y();
    double low = y[0], high = y[0];
    for (double value : y) {
      low = value < low ? value : low;
      high = value > high ? value : high;
    }
    return low + high;
  }
  const std::vector<uint16_t>& raw = RawSource().raw();
  int16_t low = INT16_MAX, high = INT16_MIN;
  for (uint16_t value : raw) {
    const int16_t v = static_cast<int16_t>(value ^ 0x8000u);
    low = v < low ? v : low;
    high = v > high ? v : high;
  }
  return static_cast<uint16_t>(low ^ 0x8000) + static_cast<uint16_t>(high ^ 0x8000);
}

// Argument 0: doubles, 1: raw 16-bit samples.
void BM_FirstPaint(benchmark::State& state) {
  CurveChart c(SourceOf(state.range(0)));
  qv::bench::RunPaired(
      state, "speed_vs_minmax_scan",
      [&] {
        c.source.SamplesChanged();
        c.Paint();
      },
      [&] { benchmark::DoNotOptimize(PlainScan(state.range(0))); });
  state.counters["plot_width"] = c.chart.PlotRegion->Width;
}
BENCHMARK(BM_FirstPaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Repaint(benchmark::State& state) {
  CurveChart c(SourceOf(state.range(0)));
  c.Paint();
  qv::bench::RunPaired(
      state, "first_paint_over_repaint", [&] { c.Paint(); },
      [&] {
        c.source.SamplesChanged();
        c.Paint();
      });
}
BENCHMARK(BM_Repaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A first paint on a drawing thread, stopped 5 ms in as input would stop it.
void BM_AbortLatency(benchmark::State& state) {
  CurveChart c(RawSource());
  double total_ms = 0;
  for (auto _ : state) {
    c.source.SamplesChanged();
    QImage layer(c.image.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter background_painter(&c.image);
    PainterBackend background(background_painter, {0, 0, c.image.width(), c.image.height()}, 96, 96);
    c.chart.BeginPaint(background, 1, {0, 0, c.image.width(), c.image.height()});
    const std::vector<CurveJob> jobs = c.chart.PrepareCurveJobs();
    const DrawRect plot = c.chart.PlotRegion->Rect();
    std::thread worker([&] {
      QPainter painter(&layer);
      PainterBackend backend(painter, {0, 0, layer.width(), layer.height()}, 96, 96);
      TQvChart::DrawCurveJobs(jobs, backend, plot, c.chart.Aborted);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto pressed = std::chrono::steady_clock::now();
    c.chart.Aborted = true;
    worker.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
    state.SetIterationTime(ms / 1000);
    total_ms += ms;
    c.chart.EndPaint();
    c.chart.AttachDrawing(nullptr);
  }
  state.counters["latency_ms"] = total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AbortLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A key pressed as a chart window starts the first paint of the curve: the time until the chart sees
// it (the paint's own work on the GUI thread, before the event loop runs again). The layer is left to
// the worker, which the key stops.
void BM_KeyDuringAFirstPaintOfAWindow(benchmark::State& state) {
  EnsureApplication();
  ChartWidget widget;
  TQvChart& chart = widget.Chart();
  auto* left = new TQvChartAxis(chart.LeftAxes);
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  left->Max = 65535;
  bottom->Max = kCount * kDx;
  auto* curve = new TQvChartCurve(&chart);
  curve->XAxis = bottom;
  curve->YAxis = left;
  curve->Data = &RawSource();
  widget.resize(1560, 400);
  widget.show();
  class KeySeen : public QObject {
   public:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress) return false;
      seen = true;
      return true;
    }
    bool seen = false;
  } key;
  widget.installEventFilter(&key);
  widget.WaitForCurveLayer(60000);
  std::vector<double> latencies;
  for (auto _ : state) {
    RawSource().SamplesChanged();
    chart.Redraw();
    key.seen = false;
    QElapsedTimer pressed;
    pressed.start();
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    widget.repaint();
    while (!key.seen) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = static_cast<double>(pressed.nsecsElapsed()) / 1e6;
    latencies.push_back(ms);
    state.SetIterationTime(ms / 1000);
    widget.WaitForCurveLayer(60000);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["latency_ms"] = latencies[latencies.size() / 2];
  state.counters["latency_max_ms"] = latencies.back();
}
BENCHMARK(BM_KeyDuringAFirstPaintOfAWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

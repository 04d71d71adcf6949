// Painting one curve of 10^8 raw 16-bit samples into a plot about 1000 pixels wide: the first paint
// against a plain minimum/maximum scan over the same samples, a repaint of the same range against the
// first paint, and how long a drawing thread takes to stop once input asks it to.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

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

namespace {

using namespace qv::chart;

constexpr int32_t kCount = 100'000'000;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_chart_paint";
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

// A chart of the curve over its whole range, drawn onto an image.
struct CurveChart {
  TQvChart chart;
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);
  QImage image{1060, 400, QImage::Format_RGB32};

  CurveChart() {
    EnsureApplication();
    left->Min = 0;
    left->Max = 65535;
    bottom->Min = 0;
    bottom->Max = kCount * 1e-3;
    auto* curve = new TQvChartCurve(&chart);
    curve->XAxis = bottom;
    curve->YAxis = left;
    curve->Data = &Source();
  }
  void Paint() {
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, image.width(), image.height()}, 96, 96);
    chart.Paint(backend, 2, {0, 0, image.width(), image.height()});
  }
};

uint32_t PlainScan() {
  const std::vector<uint16_t>& raw = Source().raw();
  uint16_t low = 0xFFFF, high = 0;
  for (uint16_t value : raw) {
    low = value < low ? value : low;
    high = value > high ? value : high;
  }
  return static_cast<uint32_t>(low) << 16 | high;
}

void BM_FirstPaint(benchmark::State& state) {
  CurveChart c;
  qv::bench::RunPaired(
      state, "speed_vs_minmax_scan",
      [&] {
        Source().SamplesChanged();
        c.Paint();
      },
      [&] { benchmark::DoNotOptimize(PlainScan()); });
  state.counters["plot_width"] = c.chart.PlotRegion->Width;
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Repaint(benchmark::State& state) {
  CurveChart c;
  c.Paint();
  qv::bench::RunPaired(
      state, "first_paint_over_repaint", [&] { c.Paint(); },
      [&] {
        Source().SamplesChanged();
        c.Paint();
      });
}
BENCHMARK(BM_Repaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A first paint on a drawing thread, stopped 5 ms in as input would stop it.
void BM_AbortLatency(benchmark::State& state) {
  CurveChart c;
  double total_ms = 0;
  for (auto _ : state) {
    Source().SamplesChanged();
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

}  // namespace

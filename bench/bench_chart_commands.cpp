// The chart window's commands whose work grows with the samples, on a measurement of 10^7 records
// (a counter for the time and four 16-bit signals, 80 MB: s2 and s3 a track's latitude and
// longitude, s4 a speed climbing from a standstill in runs of 10^6 samples), in the window as the
// program opens it: the
// longest a key waits on the window's thread from the command's start until it is through, beside the
// longest a key waits while the same window reads and draws the same file with no command, in the
// same run. The file is written once into $TMPDIR and stays in the page cache for both sides.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "chartwin/data/tests/record_file_fixture.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/chart_services.h"
#include "chartwin/window/qt/chart_tools.h"
#include "gui/qt/modal_display.h"
#include "model/document/document.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/paths.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "widgets_application.h"

namespace {

constexpr uint32_t kChannels = 4, kRecord = 2 * kChannels, kLead = 512;
constexpr uint32_t kRecords = 10'000'000;
constexpr uint32_t kRun = 1'000'000;

struct Measurement {
  Measurement() {
    path = qv::testing::TemporaryFolder() + "/bench_chart_commands.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> lead(kLead, 0);
    std::fwrite(lead.data(), 1, lead.size(), f);
    std::vector<uint8_t> block(kRecord * 65536);
    uint32_t state = 12345;
    for (uint32_t r = 0; r < kRecords; r += 65536) {
      const uint32_t n = std::min<uint32_t>(65536, kRecords - r);
      for (size_t k = 0; k < size_t{n} * kRecord; k += 2) {
        state = state * 1664525u + 1013904223u;
        qv::StoreLE16(&block[k], static_cast<uint16_t>(state >> 22));
      }
      // The speed: 0 to 1000 km/h over each run.
      for (uint32_t k = 0; k < n; ++k) {
        qv::StoreLE16(&block[size_t{k} * kRecord + 6], static_cast<uint16_t>((r + k) % kRun / 1000));
      }
      std::fwrite(block.data(), 1, size_t{n} * kRecord, f);
    }
    std::fclose(f);
    m.Signals.SetSize(kChannels + 1);
    m.Signals[0].DataType = qv::SampleType::Counter;
    m.Signals[0].SampleSize = 0;
    m.Signals[0].ScalePoints[2] = 0.1;
    m.Signals[0].Maximum = kRecords / 10;
    for (uint32_t c = 1; c <= kChannels; ++c) {
      m.Signals[c].Name = "s" + std::to_string(c);
      m.Signals[c].Minimum = 0;
      m.Signals[c].Maximum = 1024;
    }
    m.Signals[2].Unit = "\xB0N";
    m.Signals[3].Unit = "\xB0" "E";
    m.Signals[4].Unit = "km/h";
    m.SampleCount = kRecords;
    m.Data.DataOffset = kLead;
    m.Data.DataSize = uint64_t{kRecords} * kRecord;
    m.Data.DataFileName = path;
  }
  ~Measurement() { std::remove(path.c_str()); }

  std::string path;
  qv::tMeasurement m;
};

Measurement& Data() {
  static Measurement measurement;
  return measurement;
}

void EnsureApplication() { qv::bench::EnsureWidgetsApplication("bench_chart_commands"); }

using qv::bench::KeyWaits;
using qv::bench::RunEventsFor;

// The keys of the command running now (set while KeyWaits::Run runs).
KeyWaits* running_keys = nullptr;

// The chart window of the benchmark's file as the program opens it: its four signals against time,
// shown at 1200 x 800, its data read by the chart's worker once it shows.
struct ShownChart {
  explicit ShownChart(Measurement& m) {
    qv::chartwin::test::AddShownMeasurement(document, m.m);
    qv::tMeasurementNode* shown = document.GetMeasurementByIndex(0);
    shown->Signals[0].Maximum = kRecords / 10;
    window = qv::chartwin::OpenOfflineChart(document, "bench.krx", 0, services);
    window->resize(1200, 800);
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

// A command started once the window has read and drawn its data: the longest a key waits on the
// window's thread from the menu item until the command's file is written and the status bar says
// nothing more of it (key_wait_ms), and how long that took (command_ms). The reference, in the same
// run: the longest a key waits while the window reads and draws the same file with no command
// (reference_key_wait_ms). The time pairing: the command against the plain read.
void KeysDuringCommand(benchmark::State& state, const std::function<void(qv::chartwin::TKoraxChartForm&)>& start,
                       const std::function<bool(qv::chartwin::TKoraxChartForm&)>& result, const char* status) {
  EnsureApplication();
  qv::testing::SettingsScope settings;
  Measurement& m = Data();
  double key_wait_ms = 0, command_ms = 0, reference_wait_ms = 0;
  auto ours = [&] {
    ShownChart chart(m);
    RunEventsFor(600'000, [&] { return chart.DrawnWhole(); });
    KeyWaits keys;
    running_keys = &keys;
    keys.Run([&] { start(*chart.window); },
             [&] { return result(*chart.window) && chart.window->StatusText(0).rfind(status, 0) != 0; });
    running_keys = nullptr;
    key_wait_ms = std::max(key_wait_ms, keys.longest_ms);
    command_ms = std::max(command_ms, keys.total_ms);
  };
  auto reference = [&] {
    reference_wait_ms = std::max(reference_wait_ms, qv::bench::PlainReadKeyWait<ShownChart>(m));
  };
  // A first round, not counted, takes the process's one-time loads and brings the file into the page
  // cache.
  ours();
  reference();
  key_wait_ms = command_ms = reference_wait_ms = 0;
  qv::bench::RunPaired(state, "speed_vs_plain_read", ours, reference);
  state.counters["key_wait_ms"] = key_wait_ms;
  state.counters["reference_key_wait_ms"] = reference_wait_ms;
  state.counters["key_wait_over_reference"] = reference_wait_ms > 0 ? key_wait_ms / reference_wait_ms : 0;
  state.counters["command_ms"] = command_ms;
}

// "Export visible range" into the file of the name given, in the save dialog's format of that index;
// key_wait_ms counts from the save dialog's answer (the dialog, which a user sees with its own event
// loop, is not the export's).
void KeysDuringExportVisibleRange(benchmark::State& state, const char* name, int format) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File(name);
  qv::gui::ModalAnswerScope answer([&](QFileDialog& dialog) {
    dialog.selectNameFilter(dialog.nameFilters().at(format));
    const QFileInfo chosen(QDir::cleanPath(QString::fromStdString(file)));
    dialog.setDirectory(chosen.absolutePath());
    dialog.selectFile(chosen.fileName());
    if (running_keys != nullptr) running_keys->Restart();
    return int(QDialog::Accepted);
  });
  KeysDuringCommand(
      state,
      [&](qv::chartwin::TKoraxChartForm& window) {
        std::remove(file.c_str());
        window.MenuItem("Messwerteexportieren1")->trigger();
      },
      [&](qv::chartwin::TKoraxChartForm&) { return qv::FileExists(file); }, "Exporting visible range...");
}

// A document of all four signals' 10^7 samples.
void BM_KeysDuringExportVisibleRange(benchmark::State& state) { KeysDuringExportVisibleRange(state, "cut.krx", 0); }
BENCHMARK(BM_KeysDuringExportVisibleRange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Curve > "Save Sound..." of the first signal's 10^7 samples (a wave one audio sample per sample,
// 20 MB): the same figures.
void BM_KeysDuringSaveSound(benchmark::State& state) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("s1.wav");
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope ui_scope(ui);
  KeysDuringCommand(
      state,
      [&](qv::chartwin::TKoraxChartForm& window) {
        std::remove(file.c_str());
        window.SlotControl().Control().SelectSlot(window.ChartDocument().SignalNodes().at(1)->Slot);
        ui.AnswerText(file);
        window.MenuItem("ExportSoundMenuItem")->trigger();
      },
      [&](qv::chartwin::TKoraxChartForm&) { return qv::FileExists(file); }, "Writing sound...");
}
BENCHMARK(BM_KeysDuringSaveSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A KML track of s2 over s3 (one point per second of the 10^7 samples' 10^6 seconds, from the
// template beside the program).
void BM_KeysDuringExportKml(benchmark::State& state) { KeysDuringExportVisibleRange(state, "track.kml", 1); }
BENCHMARK(BM_KeysDuringExportKml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Ctrl+G on the chart: the same track as GPX into the data folder, opened once written (here by an
// opener that only counts).
void BM_KeysDuringGpsTrackKey(benchmark::State& state) {
  qv::testing::ScratchDirectory scratch;
  const std::string file = scratch.File("KORAX.gpx");
  int opened = 0;
  KeysDuringCommand(
      state,
      [&](qv::chartwin::TKoraxChartForm& window) {
        std::remove(file.c_str());
        qv::chartwin::ChartWindowTools& tools = *window.Tools();
        tools.DataFolder = scratch.path();
        tools.Opener = [&](const std::string&) { return ++opened > 0; };
        window.SlotControl().Control().SelectSlot(window.ChartDocument().SignalNodes().at(2)->Slot);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier);
        QApplication::sendEvent(&window.ChartControl(), &press);
      },
      [&](qv::chartwin::TKoraxChartForm&) { return qv::FileExists(file); }, "Writing GPS track...");
}
BENCHMARK(BM_KeysDuringGpsTrackKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A driving-test evaluation from a chart menu entry: acceleration runs of s4 (ten runs of 10^6
// samples, three markers each), until its markers are written.
void BM_KeysDuringDrivingTestEvaluation(benchmark::State& state) {
  qv::testing::ScratchDirectory scratch;
  const std::string menu = scratch.File("menu.ini");
  std::FILE* out = std::fopen(menu.c_str(), "w");
  std::fputs("[Acc]\nv=s4\nv_start=10\nv_stop=100\nv_reset=5\nMarkerCount=2\n"
             "Marker0=0,100,Acc,<dt> s <ds> m\nMarker1=50,max,Top,<vmax> <aavg>\n"
             "DistMarkerCount=1\nDistMarker0=0,100,D100,<dt> s <v> km/h\n",
             out);
  std::fclose(out);
  KeysDuringCommand(
      state,
      [&](qv::chartwin::TKoraxChartForm& window) {
        qv::chartwin::RunChartMenuEntry(&window, ">TractionPower Acc", menu);
      },
      [&](qv::chartwin::TKoraxChartForm& window) {
        return !window.ChartDocument().SignalNodes().at(4)->MeasurementNode()->Measurement->Markers.empty();
      },
      "Evaluating driving test...");
}
BENCHMARK(BM_KeysDuringDrivingTestEvaluation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

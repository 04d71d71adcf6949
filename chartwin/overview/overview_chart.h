// The overview of a chart window: a chart of its own that shows one signal of the chart window over
// its whole recorded range and marks the part the chart window shows. It couples to the selected
// slot's signal (or the first one with a visible curve) against the chart window's x signal, follows
// the chart window's screen paints (the shown part), cursors (both ways, never recursing) and the
// signal's markers, and keeps its display options in one word stored with its placement.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/message_server.h"
#include "chartwin/document/chart_document.h"
#include "chartwin/data/meas_chart_data.h"

namespace qv::chartwin {

// The overview's display options; as a word: 1 axes, 2 axis captions, 4 grid, 8 the chart window's
// colours, 16 markers on the shown part, 32 markers on the whole range.
struct OverviewOptions {
  static constexpr uint32_t kDefaultWord = 29;
  bool Axes = true;
  bool AxesCaptions = false;
  bool Grid = true;
  bool ChartColors = true;
  bool MarkersVisibleRange = true;
  bool MarkersTotalRange = false;

  uint32_t Word() const;
  static OverviewOptions FromWord(uint32_t word);
};

// A pair of sample indexes: first sample, end sample.
struct OverviewRange {
  double First = 0, End = 0;
  bool operator==(const OverviewRange&) const = default;
};

class OverviewChart {
 public:
  // chart: the overview's own chart; main: the chart window's chart document.
  OverviewChart(chart::TQvChart& chart, tKoraxChart& main);
  ~OverviewChart();
  OverviewChart(const OverviewChart&) = delete;
  OverviewChart& operator=(const OverviewChart&) = delete;

  // Couples again to the chart window's current signal and ranges.
  void TakeOverChart();
  // Applies the display options and the chart window's pens and font (after its properties change).
  void ApplyOverviewSettings();
  // The chart window lets go of its data: curves hidden, uncoupled.
  void DetachOverview();
  void UpdateOverviewMarkers();
  // The chart window's cursors shown on the whole-range curve, and the overview's cursors set on the
  // chart window's cursor curve; each leaves the other's reaction out.
  void MirrorMainCursor();
  void MirrorOverviewCursor();
  // Both axes back to the ranges taken when the overview coupled.
  void ResetRanges();
  // The two marker options exclude each other; both may be off.
  void ToggleMarkersVisibleRange();
  void ToggleMarkersTotalRange();

  bool Coupled() const { return x_signal_ != nullptr; }
  const std::string& Caption() const { return caption_; }
  tKoraxChartSignal* ShownSignal() const { return signal_; }
  const OverviewRange& WholeRange() const { return whole_; }
  const OverviewRange& VisibleRange() const { return visible_; }
  chart::TQvChartCurve& WholeCurve() { return *whole_curve_; }
  chart::TQvChartCurve& VisibleCurve() { return *visible_curve_; }
  chart::TQvChartAxis& XAxis() { return *x_axis_; }
  chart::TQvChartAxis& YAxis() { return *y_axis_; }
  const std::vector<std::unique_ptr<tKoraxChartMarker>>& Markers() const { return markers_; }

  OverviewOptions Options;
  // Called after the coupling, the caption or the options changed (menu items, window caption).
  std::function<void()> StateChanged;
  // The busy cursor on or off while the shown part is computed.
  std::function<void(bool busy)> Busy;

 private:
  // One curve's data: the shown signal, and for x through time the x signal and the binder.
  struct Source {
    tMeasChartData Data;
    tMeasChartData XData;
    chart::TQvChartDataBinder Binder;
    chart::TQvChartData* Curve = nullptr;
  };

  void Uncouple();
  void BindOverviewData();
  void BindSource(Source& source);
  // Finds the part of the shown signal the chart window shows, as a task of the main chart (on its
  // worker in a window), and shows the ranges when it ends; input ends it with the whole range shown.
  class VisibleRangeTask;
  // The walk running on the main chart, which the overview ends when it goes first.
  VisibleRangeTask* pending_task_ = nullptr;
  // Ends the walk running on the main chart, if any, without letting it touch the overview.
  void EndPendingWalk();
  void ComputeVisibleIndexRange();
  void EndVisibleIndexRange(bool was_interruptible);
  void ShowOverviewRanges();
  void SetOverviewCaptions();
  void ShowAxesRegions(bool shown);
  void Redraw();
  void Notify();
  // Leaves the coupling when a node it follows went away.
  bool StillCoupled();

  static void OnSignalChanged(chart::TQvMessageServer*, int32_t, void* self);
  static void OnMainChartPainted(chart::TQvMessageServer*, int32_t, void* self);
  static void OnMainCursorChanged(chart::TQvMessageServer*, int32_t, void* self);
  static void OnMarkersChanged(chart::TQvMessageServer*, int32_t, void* self);
  static void OnOwnCursorChanged(chart::TQvMessageServer*, int32_t, void* self);
  static void OnOwnPaintStarted(chart::TQvMessageServer*, int32_t, void* self);

  chart::TQvChart& chart_;
  tKoraxChart& main_;
  chart::TQvChartAxis* x_axis_;
  chart::TQvChartAxis* y_axis_;
  std::unique_ptr<chart::TQvChartCurve> whole_curve_;
  std::unique_ptr<chart::TQvChartCurve> visible_curve_;
  Source whole_source_, visible_source_;
  std::vector<std::unique_ptr<tKoraxChartMarker>> markers_;
  tKoraxChartSlot* slot_ = nullptr;
  tKoraxChartSignal* signal_ = nullptr;
  tKoraxChartSignal* x_signal_ = nullptr;
  OverviewRange whole_, visible_;
  struct AxisRange {
    double Min = 0, Max = 1;
    bool Reverse = false;
  } initial_x_, initial_y_;
  bool mirroring_ = false;
  std::string caption_;
  chart::TQvMessageClient own_cursor_client_, own_paint_client_, main_paint_client_, main_cursor_client_, x_signal_client_,
      signal_client_, markers_client_;
};

}  // namespace qv::chartwin

// The chart: a tree of rectangular regions (four axes regions around the plot), the drawable objects
// (curves, markers, time lines), two measuring cursors and three message servers, painted through the
// drawing layer onto the screen, a scaled image or a printer. Qt-free: the widget that shows it is
// its `ChartHost`.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "chart/core/chart_host.h"
#include "chart/core/chart_objects.h"
#include "chart/core/message_server.h"
#include "chart/draw/canvas.h"

namespace qv::chart {

class TQvChart;
class TQvChartAxis;

enum ShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using ShiftState = unsigned;
enum class MouseButton { Left, Right, Middle };

struct MouseRecord {
  int x = 0, y = 0;
  MouseButton button = MouseButton::Left;
  ShiftState shift = 0;
};

// Side codes: 1 top strip, 2 bottom strip, 3 left strip, 4 right strip, 5 fills what the strips leave.
int OppositeSide(int side);

class TQvChartRegion;

// A region's visibility: reads and is set as a bool; a change is told to the region, so that what the
// layout asks of its neighbours (the visible axes before an axis, on a side) needs no walk over them.
class RegionVisibility {
 public:
  explicit RegionVisibility(TQvChartRegion* region) : region_(region) {}
  RegionVisibility(const RegionVisibility&) = delete;
  RegionVisibility& operator=(bool visible);
  RegionVisibility& operator=(const RegionVisibility& other) { return *this = static_cast<bool>(other); }
  operator bool() const { return visible_; }

 private:
  TQvChartRegion* region_;
  bool visible_ = true;
};

class TQvChartRegion {
 public:
  explicit TQvChartRegion(TQvChartRegion* parent);
  TQvChartRegion(const TQvChartRegion&) = delete;
  TQvChartRegion& operator=(const TQvChartRegion&) = delete;
  virtual ~TQvChartRegion();

  virtual void Measure(int width, int height);
  virtual void Prepare(int phase);
  virtual void Draw(int phase);
  virtual bool MouseDown();
  virtual void MouseMove();
  virtual void MouseUp(bool completed);

  void Arrange(int x, int y);
  bool ContainsPoint(int x, int y) const;
  bool ContainsPointInclusive(int x, int y) const;
  // The next region in pre-order; null after the last one.
  TQvChartRegion* NextInTree();
  DrawRect Rect() const { return {Left, Top, Left + Width, Top + Height}; }
  // Where the region stands in its parent's `Children` (found from where it stood last, so lookups
  // are not walks over the siblings); -1 without a parent.
  int IndexInParent() const;
  // The region leaves its parent's list and `made`, a region just made as the parent's last child,
  // takes its place there (a stand-in that kept a place in the layout order gives it to the real
  // region). The caller deletes this region.
  void GivePlaceTo(TQvChartRegion* made);
  // The first visible axis among the children: its index, or the number of children when there is none.
  int FirstVisibleAxis() const;
  int VisibleAxisChildren() const { return visible_axis_children_; }
  // The region as a value axis (as the four axes regions); null when it is none.
  // (Defined with the axis, in chart_axis.h.)
  TQvChartAxis* AsAxis();
  const TQvChartAxis* AsAxis() const;
  bool IsAxes() const { return is_axes_; }

  TQvChartRegion* Parent;
  std::vector<TQvChartRegion*> Children;  // owned
  TQvChart* Chart = nullptr;
  uint8_t ClipMode = 0;  // 0 own rectangle, 1 parent's, 2 root's, 3 the canvas window, else none
  RegionVisibility Visible{this};
  uint8_t Side = 5;
  int MinSize = 0;  // 1/100 mm
  int Left = 0, Top = 0, Width = 0, Height = 0;

 protected:
  friend class RegionVisibility;
  friend class TQvChart;
  // An axis counts itself among the visible axes of its parent and of its side while it is visible.
  void CountAsAxis(bool counted);
  void VisibilityChanged(bool visible);
  // Children were added, removed, reordered or shown or hidden.
  void ChildrenChanged() { ++children_stamp_; }
  // Set by the constructors of the axis and of the axes regions.
  bool is_axis_ = false;
  bool is_axes_ = false;

 private:
  mutable size_t index_hint_ = 0;
  bool counted_axis_ = false;
  int visible_axis_children_ = 0;
  uint64_t children_stamp_ = 0;
  mutable uint64_t first_visible_stamp_ = ~uint64_t{0};
  mutable int first_visible_axis_ = 0;
};

class TQvChartAxes : public TQvChartRegion {
 public:
  TQvChartAxes(TQvChartRegion* parent, uint8_t side) : TQvChartRegion(parent) {
    Side = side;
    is_axes_ = true;
  }
};

class TQvChartPlotRegion : public TQvChartRegion {
 public:
  using TQvChartRegion::TQvChartRegion;

  bool MouseDown() override;
  void MouseMove() override;
  void MouseUp(bool completed) override;
  virtual void DrawFeedback();
  void SnapToGrid(int& x, int& y) const;

  int BandCornerX = 0, BandCornerY = 0;
  ShiftState BandShift = 0;
  bool Snapshot = false;  // a scroll drag holds a copy of the plot interior (kept by the host)
  TQvChartAxis* SnapAxisX = nullptr;
  TQvChartAxis* SnapAxisY = nullptr;
};

// A curve to draw, taken on the GUI thread: what a drawing thread needs besides the curve's source.
struct CurveJob {
  TQvChartCurve* curve = nullptr;
  TQvChartData* data = nullptr;
  tPenData pen;
  bool transposed = false;
  double x_low = 0, x_high = 0, y_low = 0, y_high = 0;
  // The source's mapping and samples when the job was taken: a job drawn ahead holds for a later paint
  // only while these are the same.
  TQvChartMapping x_mapping, y_mapping;
  int32_t low_limit = 0, high_limit = 0, first_index = 0, end_index = 0;
  uint64_t samples_generation = 0;
};

// Whether two lists of jobs draw the same lines: the same curves, pens, ranges, mappings and samples.
bool SameCurveJobs(const std::vector<CurveJob>& a, const std::vector<CurveJob>& b);

// What a search of one curve needs, taken on the GUI thread after the curve prepared its mapping: the
// walk itself may run on another thread while the axes change.
struct CurveSearchTarget {
  TQvChartCurve* curve = nullptr;
  TQvChartData* data = nullptr;
  TQvPixelPoint pair;
  double x_low = 0, x_high = 0, y_low = 0, y_high = 0;
};

class TQvChart {
 public:
  explicit TQvChart(ChartHost* host = nullptr);
  TQvChart(const TQvChart&) = delete;
  TQvChart& operator=(const TQvChart&) = delete;
  ~TQvChart();

  ChartHost* Host() const { return host_; }

  void SetBounds(int width, int height);
  int ClientWidth() const { return width_; }
  int ClientHeight() const { return height_; }
  void Redraw();

  // The paint: targets 1 screen, 2 scaled image or preview, 3 printer or report. Targets 2 and 3 are
  // never interrupted. `Paint` runs every step; the widget runs the same steps with the curves drawn
  // by a worker: BeginPaint, PrepareCurveJobs, DrawCurveJobs (any thread), then on a picture of the
  // composed frame AttachDrawing, DrawMarkers and EndPaint.
  void Paint(DrawBackend& dc, uint8_t target, const DrawRect& rect);
  int BeginPaint(DrawBackend& dc, uint8_t target, const DrawRect& rect);
  std::vector<CurveJob> PrepareCurveJobs();
  // True when every curve was drawn whole: false when aborted, or when a source's reads failed during
  // its curve's walk (the next drawing ends that curve where they failed).
  static bool DrawCurveJobs(const std::vector<CurveJob>& jobs, DrawBackend& dc, const DrawRect& plot,
                            const std::atomic<bool>& aborted);
  void DrawCurves();
  // A page's curves drawn ahead on another thread: lays the chart out on `dc` for target 3 as `Paint`
  // does and returns the curve jobs, drawing nothing of them. The sources are mapped for the page and
  // ask `PageAbortCheck`: only a stop from outside (Aborted set by the host), never input, ends the
  // walk. `DrawCurveJobs` then draws them anywhere.
  std::vector<CurveJob> PreparePageCurveJobs(DrawBackend& dc, const DrawRect& rect);
  static bool PageAbortCheck(void* chart);
  // A paint of target 2 or 3 whose curves come from `drawn_ahead` when it draws the jobs of this paint
  // (it returns false when it does not, and the curves are drawn from the sources here).
  void PaintWithCurvesDrawnAhead(DrawBackend& dc, uint8_t target, const DrawRect& rect,
                                 const std::function<bool(const std::vector<CurveJob>&, const DrawRect&)>& drawn_ahead);
  void DrawMarkers();
  void EndPaint();
  void AttachDrawing(DrawBackend* dc);

  // The label of a tick value, written once while the chart keeps its device: scales repeat the same
  // values, and an axis measures its labels before it draws them. `width` is the label's width in the
  // chart font, -1 until an axis measures it.
  struct TickLabel {
    std::string text;
    int width = -1;
  };
  TickLabel& TickLabelOf(double value);

  bool PaintAbortRequested();
  static bool PaintAbortCheck(void* chart);
  // Stops a curve layer being drawn in the background and waits for its thread, so that the caller may
  // read, remap, replace or free curve sources; the layer is drawn again afterwards. Every access to the
  // sources on the GUI thread outside a paint goes through here first (`TQvChartCurve::PrepareMapping`
  // does it); callers that change a curve's source or delete one call it themselves.
  void StopCurveLayer();

  void BeginDirectDraw();
  void EndDirectDraw();

  TQvChartAxis* NextAxis(TQvChartRegion* previous);
  // How many visible axes of the chart have this side code.
  int VisibleAxesOnSide(int side) const { return visible_axes_on_side_[static_cast<uint8_t>(side)]; }
  // Gives an axis another side code (the counts of visible axes per side follow).
  void SetAxisSide(TQvChartAxis* axis, int side);

  // Cursors.
  void SetCursorMode(bool on);
  void ResetCursors();
  void SetCursorAtPixel(int index, int mode, int x, int y);
  void SetCursorPosition(int index, double position);
  double GetCursorPosition(int index) const;
  void SetCursorCurve(TQvChartCurve* curve);
  TQvChartCurve* PickCurve(int mode, int x, int y);
  // A press in the plot without a cursor curve: picks the curve as `PickCurve` does, makes it the cursor
  // curve and, when the search finished after the press was handled, places cursor `index` on it at
  // the pointer. The searches of a press and a drag run as tasks of the host (on a worker thread in a
  // window): a placement asked for while one runs waits for it, the newest one only; input ends them,
  // leaving the cursors as they were; any other cursor operation ends them first.
  void PickCursorCurve(int index, int mode, int x, int y);
  bool TaskRunning() const { return task_running_; }
  // Runs work over the curves' sources that grows with the data (statistics, the overview's walks) the
  // way the searches run: through the host, on a worker thread in a window. The caller readied the
  // sources (`TQvChartCurve::PrepareMapping`); Aborted is cleared here, the task's Finish must call
  // `TaskEnded`.
  void RunTask(std::unique_ptr<ChartTask> task);
  void TaskEnded(bool aborted);
  TQvChartCurve* NextVisibleCurve(TQvChartCurve* previous);
  void NotifyCursorChanged();
  void ValidateCursors();
  void DrawCursors();

  // Mouse.
  void ChartMouseDown(MouseButton button, ShiftState shift, int x, int y);
  void ChartMouseMove(ShiftState shift, int x, int y);
  void ChartMouseUp(MouseButton button, ShiftState shift, int x, int y);
  void CancelMouseOperation();

  // Scrolling, zooming, keys, axis order.
  void Scroll(double horizontal, double vertical);
  void Zoom(double horizontal, double vertical);
  void MouseWheel(ShiftState shift, int delta, int x, int y);
  void ChartKeyDown(int& key, ShiftState shift);
  bool PlaceAxis(TQvChartRegion* region, TQvChartRegion* target, int index);
  int GetAxisOrder(TQvChartAxis* axis);
  bool SetAxisOrder(TQvChartAxis* axis, int order);
  // The orders the axis can be given and keeps: 0 (hidden), -1 down to one past the other visible
  // axes on the left, 1 up to one past those on the right (a larger order places the axis last,
  // where it shows a smaller one). A lone axis keeps no order on the right: BalanceAxes moves it to
  // the left.
  void AxisOrderLimits(const TQvChartAxis* axis, int& lowest, int& highest) const;
  bool MoveAxis(TQvChartAxis* axis, int delta);
  void BalanceAxes();

  void SetMouseCursor(MouseCursor cursor);
  MouseCursor GetMouseCursor() const;

  tCanvas DrawCanvas;
  tCanvasPen DrawPen{&DrawCanvas};
  tPenData GridPen{0xFFFF00, 0, 10, 0};
  tPenData AxisPen{0, 0, 10, 0};
  tFontData ChartFont;
  tCanvasFont DrawFont{&DrawCanvas};
  std::vector<TQvChartObject*> Objects;

 private:
  friend class TQvChartRegion;
  friend class TQvChartObject;
  // Before the region tree, which uses it until its last axis is gone.
  std::array<int, 256> visible_axes_on_side_{};
  // The objects in `Objects` of each kind: a pass over one kind ends at its last object (a chart of
  // many signals holds thousands of curves and few markers or time lines).
  std::array<int, 4> object_count_{};
  std::unordered_map<uint64_t, TickLabel> tick_labels_;  // by the value's bits

 public:
  TQvChartRegion RootRegion{nullptr};
  TQvChartAxes* LeftAxes;
  TQvChartAxes* RightAxes;
  TQvChartAxes* TopAxes;
  TQvChartAxes* BottomAxes;
  TQvChartPlotRegion* PlotRegion;
  // The cursor pen as the chart's users know it; time lines take its colour.
  tPenData CursorPen{0xFFFF00, 0, 10, 0};
  int CursorWidth = 1;
  int CursorStyle = 0xFFFF;
  bool PopupMenusEnabled = true;
  bool Outdated = false;
  std::atomic<uint8_t> PaintTarget{0};
  std::atomic<bool> Interruptible{false};
  std::atomic<bool> Aborted{false};
  // Samples walked by a page's curves drawn ahead (PageAbortCheck counts them).
  std::atomic<int64_t> PageSamplesWalked{0};
  bool CursorMode = false;
  uint8_t CursorState = 0;
  TQvChartCursor Cursors[2];
  TQvChartCurve* CursorCurve = nullptr;
  bool ScriptCursors = false;
  TQvChartRegion* CaptureRegion = nullptr;
  bool MouseCompleted = false;
  MouseButton DragButton = MouseButton::Left;
  MouseRecord PressPoint;
  MouseRecord MousePoint;
  MouseCursor SavedMouseCursor = MouseCursor::Default;
  int DirectDrawDepth = 0;
  void* PlotPopupMenu = nullptr;
  void* AxisPopupMenu = nullptr;
  TQvChartAxis* PopupAxis = nullptr;
  int WheelRemainder = 0;
  TQvMessageServer PaintStartedServer;
  TQvMessageServer PaintFinishedServer;
  TQvMessageServer CursorChangedServer;

 private:
  void ClipToRegion(const TQvChartRegion& region);
  // The axes left the plot no area: it shows no curve, and the paint reads no sample. (Whoever reads
  // a curve's pixels outside the paint takes its mapping first.)
  bool PlotSqueezed() const { return PlotRegion->Width <= 0 || PlotRegion->Height <= 0; }
  void DrawPrintedCursors();
  void ApplyPlacement(int index, bool whole_record);
  class PlacementSearch;
  class CurveSearch;
  struct WaitingPlacement {
    bool waiting = false;
    int index = 0, mode = 0, x = 0, y = 0;
  };
  void ApplyCursorAtPixel(int index, int mode, int x, int y, TQvPixelPoint pair, double position);
  std::vector<CurveSearchTarget> PickTargets(int x, int y);
  void EndTask();
  void RunWaitingPlacement();

  ChartHost* host_;
  int width_ = 0, height_ = 0;
  int paint_code_ = 0;
  DrawRect paint_rect_;
  MouseCursor paint_saved_cursor_ = MouseCursor::Default;
  DrawBackend* direct_saved_dc_ = nullptr;
  bool task_running_ = false;
  bool starting_task_ = false;
  bool starting_cursor_task_ = false;
  bool cursor_task_ = false;  // the running task is a cursor search
  WaitingPlacement waiting_placement_;
};

}  // namespace qv::chart

// The chart on a window. Everything but the curves is drawn on the GUI thread; the curves, whose cost
// grows with the data, are drawn by a worker thread into a layer of their own from a snapshot taken
// on the GUI thread. Any user input while the worker runs makes it stop at its next poll (every 4096
// samples): the chart stays outdated, the input is handled at once, and a new layer starts afterwards.
// The chart's searches (picking a curve, placing or dragging a cursor) run on the same worker, one
// thing at a time: input ends them the same way, and they change nothing then.
// Cursors and bands are drawn straight onto the window's picture, in XOR where the chart says so.
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "chart/core/chart.h"
#include "chart/draw/qt/painter_backend.h"
#include "chart/qt/page_curves.h"


namespace qv::chart {

class ChartWidget : public QWidget, public ChartHost {
 public:
  explicit ChartWidget(QWidget* parent = nullptr);
  ~ChartWidget() override;

  TQvChart& Chart() { return *chart_; }

  // The curves paintTo draws: none (a page rendered only to learn what it names), only those drawn
  // ahead for the page area (a page shown at once and drawn again once they are), or all of them.
  enum class Curves { None, DrawnAhead, All };
  // Paints into another device at once, uninterrupted: target 2 for a scaled picture or preview,
  // 3 for a printer, PDF or report. rect is in the painter's device pixels. Without curves, or with
  // DrawnAhead and none drawn ahead: all the rest, laid out as with them. False when curves were asked
  // for and left out.
  bool paintTo(QPainter& painter, const QRect& rect, int dpi, uint8_t target = 2, Curves curves = Curves::All);

  // Pages (printouts, PDF files, previews): the curves of a page area of this size, in units of dpi
  // per inch, drawn ahead by the worker from the sources as they stand, one area at a time and never
  // stopped by input (a change of the chart stops it, and it is drawn again when asked). paintTo of
  // target 3 on such an area then composes them: its cost is per line or pixel of the page, not per
  // sample. Ready when the area's curves are drawn whole and the chart still draws the same there.
  void PreparePageCurves(const QSize& size, int dpi);
  bool PageCurvesReady(const QSize& size, int dpi);
  // Drawn whole, not yet checked against the chart as it stands.
  bool PageCurvesDrawn(const QSize& size, int dpi);
  // Counts the chart's changes that call for a new picture (Invalidate, a new size): a page area found
  // ready stays so while the count stays.
  uint64_t Changes() const { return changes_; }
  // The share of the samples walked for the page area being drawn ahead, 0 to 1.
  double PageCurvesShare() const;
  void ForgetPageCurves();

  // What the window shows.
  const QImage& Picture() const { return screen_; }
  bool CurveLayerRunning() const { return worker_.joinable() && task_ == nullptr; }
  bool TaskRunning() const { return task_ != nullptr; }
  // The window shows the curves drawn whole for the chart as it stands: no layer being drawn or
  // waiting to be composed, none stopped by input, no change waiting to be drawn.
  bool CurvesDrawnWhole() const {
    return !worker_.joinable() && !layer_pending_ && !render_needed_ && !chart_->Outdated;
  }
  // Lets the event loop run until no curve layer is being drawn and no task runs; false after the
  // timeout.
  bool WaitForCurveLayer(int timeout_ms);

  // ChartHost.
  void Invalidate() override;
  MouseCursor GetMouseCursor() const override { return mouse_cursor_; }
  void SetMouseCursor(MouseCursor cursor) override;
  DrawBackend* BeginDirectDraw() override;
  void EndDirectDraw() override;
  void PopupMenu(void* menu, int x, int y) override;
  void StopBackgroundPaint() override;
  void RunTask(std::unique_ptr<ChartTask> task) override;
  void TakeSnapshot(const DrawRect& rect) override;
  void DrawSnapshot(int x, int y) override;
  void FreeSnapshot() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Render();
  // Stops a running layer and waits for its thread; the layer is then waiting to be composed.
  void AbandonLayer();
  void JoinWorker();
  // Joins the task's thread and finishes the task; stopped: from outside, so it applies nothing.
  void FinishTask(bool stopped);
  void TaskDone(uint64_t generation);
  // Waits up to the timeout for the worker to complete; true when it did.
  bool WaitForWorker(int timeout_ms);
  // A frame of the window's size at its device pixel ratio, and whether an image is one.
  QImage NewFrame(QImage::Format format) const;
  bool FitsWindow(const QImage& image) const;
  // Makes the frame one of the window's size in the format to draw anew into: the pixels it holds
  // when it fits and nothing shares them, else a new frame. A new frame's pages are touched for the
  // first time as it is drawn, which costs the window's thread tens of milliseconds for each frame
  // while the machine is busy reading a large file; the frames of the paints are kept instead.
  void KeepFrame(QImage& frame, QImage::Format format) const;
  // screen_ gets the pixels of the frame, in pixels of its own (kept as KeepFrame keeps them).
  void ShowFrame(const QImage& frame);
  void LayerFinished(uint64_t generation);
  void ComposePending();
  void Compose(bool complete);
  DrawRect DeviceRect() const { return {0, 0, width(), height()}; }

  struct PageAhead;
  friend class PageCurvesTask;
  PageAhead* FindPage(const QSize& size, int dpi);
  // RunTask, the window's thread waiting wait_ms for the task to finish as if it ran there.
  void StartTask(std::unique_ptr<ChartTask> task, int wait_ms);
  // True when no screen's curve layer runs; else asks it to stop and holds new ones back until a page
  // has been laid out (page_waits_for_layer_). A page drawn with the curves drawn ahead for it ends
  // the hold (paintTo).
  bool ScreenLayerStopped();
  bool page_waits_for_layer_ = false;
  uint64_t changes_ = 0;

  std::vector<std::unique_ptr<PageAhead>> pages_;
  QImage screen_;
  QImage background_;
  QImage layer_;
  QImage snapshot_;
  std::vector<CurveJob> jobs_;
  DrawRect plot_;
  std::thread worker_;
  std::atomic<bool> worker_completed_{false};
  std::unique_ptr<ChartTask> task_;
  std::atomic<bool> task_aborted_{false};
  uint64_t generation_ = 0;
  bool layer_pending_ = false;
  bool render_needed_ = true;
  bool render_after_capture_ = false;
  bool handling_press_ = false;
  MouseCursor mouse_cursor_ = MouseCursor::Default;
  std::optional<QPainter> direct_painter_;
  std::optional<PainterBackend> direct_backend_;
  // Last: the chart goes first, while what it may call on its host still exists.
  std::unique_ptr<TQvChart> chart_;
};

}  // namespace qv::chart

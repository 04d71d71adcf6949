#include "chart/qt/chart_widget.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "chart/qt/qt_input.h"


namespace qv::chart {

namespace {

// How long a search waits for its worker before the window lets input in: a short search finishes as
// if it had run on the GUI thread.
constexpr int kTaskWaitMs = 30;
// How long the window keeps showing the frame before while a new curve layer is drawn: a quick layer is
// composed without a frame lacking its curves in between, a long one shows the rest of the chart first.
constexpr int kFrameBeforeMs = 50;

Qt::CursorShape ToShape(MouseCursor cursor) {
  switch (cursor) {
    case MouseCursor::Cross: return Qt::CrossCursor;
    case MouseCursor::HourGlass: return Qt::WaitCursor;
    case MouseCursor::AppStart: return Qt::BusyCursor;
    case MouseCursor::HandPoint: return Qt::PointingHandCursor;
    case MouseCursor::SizeNS: return Qt::SizeVerCursor;
    case MouseCursor::SizeWE: return Qt::SizeHorCursor;
    case MouseCursor::SizeNWSE: return Qt::SizeFDiagCursor;
    case MouseCursor::HSplit: return Qt::SplitHCursor;
    case MouseCursor::VSplit: return Qt::SplitVCursor;
    default: return Qt::ArrowCursor;
  }
}

// Keys, buttons, the wheel, menu shortcuts and the window's system commands (closing it, minimizing
// or maximizing it) interrupt; mouse moves do not.
bool IsUserInput(const QObject* watched, const QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
      // Pressing only a modifier never interrupts. A key that is a shortcut (Alt and a menu's letter)
      // reaches the application as its override query and the shortcut, not as a key press.
      const int key = static_cast<const QKeyEvent*>(event)->key();
      return key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta &&
             key != Qt::Key_AltGr;
    }
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::Wheel: return true;
    case QEvent::Close:
    case QEvent::WindowStateChange: return watched->isWidgetType() && static_cast<const QWidget*>(watched)->isWindow();
    default: return false;
  }
}

}  // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent), chart_(std::make_unique<TQvChart>(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
}

ChartWidget::~ChartWidget() {
  if (worker_.joinable()) {
    chart_->Aborted = true;
    if (task_ != nullptr) {
      FinishTask(true);
    } else {
      JoinWorker();
    }
  }
  chart_.reset();
}

void ChartWidget::Invalidate() {
  ++changes_;
  render_needed_ = true;
  update();
}

void ChartWidget::SetMouseCursor(MouseCursor cursor) {
  mouse_cursor_ = cursor;
  setCursor(ToShape(cursor));
}

QImage ChartWidget::NewFrame(QImage::Format format) const {
  const qreal ratio = devicePixelRatioF();
  QImage image(qCeil(width() * ratio), qCeil(height() * ratio), format);
  image.setDevicePixelRatio(ratio);
  return image;
}

bool ChartWidget::FitsWindow(const QImage& image) const {
  return !image.isNull() && image.devicePixelRatio() == devicePixelRatioF() &&
         image.size() == QSize(qCeil(width() * devicePixelRatioF()), qCeil(height() * devicePixelRatioF()));
}

void ChartWidget::KeepFrame(QImage& frame, QImage::Format format) const {
  if (FitsWindow(frame) && frame.format() == format && frame.isDetached()) return;
  frame = NewFrame(format);
}

void ChartWidget::ShowFrame(const QImage& frame) {
  if (screen_.size() != frame.size() || screen_.format() != frame.format() ||
      screen_.devicePixelRatio() != frame.devicePixelRatio() || !screen_.isDetached()) {
    screen_ = frame.copy();
    return;
  }
  std::memcpy(screen_.bits(), frame.constBits(), static_cast<size_t>(frame.sizeInBytes()));
}

DrawBackend* ChartWidget::BeginDirectDraw() {
  if (!FitsWindow(screen_)) {
    screen_ = NewFrame(QImage::Format_RGB32);
    screen_.fill(Qt::white);
  }
  direct_painter_.emplace(&screen_);
  direct_backend_.emplace(*direct_painter_, DeviceRect(), logicalDpiX(), logicalDpiY());
  return &*direct_backend_;
}

void ChartWidget::EndDirectDraw() {
  direct_backend_.reset();
  direct_painter_.reset();
  update();
  if (layer_pending_) QMetaObject::invokeMethod(this, [this] { ComposePending(); }, Qt::QueuedConnection);
}

void ChartWidget::PopupMenu(void* menu, int x, int y) {
  if (menu != nullptr) static_cast<QMenu*>(menu)->popup(mapToGlobal(QPoint(x, y)));
}

void ChartWidget::StopBackgroundPaint() {
  if (!worker_.joinable()) return;
  if (task_ != nullptr) {
    chart_->Aborted = true;
    FinishTask(true);
    chart_->Aborted = false;
    return;
  }
  AbandonLayer();
  if (chart_->DirectDrawDepth == 0) {
    ComposePending();
  } else {
    QMetaObject::invokeMethod(this, [this] { ComposePending(); }, Qt::QueuedConnection);
  }
  // The abort was meant for the layer alone: the caller's own walks over the sources must not stop at
  // their first poll. The frame without curves keeps the chart outdated (Compose).
  chart_->Aborted = false;
}

void ChartWidget::RunTask(std::unique_ptr<ChartTask> task) { StartTask(std::move(task), kTaskWaitMs); }

void ChartWidget::StartTask(std::unique_ptr<ChartTask> task, int wait_ms) {
  StopBackgroundPaint();
  task_ = std::move(task);
  task_aborted_ = false;
  const uint64_t generation = ++generation_;
  worker_completed_ = false;
  qApp->installEventFilter(this);
  worker_ = std::thread([this, generation] {
    task_aborted_ = task_->Run();
    worker_completed_ = true;
    QMetaObject::invokeMethod(this, [this, generation] { TaskDone(generation); }, Qt::QueuedConnection);
  });
  // A short search finishes here, as if it had run on this thread.
  if (wait_ms > 0 && WaitForWorker(wait_ms)) FinishTask(false);
}

void ChartWidget::TaskDone(uint64_t generation) {
  if (generation == generation_ && task_ != nullptr) FinishTask(false);
}

void ChartWidget::FinishTask(bool stopped) {
  JoinWorker();
  std::unique_ptr<ChartTask> task = std::move(task_);
  if (task != nullptr) task->Finish(stopped || task_aborted_);
  // A paint asked for while the task ran waited for it.
  if (render_needed_) update();
}

bool ChartWidget::WaitForWorker(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (worker_completed_) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return worker_completed_;
}

void ChartWidget::TakeSnapshot(const DrawRect& rect) {
  // In the picture's own pixels: drawn back without scaling.
  const qreal ratio = screen_.devicePixelRatio();
  const QPoint from(qRound(rect.left * ratio), qRound(rect.top * ratio));
  const QPoint to(qRound(rect.right * ratio), qRound(rect.bottom * ratio));
  snapshot_ = screen_.copy(QRect(from, to - QPoint(1, 1)));
  snapshot_.setDevicePixelRatio(1);
}

void ChartWidget::DrawSnapshot(int x, int y) {
  const qreal ratio = screen_.devicePixelRatio();
  auto draw = [&](QPainter& painter) {
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.setClipping(false);
    painter.drawImage(QPoint(qRound(x * ratio), qRound(y * ratio)), snapshot_);
    painter.restore();
  };
  if (direct_backend_) {
    draw(direct_backend_->Painter());
  } else {
    QPainter painter(&screen_);
    draw(painter);
    update();
  }
}

void ChartWidget::FreeSnapshot() { snapshot_ = QImage(); }

struct ChartWidget::PageAhead {
  QSize size;
  int dpi = 0;
  DrawRect plot;
  std::vector<CurveJob> jobs;
  std::unique_ptr<PageCurves> curves;
  bool drawing = false;
  bool done = false;
  int64_t samples = 1;
};

// Draws a page area's curves on the worker; Finish keeps them when they were drawn whole.
class PageCurvesTask : public ChartTask {
 public:
  PageCurvesTask(TQvChart& chart, ChartWidget::PageAhead& page) : chart_(chart), page_(page) {}
  bool Run() override { return !TQvChart::DrawCurveJobs(page_.jobs, *page_.curves, page_.plot, chart_.Aborted); }
  void Finish(bool aborted) override {
    page_.drawing = false;
    page_.done = !aborted;
    if (aborted) page_.curves.reset();
    // The task's walk left Aborted as it found it: cleared for the paints that follow.
    chart_.Aborted = false;
  }

 private:
  TQvChart& chart_;
  ChartWidget::PageAhead& page_;
};

namespace {

// The page area's layout as a page's paint makes it: the same fonts measured at the same units.
std::vector<CurveJob> LayOutPage(TQvChart& chart, const QSize& size, int dpi, DrawRect* plot) {
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&scratch);
  const DrawRect device{0, 0, size.width(), size.height()};
  PainterBackend backend(painter, device, dpi, dpi);
  std::vector<CurveJob> jobs = chart.PreparePageCurveJobs(backend, device);
  *plot = chart.PlotRegion->Rect();
  return jobs;
}

}  // namespace

ChartWidget::PageAhead* ChartWidget::FindPage(const QSize& size, int dpi) {
  for (auto& page : pages_) {
    if (page->size == size && page->dpi == dpi) return page.get();
  }
  return nullptr;
}

bool ChartWidget::ScreenLayerStopped() {
  if (!worker_.joinable() || task_ != nullptr) {
    page_waits_for_layer_ = false;
    return true;
  }
  // The page's layout rewrites the sources' mappings, which the screen's curve layer reads: the layer
  // is asked to stop, and the window's thread goes on meanwhile rather than joining it (a walk notices
  // the stop only at its next poll). No new layer starts until the page has been laid out.
  chart_->Aborted = true;
  page_waits_for_layer_ = true;
  return false;
}

void ChartWidget::PreparePageCurves(const QSize& size, int dpi) {
  if (size.isEmpty()) return;
  PageAhead* page = FindPage(size, dpi);
  if (page == nullptr) {
    pages_.push_back(std::make_unique<PageAhead>());
    page = pages_.back().get();
    page->size = size;
    page->dpi = dpi;
  }
  if (page->drawing || task_ != nullptr || !ScreenLayerStopped()) return;
  page->done = false;
  page->jobs = LayOutPage(*chart_, size, dpi, &page->plot);
  page->samples = 1;
  for (const CurveJob& job : page->jobs) page->samples += std::max(0, job.end_index - job.first_index);
  page->curves = std::make_unique<PageCurves>(DrawRect{0, 0, size.width(), size.height()}, dpi);
  page->drawing = true;
  chart_->PageSamplesWalked = 0;
  // A page's curves take long: the window's thread does not wait for them as for a short search.
  StartTask(std::make_unique<PageCurvesTask>(*chart_, *page), 0);
}

bool ChartWidget::PageCurvesDrawn(const QSize& size, int dpi) {
  PageAhead* page = FindPage(size, dpi);
  return page != nullptr && page->done && page->curves != nullptr;
}

bool ChartWidget::PageCurvesReady(const QSize& size, int dpi) {
  PageAhead* page = FindPage(size, dpi);
  if (page == nullptr || !page->done || task_ != nullptr || !ScreenLayerStopped()) return false;
  // The screen's curves are drawn again once the page is done with.
  if (render_needed_) update();
  DrawRect plot;
  const std::vector<CurveJob> jobs = LayOutPage(*chart_, size, dpi, &plot);
  // The chart changed since (a scroll, a zoom, new samples): the area is drawn again.
  if (plot == page->plot && SameCurveJobs(jobs, page->jobs)) {
    // The page is drawn soon: no screen's layer starts meanwhile, which the page would have to stop
    // and wait for.
    page_waits_for_layer_ = true;
    return true;
  }
  page->done = false;
  page->curves.reset();
  return false;
}

double ChartWidget::PageCurvesShare() const {
  for (const auto& page : pages_) {
    if (page->drawing) {
      return std::clamp(static_cast<double>(chart_->PageSamplesWalked) / static_cast<double>(page->samples), 0.0, 1.0);
    }
  }
  return 1;
}

void ChartWidget::ForgetPageCurves() {
  if (task_ != nullptr) StopBackgroundPaint();
  pages_.clear();
  if (page_waits_for_layer_) {
    page_waits_for_layer_ = false;
    if (render_needed_) update();
  }
}

bool ChartWidget::paintTo(QPainter& painter, const QRect& rect, int dpi, uint8_t target, Curves curves) {
  // A task on the worker (a page's curves being drawn ahead) reads the sources' mappings, which the
  // paint rewrites: it stops, and what it drew goes (PreparePageCurves starts it again).
  if (task_ != nullptr) {
    StopBackgroundPaint();
  } else if (worker_.joinable()) {
    AbandonLayer();
    ComposePending();
  }
  const DrawRect device{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
  PainterBackend backend(painter, device, dpi, dpi);
  PageAhead* page = target == 3 && rect.topLeft() == QPoint(0, 0) ? FindPage(rect.size(), dpi) : nullptr;
  bool whole = true, drawn_ahead = false;
  chart_->PaintWithCurvesDrawnAhead(backend, target, device, [&](const std::vector<CurveJob>& jobs, const DrawRect& plot) {
    if (curves == Curves::None) return true;
    if (page == nullptr || !page->done || page->curves == nullptr || !(plot == page->plot) ||
        !SameCurveJobs(jobs, page->jobs)) {
      // All: drawn here from the sources, sample by sample.
      if (curves == Curves::All) return false;
      whole = jobs.empty();
      return true;
    }
    page->curves->DrawOnto(backend);
    drawn_ahead = true;
    return true;
  });
  // The page the screen's layers were held back for has its curves: the window draws its own again
  // while the page stays shown (a preview, the designer), rather than only once the page goes.
  if (drawn_ahead && page_waits_for_layer_) {
    page_waits_for_layer_ = false;
    update();
  }
  return whole;
}

bool ChartWidget::WaitForCurveLayer(int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (worker_.joinable() || layer_pending_ || render_needed_) {
    if (timer.elapsed() > timeout_ms) return false;
    if (render_needed_ && !worker_.joinable()) repaint();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (worker_.joinable()) QThread::msleep(1);
  }
  return true;
}

void ChartWidget::resizeEvent(QResizeEvent*) {
  chart_->SetBounds(width(), height());
  ++changes_;
  render_needed_ = true;
}

void ChartWidget::paintEvent(QPaintEvent*) {
  // A search running in the background is not ended by a paint: the paint waits for it (whatever
  // changes what the chart shows ends the search first).
  if (!FitsWindow(screen_) && !worker_.joinable()) render_needed_ = true;
  if (render_needed_ && task_ == nullptr && !page_waits_for_layer_) Render();
  QPainter painter(this);
  // The frames are made at the window's pixel ratio: one pixel of theirs is one of the screen's.
  painter.drawImage(QPointF(0, 0), screen_);
}

bool ChartWidget::event(QEvent* event) {
  // On a screen of another pixel ratio the frames are made anew at its pixels.
  if (event->type() == QEvent::ScreenChangeInternal) Invalidate();
  return QWidget::event(event);
}

void ChartWidget::Render() {
  if (task_ != nullptr) {
    StopBackgroundPaint();
  } else if (worker_.joinable()) {
    AbandonLayer();
    ComposePending();
  }
  render_needed_ = false;
  render_after_capture_ = false;
  chart_->SetBounds(width(), height());
  const DrawRect device = DeviceRect();
  const int dpi_x = logicalDpiX(), dpi_y = logicalDpiY();
  KeepFrame(background_, QImage::Format_RGB32);
  {
    QPainter painter(&background_);
    PainterBackend backend(painter, device, dpi_x, dpi_y);
    chart_->BeginPaint(backend, 1, device);
    jobs_ = chart_->PrepareCurveJobs();
    plot_ = chart_->PlotRegion->Rect();
    chart_->AttachDrawing(nullptr);
  }
  KeepFrame(layer_, QImage::Format_ARGB32_Premultiplied);
  layer_.fill(Qt::transparent);
  if (jobs_.empty()) {
    layer_pending_ = true;
    worker_completed_ = !chart_->Aborted;
    ComposePending();
    return;
  }
  const uint64_t generation = ++generation_;
  worker_completed_ = false;
  qApp->installEventFilter(this);
  worker_ = std::thread([this, generation, dpi_x, dpi_y, device] {
    {
      QPainter painter(&layer_);
      PainterBackend backend(painter, device, dpi_x, dpi_y);
      worker_completed_ = TQvChart::DrawCurveJobs(jobs_, backend, plot_, chart_->Aborted);
    }
    QMetaObject::invokeMethod(this, [this, generation] { LayerFinished(generation); }, Qt::QueuedConnection);
  });
  // The paint does not wait for the layer: input is handled while it is drawn. Meanwhile the window
  // shows the frame before, and everything but the curves once the layer takes longer.
  if (!FitsWindow(screen_)) {
    ShowFrame(background_);
    return;
  }
  QTimer::singleShot(kFrameBeforeMs, this, [this, generation] {
    if (generation == generation_ && task_ == nullptr && worker_.joinable() && chart_->DirectDrawDepth == 0) {
      ShowFrame(background_);
      update();
    }
  });
}

void ChartWidget::AbandonLayer() {
  chart_->Aborted = true;
  JoinWorker();
}

void ChartWidget::JoinWorker() {
  if (!worker_.joinable()) return;
  worker_.join();
  qApp->removeEventFilter(this);
  if (task_ == nullptr) layer_pending_ = true;
}

void ChartWidget::LayerFinished(uint64_t generation) {
  if (generation != generation_) return;
  JoinWorker();
  ComposePending();
}

void ChartWidget::ComposePending() {
  if (!layer_pending_ || chart_->DirectDrawDepth > 0) return;
  layer_pending_ = false;
  Compose(worker_completed_ && !chart_->Aborted);
}

void ChartWidget::Compose(bool complete) {
  // A frame without its curves is an interrupted paint, whoever cleared the flag since.
  if (!complete) chart_->Aborted = true;
  ShowFrame(background_);
  {
    QPainter painter(&screen_);
    if (complete) painter.drawImage(0, 0, layer_);
    PainterBackend backend(painter, DeviceRect(), logicalDpiX(), logicalDpiY());
    chart_->AttachDrawing(&backend);
    chart_->DrawMarkers();
    chart_->EndPaint();
    chart_->AttachDrawing(nullptr);
  }
  update();
  if (!complete && !render_needed_) {
    // The input that stopped the layer has been handled; draw it anew, but not under a running drag
    // nor under a press still being handled, which may start one.
    if (chart_->CaptureRegion != nullptr || handling_press_) {
      render_after_capture_ = true;
    } else {
      Invalidate();
    }
  }
}

bool ChartWidget::eventFilter(QObject* watched, QEvent* event) {
  // The release that ends a click or a drag belongs to the search the press or the drag started.
  const bool ends_gesture = task_ != nullptr && event->type() == QEvent::MouseButtonRelease;
  if (worker_.joinable() && chart_->Interruptible && IsUserInput(watched, event) && !ends_gesture) chart_->Aborted = true;
  return false;
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
  const auto button = ButtonOf(event->button());
  if (!button) return;
  const QPoint p = event->position().toPoint();
  handling_press_ = true;
  chart_->ChartMouseDown(*button, ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
  handling_press_ = false;
  if (render_after_capture_ && chart_->CaptureRegion == nullptr) {
    render_after_capture_ = false;
    Invalidate();
  }
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  chart_->ChartMouseMove(ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
  const auto button = ButtonOf(event->button());
  if (!button) return;
  const QPoint p = event->position().toPoint();
  chart_->ChartMouseUp(*button, ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
  if (render_after_capture_ && chart_->CaptureRegion == nullptr) {
    render_after_capture_ = false;
    Invalidate();
  }
}

void ChartWidget::wheelEvent(QWheelEvent* event) {
  const QPoint p = event->position().toPoint();
  chart_->MouseWheel(ShiftOf(event->modifiers(), event->buttons()), event->angleDelta().y(), p.x(), p.y());
}

void ChartWidget::keyPressEvent(QKeyEvent* event) {
  int key = VirtualKeyOf(event->key());
  if (key >= 0) chart_->ChartKeyDown(key, ShiftOf(event->modifiers(), QApplication::mouseButtons()));
  if (key != 0) QWidget::keyPressEvent(event);
}

}  // namespace qv::chart

#include "gui/qt/form_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace qv::gui {
namespace {

// Where a tracked child window keeps its restored rectangle.
constexpr char kRestoredGeometry[] = "qvRestoredGeometry";

bool InNormalState(const QWidget& form) { return !(form.isMaximized() || form.isMinimized() || form.isFullScreen()); }

// Records the window's rectangle whenever it moves or changes size in the normal state.
class RestoredGeometryTracker : public QObject {
 public:
  explicit RestoredGeometryTracker(QWidget& form) : QObject(&form) {
    form.installEventFilter(this);
    if (InNormalState(form)) form.setProperty(kRestoredGeometry, form.geometry());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* form = qobject_cast<QWidget*>(watched);
    if (form && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && InNormalState(*form))
      form->setProperty(kRestoredGeometry, form->geometry());
    return false;
  }
};

// The window's restored rectangle: Qt's for a top-level window, the tracked one for a child window
// (an MDI document), else its geometry.
QRect NormalRect(const QWidget& form) {
  if (!InNormalState(form)) {
    QRect normal = form.isWindow() ? form.normalGeometry() : form.property(kRestoredGeometry).toRect();
    if (normal.isValid()) return normal;
  }
  return form.geometry();
}

// The frame the window manager draws around a top-level window, as it tells it once the window is
// shown and framed. Null while it is not known (a hidden window, a window manager that has not framed
// the window yet or that draws no frame).
QMargins KnownFrameMargins(const QWidget& form) {
  if (!form.isVisible()) return {};
  if (const QWindow* window = form.windowHandle()) {
    if (const QMargins margins = window->frameMargins(); !margins.isNull()) return margins;
  }
  const QRect frame = form.frameGeometry();
  const QRect inner = form.geometry();
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

// The frame around a top-level window: the real one when it is known; before, a title bar's height
// above and a border around it, the one below as deep as a resize handle.
QMargins FrameMargins(const QWidget& form) {
  if (const QMargins known = KnownFrameMargins(form); !known.isNull()) return known;
  const int border = 6;
  return {border, std::max(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight), 24), border, border};
}

// At a fractional device pixel ratio the toolkit rounds a window's position, its size and its frame to
// device pixels each on its own, so that a rectangle inside the area in logical pixels may still
// reach a device pixel or two beyond it: one logical pixel more on the top and left and two on the
// right and bottom make up for that.
QMargins RoundingRoom(const QScreen& screen) {
  const qreal ratio = screen.devicePixelRatio();
  if (std::abs(ratio - std::round(ratio)) < 1e-6) return {};
  return {1, 1, 2, 2};
}

// The part of the screen's available area where a top-level window may lie with its frame.
QRect RoomFor(const QWidget& form, const QScreen& screen) {
  return screen.availableGeometry().marginsRemoved(FrameMargins(form) + RoundingRoom(screen));
}

// The rectangle made no larger than the area and moved inside it.
QRect Inside(QRect rect, const QRect& area) {
  rect.setWidth(std::min(rect.width(), area.width()));
  rect.setHeight(std::min(rect.height(), area.height()));
  if (rect.right() > area.right()) rect.moveRight(area.right());
  if (rect.bottom() > area.bottom()) rect.moveBottom(area.bottom());
  if (rect.left() < area.left()) rect.moveLeft(area.left());
  if (rect.top() < area.top()) rect.moveTop(area.top());
  return rect;
}

// A window lies where the user reaches all of it (a placement stored at a smaller scale or on a larger
// screen is made smaller and moved): a top-level window inside the available area of the screen it
// overlaps most (the primary screen when it overlaps none), title bar included; a window inside
// another (a document in the main window's area) inside that one while it is shown.
QRect Reachable(const QWidget& form, QRect rect) {
  if (!form.isWindow()) {
    const QWidget* parent = form.parentWidget();
    if (parent == nullptr || !parent->isVisible() || parent->width() <= 0 || parent->height() <= 0) return rect;
    return Inside(rect, parent->rect());
  }
  QScreen* best = QGuiApplication::primaryScreen();
  qint64 best_overlap = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->availableGeometry().intersected(rect);
    const qint64 overlap = common.isEmpty() ? 0 : qint64{common.width()} * common.height();
    if (overlap > best_overlap) best = screen, best_overlap = overlap;
  }
  if (best == nullptr) return rect;
  const QRect area = RoomFor(form, *best);
  if (area.width() <= 0 || area.height() <= 0) return rect;
  return Inside(rect, area);
}

// Watches a top-level window placed while hidden through the first moments after it is shown, and
// never afterwards, so that it never fights the user:
// - once the window manager has framed the window, its real frame is known: where that frame reaches
//   beyond the screen (a frame larger than the one assumed while the window was hidden), the window
//   is moved and made smaller to lie wholly on the screen, once;
// - a window shown again (HiddenWhileAlive) is put back, once, where the window manager places it
//   elsewhere as it maps it.
class ShownPlacementKeeper : public QObject {
 public:
  // The form's keeper, made when it has none.
  static ShownPlacementKeeper& Of(QWidget& form) {
    for (QObject* child : form.children())
      if (auto* keeper = dynamic_cast<ShownPlacementKeeper*>(child)) return *keeper;
    return *new ShownPlacementKeeper(form);
  }

  // The window goes back to its present rectangle when it is placed elsewhere.
  void PutBackWhenPlacedElsewhere() {
    rect_ = form_.geometry();
    put_back_ = true;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &form_) return false;
    if (event->type() == QEvent::Show) Start();
    else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) Check();
    return false;
  }

 private:
  explicit ShownPlacementKeeper(QWidget& form) : QObject(&form), form_(form) {
    form.installEventFilter(this);
    connect(&looking_, &QTimer::timeout, this, &ShownPlacementKeeper::Check);
    if (form.isVisible()) Start();
  }

  void Start() {
    if (started_) return;
    started_ = true;
    // A window manager frames a window as it maps it, not always moving it: look again now and then
    // until the frame is known.
    looking_.start(50);
    QTimer::singleShot(2000, this, [this] {
      looking_.stop();
      form_.removeEventFilter(this);
      deleteLater();
    });
  }

  void Check() {
    if (!form_.isVisible() || !InNormalState(form_)) return;
    if (put_back_ && form_.geometry() != rect_) {
      put_back_ = false;
      form_.setGeometry(rect_);
    }
    if (framed_ || KnownFrameMargins(form_).isNull()) return;
    framed_ = true;
    looking_.stop();
    const QRect inside = Reachable(form_, form_.geometry());
    if (inside == form_.geometry()) return;
    rect_ = inside;
    form_.setGeometry(inside);
  }

  QWidget& form_;
  QTimer looking_;
  QRect rect_;
  bool started_ = false;
  bool put_back_ = false;
  bool framed_ = false;
};

}  // namespace

void FitOnScreen(QWidget& window) {
  if (!window.isWindow()) return;
  const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = RoomFor(window, *screen);
  if (area.width() <= 0 || area.height() <= 0) return;
  // The size it would show at: the one the program gave it, else what its layout asks for.
  window.ensurePolished();
  if (QLayout* layout = window.layout()) layout->activate();
  if (!window.testAttribute(Qt::WA_Resized)) {
    window.adjustSize();
    // As the toolkit leaves it after its own adjustment: a window shown again is adjusted again.
    window.setAttribute(Qt::WA_Resized, false);
  }
  const QSize size = window.size().boundedTo(area.size()).expandedTo(window.minimumSize());
  if (size != window.size()) window.resize(size);  // kept as given when shown
  if (window.testAttribute(Qt::WA_Moved)) window.move(Inside(window.geometry(), area).topLeft());
}

void GetFormPlacement(tFormPlacement& record, const QWidget& form) {
  record.length = tFormPlacement::kPlacementLength;
  record.flags = 0;
  if (form.isMinimized()) {
    record.show_command = SW_SHOWMINIMIZED;
    if (form.windowState() & Qt::WindowMaximized) record.flags = WPF_RESTORETOMAXIMIZED;
  } else if (form.isMaximized()) {
    record.show_command = SW_SHOWMAXIMIZED;
  } else {
    record.show_command = SW_SHOWNORMAL;
  }
  record.min_x = record.min_y = -1;
  record.max_x = record.max_y = -1;
  QRect rect = NormalRect(form);
  record.left = rect.left();
  record.top = rect.top();
  record.right = rect.left() + rect.width();
  record.bottom = rect.top() + rect.height();
  record.reserved.fill(0xFF);
}

void SetFormPlacement(const tFormPlacement& record, QWidget& form) {
  // Width and height in 64 bits: the stored corners may lie anywhere in the 32-bit range.
  int64_t width = int64_t{record.right} - record.left;
  int64_t height = int64_t{record.bottom} - record.top;
  bool usable = width > 0 && height > 0 && width <= QWIDGETSIZE_MAX && height <= QWIDGETSIZE_MAX;
  Qt::WindowStates state = form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  if (usable) {
    if (state != form.windowState()) form.setWindowState(state);  // the rectangle is the restored one
    QRect rect(record.left, record.top, static_cast<int>(width), static_cast<int>(height));
    form.setGeometry(Reachable(form, rect));
    // Placed with an assumed frame: the real one is seen to once the window is shown.
    if (form.isWindow() && !form.isVisible()) ShownPlacementKeeper::Of(form);
  }
  // Document windows inside the main window's MDI area keep their state too.
  if (!form.isWindow() && !form.inherits("QMdiSubWindow")) return;
  switch (record.show_command) {
    case SW_SHOWMINIMIZED:
      state |= Qt::WindowMinimized;
      if (record.flags & WPF_RESTORETOMAXIMIZED) state |= Qt::WindowMaximized;
      break;
    case SW_SHOWMAXIMIZED:
      state |= Qt::WindowMaximized;
      break;
    default:
      break;
  }
  if (state != form.windowState()) form.setWindowState(state);
}

HiddenWhileAlive::HiddenWhileAlive(QWidget& window) : window_(window), was_visible_(window.isVisible()) {
  if (!was_visible_) return;
  GetFormPlacement(placement_, window);
  window.hide();
}

HiddenWhileAlive::~HiddenWhileAlive() {
  if (!was_visible_) return;
  SetFormPlacement(placement_, window_);
  window_.show();
  // A window manager may place the window anew as it maps it.
  if (InNormalState(window_)) ShownPlacementKeeper::Of(window_).PutBackWhenPlacedElsewhere();
}

void TrackRestoredGeometry(QWidget& form) { new RestoredGeometryTracker(form); }

void RestoreFormPlacement(std::string_view window_name, QWidget& form) {
  tFormPlacement record;
  record.length = 0;  // stays 0 unless a valid record is stored
  LoadFormPlacement(window_name, record);
  if (record.length == tFormPlacement::kPlacementLength) SetFormPlacement(record, form);
}

void StoreFormPlacement(std::string_view window_name, const QWidget& form) {
  tFormPlacement record;
  GetFormPlacement(record, form);
  SaveFormPlacement(window_name, record);
}

}  // namespace qv::gui

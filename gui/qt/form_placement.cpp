#include "gui/qt/form_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QVariant>
#include <QRect>
#include <QScreen>
#include <QWidget>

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

// Outside any screen, a top-level window would be out of reach: it moves onto the primary screen.
QRect Reachable(const QWidget& form, QRect rect) {
  if (!form.isWindow()) return rect;
  const auto screens = QGuiApplication::screens();
  for (QScreen* screen : screens)
    if (screen->availableGeometry().intersects(rect)) return rect;
  if (QScreen* primary = QGuiApplication::primaryScreen()) rect.moveTopLeft(primary->availableGeometry().topLeft());
  return rect;
}

}  // namespace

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

#include "gui/qt/key_routing.h"

#include <QApplication>
#include <QEvent>

namespace qv::gui {

bool IsKeyPressForFocus(const QWidget& window, const QObject* watched, const QEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (!widget || (widget != &window && !window.isAncestorOf(widget))) return false;
  const QWidget* focus = QApplication::focusWidget();
  return focus ? widget == focus : widget == &window;
}

ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  return ShiftState{.shift = (modifiers & Qt::ShiftModifier) != 0,
                    .alt = (modifiers & Qt::AltModifier) != 0,
                    .ctrl = (modifiers & Qt::ControlModifier) != 0};
}

}  // namespace qv::gui

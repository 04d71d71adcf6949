/*
 * Turns Qt key presses into the virtual keys and shift state that a window's logic works with.
 * TakeWindowKey lets through only what IsKeyPressForFocus accepts and VirtualKeyOf maps to a
 * nonzero key, then offers it to the logic. The logic reports a key as used by setting the
 * variable it was given to zero.
 */
#include "gui/qt/key_routing.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

namespace qv::gui {

bool IsKeyPressForFocus(const QWidget& window, const QObject* watched, const QEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (!widget || (widget != &window && !window.isAncestorOf(widget))) return false;
  const QWidget* focus = QApplication::focusWidget();
  // Qt passes a key press that a control ignores on to its parents, so a filter on the whole
  // window can see the same press several times; matching the focus widget alone handles it once.
  return focus ? widget == focus : widget == &window;
}

ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  return ShiftState{.shift = (modifiers & Qt::ShiftModifier) != 0,
                    .alt = (modifiers & Qt::AltModifier) != 0,
                    .ctrl = (modifiers & Qt::ControlModifier) != 0};
}

uint16_t VirtualKeyOf(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VirtualKey::Return;
    case Qt::Key_Escape: return VirtualKey::Escape;
    case Qt::Key_Up: return VirtualKey::Up;
    case Qt::Key_Down: return VirtualKey::Down;
    case Qt::Key_Insert: return VirtualKey::Insert;
    case Qt::Key_Delete: return VirtualKey::Delete;
    case Qt::Key_F1: return VirtualKey::F1;
    case Qt::Key_F4: return VirtualKey::F4;
    default: return 0;
  }
}

bool TakeWindowKey(const QWidget& window, const QObject* watched, const QEvent& event, WindowKeyLogic& logic,
                   const TreeWindowControls& controls) {
  if (!IsKeyPressForFocus(window, watched, event)) return false;
  const auto& key_event = static_cast<const QKeyEvent&>(event);
  const uint16_t virtual_key = VirtualKeyOf(key_event.key());
  if (!virtual_key) return false;
  const ShiftState shift = ShiftStateOf(key_event.modifiers());
  // Asked before the logic runs: the logic may move the focus.
  const bool tree_focused = controls.TreeFocused();
  // The logic gets a copy it may set to zero; virtual_key keeps the pressed key, so the Return and
  // Alt+Up/Down tests below still know which one it was.
  uint16_t key = virtual_key;
  logic.FormKeyDown(key, shift);
  bool consumed = key == 0;
  if (!consumed && virtual_key == VirtualKey::Return) {
    char character = '\r';
    logic.FormKeyPress(character);
    consumed = character == 0;
  }
  if ((virtual_key == VirtualKey::Up || virtual_key == VirtualKey::Down) && shift.alt && tree_focused) consumed = true;
  return consumed;
}

}  // namespace qv::gui

/*
 * Translates Qt's modifiers, buttons and keys into the chart's own input values.
 */
#include "chart/qt/qt_input.h"

#include "chart/core/chart_keys.h"

namespace qv::chart {

// Flags add up: Ctrl held with the left button gives ssCtrl | ssLeft. Other modifiers and buttons
// are dropped.
ShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  ShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

std::optional<MouseButton> ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return std::nullopt;
  }
}

int VirtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab; the Shift itself still comes through ShiftOf.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_F8: return VK_F8;
    // Qt's codes for A to Z equal the virtual key codes (both 0x41 to 0x5A), so they pass
    // unchanged; -1 means no counterpart.
    default: return key >= Qt::Key_A && key <= Qt::Key_Z ? key : -1;
  }
}

}  // namespace qv::chart

// Key presses for windows whose Qt-free logic handles the keys of all their controls: the window
// filters its children's events and takes each key once, where it reaches the control with the focus.
#pragma once

#include <QWidget>

#include "gui/core/shift_state.h"

class QEvent;
class QObject;

namespace qv::gui {

// True when event is a key press arriving at the control inside window that has the focus, or at the
// window itself when nothing in the application has the focus.
bool IsKeyPressForFocus(const QWidget& window, const QObject* watched, const QEvent& event);

ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);

}  // namespace qv::gui

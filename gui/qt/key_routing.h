// Key presses for windows whose Qt-free logic handles the keys of all their controls: the window
// filters its children's events and takes each key once, where it reaches the control with the focus.
#pragma once

#include <QWidget>

#include <cstdint>

#include "gui/core/shift_state.h"
#include "gui/core/window_keys.h"

class QEvent;
class QObject;

namespace qv::gui {

// True when event is a key press arriving at the control inside window that has the focus, or at the
// window itself when nothing in the application has the focus.
bool IsKeyPressForFocus(const QWidget& window, const QObject* watched, const QEvent& event);

ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);

// The virtual key (gui/core/window_keys.h) of a Qt key the editor windows handle; 0 for any other.
uint16_t VirtualKeyOf(int qt_key);

// The key handling of an editor window's event filter: a key press for the control with the focus
// (IsKeyPressForFocus) goes to the logic's FormKeyDown and, a Return it left, to FormKeyPress. Alt+Up
// and Alt+Down on the focused tree are taken whatever the logic did: the tree would move its
// selection off the item the logic moved or kept. True when the key is consumed.
bool TakeWindowKey(const QWidget& window, const QObject* watched, const QEvent& event, WindowKeyLogic& logic,
                   const TreeWindowControls& controls);

}  // namespace qv::gui

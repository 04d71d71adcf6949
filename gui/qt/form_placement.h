// A window's placement record (the 64 bytes the settings keep per window) taken from and applied to
// a widget. The rectangle is the widget's own geometry (without the frame the window manager adds),
// so that a window stored and restored by this program keeps its place exactly.
#pragma once

#include <string_view>

#include "model/settings/config.h"

class QWidget;

namespace qv::gui {

// Show commands of the record.
inline constexpr uint32_t SW_SHOWNORMAL = 1;
inline constexpr uint32_t SW_SHOWMINIMIZED = 2;
inline constexpr uint32_t SW_SHOWMAXIMIZED = 3;
// Flag of the record: a minimized window goes back to maximized when restored.
inline constexpr uint32_t WPF_RESTORETOMAXIMIZED = 2;

// Fills the record from the window: length 44, show command, the normal (restored) rectangle as left,
// top, right, bottom, no minimized or maximized position (-1, -1), and the 20 reserved bytes 0xFF.
void GetFormPlacement(tFormPlacement& record, const QWidget& form);

// Applies the record: the normal rectangle and the window state (normal, minimized or maximized).
// It does not show a hidden window. A record whose rectangle is empty or inverted leaves the
// geometry as it is. A top-level window is kept inside the available area of its screen (the primary
// one when it lies on none), title bar included, and a window inside a shown one (a document in the
// main window's area) inside that: made smaller where it does not fit, moved inside. A hidden window
// is placed with an assumed frame; once it is shown and the window manager tells its real frame, a
// window whose frame reaches beyond the screen is moved and made smaller once more.
void SetFormPlacement(const tFormPlacement& record, QWidget& form);

// A top-level window about to be shown made no larger than the available area of its screen (the
// screen of the window it belongs to), its frame included: a starting size meant for a larger screen
// or a smaller scale gives way to the screen, down to what its layout needs. A window placed by the
// program is moved inside that area too; a dialog not placed is centred by the toolkit as it shows.
void FitOnScreen(QWidget& window);

// Keeps a window inside the main window's area (an MDI frame) informed of its restored rectangle
// while it is maximised or minimised, which Qt does not tell for such windows, so that
// GetFormPlacement stores the rectangle the window goes back to. For the frame's whole life.
void TrackRestoredGeometry(QWidget& form);

// Hides a shown top-level window for the object's life and shows it again where it was: its place,
// size and state. A window manager places a window that is shown again anew (where it first came up)
// unless it is told the place. A window that was hidden stays hidden.
class HiddenWhileAlive {
 public:
  explicit HiddenWhileAlive(QWidget& window);
  ~HiddenWhileAlive();
  HiddenWhileAlive(const HiddenWhileAlive&) = delete;
  HiddenWhileAlive& operator=(const HiddenWhileAlive&) = delete;

 private:
  QWidget& window_;
  bool was_visible_;
  tFormPlacement placement_;
};

// The stored placement of the window name applied to the form, when a valid one is stored.
void RestoreFormPlacement(std::string_view window_name, QWidget& form);
// The form's placement stored under the window name, unless its key is marked "Protected".
void StoreFormPlacement(std::string_view window_name, const QWidget& form);

}  // namespace qv::gui

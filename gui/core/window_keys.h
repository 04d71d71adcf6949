// The keys of the editor windows whose Qt-free logic handles the keys of all their controls (the
// document window, Lorbic's form): a tree of items beside the page of the selected one. Their key
// codes, what the logic needs of the window's widgets, and the logic's side of a key press; the Qt
// side hands the keys over in gui/qt/key_routing.h.
#pragma once

#include <cstdint>

#include "gui/core/shift_state.h"
#include "model/settings/config.h"

namespace qv::gui {

// The windows' key codes (virtual keys).
namespace VirtualKey {
constexpr uint16_t Return = 13;
constexpr uint16_t Escape = 27;
constexpr uint16_t Up = 38;
constexpr uint16_t Down = 40;
constexpr uint16_t Insert = 45;
constexpr uint16_t Delete = 46;
constexpr uint16_t F1 = 112;
constexpr uint16_t F4 = 115;
}  // namespace VirtualKey

// The status text of such a window when its page refused an entry (the refused fields are red): the
// user mends them, or Esc shows the stored values again.
inline constexpr char kInvalidEntriesHint[] = "Please correct invalid entries or press ESC to discard changes";

// What the logic of such a window needs of its widgets.
class TreeWindowControls {
 public:
  virtual ~TreeWindowControls() = default;
  virtual bool TreeFocused() const = 0;
  // The control with the focus is a multi-line edit.
  virtual bool ActiveControlIsMemo() const = 0;
  // Moves the focus to the next control after the tree in tab order that can take it; none: stays.
  virtual void FocusNextAfterTree() = 0;
  virtual void FocusTree() = 0;
  // The window's placement record and the width of its tree panel.
  virtual tFormPlacement Placement() const = 0;
  virtual int32_t TreePanelWidth() const = 0;
  // The view-model changed: show it.
  virtual void Refresh() = 0;
};

// The logic's side of a key press: the window sees keys before its controls, and a key the logic
// handles and consumes becomes 0.
class WindowKeyLogic {
 public:
  virtual void FormKeyDown(uint16_t& key, ShiftState shift) = 0;
  virtual void FormKeyPress(char& key) = 0;

 protected:
  ~WindowKeyLogic() = default;
};

}  // namespace qv::gui

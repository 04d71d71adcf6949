// The modifier keys held with a key press, as the windows' Qt-free logic receives them.
#pragma once

namespace qv::gui {

struct ShiftState {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

}  // namespace qv::gui

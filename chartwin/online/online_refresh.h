// How the online display keeps pace with the samples: which refreshes an accepted sample makes due
// (slot values and curves at their intervals), whether the display refreshes at all while the link
// is behind, and the background repaint that redraws one slot header cell per poll.
#pragma once

#include <cstdint>

namespace qv::chartwin {

class LiveRefresh {
 public:
  struct Options {
    bool update_slots = true, update_curves = true;
    bool background = true;  // slot values repainted one cell per poll
    uint32_t slot_interval = 1, curve_interval = 1;
  };

  // An accepted sample with its index: the slot values are due every slot interval, the curves
  // every curve interval (in the stopped state only while a pick is pending).
  void MarkDue(const Options& options, uint32_t index, int32_t state, bool pick_pending);
  // Whether the display is refreshed after a sample that advanced the counter by delta: always when
  // the link is caught up; behind it, only in the online state or without background repaint, and
  // then only while fewer than 10 samples came at once.
  static bool Refreshes(uint32_t delta, bool caught_up, bool background, int32_t state);
  // The background repaint: starts at cell 0 unless one runs already (false then: the values stay
  // as they are until it ends).
  bool StartRepaint();
  // The cell the next poll repaints; -1 when none.
  int RepaintCell() const { return repaint_cell_; }
  // The poll repainted the cell (or found none there, which ends the repaint).
  void CellRepainted(bool existed) { repaint_cell_ = existed ? repaint_cell_ + 1 : -1; }
  void Reset();

  bool slot_due = false, curve_due = false;

 private:
  int repaint_cell_ = -1;
};

}  // namespace qv::chartwin

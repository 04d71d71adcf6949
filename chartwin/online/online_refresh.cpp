/*
 * Decides from sample indices, counter steps and the online state when the display refreshes.
 * MarkDue only raises the due flags, which stay up until lowered elsewhere or by Reset.
 */
#include "chartwin/online/online_refresh.h"

#include "chartwin/document/chart_window_core.h"

namespace qv::chartwin {

void LiveRefresh::MarkDue(const Options& options, uint32_t index, int32_t state, bool pick_pending) {
  // At interval 4, index 8 is due and 9 is not; testing for 0 first avoids a division by zero.
  if (options.update_slots && options.slot_interval > 0 && index % options.slot_interval == 0) slot_due = true;
  if (options.update_curves && options.curve_interval > 0 && index % options.curve_interval == 0 &&
      (state != OnlineState::Stopped || pick_pending)) {
    curve_due = true;
  }
}

bool LiveRefresh::Refreshes(uint32_t delta, bool caught_up, bool background, int32_t state) {
  if (delta == 0 || caught_up) return true;
  return (!background || state == OnlineState::Online) && delta < 10;
}

bool LiveRefresh::StartRepaint() {
  if (repaint_cell_ >= 0) return false;
  repaint_cell_ = 0;
  return true;
}

void LiveRefresh::Reset() {
  slot_due = curve_due = false;
  repaint_cell_ = -1;
}

}  // namespace qv::chartwin

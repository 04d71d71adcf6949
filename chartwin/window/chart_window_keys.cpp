/*
 * Offers a key to the script first and then to the built-in commands, which the host carries out,
 * and moves a signal's scaling points to a live value. A consumed key is set to 0, and a key of 0
 * is ignored on entry.
 */
#include "chartwin/window/chart_window_keys.h"

#include "chartwin/document/chart_window_core.h"

namespace qv::chartwin {

namespace {

constexpr int kKeyF1 = 0x70;

}  // namespace

bool RouteChartKey(int& key, chart::ShiftState shift, ChartKeyHost& host) {
  if (key == 0) return false;
  auto consume = [&key] {
    key = 0;
    return true;
  };
  if (host.HasEventFunction() && host.KeyEvent(key, shift) != 0) return consume();
  if (key >= '0' && key <= '2') {
    if (host.OnlineState() == OnlineState::Online && (shift & (chart::ssShift | chart::ssCtrl)) == 0) {
      host.ScalingFromLiveValue(key - '0');
      return consume();
    }
    return false;
  }
  if (key == 'M' && host.CursorCount() == 1) {
    host.MarkerMenu();
    return consume();
  }
  if (key == 'S' && host.CursorCount() == 2) {
    host.Statistics();
    return consume();
  }
  if (key == kKeyF1) {
    host.Help();
    return consume();
  }
  return false;
}

bool ScalingFromLiveValue(int key, double v, uint32_t input_flags, tMeasSignal& signal) {
  if (key == 0 && (input_flags & kRefuseZeroKey) != 0) return false;
  if ((key == 1 || key == 2) && (input_flags & kRefuseScaleKeys) != 0) return false;
  // The electrical values of the two characteristic points.
  double& b1 = signal.ScalePoints[1];
  double& b2 = signal.ScalePoints[3];
  const double old1 = b1, old2 = b2;
  switch (key) {
    case 0:
      // The second point moves first because it needs the old b1. With points 1 and 5 and v = 3,
      // b2 becomes 7 and b1 then 3, so their distance of 4 is kept.
      b2 += v - b1;
      b1 = v;
      break;
    case 1:
      b1 = v;
      break;
    case 2:
      b2 = v;
      break;
    default:
      return false;
  }
  return b1 != old1 || b2 != old2;
}

}  // namespace qv::chartwin

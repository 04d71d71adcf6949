// Scrolling and zooming the chart's axes, the wheel, the chart's keys and the order of the vertical
// axes left and right of the plot.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/chart_keys.h"

namespace qv::chart {

// Changes the ranges the axes show and the places of the vertical axes. Wheel and keys become
// fractions for Scroll and factors for Zoom; 0 leaves a direction alone, and a factor below 1
// zooms in. Both walk the axes and redraw once at the end. Vertical axes are children of LeftAxes
// or RightAxes and are addressed by a signed order: -1, -2 on the left, 1, 2 on the right, 0 for
// hidden. SetAxisOrder turns an order into a list index for PlaceAxis, and MoveAxis and
// BalanceAxes go through it.
void TQvChart::Scroll(double horizontal, double vertical) {
  if (horizontal == 0 && vertical == 0) return;
  for (TQvChartAxis* axis = NextAxis(nullptr); axis != nullptr; axis = NextAxis(axis)) {
    if (axis->IsHorizontal()) {
      if (horizontal != 0) axis->ScrollBy(horizontal);
    } else if (vertical != 0) {
      axis->ScrollBy(vertical);
    }
  }
  Redraw();
}

void TQvChart::Zoom(double horizontal, double vertical) {
  if (horizontal == 0 && vertical == 0) return;
  for (TQvChartAxis* axis = NextAxis(nullptr); axis != nullptr; axis = NextAxis(axis)) {
    if (axis->IsHorizontal()) {
      if (horizontal != 0) axis->ZoomBy(horizontal);
    } else if (vertical != 0) {
      axis->ZoomBy(vertical);
    }
  }
  Redraw();
}

void TQvChart::MouseWheel(ShiftState shift, int delta, int, int) {
  if (delta == 0) return;
  // Fine wheels send parts of a notch, which add up here. Three deltas of 50 make 150: one notch,
  // with 30 kept. Division truncates towards zero, so the remainder keeps its sign when turning
  // backwards.
  WheelRemainder += delta;
  const int notches = WheelRemainder / 120;
  WheelRemainder -= 120 * notches;
  if (notches == 0) return;
  if (shift & ssCtrl) {
    // Each notch doubles or halves: two notches forward give a factor of 1/4, one backward gives
    // 2.
    const double power = std::ldexp(1.0, std::abs(notches));
    const double factor = notches < 0 ? power : 1 / power;
    if (shift & ssShift) {
      Zoom(0, factor);
    } else {
      Zoom(factor, 0);
    }
    return;
  }
  if (shift & ssShift) {
    Scroll(0, notches / 2.0);
  } else {
    Scroll(-notches / 2.0, 0);
  }
}

// A handled key is set to 0 at the end; every early return leaves it unchanged. During a drag only
// Escape has an effect, so no key can change the ranges under it.
void TQvChart::ChartKeyDown(int& key, ShiftState shift) {
  if (shift & ssAlt) return;
  if (CaptureRegion != nullptr) {
    if (key == VK_ESCAPE) CancelMouseOperation();
    return;
  }
  const bool with_shift = (shift & ssShift) != 0;
  const bool with_ctrl = (shift & ssCtrl) != 0;
  auto reset = [&](bool horizontal, bool vertical) {
    for (TQvChartAxis* axis = NextAxis(nullptr); axis != nullptr; axis = NextAxis(axis)) {
      if (axis->IsHorizontal() ? horizontal : vertical) {
        axis->Min = axis->HomeMin;
        axis->Max = axis->HomeMax;
      }
    }
    Redraw();
  };
  // Arrow keys move half a plot, or a whole one with Ctrl.
  const double step = with_ctrl ? 1 : 0.5;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      if (with_shift) return;  // left for other handlers
      if (key == VK_LEFT) Scroll(-step, 0);
      if (key == VK_RIGHT) Scroll(step, 0);
      if (key == VK_UP) Scroll(0, step);
      if (key == VK_DOWN) Scroll(0, -step);
      break;
    case 'D':
      if (!with_shift) {
        reset(true, false);
      } else {
        // Plain D resets the horizontal axes, Shift the vertical ones, Shift with Ctrl both. U and
        // Z choose their directions the same way.
        reset(with_ctrl, true);
      }
      break;
    case 'U':
      if (!with_shift) {
        Zoom(2, 0);
      } else {
        Zoom(with_ctrl ? 2 : 0, 2);
      }
      break;
    case 'Z':
      if (!with_shift) {
        Zoom(0.5, 0);
      } else {
        Zoom(with_ctrl ? 0.5 : 0, 0.5);
      }
      break;
    case VK_F8:
      if (!with_shift) {
        if (host_ != nullptr) host_->Invalidate();
      } else {
        Redraw();
      }
      break;
    default: return;
  }
  key = 0;
}

// Counts the visible children up to the axis, in list order. With a hidden A before visible B and
// C on the left, C has order -2. Hidden axes and those on neither side give 0.
int TQvChart::GetAxisOrder(TQvChartAxis* axis) {
  if (axis == nullptr || !axis->Visible) return 0;
  const int sign = axis->Parent == LeftAxes ? -1 : axis->Parent == RightAxes ? 1 : 0;
  if (sign == 0) return 0;
  int k = 0;
  for (TQvChartRegion* child : axis->Parent->Children) {
    if (!child->Visible) continue;
    ++k;
    if (child == axis) return sign * k;
  }
  return 0;
}

bool TQvChart::PlaceAxis(TQvChartRegion* region, TQvChartRegion* target, int index) {
  if (region == nullptr || target == nullptr || region == target || region->Parent == nullptr) return false;
  index = std::clamp(index, 0, static_cast<int>(target->Children.size()));
  auto& siblings = region->Parent->Children;
  const int at = region->IndexInParent();
  if (at < 0) return false;
  const auto it = siblings.begin() + at;
  if (region->Parent == target) {
    if (at == index) return true;
    siblings.erase(it);
    // The index is the place after removal: moving A to 2 in A, B, C leaves B, C and then appends
    // A. The list is one shorter now, hence the second limit.
    index = std::min(index, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, region);
    target->ChildrenChanged();
  } else {
    const bool counted = region->counted_axis_;
    // The axis count is withdrawn while Parent is still the old side and given back once it is the
    // new one.
    region->CountAsAxis(false);
    siblings.erase(it);
    region->Parent->ChildrenChanged();
    target->Children.insert(target->Children.begin() + index, region);
    region->Parent = target;
    region->CountAsAxis(counted);
    target->ChildrenChanged();
  }
  Redraw();
  return true;
}

bool TQvChart::SetAxisOrder(TQvChartAxis* axis, int order) {
  if (axis == nullptr) return false;
  if (order == 0) {
    axis->Visible = false;
    return true;
  }
  // Shown first, because GetAxisOrder gives 0 for a hidden axis and its current place is needed.
  axis->Visible = true;
  int current = GetAxisOrder(axis);
  if (order == current) return true;
  axis->Visible = false;
  // Opposite signs mean a change of side; the product is taken in double so that large orders
  // cannot overflow.
  const bool crossing = static_cast<double>(current) * order < 0;
  TQvChartRegion* target = RightAxes;
  if (order < 0) {
    target = LeftAxes;
    order = -order;
    current = -current;
  }
  // The loop below skips the axis itself, so a move to a later place must look for one fewer. In
  // A, B, C, moving A to 3 looks for the second other axis, C at index 2, and PlaceAxis then
  // yields B, C, A.
  if (!crossing && current < order && current != 0) --order;
  // An axis from neither side (order 0, a horizontal axis for one) goes to the end of the target side.
  const bool from_a_side = axis->Parent == LeftAxes || axis->Parent == RightAxes;
  int place = static_cast<int>(target->Children.size());
  int seen = 0;
  for (size_t i = 0; from_a_side && i < target->Children.size(); ++i) {
    TQvChartRegion* child = target->Children[i];
    if (child == axis || !child->Visible) continue;
    if (++seen == order) {
      place = static_cast<int>(i);
      break;
    }
  }
  axis->Visible = true;
  if (crossing) SetAxisSide(axis, OppositeSide(axis->Side));
  return PlaceAxis(axis, target, place);
}

void TQvChart::AxisOrderLimits(const TQvChartAxis* axis, int& lowest, int& highest) const {
  // The visible places of a side, the axis' own aside.
  auto others = [axis](const TQvChartRegion* side) {
    int count = 0;
    for (const TQvChartRegion* child : side->Children) count += child != axis && child->Visible ? 1 : 0;
    return count;
  };
  const int left = others(LeftAxes), right = others(RightAxes);
  lowest = -(left + 1);
  // A lone axis gets no place on the right, in line with BalanceAxes, which moves it left. With
  // two others on the left and one on the right the limits are -3 and 2.
  highest = left == 0 && right == 0 ? 0 : right + 1;
}

bool TQvChart::MoveAxis(TQvChartAxis* axis, int delta) {
  const int current = GetAxisOrder(axis);
  if (current == 0) return false;
  int order = current + delta;
  // Order 0 would hide the axis, so a step landing there goes on to the other side: from -1 by 1
  // gives 1.
  if (order == 0) order = delta;
  return SetAxisOrder(axis, order);
}

void TQvChart::BalanceAxes() {
  auto visible_axes = [](TQvChartRegion* region, TQvChartAxis** last) {
    int count = 0;
    for (TQvChartRegion* child : region->Children) {
      auto* axis = child->AsAxis();
      if (axis != nullptr && axis->Visible) {
        ++count;
        *last = axis;
      }
    }
    return count;
  };
  TQvChartAxis* right = nullptr;
  TQvChartAxis* unused = nullptr;
  // Acts only when the left side shows no axis and the right exactly one.
  if (visible_axes(LeftAxes, &unused) == 0 && visible_axes(RightAxes, &right) == 1) SetAxisOrder(right, -1);
}

}  // namespace qv::chart

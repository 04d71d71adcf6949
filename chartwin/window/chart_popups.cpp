/*
 * Finds the signal behind an axis and the width left for a status panel, without changing the
 * chart.
 */
#include "chartwin/window/chart_popups.h"

#include <algorithm>

namespace qv::chartwin {

tKoraxChartSignal* AxisPopupSignal(const tKoraxChart& chart, chart::TQvChartAxis* axis) {
  auto* own = dynamic_cast<tKoraxChartAxis*>(axis);
  if (own == nullptr) return nullptr;
  if (own == chart.XAxis) return chart.XSignal;
  for (tKoraxChartSignal* signal : own->Signals) {
    if (signal != nullptr && signal->UsedAxis == own) return signal;
  }
  return nullptr;
}

int FirstStatusPanelWidth(int bar_width, const std::vector<int>& other_widths) {
  int width = bar_width;
  for (int other : other_widths) width -= other;
  // A bar of 300 with other panels of 200 and 150 would leave -50, so the answer is 0.
  return std::max(0, width);
}

}  // namespace qv::chartwin

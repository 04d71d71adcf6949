// Rules behind the chart window's popup menus and the small layout handlers of its form: which
// signal's slot the axis menu's "Properties..." opens, and the width the status bar leaves to the
// readout panel.
#pragma once

#include <vector>

#include "chartwin/document/chart_document.h"

namespace qv::chartwin {

// The signal whose slot an axis' properties are opened on: for the x axis the x signal, for any
// other axis of the chart document the first of its signals that uses it; null for an axis that
// is not the document's or that no signal uses.
tKoraxChartSignal* AxisPopupSignal(const tKoraxChart& chart, chart::TQvChartAxis* axis);

// The width of the first status panel: the bar's width less the other panels' widths, at least 0.
int FirstStatusPanelWidth(int bar_width, const std::vector<int>& other_widths);

}  // namespace qv::chartwin

// Qt's keys, buttons and modifiers in the chart's terms, for the chart's widgets.
#pragma once

#include <Qt>

#include <optional>

#include "chart/core/chart.h"

namespace qv::chart {

ShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
std::optional<MouseButton> ButtonOf(Qt::MouseButton button);
// The chart's key code of a Qt key (the platform's virtual-key numbers, letters as themselves), -1 for
// keys the chart does not handle.
int VirtualKeyOf(int key);

}  // namespace qv::chart

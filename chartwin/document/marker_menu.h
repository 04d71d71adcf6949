// The marker menu of a signal at a single cursor: the signal's markers grouped by type (1, 2, then
// the rest), each named by its identifier and, for generated "_" identifiers, the label the chart
// shows; with a cursor on a sample the commands to set a new marker and to edit the markers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/measurement/measurement.h"

namespace qv::chartwin {

struct MarkerMenuEntry {
  enum class Kind { Marker, Separator, Command };
  Kind kind = Kind::Marker;
  std::string caption;
  int32_t tag = 0;  // markers: the index in the measurement's list; commands: 0 set new, 1 edit
};

// cursor_position: the cursor's sample position (negative: none). chart_label: the label the chart
// shows for a marker ("" when none).
std::vector<MarkerMenuEntry> BuildMarkerMenu(const tMeasurement& measurement, uint32_t signal,
                                             double cursor_position,
                                             const std::function<std::string(const tSignalMarker&)>& chart_label);

}  // namespace qv::chartwin

/*
 * Goes over the marker list once for each of the three type groups, so that markers within a group
 * keep their list order and each entry's tag, the marker's list index, holds only as long as that
 * list is unchanged.
 */
#include "chartwin/document/marker_menu.h"

namespace qv::chartwin {

std::vector<MarkerMenuEntry> BuildMarkerMenu(const tMeasurement& measurement, uint32_t signal,
                                             double cursor_position,
                                             const std::function<std::string(const tSignalMarker&)>& chart_label) {
  std::vector<MarkerMenuEntry> menu;
  auto separator = [&menu] {
    if (!menu.empty()) menu.push_back({MarkerMenuEntry::Kind::Separator, "-", 0});
  };
  for (int group = 0; group < 3; ++group) {
    bool first = true;
    for (size_t i = 0; i < measurement.Markers.size(); ++i) {
      const tSignalMarker& m = measurement.Markers[i];
      if (m.Signal != signal || m.Id.empty()) continue;
      // Without a cursor, markers at a negative position are left out; with a cursor they are
      // listed too.
      if (cursor_position < 0 && m.Position < 0) continue;
      const int in_group = m.Type == 1 ? 0 : m.Type == 2 ? 1 : 2;
      if (in_group != group) continue;
      if (first && group > 0) separator();
      first = false;
      std::string caption = m.Id;
      if (m.Id[0] == '_') {
        const std::string label = chart_label ? chart_label(m) : std::string();
        if (!label.empty()) caption += " (" + label + ")";
      }
      menu.push_back({MarkerMenuEntry::Kind::Marker, caption, static_cast<int32_t>(i)});
    }
  }
  if (cursor_position >= 0) {
    separator();
    menu.push_back({MarkerMenuEntry::Kind::Command, "Set new marker", 0});
    // "Set new marker" is already in the menu, so a size above 1 means that at least one marker
    // and a separator stand before it.
    if (menu.size() > 1) menu.push_back({MarkerMenuEntry::Kind::Command, "Edit marker...", 1});
  }
  return menu;
}

}  // namespace qv::chartwin

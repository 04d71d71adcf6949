#include "chartwin/document/marker_menu.h"

#include <gtest/gtest.h>

namespace qv::chartwin {
namespace {

std::vector<std::string> Captions(const std::vector<MarkerMenuEntry>& menu) {
  std::vector<std::string> out;
  for (const MarkerMenuEntry& e : menu) out.push_back(e.caption);
  return out;
}

TEST(MarkerMenu, GroupsByTypeNamesGeneratedMarkersByLabelAndOffersCommandsOnlyAtASample) {
  tMeasurement m;
  auto add = [&m](const char* id, uint32_t signal, double position, uint32_t type) {
    tSignalMarker marker;
    marker.Id = id, marker.Signal = signal, marker.Position = position, marker.Type = type;
    m.Markers.push_back(marker);
  };
  add("other", 1, 4, 5);
  add("_M1", 1, 3, 2);
  add("M1", 1, 2, 2);
  add("start", 1, -1, 1);  // not on the curve
  add("elsewhere", 2, 1, 1);
  add("", 1, 1, 1);
  auto label = [](const tSignalMarker&) { return std::string("3.25 V"); };

  const std::vector<MarkerMenuEntry> at_sample = BuildMarkerMenu(m, 1, 7, label);
  EXPECT_EQ(Captions(at_sample), (std::vector<std::string>{"start", "-", "_M1 (3.25 V)", "M1", "-", "other", "-",
                                                           "Set new marker", "Edit marker..."}));
  EXPECT_EQ(at_sample[2].tag, 1);  // the marker's index in the list
  EXPECT_EQ(at_sample[7].kind, MarkerMenuEntry::Kind::Command);

  // Without a sample position: only markers on the curve, no commands.
  EXPECT_EQ(Captions(BuildMarkerMenu(m, 1, -1, label)),
            (std::vector<std::string>{"_M1 (3.25 V)", "M1", "-", "other"}));
  // A signal without markers: only "Set new marker".
  EXPECT_EQ(Captions(BuildMarkerMenu(m, 3, 0, label)), std::vector<std::string>{"Set new marker"});
}

}  // namespace
}  // namespace qv::chartwin

// The saved chart views of a document. The chart window fills a view from a chart and applies it
// back; the document only stores the records.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace qv {

// One curve of a chart slot as it was shown.
struct tViewSlot {
  uint32_t FileIndex = 0;
  uint32_t MeasurementIndex = 0;
  uint32_t SignalNumber = 0;
  uint32_t TimeBaseNumber = 0;
  std::string SignalName;
  std::string SignalUnit;
  uint8_t SlotVisible = 0;
  std::string SlotName;
  std::string SlotUnit;
  int32_t SlotDigits = 0;
  double ValueFactor = 0.0;
  double ValueOffset = 0.0;
  double TimeFactor = 0.0;
  double TimeOffset = 0.0;
  uint8_t Shown = 0;
  uint32_t CurveColour = 0;
  uint32_t CurveStyle = 0;
  uint32_t CurveWidth = 0;
  double RangeBegin = 0.0;
  double RangeEnd = 0.0;
  int32_t AxisPlace = 0;
  int32_t XFlag = 0;
  std::string RangeKey;
  std::string AxisTitle;
  double VisibleFrom = 0.0;
  double VisibleTo = 0.0;
  double DefaultFrom = 0.0;
  double DefaultTo = 0.0;

  friend bool operator==(const tViewSlot&, const tViewSlot&) = default;
};

// One chart slot: its curves in order.
struct tViewSlotPanel {
  std::vector<tViewSlot> Slots;

  friend bool operator==(const tViewSlotPanel&, const tViewSlotPanel&) = default;
};

// A pen-like chart state group, copied to and from the chart control as it stands. A negative
// Width means the group is not set.
struct tChartStateGroup {
  uint32_t Color = 0;
  uint8_t Style = 0;
  int32_t Width = -1;
  uint32_t SystemStyle = 0;  // not stored in documents

  friend bool operator==(const tChartStateGroup&, const tChartStateGroup&) = default;
};

// The third chart state group: 72 bytes copied as they stand; the signed 32-bit integer at byte 64
// is negative when the group is not set.
struct tChartStateBytes {
  static constexpr uint32_t kSize = 72;
  static constexpr uint32_t kValidityOffset = 64;

  std::array<unsigned char, kSize> Bytes{};

  tChartStateBytes() { SetValidity(-1); }
  int32_t Validity() const { return static_cast<int32_t>(LoadLE32(Bytes.data() + kValidityOffset)); }
  void SetValidity(int32_t v) { StoreLE32(Bytes.data() + kValidityOffset, static_cast<uint32_t>(v)); }

  friend bool operator==(const tChartStateBytes&, const tChartStateBytes&) = default;
};

// One saved view; the first view without a name is the start view of the document's chart.
struct tViewItem {
  std::string ViewName;
  std::vector<tViewSlotPanel> Panels;
  std::string ViewText1;  // not stored
  std::string ViewText2;  // not stored
  tChartStateGroup ChartStateA;
  tChartStateGroup ChartStateB;
  tChartStateBytes ChartStateC;

  friend bool operator==(const tViewItem&, const tViewItem&) = default;
};

}  // namespace qv

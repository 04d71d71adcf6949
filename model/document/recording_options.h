// The online-recording settings: how the chart window records and displays a running measurement.
// The program keeps one copy read from the settings at start-up; every document starts with a copy
// of it and stores its own in the document file.
#pragma once

#include <cstdint>

namespace qv {

struct tOnlineRecordingOptions {
  bool UseRingBuffer = true;
  bool InterruptCurves = false;
  bool UseMaxDuration = true;
  double MaxDuration = 300.0;
  bool UseMaxSize = false;
  uint32_t MaxSize = 1000;
  bool ForceAsync = false;
  bool UseDifferentSamplingRate = false;
  double SamplingRate = 0.01;
  bool UpdateSlots = true;
  double SlotRefreshRate = 0.3;
  bool UpdateCurves = true;
  double CurveDrawingRate = 0.05;
  bool BackgroundRefresh = true;

  friend bool operator==(const tOnlineRecordingOptions&, const tOnlineRecordingOptions&) = default;
};

// The program-wide copy. It holds the built-in values until the program reads its settings.
extern tOnlineRecordingOptions OnlineRecordingOptions;

}  // namespace qv

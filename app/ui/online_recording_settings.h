// The online-recording settings that the program reads once at start-up from the settings key
// "Options\OnlineRecording": flags stored as integers (non-zero is true), rates and durations stored
// as texts in the typed-number form (a decimal comma is read as the point; an empty text keeps the
// value), the size as an integer.
#pragma once

#include "model/document/recording_options.h"

namespace qv::app {

inline constexpr char kOnlineRecordingKey[] = "Options\\OnlineRecording";

// Reads over the values given (the built-in ones at start-up) and returns the result.
tOnlineRecordingOptions ReadOnlineRecordingSettings(tOnlineRecordingOptions options);

}  // namespace qv::app

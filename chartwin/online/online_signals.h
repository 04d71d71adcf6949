// The signals of an online measurement, built from the device's inputs when a chart window connects:
// the time signal from the sample period, every further signal from the input its property "Signal"
// names, with the logger's own calibration of that channel where its channel table has one.
#pragma once

#include <cstdint>
#include <vector>

#include "model/device/device.h"
#include "model/measurement/measurement.h"

namespace qv::chartwin {

// One record of the logger's channel table: the logger's own calibration of a channel.
struct ChannelCalibration {
  uint8_t channel = 0;
  double offset = 0;
  double factor = 1;
};

// Lays the measurement's signals out for streaming and returns the signals' online flags (1: the
// signal's axis follows its live value, as the time signal's does). Signals whose "Signal" names no
// input keep what they had. A signal without a value range yet takes its input's working range, the
// time signal its first second.
std::vector<uint8_t> BuildOnlineSignals(tMeasurement& measurement, tDevice& device,
                                        const std::vector<ChannelCalibration>& table, double period_s,
                                        uint32_t time_channel);

}  // namespace qv::chartwin

// The live side of an online chart: the online measurement built from a device, axes that follow the
// newest value and return to their configured range once the recording is shown, and scalings the
// user changed on the live values written back into the device's inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chart/core/chart_axis.h"
#include "model/device/device.h"
#include "model/measurement/measurement.h"

namespace qv::chartwin {

// Gives the measurement the time signal and one signal per recorded input of the device, each
// naming its input in the property "Signal"; the inputs named in leave_out are skipped (those a
// sample request cannot hold).
void BuildOnlineMeasurement(const tDevice& device, tMeasurement& measurement,
                            const std::vector<std::string>& leave_out = {});
// The inputs of the measurement's signals that a sample request cannot hold (channel code 0x100).
std::vector<std::string> UnstreamableInputs(const tMeasurement& measurement);

// Moves the axis' view so that v lies inside it, in steps of the whole span (whole_span) or of half
// of it; the span stays. False when v was inside already or the span is empty.
bool FollowLiveValue(double v, bool whole_span, chart::TQvChartAxis& axis);

// Widens the signal's minimum and maximum to take in the live value v (a signal without a known
// range gets v as both); false when v lay inside already or is not a number.
bool WidenToLiveValue(double v, tMeasSignal& signal);

// The axis back to the signal's configured range; a signal without one (the time signal of an
// online measurement) shows [0, recorded_end] instead.
void ApplyRecordedRange(const tMeasSignal& signal, chart::TQvChartAxis& axis, double recorded_end = 0);

// Writes the scalings of the measurement's analog signals (kind 4) into the device's analog inputs
// of the same name where they differ; true when the device changed (it is then marked modified).
bool TransferScalingToDevice(const tMeasurement& measurement, tDevice& device);

}  // namespace qv::chartwin

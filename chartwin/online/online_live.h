// The live side of an online chart: the online measurement that binds the chosen signals to the
// device's inputs while the chart is open, axes that follow the newest value and return to their
// configured range once the recording is shown, and scalings the user changed on the live values
// written back into the device's inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chart/core/chart_axis.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"

namespace qv::chartwin {

// Adds a measurement of names.size() + 1 signals to the document (signal 0 the time signal) whose
// signal k names the device input names[k - 1] in its property "Signal", with its captions; null
// when the document cannot take one.
tMeasurementNode* CreateOnlineMeasurement(Document& document, const std::vector<std::string>& names);

// The names that signals 1 .. last of the measurement carry in their property "Signal", leaving out
// those the connection marked as not recordable (channel code 0x100).
std::vector<std::string> RecordableOnlineSignals(const tMeasurement& measurement);

// Takes an online measurement out of the document again: it was never part of what the user keeps,
// so the document's modified flag stays as it was.
void DropOnlineMeasurement(Document& document, TreeNode* node);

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

// The online measurement of View > Diagram on a device document: which of the device's signals an
// online chart shows, and the measurement that binds them to the device's inputs while the chart is
// open.
#pragma once

#include <string>
#include <vector>

#include "model/document/document.h"

namespace qv {
class tDevice;
class tMeasurement;
class tMeasurementNode;
}  // namespace qv

namespace qv::app {

// The names of the signals an online chart shows: those of signal group [choice] in order, or with
// choice -1 every named input of the device in input order. A negative choice takes the first group
// when the device has groups; a choice past the last group means every named input. False when the
// device has no named input (its input names are refreshed first).
bool OnlineSignalNames(tDevice& device, int choice, std::vector<std::string>& names);

// Adds a measurement of names.size() + 1 signals to the document (signal 0 the time signal) whose
// signal k names the device input names[k - 1] in its property "Signal", with its captions; null
// when the document cannot take one.
tMeasurementNode* CreateOnlineMeasurement(Document& document, const std::vector<std::string>& names);

// The names that signals 1 .. last of the measurement carry in their property "Signal", leaving out
// those the connection marked as not recordable (channel code 0x100).
std::vector<std::string> RecordableOnlineSignals(const tMeasurement& measurement);

}  // namespace qv::app

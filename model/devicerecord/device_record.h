// The device record of ".krx" documents: one element of the root's device array holding the whole
// parameter set of one device (general settings, every input and output item, buses with their
// frames, signals and schedule, calculated signals, signal groups, GPS, recording settings).
//
// A stored device is never rebuilt from the file alone: the document reader first creates the device
// from its driver's description and then applies the stored settings item by item in list order.
// Stored items the driver no longer defines are dropped, items it newly defines keep their driver
// defaults; calculated signals, signal groups, CAN frames and signals and schedule entries are
// created from the file.
#pragma once

#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/tff/tagged_file.h"

namespace qv {

// Writes one element of the devices array: the general record, the item arrays and the closing 0.
// In counting mode only the byte count grows. The result is that of the element's closing write.
bool WriteDeviceSettings(TffObject& object, const tDevice& device);

// Reads the rest of one device element into the device of node, which device creation has just
// built. The cursor stands inside the element's general record, after its driver Id; the reader
// leaves that record and reads the element's fields, leaving the rest of the element unread. False
// when node carries no device or when the record is damaged (the object then carries the error).
bool ReadDeviceSettings(TffObject& object, Document& document, TreeNode* node);

// The multiplexer signal descriptions a received frame stores beside its signals: for each signal
// that names a multiplexer, a copy of its multiplexer description, each name once, in signal order.
void CollectMultiplexerDescriptions(const tCANInFrame& frame, std::vector<tCanDataChan>& list);

}  // namespace qv

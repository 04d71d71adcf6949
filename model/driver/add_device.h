// Adding a device to a document from its driver's description: the device's general settings, its
// input and output items with their presets and the device's branch of the configuration tree all
// come from the description, read value by value through the device manager's client while the
// description is locked. The add-device dialog, the document reader and the import of device
// settings use it; the item structure of a device therefore always comes from its driver, and
// stored settings only fill it.
//
// Reading conventions (field k of a line counted from 0):
//   number    the leading decimal integer, as atol reads it (no digits: 0), stored into the field's
//             own width
//   real      the leading floating-point number, as strtod reads it (none: 0.0)
//   unsigned  the text as strtoul reads it with base 0
//   flag      a number, true when not 0
//   line      the value split into fields (tool/field_line.h); fields keep their escaped form, the
//             empty text beyond the last
//   byte string  field 0 of the line decoded; every byte one element 0 to 255
// A missing key reads as the empty text.
#pragma once

#include <cstdint>
#include <string>

#include "model/base/tree_node.h"
#include "model/document/document.h"
#include "model/driver/driver_directory.h"

namespace qv {

// The most elements any list of a description may announce (inputs, outputs, buses, messages,
// triggers, ...). A description announcing more is refused rather than sizing lists (and reading
// as many lines) from a number that no logger has.
inline constexpr int32_t kMaxDescriptionCount = 4096;

// Creates the device of the driver with that Id, presets it from the driver's description, builds
// its branch below "Devices" (the driver Id as caption) and returns the device's node; the device is
// the node's data. The document is not marked modified. Null when no driver has that Id (nothing is
// created), or when the description announces an impossible count (error then says which; nothing
// is left behind).
TreeNode* AddDevice(Document& document, const DriverDirectory& drivers, const std::string& driver_id,
                    std::string* error = nullptr);

}  // namespace qv

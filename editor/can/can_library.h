// CAN libraries: the ".can" descriptions kept in the named directory "CAN", offered to a bus by
// name (the file name without its extension), and bringing a bus up to date with its library.
#pragma once

#include <string>
#include <vector>

#include "model/can/can_description.h"
#include "model/device/device_buses.h"

namespace qv::editor {

// The named directory "CAN".
std::string GetCANDirectory();
// The file of the library of that name: empty for an empty name, else the ".can" file of that name
// in the directory "CAN" (its extension in any case when the directory holds it so).
std::string GetCANLibraryPath(const std::string& name);
// The library box's entries: an empty entry (no library), then the name of every ".can" file of
// the directory "CAN".
std::vector<std::string> ListCANLibraries();

// Brings the bus up to date with a loaded library: the bus takes the library's description; each
// frame, found by name or else by layout, takes the library frame's description, and each of its
// signals, found the same way, the library signal's (a received signal also its multiplexer's, and
// one whose multiplexer is gone is no longer multiplexed), after which the item recomputes its
// scaling. Signals without a library signal, and frames without a library frame or left without
// signals, are removed. The bus's schedule is left to the caller. A library without frames (one
// that did not load) would remove every frame: then nothing changes and false is returned. So it
// does, with the sentence in error, when a library signal a kept signal would take (or a received
// one's multiplexer) does not lie within its library frame (CanDataChanFitsFrame).
bool RefreshBusFromLibrary(tCAN& bus, const tCanData& library, std::string* error = nullptr);

}  // namespace qv::editor

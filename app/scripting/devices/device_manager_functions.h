// Host functions of the module "KORAX" that pass calls straight through to the device manager's
// client library: the device table (40), the connection and the table's currency (41, 42), device
// handles (43, 44), a device's information cached or read anew (45, 46), memory blocks (47, 48), F6
// commands and values (49 to 51), the manager's control codes (52), probing a port (53) and the port
// names (54). Failures of the library show as its results: 0 handles, empty texts, 0 truth values,
// -1 from function 50.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/scripting/script_value.h"

namespace qv::app {

inline constexpr uint16_t kHostDeviceTable = 40;
inline constexpr uint16_t kHostManagerAvailable = 41;
inline constexpr uint16_t kHostDeviceTableValid = 42;
inline constexpr uint16_t kHostDeviceOpen = 43;
inline constexpr uint16_t kHostDeviceClose = 44;
inline constexpr uint16_t kHostDeviceInfo = 45;
inline constexpr uint16_t kHostDeviceReadInfo = 46;
inline constexpr uint16_t kHostReadBlock = 47;
inline constexpr uint16_t kHostWriteBlock = 48;
inline constexpr uint16_t kHostExecute = 49;
inline constexpr uint16_t kHostGetDword = 50;
inline constexpr uint16_t kHostPutDword = 51;
inline constexpr uint16_t kHostManagerControl = 52;
inline constexpr uint16_t kHostUpdatePort = 53;
inline constexpr uint16_t kHostPortNames = 54;

// Installs the bodies of functions 40 to 54.
void InstallDeviceManagerFunctions();

// A device's information as scripts see it: [port name, device type name, second identity text,
// the identity's u32 at offset 5, the whole identity record, driver number]. An empty identity gives
// empty texts and 0 for its three fields and the record; a short one is read as far as it goes.
ScriptValue DeviceInformation(std::string_view port, std::string_view identity, uint32_t driver);

// The names of a port list delivered as zero-terminated names ended by an empty name, in their order.
// The list ends at the first empty name; a last name without its terminator still counts.
std::vector<std::string> SplitPortNames(std::string_view list);

}  // namespace qv::app

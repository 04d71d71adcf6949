// The device manager's string table: its texts keyed by the numbers they have always had.
#pragma once

#include <string>

namespace qv {

inline constexpr int kStrPortHeader = 1000;       // "Port"; 1001 "Status", 1002 "Device"
inline constexpr int kStrPortState = 1010;        // + port state 0..5
inline constexpr int kStrUnknownDevice = 1020;    // "<unknown device>"
inline constexpr int kStrForceOffline = 1040;     // the forced-disconnect question, "*" the port
inline constexpr int kStrHelpFile = 2001;         // "qdm.hlp"
inline constexpr int kStrDriverInstallTitle = 2100;       // the parallel-port driver's titles: installation,
inline constexpr int kStrDriverRegistrationTitle = 2103;  // and registration

// The text of a number; empty for a number the table does not hold.
std::string DevManString(int number);

}  // namespace qv

// Finding the port of a document's device before it is programmed: its own port first, then the
// ports of the registered devices (compatible drivers before the others), then every port the
// device manager knows, present or marked absent. Serial ports (names beginning with 'C') are only tried when the device's
// communication options allow them (bit value 1), parallel ports ('L') only with bit value 2.
#pragma once

#include <string>
#include <vector>

namespace qv {
class DriverDirectory;
class tDevice;
}  // namespace qv

namespace qv::app {

inline constexpr const char* kSearchDeviceText = "Search %s at %s...";

// Shows the search in the status bar, lets the device manager rescan the port, refreshes the
// registered devices and tells whether a device with a driver compatible with the device sits on
// exactly that port.
bool SearchDeviceAtPort(DriverDirectory& drivers, const tDevice& device, const std::string& port);

// The ports to try after the device's own port failed, in order.
std::vector<std::string> DeviceSearchCandidates(DriverDirectory& drivers, const tDevice& device);

// True when the device was found on a port, which then becomes the device's port. The status bar is
// empty afterwards. searched, when given, receives the ports tried, in order.
bool FindDevicePort(DriverDirectory& drivers, tDevice& device, std::vector<std::string>* searched = nullptr);

// The ports the device manager reports present on this machine, in its order; none when it cannot
// say.
std::vector<std::string> PresentPorts(DriverDirectory& drivers);

// What programming says when the search found no logger: "<id> not found!", then the cause (the
// ports searched that are present, or that none of them exists, or that there was none to search, or
// no device manager) and what to do next.
std::string DeviceNotFoundText(const std::string& id, const std::vector<std::string>& searched,
                               const std::vector<std::string>& present, bool with_manager);

}  // namespace qv::app

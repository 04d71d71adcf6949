// Finding the port of a document's device before it is programmed: its own port first, then the
// ports of the registered devices (compatible drivers before the others), then every port the
// device manager knows, present or marked absent. Serial ports (names beginning with 'C') are only tried when the device's
// communication options allow them (bit value 1), parallel ports ('L') only with bit value 2.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "deviceops/paramfile/program_device.h"

namespace qv {
class DriverDirectory;
class tDevice;
}  // namespace qv

namespace qv::app {

inline constexpr const char* kSearchDeviceText = "Search %s at %s...";
// Said after it while the search runs beside the windows.
inline constexpr const char* kStopSearchText = " Esc stops the search.";
// How long the windows wait for the device manager's answer about one port of the search. The client
// library ends a probe itself when the manager stops answering or the call has taken all it may, up
// to minutes behind another program's long call; past this the search ends as if stopped.
inline constexpr std::chrono::minutes kSearchPortBound{15};

// A search that runs beside the windows: each port's probe is started through the driver
// directory's searches and wait runs the windows until ended() holds; it returns false when the
// user stopped the search first, which then sets stopped. The probe under way then ends in the
// directory, which empties the status bar: stopped_text is shown again then.
struct SearchBeside {
  std::function<bool(const std::function<bool()>& ended)> wait;
  std::string stopped_text;
  bool stopped = false;
  // The port whose probe the device manager's end cut short, when it ended during the search (the
  // first such port); empty when it did not.
  std::string manager_ended_at;
  // That end was the session bus's own, which no manager outlives.
  bool bus_ended = false;
};

// Shows the search in the status bar, lets the device manager rescan the port, refreshes the
// registered devices and tells whether a device with a driver compatible with the device sits on
// exactly that port. With beside (and its wait) the probe does not hold the windows; without, the
// caller waits for the manager's answer.
bool SearchDeviceAtPort(DriverDirectory& drivers, const tDevice& device, const std::string& port,
                        SearchBeside* beside = nullptr);

// The ports to try after the device's own port failed, in order.
std::vector<std::string> DeviceSearchCandidates(DriverDirectory& drivers, const tDevice& device);

// True when the device was found on a port, which then becomes the device's port. The status bar is
// empty afterwards. searched, when given, receives the ports tried, in order. With beside the
// search runs beside the windows and ends, false, when the user stops it (beside->stopped).
bool FindDevicePort(DriverDirectory& drivers, tDevice& device, std::vector<std::string>* searched = nullptr,
                    SearchBeside* beside = nullptr);

// The ports the device manager reports present on this machine, in its order; none when it cannot
// say.
std::vector<std::string> PresentPorts(DriverDirectory& drivers);

// What programming says when the search found no logger: "<id> not found!", then the cause (the
// device manager's end during the search at manager_ended_at, or the session bus's when bus_ended;
// the ports searched that are present, or that none of them exists, or that there was none to
// search, or no device manager) and what to do next: choosing command again.
std::string DeviceNotFoundText(const std::string& id, const std::vector<std::string>& searched,
                               const std::vector<std::string>& present, bool with_manager,
                               const std::string& manager_ended_at = "", bool bus_ended = false,
                               ProgrammingCommand command = ProgrammingCommand::kProgramDevice);

}  // namespace qv::app

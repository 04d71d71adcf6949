#include "app/ui/device_search.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "model/device/device.h"
#include "model/driver/device_manager_client.h"
#include "model/driver/driver_directory.h"
#include "model/driver/port_node.h"
#include "model/ui/ui_services.h"
#include "platform/c_numbers.h"

namespace qv::app {
namespace {

std::string Text(const tSimpleString& text) { return std::string(text.text(), text.length()); }

}  // namespace

bool SearchDeviceAtPort(DriverDirectory& drivers, const tDevice& device, const std::string& port,
                        SearchBeside* beside) {
  const std::string id = Text(device.Id);
  std::string text = FormatC(kSearchDeviceText, id.c_str(), port.c_str());
  if (text.size() > 255) text.resize(255);
  if (beside && beside->wait) {
    // The probe is one of the directory's searches, which rebuilds the device list once the manager
    // has answered; a search stopped meanwhile leaves that answer to the directory alone.
    struct Probe {
      bool ended = false;
      bool manager_ended = false;
      bool bus_ended = false;
      std::string stopped_text;  // set when the user stopped the search first
    };
    const auto probe = std::make_shared<Probe>();
    drivers.StartSearchPorts({port}, [probe](const SearchReport& report) {
      probe->ended = true;
      probe->manager_ended = report.manager_ended;
      probe->bus_ended = report.bus_ended;
      if (!probe->stopped_text.empty()) CurrentUserInterface().ShowStatusText(probe->stopped_text);
    });
    if (!probe->ended) CurrentUserInterface().ShowStatusText(text + kStopSearchText);
    if (!beside->wait([probe] { return probe->ended; })) {
      probe->stopped_text = beside->stopped_text;
      beside->stopped = true;
      return false;
    }
    // The manager ended before it answered: the port was not checked, which the caller says.
    if (probe->manager_ended && beside->manager_ended_at.empty()) {
      beside->manager_ended_at = port;
      beside->bus_ended = probe->bus_ended;
    }
  } else {
    CurrentUserInterface().ShowStatusText(text);
    if (drivers.client()) drivers.client()->UpdatePort(port.c_str());
    drivers.UpdateDeviceList();
  }
  for (const tDeviceLinkage& entry : drivers.Devices) {
    if (Text(entry.Port) == port && drivers.IsCompatible(Text(entry.DriverId), id)) return true;
  }
  return false;
}

std::vector<std::string> DeviceSearchCandidates(DriverDirectory& drivers, const tDevice& device) {
  const std::string own = Text(device.Port);
  const std::string id = Text(device.Id);
  std::vector<std::string> candidates;
  if (!own.empty()) candidates.push_back(own);
  for (bool compatible : {true, false}) {
    for (const tDeviceLinkage& entry : drivers.Devices) {
      const std::string port = Text(entry.Port);
      if (port.empty() || port == own) continue;
      if (drivers.IsCompatible(Text(entry.DriverId), id) == compatible) candidates.push_back(port);
    }
  }
  // Every port of the manager, not only those marked present: a port whose logger was away when it
  // was last opened stays marked absent until something opens it again, and the manager probes such a
  // port when it is searched, so a logger back on the same node is found.
  for (std::string& port : drivers.ManagerPortNames(1)) {
    if (std::find(candidates.begin(), candidates.end(), port) == candidates.end()) candidates.push_back(std::move(port));
  }
  return candidates;
}

std::vector<std::string> PresentPorts(DriverDirectory& drivers) { return drivers.ManagerPortNames(0); }

bool FindDevicePort(DriverDirectory& drivers, tDevice& device, std::vector<std::string>* searched,
                    SearchBeside* beside) {
  bool found = false;
  const std::string own = Text(device.Port);
  const auto tried = [searched](const std::string& port) {
    if (searched && std::find(searched->begin(), searched->end(), port) == searched->end()) searched->push_back(port);
  };
  if (!own.empty()) tried(own);
  const auto stopped = [beside] { return beside && beside->stopped; };
  if (!own.empty() && SearchDeviceAtPort(drivers, device, own, beside)) {
    found = true;
  } else if (!stopped()) {
    for (const std::string& port : DeviceSearchCandidates(drivers, device)) {
      if (port.starts_with('C') && !(device.CommOptions & 1)) continue;
      if (port.starts_with('L') && !(device.CommOptions & 2)) continue;
      tried(port);
      if (SearchDeviceAtPort(drivers, device, port, beside)) {
        device.Port = tSimpleString(port.data(), static_cast<uint32_t>(port.size()));
        found = true;
        break;
      }
      if (stopped()) break;
    }
  }
  CurrentUserInterface().ShowStatusText("");
  return found;
}

std::string DeviceNotFoundText(const std::string& id, const std::vector<std::string>& searched,
                               const std::vector<std::string>& present, bool with_manager,
                               const std::string& manager_ended_at, bool bus_ended, ProgrammingCommand command) {
  std::string text = id + " not found!\n\n";
  const std::string again = ProgramAgainText(command, false) + ".";
  if (!with_manager) {
    return text + "The device manager is not running, so no port was searched. Quit KORAX and start it again, "
                  "then " + again;
  }
  // No port after it may say more: the manager started again meanwhile may not have checked them.
  if (!manager_ended_at.empty()) {
    return text + ManagerEndText(bus_ended, " while " + manager_ended_at + " was being searched, so the search could not finish",
                                 ProgramAgainText(command) +
                                     ": the device manager is started again and searches the ports once more.");
  }
  // A port whose node this user may not open, or another program holds, is named as such: the manager
  // takes it as absent or silent. Of the others, the manager's table lists ports the machine may not
  // have: only those that exist are named.
  std::string blocked;
  std::vector<std::string> existing;
  for (const std::string& port : searched) {
    const std::string problem = PortNodeProblemText(port);
    if (!problem.empty()) blocked += problem;
    else if (std::find(present.begin(), present.end(), port) != present.end()) existing.push_back(port);
  }
  if (!blocked.empty() && existing.empty()) return text + blocked + "Then " + again;
  text += blocked;
  if (searched.empty()) {
    text += "The device manager knows no port that this logger may use, so none was searched.";
  } else if (existing.empty()) {
    text += "None of the ports the device manager knows for this logger exists on this machine.";
  } else {
    text += "No " + id + " answered on the " + (existing.size() == 1 ? "port" : "ports") + " searched: ";
    for (size_t i = 0; i < existing.size(); ++i) text += (i ? ", " : "") + existing[i];
    text += ".";
  }
  return text + "\n\nCheck that the logger is connected, its cable is plugged in on both ends and the logger is "
                "switched on. Then let the device manager look again (Hardware > Device Manager..., \"Update all "
                "ports\") and " + again;
}

}  // namespace qv::app

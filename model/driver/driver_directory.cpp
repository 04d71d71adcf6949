#include "model/driver/driver_directory.h"

#include <algorithm>
#include <cstring>

#include "model/driver/port_node.h"
#include "model/ui/ui_services.h"
#include "platform/c_numbers.h"

namespace qv {

namespace {

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// One text of a driver; empty when it cannot be read.
tSimpleString ReadText(DeviceManagerClient& client, uint32_t driver, uint32_t group, const char* key) {
  tSimpleString value;
  if (!client.DrvGetString(driver, group, key, -1, value)) value = tSimpleString();
  return value;
}

}  // namespace

void DriverDirectory::ReadDriverList() {
  const uint32_t count = client_ ? client_->DrvCount() : 0;
  Drivers.SetSize(count);
  for (uint32_t n = 1; n <= count; ++n) {
    tDeviceInfo& info = Drivers[n - 1];
    client_->DrvLock(n);
    info.Id = ReadText(*client_, n, DriverGroup::Info, "Id");
    info.Compatible = ReadText(*client_, n, DriverGroup::Info, "Compatible");
    info.PlugInCompatible = ReadText(*client_, n, DriverGroup::Info, "PlugInCompatible");
    info.Driver = ReadText(*client_, n, DriverGroup::Info, "Driver");
    info.ShortName = ReadText(*client_, n, DriverGroup::Texts, "ShortName");
    info.LongName = ReadText(*client_, n, DriverGroup::Texts, "LongName");
    client_->DrvUnlock(n);
  }
}

uint32_t DriverDirectory::FindDriver(const std::string& id) const {
  const tSimpleString wanted(id.data(), static_cast<uint32_t>(id.size()));
  for (size_t i = 0; i < Drivers.size(); ++i) {
    if (Drivers[i].Id == wanted) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

const tDeviceInfo* DriverDirectory::Driver(uint32_t number) const {
  return number >= 1 && number <= Drivers.size() ? &Drivers[number - 1] : nullptr;
}

void DriverDirectory::UpdateDeviceList() {
  Lines.clear();
  std::span<const tF6DeviceInfo> table;
  if (client_) {
    client_->Update();
    table = client_->Devices();
  }
  Devices.SetSize(Drivers.size() + table.size());
  size_t next = 0;
  for (const tF6DeviceInfo& entry : table) {
    // The driver list and the device table are read at different times: a device whose driver
    // number lies beyond the list is treated as one without a driver.
    const tDeviceInfo* driver = Driver(entry.DriverNumber());
    if (!driver) continue;
    const std::string port = entry.PortName();
    Lines.push_back(Text(driver->LongName) + " (" + port + ")");
    Devices[next].DriverId = driver->Id;
    Devices[next].Port = tSimpleString(port.data(), static_cast<uint32_t>(port.size()));
    ++next;
  }
  for (const tDeviceInfo& driver : Drivers) {
    Lines.push_back(Text(driver.LongName) + " (Offline)");
    Devices[next].DriverId = driver.Id;
    ++next;
  }
  if (ListChanged) ListChanged();
  if (NotifyTarget) NotifyTarget();
}

namespace {

std::string PortList(const std::vector<std::string>& ports) {
  std::string list;
  for (const std::string& port : ports) list += (list.empty() ? "" : ", ") + port;
  return list;
}

bool Holds(const std::vector<std::string>& ports, const std::string& port) {
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

std::string NothingFoundText(const SearchReport& report, const std::string& button, const std::string& rest) {
  const std::string again = "press \"" + button + "\" again";
  // A search begun after the session bus ended found no manager to ask: that is what to say.
  if (report.manager_ended || report.bus_ended) {
    const std::string where = report.ended_at.empty() ? "" : " while " + report.ended_at + " was being searched";
    return ManagerEndText(report.bus_ended, report.manager_ended ? where + ", so the search stopped there" : "",
                          report.manager_back ? "It has been started again: " + again + " to search the ports" + rest
                                              : "It could not be started again: quit KORAX and start it again, then " +
                                                    again + rest);
  }
  // A port whose node this user may not open, or another program holds, is named as such: the manager
  // takes it as absent or silent. Of the others, the manager's table lists ports the machine may not
  // have: only those that exist are named, and a port whose adapter went during the search is named
  // as such.
  // A logger that answered with a type no driver names is named with that type: the manager found
  // it, and only a driver's line makes it a logger KORAX lists.
  std::string blocked, unnamed;
  std::vector<std::string> answered_none;
  std::vector<std::string> unplugged;
  for (const std::string& port : report.searched) {
    const std::string problem = PortNodeProblemText(port);
    if (!problem.empty()) {
      blocked += problem;
      continue;
    }
    if (!Holds(report.present_before, port) && !Holds(report.present_after, port)) continue;
    const auto found = std::find_if(report.without_driver.begin(), report.without_driver.end(),
                                    [&port](const auto& device) { return device.first == port; });
    if (found != report.without_driver.end() && Holds(report.present_after, port))
      unnamed += "The logger on " + port + " answered as type \"" + found->second +
                 "\", which no driver description names: add a line for that type to the device manager's "
                 "\"drivers.ini\", then quit KORAX and start it again. ";
    else if (Holds(report.present_after, port)) answered_none.push_back(port);
    else unplugged.push_back(port);
  }
  if (answered_none.empty() && unplugged.empty() && !(blocked + unnamed).empty())
    return blocked + unnamed + "Then " + again + rest;
  if (answered_none.empty() && unplugged.empty())
    return "\"" + button + "\" found no port to search: the device manager lists none. Connect the logger's adapter "
           "and " + again + rest;
  std::string text = blocked + unnamed;
  if (!answered_none.empty()) text += "No logger answered on " + PortList(answered_none) + ". ";
  if (unplugged.size() == 1) text += "The adapter of " + unplugged.front() + " was unplugged during the search. ";
  else if (!unplugged.empty()) text += "The adapters of " + PortList(unplugged) + " were unplugged during the search. ";
  return text + "Check that the logger is connected and switched on, then " + again + rest;
}

bool IsWholeListItem(const std::string& list, const std::string& item) {
  for (size_t at = list.find(item); at != std::string::npos; at = list.find(item, at + 1)) {
    const bool starts = at == 0 || list[at - 1] == ',';
    const size_t end = at + item.size();
    const bool ends = end == list.size() || list[end] == ',';
    if (starts && ends) return true;
    if (at == list.size()) break;
  }
  return false;
}

bool DriverDirectory::IsCompatible(const std::string& connected_id, const std::string& configured_id) const {
  if (connected_id == configured_id) return true;
  const tDeviceInfo* driver = Driver(FindDriver(connected_id));
  return driver && IsWholeListItem(Text(driver->Compatible), configured_id);
}

bool DriverDirectory::IsPlugInCompatible(const std::string& connected_id, const std::string& configured_id) const {
  if (connected_id == configured_id) return true;
  const tDeviceInfo* driver = Driver(FindDriver(connected_id));
  return driver && IsWholeListItem(Text(driver->PlugInCompatible), configured_id);
}

void DriverDirectory::ShowSearchText(const std::string& port) {
  // The text is formatted into a buffer of 256 characters.
  std::string text = FormatC(kSearchText, port.c_str());
  if (text.size() > 255) text.resize(255);
  CurrentUserInterface().ShowStatusText(text);
}

bool DriverDirectory::SearchPort(const std::string& port) {
  ShowSearchText(port);
  if (client_) client_->UpdatePort(port.c_str());
  UpdateDeviceList();
  const tSimpleString wanted(port.data(), static_cast<uint32_t>(port.size()));
  for (const tDeviceLinkage& entry : Devices) {
    if (entry.Port == wanted) return true;
  }
  return false;
}

std::vector<std::string> DriverDirectory::ManagerPortNames(uint32_t mode, bool* answered) const {
  std::vector<std::string> ports;
  tSimpleString names;
  bool ok = client_ && client_->GetPortNames(mode, names);
  // A manager that has ended gives no names; the client's next call starts it again.
  if (!ok && client_ && client_->ManagerEnded()) ok = client_->GetPortNames(mode, names);
  if (answered) *answered = ok;
  if (!ok) return ports;
  // Zero-terminated names, ended by an empty one; a list without its end stops at its last byte.
  const char* p = names.text();
  const char* end = p + names.length();
  while (p < end && *p) {
    const size_t n = strnlen(p, static_cast<size_t>(end - p));
    ports.emplace_back(p, n);
    p += n + 1;
  }
  return ports;
}

// Every port, not only those marked present: a port whose device was away when it was last opened
// stays marked absent until something opens it again, and the manager probes it when asked to
// search it, so a logger back on the same node is found.
std::vector<std::string> DriverDirectory::PortsToSearch() { return ManagerPortNames(1); }

std::vector<std::string> DriverDirectory::SearchHardware() {
  const std::vector<std::string> searched = PortsToSearch();
  for (const std::string& port : searched) SearchPort(port);
  CurrentUserInterface().ShowStatusText("");
  return searched;
}

struct DriverDirectory::RunningSearch {
  SearchReport report;
  bool every_port = false;  // StartSearchHardware's: another such search joins it
  size_t next = 0;
  std::vector<SearchDone> done;
};

void DriverDirectory::StartSearchHardware(SearchDone done) {
  if (search_ && search_->every_port) {
    search_->done.push_back(std::move(done));
    return;
  }
  if (search_) {
    search_->done.push_back([this, done = std::move(done)](const SearchReport&) mutable {
      StartSearchHardware(std::move(done));
    });
    return;
  }
  StartSearch(PortsToSearch(), true, std::move(done));
}

void DriverDirectory::StartSearchPorts(std::vector<std::string> ports, SearchDone done) {
  if (search_) {
    search_->done.push_back([this, ports = std::move(ports), done = std::move(done)](const SearchReport&) mutable {
      StartSearchPorts(std::move(ports), std::move(done));
    });
    return;
  }
  StartSearch(std::move(ports), false, std::move(done));
}

void DriverDirectory::StartSearch(std::vector<std::string> ports, bool every_port, SearchDone done) {
  search_ = std::make_shared<RunningSearch>();
  search_->every_port = every_port;
  search_->done.push_back(std::move(done));
  // An end of the manager before the search is not the search's: the names below start it again.
  if (client_) client_->ManagerEnded();
  search_->report.bus_ended = client_ && client_->SessionBusEnded();
  search_->report.present_before = ManagerPortNames(0);
  search_->report.searched = std::move(ports);
  SearchNextPort();
}

void DriverDirectory::SearchNextPort() {
  const std::shared_ptr<RunningSearch> search = search_;
  SearchReport& report = search->report;
  if (search->next == report.searched.size() || !client_ || report.manager_ended) {
    if (report.manager_ended) {
      // The list is read again from the manager started anew: what it shows is true again.
      UpdateDeviceList();
      report.present_after = ManagerPortNames(0, &report.manager_back);
    } else {
      report.present_after = ManagerPortNames(0);
    }
    if (client_)
      for (const tF6DeviceInfo& entry : client_->Devices())
        if (!Driver(entry.DriverNumber())) report.without_driver.emplace_back(entry.PortName(), entry.TypeName());
    search_.reset();
    CurrentUserInterface().ShowStatusText("");
    for (const SearchDone& done : search->done) done(report);
    return;
  }
  const std::string& port = report.searched[search->next++];
  ShowSearchText(port);
  // A directory that has gone meanwhile took its search with it: the answer then finds nothing to do.
  client_->StartUpdatePort(port.c_str(), [this, port, running = std::weak_ptr<RunningSearch>(search)] {
    const std::shared_ptr<RunningSearch> search = running.lock();
    if (!search) return;
    // A manager that ended gave no answer: the port was not checked, nor will the next be.
    if (client_->ManagerEnded()) {
      search->report.manager_ended = true;
      search->report.bus_ended = client_->SessionBusEnded();
      search->report.ended_at = port;
    } else {
      UpdateDeviceList();
    }
    SearchNextPort();
  });
}

}  // namespace qv

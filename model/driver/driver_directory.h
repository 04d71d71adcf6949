// The program's one view of the device manager's drivers and devices, which the add-device dialog
// shows: the driver list, read once from the driver descriptions, and the device list, rebuilt
// whenever the device manager reports a change, with one entry per line of the dialog's list: first
// the connected devices, then every driver as an offline device. Besides, the driver lookup by Id,
// the compatibility tests between drivers and the hardware search over the ports, which the
// configuration editor, the logger read-out, device programming, calibration and the online chart
// use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/base/simple_vector.h"
#include "model/driver/device_manager_client.h"
#include "tool/simple_string.h"

namespace qv {

// One driver, its texts copied from its description.
struct tDeviceInfo {
  tSimpleString Id;                // "Info"
  tSimpleString ShortName;         // localized texts
  tSimpleString LongName;          // localized texts; the dialog's list shows it
  tSimpleString Compatible;        // "Info": Ids whose configurations a device of this driver may stand for
  tSimpleString PlugInCompatible;  // "Info": Ids whose parameter sets it takes when programmed
  tSimpleString Driver;            // "Info": the driver protocol; "F6B" marks the F6B family
};

// One line of the dialog's list.
struct tDeviceLinkage {
  tSimpleString DriverId;
  tSimpleString Port;  // empty for an offline entry

  // The same entry: the same driver on the same port, or the same driver's offline entry.
  friend bool operator==(const tDeviceLinkage& a, const tDeviceLinkage& b) {
    return a.DriverId == b.DriverId && a.Port == b.Port;
  }
};

// What a search met: the ports it went through, the ports the device manager listed as present
// before and after it, and whether the manager ended during it (at which port, and whether its
// restart answered afterwards); the manager's end may have been the session bus's, or the bus had
// ended before the search began.
struct SearchReport {
  std::vector<std::string> searched;
  std::vector<std::string> present_before;
  std::vector<std::string> present_after;
  bool manager_ended = false;
  bool bus_ended = false;
  std::string ended_at;
  bool manager_back = false;
  // The devices the manager found that no driver of the list names, as the port and the type name
  // the device reported: a logger answered there, but KORAX cannot list it.
  std::vector<std::pair<std::string, std::string>> without_driver;

  // A search of ports that all existed throughout it, the manager answering every probe.
  static SearchReport OfPresentPorts(std::vector<std::string> ports) {
    SearchReport report;
    report.present_before = report.present_after = ports;
    report.searched = std::move(ports);
    return report;
  }
};

class DriverDirectory {
 public:
  // Text 1000 of the string table, shown in the status bar while a port is searched.
  static constexpr const char* kSearchText = "Search Hardware at %s...";

  // Without a client there are no drivers and no devices.
  explicit DriverDirectory(DeviceManagerClient* client = nullptr) : client_(client) {}
  DeviceManagerClient* client() const { return client_; }
  // The client reached later in a program's start-up; the lists are read afterwards.
  void SetClient(DeviceManagerClient* client) { client_ = client; }

  // Reads every driver's Id, Compatible, PlugInCompatible and Driver ("Info") and ShortName and
  // LongName (localized texts), each under its own lock; earlier entries are released. A text that
  // cannot be read stays empty.
  void ReadDriverList();
  // The 1-based position of the first driver whose Id equals the text exactly, or 0.
  uint32_t FindDriver(const std::string& id) const;
  // The driver entry of that 1-based number, or null.
  const tDeviceInfo* Driver(uint32_t number) const;

  // Refreshes the client's device table and rebuilds the list lines and the device list: the line
  // LongName + " (" + port + ")" for every connected device that has a driver in the list, then
  // LongName + " (Offline)" for every driver. The device list has one entry per connected device
  // and driver; entries left over at its end (devices without a driver) stay empty. Then the notify
  // target, when set, refreshes its own list.
  void UpdateDeviceList();
  // The device manager's configuration handle that the device list was read under; 0 when none.
  uint32_t ConfigHandle() const { return client_ ? client_->ConfigHandle() : 0; }

  // True when a connected device of the first driver may stand for a configuration made for the
  // second: the Ids are equal, or the configured Id is a whole item of the Compatible text of the
  // first driver entry with the connected Id.
  bool IsCompatible(const std::string& connected_id, const std::string& configured_id) const;
  // The same test with the PlugInCompatible text.
  bool IsPlugInCompatible(const std::string& connected_id, const std::string& configured_id) const;

  // Shows the search text in the status bar, makes the device manager probe the port, rebuilds the
  // device list and returns whether an entry now has exactly that port.
  bool SearchPort(const std::string& port);
  // Searches every port of the device manager (present or marked absent: the manager probes an
  // absent port it is asked to search) in the order it gives; the status text is emptied at the
  // end, also when the port names cannot be read. Returns the ports searched.
  std::vector<std::string> SearchHardware();
  // The same search without holding the caller: each port's probe is started and the next one when
  // the device manager has answered (the client's StartUpdatePort), so that a window goes on
  // meanwhile; the device list is rebuilt after each port, as in SearchHardware. done gets the
  // search's report when the last port has answered. Started while such a search runs, it joins it:
  // done runs when it ends; started during a search of some ports, it begins once that one ended. A device manager that ends during the search ends it at that port; the device
  // list is then read again, which starts the manager again.
  using SearchDone = std::function<void(const SearchReport& report)>;
  void StartSearchHardware(SearchDone done);
  // The same for the ports given, in their order (one port: a probe that does not hold the caller).
  // Started while a search runs, it begins once that search has ended, since the manager checks one
  // port at a time.
  void StartSearchPorts(std::vector<std::string> ports, SearchDone done);
  // Whether a search started with StartSearchHardware has not ended yet.
  bool Searching() const { return search_ != nullptr; }

  SimpleVector<tDeviceInfo> Drivers;  // position p holds driver number p + 1
  SimpleVector<tDeviceLinkage> Devices;  // entry i belongs to line i
  std::vector<std::string> Lines;  // the dialog's list lines

  // The logger read-out dialog's refresh, run after every rebuild of the device list; empty when no
  // such dialog is open.
  std::function<void()> NotifyTarget;
  // The add-device dialog's own list follows every rebuild while the dialog exists.
  std::function<void()> ListChanged;

  // The port names the device manager gives for the mode (0: those present, 1: all it knows), in its
  // order; none without a manager or when it cannot say (answered, when given, says which). A manager
  // that has ended is asked again once: the client starts it again.
  std::vector<std::string> ManagerPortNames(uint32_t mode, bool* answered = nullptr) const;

 private:
  struct RunningSearch;
  // The ports a search goes through: every port the manager lists, present or marked absent.
  std::vector<std::string> PortsToSearch();
  // The status text while the port is searched.
  static void ShowSearchText(const std::string& port);
  // Begins a search of the ports (every_port: StartSearchHardware's, which later ones join) with
  // the ports the manager lists before it, then its first port's probe.
  void StartSearch(std::vector<std::string> ports, bool every_port, SearchDone done);
  // Starts the next port's probe, or ends the running search.
  void SearchNextPort();

  DeviceManagerClient* client_;
  std::shared_ptr<RunningSearch> search_;
};

// What a window says after a search that found no logger: the ports searched that exist (or that
// there was none to search), the loggers that answered with a type no driver names (and that such a
// type needs its line in "drivers.ini"), the adapters unplugged during the search, what to check, and
// that the button (its caption) searches again; then the rest, as given. When the device manager ended during
// the search, that, and whether it is back.
std::string NothingFoundText(const SearchReport& report, const std::string& button, const std::string& rest);

// The whole-item test: item is one of the comma-separated items of list, compared exactly (no
// blanks trimmed, case counts). An empty item matches only an empty list or an empty item in it.
bool IsWholeListItem(const std::string& list, const std::string& item);

}  // namespace qv

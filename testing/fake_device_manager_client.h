// Test support: a device-manager client that serves driver descriptions from ".DAT" files the way
// the device manager reads them (INI-like text files through the tool library: group 0 the section
// "Info", group 1 "Properties", group 2 the language section, "English" when that has a ShortName,
// else the one "Info" names under "Language"), and a simulated set of loggers on ports for the
// device table and the port search. It records lock balance and the calls the dialog makes.
// Header only, so that the test support library needs no link to the model.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model/driver/device_manager_client.h"
#include "tool/text_file.h"

namespace qv::testing {

class FakeDeviceManagerClient : public DeviceManagerClient {
 public:
  FakeDeviceManagerClient() = default;
  ~FakeDeviceManagerClient() override {
    for (Driver& driver : drivers_) tbTextFileDestroy(driver.file);
  }
  FakeDeviceManagerClient(const FakeDeviceManagerClient&) = delete;
  FakeDeviceManagerClient& operator=(const FakeDeviceManagerClient&) = delete;

  // Adds the description file as the next driver; returns its number.
  uint32_t AddDriverFile(const std::string& path) {
    Driver driver;
    driver.file = tbTextFileCreateFromFileName(path.c_str());
    driver.language = "English";
    const char* short_name = tbTextFileGetString(driver.file, "English", "ShortName", "", -1);
    if (!short_name || !*short_name) {
      const char* language = tbTextFileGetString(driver.file, "Info", "Language", "", -1);
      driver.language = language && *language ? language : "English";
    }
    drivers_.push_back(driver);
    return static_cast<uint32_t>(drivers_.size());
  }
  // Writes the text to the file and adds it as the next driver.
  uint32_t AddDriverText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return AddDriverFile(path);
  }

  // The simulated hardware: a logger answering on a port (with its driver number), and the ports
  // that are present. A connected device appears in the table after Update.
  void PlaceLogger(const std::string& port, uint32_t driver_number) { loggers_[port] = driver_number; }
  void Connect(const std::string& port, uint32_t driver_number) {
    tF6DeviceInfo entry;
    entry.SetPortName(port);
    entry.SetDriverNumber(driver_number);
    manager_table_.push_back(entry);
  }
  // The logger on the port is unplugged: it leaves the table.
  void Disconnect(const std::string& port) {
    std::erase_if(manager_table_, [&](const tF6DeviceInfo& entry) { return entry.PortName() == port; });
  }
  std::vector<std::string> present_ports;
  // Ports the manager has but marks absent: listed after the present ones for every port (mode 1).
  std::vector<std::string> absent_ports;
  bool port_names_readable = true;
  // What the library reports once its session bus has ended.
  bool session_bus_ended = false;
  // How often the manager has ended under the client.
  uint32_t manager_ends = 0;

  // --- what was asked ---
  int open_locks() const {
    int n = 0;
    for (const Driver& d : drivers_) n += d.locks;
    return n;
  }
  int reads_outside_lock = 0;
  int reads = 0;
  int updates = 0;
  std::vector<std::string> probed_ports;
  std::vector<std::pair<uint32_t, uint32_t>> controls;

  // --- DeviceManagerClient ---
  uint32_t DrvCount() override { return static_cast<uint32_t>(drivers_.size()); }
  bool DrvLock(uint32_t driver) override {
    if (!Valid(driver)) return false;
    ++drivers_[driver - 1].locks;
    return true;
  }
  bool DrvUnlock(uint32_t driver) override {
    if (!Valid(driver) || drivers_[driver - 1].locks == 0) return false;
    --drivers_[driver - 1].locks;
    return true;
  }
  bool DrvGetString(uint32_t driver, uint32_t group, const char* key, int32_t index, tSimpleString& value) override {
    const char* section = Section(driver, group);
    if (!section || !key) {
      value = tSimpleString();
      return false;
    }
    ++reads;
    if (drivers_[driver - 1].locks == 0) ++reads_outside_lock;
    value.Assign(tbTextFileGetString(drivers_[driver - 1].file, section, key, "", index));
    return true;
  }
  uint32_t DrvGetListSize(uint32_t driver, uint32_t group, const char* key) override {
    const char* section = Section(driver, group);
    if (!section || !key) return 0;
    ++reads;
    if (drivers_[driver - 1].locks == 0) ++reads_outside_lock;
    const std::string count_key = std::string(key) + "Count";
    // As the manager reports it: the signed decimal value, handed over unsigned.
    const char* count = tbTextFileGetString(drivers_[driver - 1].file, section, count_key.c_str(), "", -1);
    return static_cast<uint32_t>(std::atol(count));
  }
  void Update() override {
    ++updates;
    table_ = manager_table_;
    table_config_ = config_handle;
  }
  std::span<const tF6DeviceInfo> Devices() override { return table_; }
  // The manager's configuration handle, taken with the table by Update.
  uint32_t config_handle = 0;
  uint32_t ConfigHandle() override { return table_config_; }
  uint32_t ManagerEndCount() override { return manager_ends; }
  bool GetPortNames(uint32_t mode, tSimpleString& names) override {
    if (!port_names_readable) return false;
    std::string list;
    for (const std::string& port : present_ports) list += port + '\0';
    if (mode != 0)
      for (const std::string& port : absent_ports) list += port + '\0';
    list += '\0';
    names = tSimpleString(list.data(), static_cast<uint32_t>(list.size()));
    return true;
  }
  bool UpdatePort(const char* port) override {
    probed_ports.push_back(port);
    const auto found = loggers_.find(port);
    // The probe replaces what the manager knew of the port.
    std::erase_if(manager_table_, [&](const tF6DeviceInfo& e) { return e.PortName() == port; });
    if (found != loggers_.end()) Connect(port, found->second);
    return true;
  }
  // While set, each probe started without waiting is held until AnswerProbe, as a manager still
  // checking the port holds its answer.
  bool hold_probes = false;
  bool SessionBusEnded() override { return session_bus_ended; }
  std::vector<std::pair<std::string, std::function<void()>>> held_probes;
  void StartUpdatePort(const char* port, std::function<void()> done) override {
    if (!hold_probes) return DeviceManagerClient::StartUpdatePort(port, std::move(done));
    held_probes.emplace_back(port, std::move(done));
  }
  // The manager answers the oldest held probe.
  void AnswerProbe() {
    auto [port, done] = std::move(held_probes.front());
    held_probes.erase(held_probes.begin());
    UpdatePort(port.c_str());
    done();
  }
  bool Control(uint32_t command, uint32_t parameter) override {
    controls.emplace_back(command, parameter);
    return true;
  }

 private:
  struct Driver {
    tbTextFile file = nullptr;
    std::string language;
    int locks = 0;
  };

  bool Valid(uint32_t driver) const { return driver >= 1 && driver <= drivers_.size(); }
  const char* Section(uint32_t driver, uint32_t group) const {
    if (!Valid(driver)) return nullptr;
    switch (group) {
      case DriverGroup::Info: return "Info";
      case DriverGroup::Properties: return "Properties";
      case DriverGroup::Texts: return drivers_[driver - 1].language.c_str();
      default: return nullptr;
    }
  }

  std::vector<Driver> drivers_;
  std::map<std::string, uint32_t> loggers_;
  std::vector<tF6DeviceInfo> manager_table_;
  std::vector<tF6DeviceInfo> table_;
  uint32_t table_config_ = 0;
};

}  // namespace qv::testing

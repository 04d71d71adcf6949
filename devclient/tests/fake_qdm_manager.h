// A manager object for the client library's unit tests: answers from a state the test holds and
// records every call by name (with its byte payloads), so that tests see what the library asked.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devclient/qdm_manager.h"

namespace qv::testing {

// Stands in for the device manager: the test and FakeQdmManager share one state object, so a test
// can change the answers between calls and still read the records after the manager object is
// destroyed. Apart from the failure flag's two methods and the handler's setter, calls pass
// through Note, which logs the name and fails the call while gone is set. Sent, Answer and Number
// build on it for payloads, bytes and numbers. Table lookups also need the current config_handle
// and an index within devices. Publish goes the other way and runs the stored handler.
struct FakeManagerState {
  struct Device {
    std::string id;
    std::string port;
    uint32_t driver = 0;
  };

  uint32_t status = 0;
  // The configuration that devices belongs to: a lookup with another handle fails, as it would
  // with an outdated table.
  uint32_t config_handle = 1;
  // Handles to report before config_handle takes over, one per GetConfigHandle call.
  std::deque<uint32_t> handle_sequence;
  // Non-zero: the device count reported whatever the table holds.
  uint32_t claimed_device_count = 0;
  std::vector<Device> devices;
  // Starts at 1 because OpenDevice answers 0 for failure.
  uint32_t next_handle = 1;
  bool gone = false;  // every call fails on the way
  // What the byte-returning methods answer: result and bytes.
  int32_t result = 1;
  // Shared by the byte-returning methods, as number is by the numeric ones; a test that needs
  // different answers changes it between calls.
  std::string answer;
  uint32_t number = 0;

  // Holds attempted calls too: a name is logged even when gone makes the call fail.
  std::vector<std::string> calls;
  std::vector<std::string> payloads;  // the byte payloads sent, in order
  std::vector<uint32_t> closed;
  std::vector<int32_t> added_ids, removed_ids;
  int connects = 0;
  QdmManager::NotificationHandler handler;

  // Sends the manager's signals of one publication: one per registration, in order.
  void Publish(uint32_t cfg) {
    // Set before the signals go out, so that a handler asking for the handle at once gets the new
    // one, unless handle_sequence still has entries.
    config_handle = cfg;
    // One signal per registered id, as the manager keeps one registration per id.
    std::set<int32_t> ids(added_ids.begin(), added_ids.end());
    // Counts over the copied set, so a handler may add or remove registrations meanwhile. Added
    // ids 5, 5 and 7 give two signals.
    for (size_t i = 0; i < ids.size(); ++i)
      if (handler) handler(0x9000, cfg);
  }
};

class FakeQdmManager : public QdmManager {
 public:
  explicit FakeQdmManager(std::shared_ptr<FakeManagerState> state) : s_(std::move(state)) {}

  uint32_t GetConfigHandle() override {
    if (!Note("GetConfigHandle")) return 0;
    // With handle_sequence {0, 0} and config_handle 3, successive calls answer 0, 0, 3, and 3 from
    // then on.
    if (!s_->handle_sequence.empty()) {
      const uint32_t h = s_->handle_sequence.front();
      s_->handle_sequence.pop_front();
      return h;
    }
    return s_->config_handle;
  }
  uint32_t GetDeviceCount(uint32_t cfg) override {
    if (!Note("GetDeviceCount")) return 0;
    // The claim wins even for an outdated cfg. It does not extend the table: with a claim of 5 and
    // two devices, names and ids are still refused from index 2 on.
    if (s_->claimed_device_count != 0) return s_->claimed_device_count;
    return cfg == s_->config_handle && cfg != 0 ? static_cast<uint32_t>(s_->devices.size()) : 0;
  }
  bool GetDevicePortName(uint32_t cfg, uint32_t no, std::string& name) override {
    if (!Note("GetDevicePortName") || cfg != s_->config_handle || no >= s_->devices.size()) return false;
    name = s_->devices[no].port;
    return true;
  }
  bool GetDeviceID(uint32_t cfg, uint32_t no, std::string& id) override {
    if (!Note("GetDeviceID") || cfg != s_->config_handle || no >= s_->devices.size()) return false;
    id = s_->devices[no].id;
    return true;
  }
  uint32_t OpenDevice(uint32_t cfg, uint32_t no) override {
    if (!Note("OpenDevice") || cfg != s_->config_handle || no >= s_->devices.size()) return 0;
    // Handles are not tied to a device, so opening the same index twice gives two different
    // handles.
    return s_->next_handle++;
  }
  bool CloseDevice(uint32_t h) override {
    if (!Note("CloseDevice")) return false;
    s_->closed.push_back(h);
    return true;
  }
  int32_t Lock() override { return Note("Lock") ? 1 : 0; }
  int32_t Unlock() override { return Note("Unlock") ? 1 : 0; }
  bool AddNotifyWindow(int32_t id) override {
    if (!Note("AddNotifyWindow")) return false;
    s_->added_ids.push_back(id);
    return true;
  }
  bool RemoveNotifyWindow(int32_t id) override {
    if (!Note("RemoveNotifyWindow")) return false;
    s_->removed_ids.push_back(id);
    // Drops every entry of this id, however often it was added, so added_ids holds what is
    // registered now while removed_ids keeps the history.
    std::erase(s_->added_ids, id);
    return true;
  }
  uint32_t GetStatus() override { return Note("GetStatus") ? s_->status : 0; }
  int32_t DeviceReadID(uint32_t, std::string& id) override { return Answer("DeviceReadID", id); }
  int32_t DevicePurge(uint32_t) override { return Note("DevicePurge") ? s_->result : 0; }
  int32_t DeviceF6Request(uint32_t, const std::string& data) override { return Sent("DeviceF6Request", data); }
  int32_t DeviceF6Read(uint32_t, std::string& data) override { return Answer("DeviceF6Read", data); }
  int32_t DeviceF6GetValue(uint32_t, uint8_t, uint32_t, uint32_t& value) override {
    return Number("DeviceF6GetValue", value);
  }
  int32_t DeviceF6GetThresholdValue(uint32_t, uint8_t, uint32_t, int32_t, uint32_t& value) override {
    return Number("DeviceF6GetThresholdValue", value);
  }
  int32_t DeviceF6Execute(uint32_t, const std::string& command, std::string& answer) override {
    // Sent logs the name and the command; Answer then gets nullptr for the name so that the call
    // is not logged twice.
    Sent("DeviceF6Execute", command);
    return s_->gone ? 0 : Answer(nullptr, answer);
  }
  int32_t DeviceF6GetDword(uint32_t, const std::string& key, uint32_t& value) override {
    Sent("DeviceF6GetDword", key);
    return s_->gone ? 0 : Number(nullptr, value);
  }
  int32_t DeviceF6PutDword(uint32_t, const std::string& key, uint32_t) override { return Sent("DeviceF6PutDword", key); }
  int32_t DeviceF6ReadBlock(uint32_t, uint32_t, uint32_t, std::string& data) override {
    return Answer("DeviceF6ReadBlock", data);
  }
  int32_t DeviceF6WriteBlock(uint32_t, uint32_t, const std::string& data) override {
    return Sent("DeviceF6WriteBlock", data);
  }
  // Failure is 0xFFFFFFFF here, not 0 as in the other calls.
  uint32_t DeviceGetHandle(uint32_t) override { return Note("DeviceGetHandle") ? s_->number : 0xFFFFFFFFu; }
  int32_t DeviceGetPortName(uint32_t, std::string& name) override { return Answer("DeviceGetPortName", name); }
  int32_t DeviceGetID(uint32_t, std::string& id) override { return Answer("DeviceGetID", id); }
  uint32_t DirectControl(uint32_t, uint32_t) override { return Note("DirectControl") ? s_->number : 0; }
  uint32_t DeviceDirectReadByte(uint32_t, uint16_t, uint32_t) override {
    return Note("DeviceDirectReadByte") ? s_->number : 0;
  }
  int32_t DeviceDirectWriteByte(uint32_t, uint16_t, uint8_t) override {
    return Note("DeviceDirectWriteByte") ? s_->result : 0;
  }
  uint32_t GetDeviceDriverNo(uint32_t cfg, uint32_t no) override {
    if (!Note("GetDeviceDriverNo")) return 0;
    // The pair 0, 0 is answered from number before the table is looked at, so it works whatever
    // config_handle is.
    if (cfg == 0 && no == 0) return s_->number;
    return cfg == s_->config_handle && no < s_->devices.size() ? s_->devices[no].driver : 0;
  }
  uint32_t DeviceGetDriverNo(uint32_t) override { return Note("DeviceGetDriverNo") ? s_->number : 0; }
  int32_t LockDeviceDriverInfo(uint32_t) override { return Note("LockDeviceDriverInfo") ? s_->result : 0; }
  int32_t UnlockDeviceDriverInfo(uint32_t) override { return Note("UnlockDeviceDriverInfo") ? s_->result : 0; }
  int32_t GetDeviceDriverInfoString(uint32_t, uint32_t, const std::string& key, int32_t, std::string& value) override {
    Sent("GetDeviceDriverInfoString", key);
    return s_->gone ? 0 : Answer(nullptr, value);
  }
  uint32_t GetDeviceDriverInfoListSize(uint32_t, uint32_t, const std::string& key) override {
    // Needs a non-zero result as well: result 1 and number 3 answer 3, result 0 answers 0.
    return Sent("GetDeviceDriverInfoListSize", key) ? s_->number : 0;
  }
  int32_t UpdatePort(const std::string& name) override { return Sent("UpdatePort", name); }
  int32_t GetPortNames(int32_t, std::string& names) override { return Answer("GetPortNames", names); }
  int32_t DeviceF6GetBaudrate(uint32_t, uint32_t& speed) override { return Number("DeviceF6GetBaudrate", speed); }
  int32_t DeviceF6DefSample(uint32_t, const std::string& data) override { return Sent("DeviceF6DefSample", data); }
  int32_t DeviceF6ReadSamples(uint32_t, uint32_t, uint32_t, std::string& data) override {
    return Answer("DeviceF6ReadSamples", data);
  }

  bool CallFailed() const override { return failed_; }
  void ResetCallFailure() override { failed_ = false; }
  // Kept in the shared state, where Publish finds it; neither logged nor stopped by gone.
  void SetNotificationHandler(NotificationHandler handler) override { s_->handler = std::move(handler); }

 private:
  // Records the call; false when the manager is gone.
  bool Note(const char* name) {
    if (name) s_->calls.push_back(name);
    // Stays set until ResetCallFailure, even if gone is cleared and later calls succeed.
    if (s_->gone) failed_ = true;
    return !s_->gone;
  }
  int32_t Sent(const char* name, const std::string& payload) {
    // Recorded before the gone check, so a payload is kept even when its call fails.
    s_->payloads.push_back(payload);
    return Note(name) ? s_->result : 0;
  }
  int32_t Answer(const char* name, std::string& out) {
    if (!Note(name)) return 0;
    // Filled whatever result is, so a test can pair a failing result with bytes. Only a gone
    // manager leaves out untouched.
    out = s_->answer;
    return s_->result;
  }
  int32_t Number(const char* name, uint32_t& out) {
    if (!Note(name)) return 0;
    out = s_->number;
    return s_->result;
  }

  std::shared_ptr<FakeManagerState> s_;
  // Belongs to this object, not to the shared state: a new manager on the same state starts
  // without a failure.
  bool failed_ = false;
};

}  // namespace qv::testing

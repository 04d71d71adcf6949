// Test support: the logger read-out's client interface over simulated logger memories. Each logger
// sits on a port in the device table; its table entry carries the memory's identity record. Faults
// are injected by address (a block read touching it fails), by call number, and for the identity
// read; every call is logged, and a per-call latency makes it behave like a slow link in benchmarks.
// Header only, so that the test support library needs no link to the device operations.
#pragma once

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "deviceops/readout/logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv::testing {

class SimulatedLoggerClient : public LoggerClient {
 public:
  // A logger on a port; the table entry's identity is the memory's record at the time of the call.
  void AddLogger(const std::string& port, SimulatedLoggerMemory& memory, uint32_t driver_number = 1) {
    tF6DeviceInfo entry;
    const std::string& record = memory.IdentityRecord();
    std::memcpy(entry.bytes.data(), record.data(), std::min(record.size(), tF6DeviceInfo::kIdentitySize));
    entry.SetPortName(port);
    entry.SetDriverNumber(driver_number);
    table_.push_back(entry);
    memories_.push_back(&memory);
  }
  // A table entry of a device that answers no F6 identity.
  void AddForeignEntry(const std::string& port, const std::string& identity_start) {
    tF6DeviceInfo entry;
    std::memcpy(entry.bytes.data(), identity_start.data(), std::min<size_t>(identity_start.size(), 493));
    entry.SetPortName(port);
    table_.push_back(entry);
    memories_.push_back(nullptr);
  }

  // --- faults ---
  bool fail_open = false;
  int read_info_failures = 0;     // the next that many identity reads fail
  std::set<uint32_t> failing_addresses;
  std::set<uint64_t> failing_calls;  // call numbers, counted from 1
  bool put_dword_fails = false;
  std::chrono::microseconds latency{0};

  // --- what was asked ---
  std::vector<std::string> calls;
  uint64_t call_count = 0;
  int open_handles() const { return static_cast<int>(open_.size()); }

  // --- LoggerClient ---
  std::span<const tF6DeviceInfo> DeviceTable() override { return table_; }
  uint32_t DevOpen(uint32_t index) override {
    if (!Begin("open " + std::to_string(index)) || fail_open || index >= table_.size() || !memories_[index])
      return 0;
    const uint32_t handle = next_handle_++;
    open_[handle] = memories_[index];
    return handle;
  }
  void DevClose(uint32_t handle) override {
    Begin("close " + std::to_string(handle));
    open_.erase(handle);
  }
  bool DevReadInfo(uint32_t handle, std::string& record) override {
    record.clear();
    SimulatedLoggerMemory* m = Memory(handle);
    if (!Begin("info") || !m) return false;
    if (read_info_failures > 0) {
      --read_info_failures;
      return false;
    }
    record = m->IdentityRecord();
    return true;
  }
  bool DevF6PutDword(uint32_t handle, const std::string& key, uint32_t value) override {
    SimulatedLoggerMemory* m = Memory(handle);
    if (!Begin("put " + key + " " + std::to_string(value)) || !m || put_dword_fails) return false;
    m->SetDword(key, value);
    return true;
  }
  bool DevF6GetDword(uint32_t handle, const std::string& key, uint32_t& value) override {
    SimulatedLoggerMemory* m = Memory(handle);
    if (!Begin("get " + key) || !m || !m->Dword(key)) return false;
    value = *m->Dword(key);
    return true;
  }
  bool DevF6Request(uint32_t handle, const std::string& request) override {
    SimulatedLoggerMemory* m = Memory(handle);
    answer_.clear();
    if (!Begin("request") || !m || request.empty()) return false;
    answer_ = m->AnswerRequest(request);
    return true;
  }
  bool DevF6Read(uint32_t handle, std::string& answer) override {
    answer.clear();
    if (!Begin("answer") || !Memory(handle)) return false;
    answer = answer_;
    return true;
  }
  bool DevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, std::string& data) override {
    data.clear();
    SimulatedLoggerMemory* m = Memory(handle);
    if (!Begin("read " + std::to_string(address) + " " + std::to_string(size)) || !m || Touches(address, size))
      return false;
    data = m->Read(address, size);
    return true;
  }
  bool DevF6WriteBlock(uint32_t handle, uint32_t address, const std::string& data) override {
    SimulatedLoggerMemory* m = Memory(handle);
    if (!Begin("write " + std::to_string(address) + " " + std::to_string(data.size())) || !m ||
        Touches(address, static_cast<uint32_t>(data.size())))
      return false;
    m->Write(address, data);
    return true;
  }

 private:
  // Logs the call, waits the latency; false when this call is to fail.
  bool Begin(const std::string& call) {
    calls.push_back(call);
    ++call_count;
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
    return failing_calls.count(call_count) == 0;
  }
  SimulatedLoggerMemory* Memory(uint32_t handle) {
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
  }
  bool Touches(uint32_t address, uint32_t size) const {
    const auto it = failing_addresses.lower_bound(address);
    return it != failing_addresses.end() && uint64_t(*it) < uint64_t(address) + size;
  }

  std::vector<tF6DeviceInfo> table_;
  std::vector<SimulatedLoggerMemory*> memories_;
  std::map<uint32_t, SimulatedLoggerMemory*> open_;
  uint32_t next_handle_ = 1;
  std::string answer_;
};

}  // namespace qv::testing

// What the device operations use of the device-manager client library to reach a logger: the table
// of connected devices, a device handle held for one command, the logger's two-letter values, its
// identity record, raw F6 requests and blocks of logger memory. The client library implements it
// (deviceops/qdm/qdm_logger_client.h); tests put a simulated logger memory behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "model/driver/device_manager_client.h"

namespace qv {

class LoggerClient {
 public:
  virtual ~LoggerClient() = default;

  // The client's device table as of its last update (QdmGetDevBegin .. QdmGetDevEnd).
  virtual std::span<const tF6DeviceInfo> DeviceTable() = 0;
  // A handle for the entry at that zero-based position; 0 on failure (also when the device
  // manager's configuration changed since the table was read).
  virtual uint32_t DevOpen(uint32_t index) = 0;
  virtual void DevClose(uint32_t handle) = 0;
  // Reads the 493-byte identity record from the device again; on failure the record is emptied.
  virtual bool DevReadInfo(uint32_t handle, std::string& record) = 0;
  // Sets or reads the logger value named by a two-letter key ("SY", "RB", "ST").
  virtual bool DevF6PutDword(uint32_t handle, const std::string& key, uint32_t value) = 0;
  virtual bool DevF6GetDword(uint32_t handle, const std::string& key, uint32_t& value) = 0;
  // Sends request bytes; the device answers one byte for each, kept for DevF6Read. False for an
  // empty request.
  virtual bool DevF6Request(uint32_t handle, const std::string& request) = 0;
  // The answer bytes of the last request; on failure the text is emptied.
  virtual bool DevF6Read(uint32_t handle, std::string& answer) = 0;
  // Exactly size bytes of logger memory from the address; on failure the data are emptied.
  virtual bool DevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, std::string& data) = 0;
  // Writes the bytes into logger memory at the address.
  virtual bool DevF6WriteBlock(uint32_t handle, uint32_t address, const std::string& data) = 0;
  // Whether the device manager ended under the client since this was last asked or a device was
  // last opened with success: the calls since then (a failed opening among them) failed for that
  // reason, not for the logger's.
  virtual bool ManagerEnded() { return false; }
  // Whether the last end of the manager was the session bus's own (DeviceManagerClient's
  // SessionBusEnded). Consumes nothing.
  virtual bool SessionBusEnded() { return false; }
};

}  // namespace qv

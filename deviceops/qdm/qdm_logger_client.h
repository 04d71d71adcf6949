// The read-out's client interface (readout/logger_client.h) served by the client library
// libqv_qdmcl: each call is one Qdm* function. The library's rules for strings are kept here and
// nowhere else: in-strings are built from the caller's bytes for the one call, and every out-string
// the library hands back (replaced on success, destroyed and set to null on failure) is copied into
// the caller's std::string and destroyed before the call returns.
//
// The device table is the library's own, process-wide one: it changes only when someone refreshes
// it (QdmUpdate, which the add-device list does through the model's device-manager client). After
// the manager's configuration changed, DevOpen gives 0 until that refresh.
//
// The object holds one use of the library's connection (QdmCreate .. QdmDestroy) for its life, so
// it nests with the other users in the process. Use it from the thread that uses the library.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "deviceops/readout/logger_client.h"

namespace qv {

class QdmLoggerClient : public LoggerClient {
 public:
  QdmLoggerClient();
  ~QdmLoggerClient() override;
  QdmLoggerClient(const QdmLoggerClient&) = delete;
  QdmLoggerClient& operator=(const QdmLoggerClient&) = delete;

  // Whether the device manager is reached.
  bool Available() const;

  std::span<const tF6DeviceInfo> DeviceTable() override;
  uint32_t DevOpen(uint32_t index) override;
  void DevClose(uint32_t handle) override;
  bool DevReadInfo(uint32_t handle, std::string& record) override;
  bool DevF6PutDword(uint32_t handle, const std::string& key, uint32_t value) override;
  bool DevF6GetDword(uint32_t handle, const std::string& key, uint32_t& value) override;
  bool DevF6Request(uint32_t handle, const std::string& request) override;
  bool DevF6Read(uint32_t handle, std::string& answer) override;
  // A reply of another length than asked counts as a failed read.
  bool DevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, std::string& data) override;
  bool DevF6WriteBlock(uint32_t handle, uint32_t address, const std::string& data) override;
  bool ManagerEnded() override;
  bool SessionBusEnded() override;

 private:
  // The library's count of ended managers when this client last looked.
  uint32_t manager_ends_seen_ = 0;
};

}  // namespace qv

// What the document model uses of the device manager (model/driver/device_manager_client.h), served
// through the client library's functions. The object holds one use of the library's connection
// from its construction to its end (QdmCreate, QdmDestroy), so it nests with the caller's own.
#pragma once

#include <span>

#include "model/driver/device_manager_client.h"

#define QV_QDMCL_CLASS_API __attribute__((visibility("default")))

namespace qv {

class QV_QDMCL_CLASS_API QdmDeviceManagerClient : public DeviceManagerClient {
 public:
  QdmDeviceManagerClient();
  ~QdmDeviceManagerClient() override;
  QdmDeviceManagerClient(const QdmDeviceManagerClient&) = delete;
  QdmDeviceManagerClient& operator=(const QdmDeviceManagerClient&) = delete;

  uint32_t DrvCount() override;
  bool DrvLock(uint32_t driver) override;
  bool DrvUnlock(uint32_t driver) override;
  bool DrvGetString(uint32_t driver, uint32_t group, const char* key, int32_t index, tSimpleString& value) override;
  uint32_t DrvGetListSize(uint32_t driver, uint32_t group, const char* key) override;
  void Update() override;
  std::span<const tF6DeviceInfo> Devices() override;
  bool GetPortNames(uint32_t mode, tSimpleString& names) override;
  uint32_t ConfigHandle() override;
  // On the application's thread the wait for the manager's answer runs the event loop without
  // user input, so that the windows keep painting; StartUpdatePort does not wait at all.
  bool UpdatePort(const char* port) override;
  void StartUpdatePort(const char* port, std::function<void()> done) override;
  bool Control(uint32_t command, uint32_t parameter) override;
  bool ManagerEnded() override;
  bool SessionBusEnded() override;
  uint32_t ManagerEndCount() override;
};

}  // namespace qv

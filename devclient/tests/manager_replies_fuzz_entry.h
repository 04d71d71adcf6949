// The fuzz entry point of the device manager's replies as the client side takes them: a manager
// object whose every reply (results, numbers, byte payloads) comes from the input stands in for the
// bus, and the client library and the driver directory above it do what KORAX does with a manager:
// read the driver list and the device table, list the devices, search the ports the manager names,
// open a device and read its identity, port name, answers, a memory block and samples. Nothing may
// read or write past a buffer, the tables stay within their caps, and a sample read that succeeds
// never claims more bytes than the buffer holds. The wait the library makes while a manager
// rebuilds its table (configuration handle 0) is left out of the search: the handle is never 0.
// Once the input has no reply left, the manager has gone from the bus: every call fails from then
// on, as it does when a manager ends, so that the work after the input's end stays small (a table
// of thousands of devices read from nothing but zeros found nothing new and took most of the time).
// Shared by the libFuzzer program (devclient/fuzz) and the replay test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "devclient/qdm_client.h"
#include "devclient/qdm_device_manager_client.h"
#include "devclient/qdm_manager.h"
#include "model/driver/driver_directory.h"
#include "platform/scoped_override.h"
#include "testing/fuzz_stream.h"

namespace qv::fuzz {

using ReplyStream = qv::testing::FuzzStream;

class ReplyingManager : public QdmManager {
 public:
  explicit ReplyingManager(ReplyStream& stream) : r_(stream) {}
  uint32_t GetConfigHandle() override { return !r_.More() ? 1 : std::max<uint32_t>(1, r_.Number()); }
  uint32_t GetDeviceCount(uint32_t) override { return r_.Number(); }
  bool GetDevicePortName(uint32_t, uint32_t, std::string& name) override { return Bytes(name) != 0; }
  bool GetDeviceID(uint32_t, uint32_t, std::string& id) override { return Bytes(id) != 0; }
  uint32_t OpenDevice(uint32_t, uint32_t) override { return r_.Number(); }
  bool CloseDevice(uint32_t) override { return r_.Byte() & 1; }
  int32_t Lock() override { return 1; }
  int32_t Unlock() override { return 1; }
  bool AddNotifyWindow(int32_t) override { return r_.Byte() & 1; }
  bool RemoveNotifyWindow(int32_t) override { return r_.Byte() & 1; }
  uint32_t GetStatus() override { return r_.Number() & ~2u; }  // never "closing": the search needs a connection
  int32_t DeviceReadID(uint32_t, std::string& id) override { return Bytes(id); }
  int32_t DevicePurge(uint32_t) override { return Result(); }
  int32_t DeviceF6Request(uint32_t, const std::string&) override { return Result(); }
  int32_t DeviceF6Read(uint32_t, std::string& data) override { return Bytes(data); }
  int32_t DeviceF6GetValue(uint32_t, uint8_t, uint32_t, uint32_t& value) override { return Number(value); }
  int32_t DeviceF6GetThresholdValue(uint32_t, uint8_t, uint32_t, int32_t, uint32_t& value) override { return Number(value); }
  int32_t DeviceF6Execute(uint32_t, const std::string&, std::string& answer) override { return Bytes(answer); }
  int32_t DeviceF6GetDword(uint32_t, const std::string&, uint32_t& value) override { return Number(value); }
  int32_t DeviceF6PutDword(uint32_t, const std::string&, uint32_t) override { return Result(); }
  int32_t DeviceF6ReadBlock(uint32_t, uint32_t, uint32_t, std::string& data) override { return Bytes(data); }
  int32_t DeviceF6WriteBlock(uint32_t, uint32_t, const std::string&) override { return Result(); }
  uint32_t DeviceGetHandle(uint32_t) override { return r_.Number(); }
  int32_t DeviceGetPortName(uint32_t, std::string& name) override { return Bytes(name); }
  int32_t DeviceGetID(uint32_t, std::string& id) override { return Bytes(id); }
  uint32_t DirectControl(uint32_t, uint32_t) override { return r_.Number(); }
  uint32_t DeviceDirectReadByte(uint32_t, uint16_t, uint32_t) override { return r_.Number(); }
  int32_t DeviceDirectWriteByte(uint32_t, uint16_t, uint8_t) override { return Result(); }
  uint32_t GetDeviceDriverNo(uint32_t, uint32_t) override { return r_.Number(); }
  uint32_t DeviceGetDriverNo(uint32_t) override { return r_.Number(); }
  int32_t LockDeviceDriverInfo(uint32_t) override { return Result(); }
  int32_t UnlockDeviceDriverInfo(uint32_t) override { return Result(); }
  int32_t GetDeviceDriverInfoString(uint32_t, uint32_t, const std::string&, int32_t, std::string& value) override {
    return Bytes(value);
  }
  uint32_t GetDeviceDriverInfoListSize(uint32_t, uint32_t, const std::string&) override { return r_.Number(); }
  int32_t UpdatePort(const std::string&) override { return Result(); }
  int32_t GetPortNames(int32_t, std::string& names) override { return Bytes(names); }
  int32_t DeviceF6GetBaudrate(uint32_t, uint32_t& speed) override { return Number(speed); }
  int32_t DeviceF6DefSample(uint32_t, const std::string&) override { return Result(); }
  int32_t DeviceF6ReadSamples(uint32_t, uint32_t, uint32_t, std::string& data) override { return Bytes(data); }
  bool CallFailed() const override { return !r_.More(); }
  void ResetCallFailure() override {}
  void SetNotificationHandler(NotificationHandler) override {}

 private:
  int32_t Result() { return static_cast<int32_t>(r_.Number()); }
  int32_t Number(uint32_t& value) {
    value = r_.Number();
    return Result();
  }
  int32_t Bytes(std::string& bytes) {
    bytes = r_.Payload();
    return Result();
  }

  ReplyStream& r_;
};

inline void RunManagerRepliesInput(const uint8_t* data, size_t size) {
  ReplyStream stream(data, size);
  const ScopedOverride<QdmConnector> connector(SetQdmConnectorForTesting, [&stream]() -> std::unique_ptr<QdmManager> {
    return std::make_unique<ReplyingManager>(stream);
  });
  {
    QdmDeviceManagerClient client;
    DriverDirectory drivers(&client);
    drivers.ReadDriverList();
    if (drivers.Drivers.size() > 4096) std::abort();
    drivers.UpdateDeviceList();
    if (QdmGetDevSize() > 4096) std::abort();
    for (const tF6DeviceInfo& entry : client.Devices()) {
      entry.PortName();
      drivers.IsCompatible(std::string(reinterpret_cast<const char*>(entry.bytes.data()), 8), "F6B");
    }
    drivers.SearchHardware();

    const uint32_t handle = QdmDevOpen(0);
    tbSimpleString* text = nullptr;
    QdmDevGetInfo(handle, &text);
    QdmDevReadInfo(handle, &text);
    QdmDevGetPortName(handle, &text);
    QdmDevF6Read(handle, &text);
    tbSimpleString* command = tbSimpleStringAssignCharArray(nullptr, "V", 1);
    QdmDevF6Execute(handle, command, &text);
    tbSimpleStringDestroy(command);
    QdmDevF6ReadBlock(handle, 0x100, 512, &text);
    QdmDrvGetString(1, 1, "Groups", 0, &text);
    tbSimpleStringDestroy(text);
    uint8_t samples[64];
    uint32_t received = 0;
    if (QdmDevF6ReadSamples(handle, samples, sizeof samples, &received, 10) && received > sizeof samples) std::abort();
    QdmDevClose(handle);
  }
}

}  // namespace qv::fuzz

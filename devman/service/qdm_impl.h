// What the methods of the device manager's bus interface do (`TQDMImpl`), apart from the bus: each
// method takes the calling connection's name, plain values and byte strings, and gives its result
// the way the interface returns it. The bus object (qdm_adaptor.h) converts and forwards.
//
// Bookkeeping per connection: the locks it took (Lock), the device handles it opened and the
// notification ids it registered belong to the calling connection. A device handle is honoured only
// for the connection that opened it, and only while the port is open by a client; otherwise the
// method fails without touching the port. When a connection leaves the bus (ConnectionClosed), its
// devices are closed, its notification registrations removed and the client count lowered by its
// outstanding locks. Driver-description holds (LockDeviceDriverInfo) are counted per connection too:
// a connection gives back only its own, and what it still holds when it leaves.
//
// Every connection that has called a method is a client until it leaves the bus; a manager started
// by the bus closes when its last client has left, whatever the clients called.
//
// Threads. The methods that reach a port (those with a device handle, OpenDevice, UpdatePort's scan)
// run on that port's worker (devman/ports/port_workers.h), one call after the other for each port;
// all others on the window's thread. What a worker hands to the window (the grid, the lock marks) is
// queued to that thread. The device handles' owners are guarded by a mutex; the other bookkeeping
// (locks, registrations, driver holds, clients) belongs to the window's thread. Each call has its
// own answer buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devman/service/device_manager.h"
#include "devman/bus/qdm_names.h"

namespace qv {

// Bytes in and out: identity records, block data, request bytes, answers, names.
using Bytes = std::string;

class TQDMImpl {
 public:
  // Block reads and writes above this are refused: larger blocks travel in pieces, so that no
  // message comes near the bus's limits.
  static constexpr uint32_t kMaxBlockSize = kQdmMaxBlockBytes;
  static constexpr size_t kExecuteAnswerSize = 4096;
  static constexpr size_t kSampleBufferSize = 1024;
  static constexpr size_t kCommParSize = 288;
  // A driver description's value is refused above this: it travels in one reply, which stays far
  // from the bus's limits (64 MiB of bytes, beyond which the bus library aborts the sender).
  static constexpr size_t kMaxDriverInfoBytes = kQdmMaxBlockBytes;
  // Notification registrations one connection may hold (one per window id).
  static constexpr size_t kMaxRegistrationsPerConnection = 64;

  // One notification to send: to the connection, with the registered message number.
  using NotificationSink = std::function<void(const std::string& connection, uint32_t message, uint32_t handle)>;

  explicit TQDMImpl(DeviceManager& manager);

  void SetNotificationSink(NotificationSink sink) { sink_ = std::move(sink); }

  uint32_t GetConfigHandle();
  uint32_t GetDeviceCount(uint32_t cfg);
  std::optional<Bytes> GetDeviceName(uint32_t cfg, uint32_t no);
  std::optional<Bytes> GetDevicePortName(uint32_t cfg, uint32_t no);
  std::optional<Bytes> GetDeviceID(uint32_t cfg, uint32_t no);
  // expected_port: the port the device number named when the call came (-1: not checked); the
  // opening fails when the number names another port by now.
  uint32_t OpenDevice(const std::string& caller, uint32_t cfg, uint32_t no, int expected_port = -1);
  void CloseDevice(const std::string& caller, uint32_t h);
  int32_t Lock(const std::string& caller);
  int32_t Unlock(const std::string& caller);
  // One registration per window id and connection: registering an id again changes its message
  // number. A connection that holds kMaxRegistrationsPerConnection others is refused (throws).
  void AddNotifyWindow(const std::string& caller, int32_t id);
  void RemoveNotifyWindow(const std::string& caller, int32_t id);
  int32_t GetWindowHandle() { return 0; }
  uint32_t GetStatus();
  void SetStatus(uint32_t new_status, uint32_t concerning);
  int32_t DeviceReadID(const std::string& caller, uint32_t h, Bytes& id);
  int32_t DevicePurge(const std::string& caller, uint32_t h);
  int32_t DeviceF6Request(const std::string& caller, uint32_t h, const Bytes& data);
  int32_t DeviceF6Read(const std::string& caller, uint32_t h, Bytes& data);
  int32_t DeviceF6GetValue(const std::string& caller, uint32_t h, uint8_t addr, uint32_t size, uint32_t& data);
  int32_t DeviceF6GetThresholdValue(const std::string& caller, uint32_t h, uint8_t addr, uint32_t size,
                                    int32_t threshold, uint32_t& data);
  int32_t DeviceF6Execute(const std::string& caller, uint32_t h, const Bytes& command, Bytes& result);
  int32_t DeviceF6GetDword(const std::string& caller, uint32_t h, const Bytes& key, uint32_t& result);
  int32_t DeviceF6PutDword(const std::string& caller, uint32_t h, const Bytes& key, uint32_t value);
  int32_t DeviceF6ReadBlock(const std::string& caller, uint32_t h, uint32_t offset, uint32_t size, Bytes& data);
  int32_t DeviceF6WriteBlock(const std::string& caller, uint32_t h, uint32_t offset, const Bytes& data);
  uint32_t DeviceGetHandle(const std::string& caller, uint32_t h);
  int32_t DeviceGetPortName(const std::string& caller, uint32_t h, Bytes& name);
  int32_t DeviceGetID(const std::string& caller, uint32_t h, Bytes& id);
  uint32_t DirectControl(uint32_t command, uint32_t param);
  uint32_t DeviceDirectReadByte(const std::string& caller, uint32_t h, uint16_t offset, uint32_t def_value);
  int32_t DeviceDirectWriteByte(const std::string& caller, uint32_t h, uint16_t offset, uint8_t value);
  uint32_t GetDeviceDriverNo(uint32_t cfg, uint32_t no);
  uint32_t DeviceGetDriverNo(const std::string& caller, uint32_t h);
  int32_t LockDeviceDriverInfo(const std::string& caller, uint32_t drv);
  int32_t UnlockDeviceDriverInfo(const std::string& caller, uint32_t drv);
  int32_t GetDeviceDriverInfoString(uint32_t drv, uint32_t group, const Bytes& key, int32_t no, Bytes& value);
  uint32_t GetDeviceDriverInfoListSize(uint32_t drv, uint32_t group, const Bytes& key);
  // UpdatePortIndex on the window's thread, then UpdatePortAt.
  int32_t UpdatePort(const Bytes& name);
  // Window's thread: the port a name names (-1 for none); a port whose device was away when it was
  // last opened is probed first, since the device may be back on the same node.
  int UpdatePortIndex(const Bytes& name);
  // On the port's worker: takes the port, rescans it, publishes a change, gives the port back; 1
  // when its device changed.
  int32_t UpdatePortAt(int index);
  int32_t GetPortNames(int32_t mode, Bytes& names);
  void AddNotifyWindowEx(const std::string& caller, int32_t id, int32_t message);
  std::optional<Bytes> GetDeviceCommPar(uint32_t cfg, uint32_t no);
  int32_t DeviceF6GetBaudrate(const std::string& caller, uint32_t h, uint32_t& baudrate);
  int32_t DeviceF6DefSample(const std::string& caller, uint32_t h, const Bytes& data);
  int32_t DeviceF6ReadSamples(const std::string& caller, uint32_t h, uint32_t size, uint32_t timeout, Bytes& data);

  // A method was called by the connection (empty: not over the bus): it counts as a client.
  void ClientCalled(const std::string& connection);
  // The connection left the bus: closes its devices, drops its registrations, its locks and its
  // driver-description holds; after the last client a manager started by the bus closes.
  void ConnectionClosed(const std::string& connection);
  // After each publication of a configuration handle: one notification per registration, in order.
  void Publish(uint32_t handle);

  // For tests and the closing sequence.
  size_t OpenHandleCount() const;
  bool KnowsConnection(const std::string& connection) const;

  // The port a device number names under a configuration handle; -1 for none.
  int FindDevice(uint32_t cfg, uint32_t no);
  // The port a device handle stands for, -1 for a handle outside the table.
  int PortOfHandle(uint32_t h) const;
  PortWorkers& Workers() { return manager_.Ports().Workers(); }

 private:
  struct Registration {
    std::string connection;
    int32_t id;
    uint32_t message;
  };

  // The port of a device handle that the caller opened and that is still open by a client; -1
  // otherwise.
  int OwnedPort(const std::string& caller, uint32_t h);
  tComm* OwnedLink(const std::string& caller, uint32_t h);
  void ClosePort(int index);
  static std::optional<std::string> Text(const Bytes& bytes);

  DeviceManager& manager_;
  tCommunication& table_;
  NotificationSink sink_;
  // Per connection: its outstanding locks.
  std::map<std::string, int32_t> locks_;
  // Per connection: its driver-description holds, by driver number.
  std::map<std::string, std::map<uint32_t, int32_t>> driver_holds_;
  // The connections that have called a method and not yet left.
  std::set<std::string> clients_;
  // Device handle -> the connection that opened it (workers and the window's thread).
  mutable std::mutex owners_mutex_;
  std::map<uint32_t, std::string> handle_owner_;
  std::vector<Registration> registrations_;
};

}  // namespace qv

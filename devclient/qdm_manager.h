// The manager object as the client library sees it: the device manager's methods that the library
// calls, one C++ call each, in the bus contract's order. The library holds one such object while it is connected; the real
// one speaks to the device manager over the session bus (qdm_bus.h), tests put their own in its
// place through SetQdmConnectorForTesting.
//
// Every byte payload is a std::string of bytes. A call that fails on the way (the manager has gone,
// the bus refused the call) gives the method's failure value: 0, false, or the error for the methods
// that report failures as errors (they return false here). Texts that the manager reads as
// zero-terminated carry their terminating zero in the payload, as the caller built it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class QdmManager {
 public:
  virtual ~QdmManager() = default;

  virtual uint32_t GetConfigHandle() = 0;
  virtual uint32_t GetDeviceCount(uint32_t cfg) = 0;
  virtual bool GetDevicePortName(uint32_t cfg, uint32_t no, std::string& name) = 0;
  virtual bool GetDeviceID(uint32_t cfg, uint32_t no, std::string& id) = 0;
  virtual uint32_t OpenDevice(uint32_t cfg, uint32_t no) = 0;
  virtual bool CloseDevice(uint32_t h) = 0;
  virtual int32_t Lock() = 0;
  virtual int32_t Unlock() = 0;
  virtual bool AddNotifyWindow(int32_t id) = 0;
  virtual bool RemoveNotifyWindow(int32_t id) = 0;
  virtual uint32_t GetStatus() = 0;
  virtual int32_t DeviceReadID(uint32_t h, std::string& id) = 0;
  virtual int32_t DevicePurge(uint32_t h) = 0;
  virtual int32_t DeviceF6Request(uint32_t h, const std::string& data) = 0;
  virtual int32_t DeviceF6Read(uint32_t h, std::string& data) = 0;
  virtual int32_t DeviceF6GetValue(uint32_t h, uint8_t address, uint32_t size, uint32_t& value) = 0;
  virtual int32_t DeviceF6GetThresholdValue(uint32_t h, uint8_t address, uint32_t size, int32_t threshold,
                                            uint32_t& value) = 0;
  virtual int32_t DeviceF6Execute(uint32_t h, const std::string& command, std::string& answer) = 0;
  virtual int32_t DeviceF6GetDword(uint32_t h, const std::string& key, uint32_t& value) = 0;
  virtual int32_t DeviceF6PutDword(uint32_t h, const std::string& key, uint32_t value) = 0;
  virtual int32_t DeviceF6ReadBlock(uint32_t h, uint32_t offset, uint32_t size, std::string& data) = 0;
  virtual int32_t DeviceF6WriteBlock(uint32_t h, uint32_t offset, const std::string& data) = 0;
  virtual uint32_t DeviceGetHandle(uint32_t h) = 0;
  virtual int32_t DeviceGetPortName(uint32_t h, std::string& name) = 0;
  virtual int32_t DeviceGetID(uint32_t h, std::string& id) = 0;
  virtual uint32_t DirectControl(uint32_t command, uint32_t param) = 0;
  virtual uint32_t DeviceDirectReadByte(uint32_t h, uint16_t offset, uint32_t default_value) = 0;
  virtual int32_t DeviceDirectWriteByte(uint32_t h, uint16_t offset, uint8_t value) = 0;
  virtual uint32_t GetDeviceDriverNo(uint32_t cfg, uint32_t no) = 0;
  virtual uint32_t DeviceGetDriverNo(uint32_t h) = 0;
  virtual int32_t LockDeviceDriverInfo(uint32_t drv) = 0;
  virtual int32_t UnlockDeviceDriverInfo(uint32_t drv) = 0;
  virtual int32_t GetDeviceDriverInfoString(uint32_t drv, uint32_t group, const std::string& key, int32_t no,
                                            std::string& value) = 0;
  virtual uint32_t GetDeviceDriverInfoListSize(uint32_t drv, uint32_t group, const std::string& key) = 0;
  virtual int32_t UpdatePort(const std::string& name) = 0;
  // The same probe without waiting for it: done gets UpdatePort's result once the manager has
  // answered, from the event loop of the caller's thread, so that a window goes on meanwhile. Here
  // it waits, for managers that answer at once.
  virtual void StartUpdatePort(const std::string& name, std::function<void(int32_t)> done) { done(UpdatePort(name)); }
  virtual int32_t GetPortNames(int32_t mode, std::string& names) = 0;
  virtual int32_t DeviceF6GetBaudrate(uint32_t h, uint32_t& speed) = 0;
  virtual int32_t DeviceF6DefSample(uint32_t h, const std::string& data) = 0;
  virtual int32_t DeviceF6ReadSamples(uint32_t h, uint32_t size, uint32_t timeout, std::string& data) = 0;

  // True once a call has failed on the way since the last ResetCallFailure (the manager is gone or
  // refused the call), as opposed to a method that ran and reported its failure value.
  virtual bool CallFailed() const = 0;
  virtual void ResetCallFailure() = 0;

  // The manager's change notification (message number, configuration handle), one call for each
  // signal received; the library routes it to its registered receivers.
  using NotificationHandler = std::function<void(uint32_t message, uint32_t cfg)>;
  virtual void SetNotificationHandler(NotificationHandler handler) = 0;

  // True once the manager this object reached has left the bus (ended, killed, or replaced by a
  // fresh one): its locks, handles and registrations went with it, and no call of this object can
  // be answered any more. A manager that cannot end never says so.
  virtual bool ManagerEnded() const { return false; }
  // True when that end was the session bus's own: the connection to the bus went, and the manager
  // with it. No manager can be reached on a bus that is gone.
  virtual bool SessionBusEnded() const { return false; }
  // True when this object left the manager because it stopped answering within a call's bound (a
  // stopped process or bus daemon, a manager stuck in a device's driver): it counts as ended.
  virtual bool StoppedAnswering() const { return false; }
  // Called once, from the event loop, when the manager is seen leaving the bus while nothing asks it.
  virtual void SetEndHandler(std::function<void()> handler) { (void)handler; }
  // The probes started with StartUpdatePort and still unanswered, taken from this object: a manager
  // that has ended never answers them.
  virtual std::vector<std::function<void(int32_t)>> TakeUnansweredProbes() { return {}; }
};

// Creates the manager object, or null when there is no manager to reach.
using QdmConnector = std::function<std::unique_ptr<QdmManager>()>;

// Replaces the way the library reaches the manager (an empty connector restores the bus); for tests,
// through ScopedOverride. Returns the connector it replaced.
QdmConnector SetQdmConnectorForTesting(QdmConnector connector);

}  // namespace qv

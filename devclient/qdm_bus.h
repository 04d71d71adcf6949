// The manager object over the session bus: each method one call that waits through the program's
// wait runner (QdmSetWaitRunner: beside its windows), on a connection of the library's own, so that
// the manager sees the library as one client and cleans up after it when the connection goes. Every
// wait has a bound: a call waits for what it can take (a block read by its bytes at the slowest
// answer the manager accepts from a logger, so seconds to minutes) and some time more behind other
// calls while the manager shows that it runs (it answers pings); a manager that answers no ping, or
// keeps a call past its bound, has stopped answering, and the library leaves it as it leaves one
// that ended.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "devclient/qdm_manager.h"

namespace qv {

// Connects to the session bus and reaches the manager: when its name has no owner, asks the bus to
// start it, and when the bus cannot, starts the program itself (manager_start.h) and waits a few
// seconds for the name. Null when there is no bus or no manager.
std::unique_ptr<QdmManager> ConnectToDeviceManager();

// Whether a manager is on the session bus now (its name has an owner); never starts one.
bool DeviceManagerOnBus();

// How many of the library's waits (calls to the manager or the bus) are under way now, beside the
// windows or on any thread.
int QdmBusCallsWaiting();

class QdmBusManager : public QObject, public QdmManager {
  Q_OBJECT

 public:
  // Takes over the connection (named connection_name) and leaves the bus when it goes.
  QdmBusManager(QDBusConnection connection, QString connection_name);
  ~QdmBusManager() override;

  uint32_t GetConfigHandle() override;
  uint32_t GetDeviceCount(uint32_t cfg) override;
  bool GetDevicePortName(uint32_t cfg, uint32_t no, std::string& name) override;
  bool GetDeviceID(uint32_t cfg, uint32_t no, std::string& id) override;
  uint32_t OpenDevice(uint32_t cfg, uint32_t no) override;
  bool CloseDevice(uint32_t h) override;
  int32_t Lock() override;
  int32_t Unlock() override;
  bool AddNotifyWindow(int32_t id) override;
  bool RemoveNotifyWindow(int32_t id) override;
  uint32_t GetStatus() override;
  int32_t DeviceReadID(uint32_t h, std::string& id) override;
  int32_t DevicePurge(uint32_t h) override;
  int32_t DeviceF6Request(uint32_t h, const std::string& data) override;
  int32_t DeviceF6Read(uint32_t h, std::string& data) override;
  int32_t DeviceF6GetValue(uint32_t h, uint8_t address, uint32_t size, uint32_t& value) override;
  int32_t DeviceF6GetThresholdValue(uint32_t h, uint8_t address, uint32_t size, int32_t threshold,
                                    uint32_t& value) override;
  int32_t DeviceF6Execute(uint32_t h, const std::string& command, std::string& answer) override;
  int32_t DeviceF6GetDword(uint32_t h, const std::string& key, uint32_t& value) override;
  int32_t DeviceF6PutDword(uint32_t h, const std::string& key, uint32_t value) override;
  int32_t DeviceF6ReadBlock(uint32_t h, uint32_t offset, uint32_t size, std::string& data) override;
  int32_t DeviceF6WriteBlock(uint32_t h, uint32_t offset, const std::string& data) override;
  uint32_t DeviceGetHandle(uint32_t h) override;
  int32_t DeviceGetPortName(uint32_t h, std::string& name) override;
  int32_t DeviceGetID(uint32_t h, std::string& id) override;
  uint32_t DirectControl(uint32_t command, uint32_t param) override;
  uint32_t DeviceDirectReadByte(uint32_t h, uint16_t offset, uint32_t default_value) override;
  int32_t DeviceDirectWriteByte(uint32_t h, uint16_t offset, uint8_t value) override;
  uint32_t GetDeviceDriverNo(uint32_t cfg, uint32_t no) override;
  uint32_t DeviceGetDriverNo(uint32_t h) override;
  int32_t LockDeviceDriverInfo(uint32_t drv) override;
  int32_t UnlockDeviceDriverInfo(uint32_t drv) override;
  int32_t GetDeviceDriverInfoString(uint32_t drv, uint32_t group, const std::string& key, int32_t no,
                                    std::string& value) override;
  uint32_t GetDeviceDriverInfoListSize(uint32_t drv, uint32_t group, const std::string& key) override;
  int32_t UpdatePort(const std::string& name) override;
  // An asynchronous call: the reply is taken when it arrives. A call still unanswered when the
  // object goes never calls done.
  void StartUpdatePort(const std::string& name, std::function<void(int32_t)> done) override;
  int32_t GetPortNames(int32_t mode, std::string& names) override;
  int32_t DeviceF6GetBaudrate(uint32_t h, uint32_t& speed) override;
  int32_t DeviceF6DefSample(uint32_t h, const std::string& data) override;
  int32_t DeviceF6ReadSamples(uint32_t h, uint32_t size, uint32_t timeout, std::string& data) override;

  bool CallFailed() const override { return call_failed_; }
  void ResetCallFailure() override { call_failed_ = false; }
  void SetNotificationHandler(NotificationHandler handler) override { handler_ = std::move(handler); }
  bool ManagerEnded() const override { return ended_; }
  bool SessionBusEnded() const override { return bus_ended_; }
  bool StoppedAnswering() const override { return stopped_answering_; }
  void SetEndHandler(std::function<void()> handler) override { end_handler_ = std::move(handler); }
  std::vector<std::function<void(int32_t)>> TakeUnansweredProbes() override;

 private slots:
  void ConfigurationChanged(uint message, uint cfg);
  // The manager's name changed hands: the manager this object reached has ended when its owner was
  // the old one.
  void ManagerNameChanged(const QString& name, const QString& old_owner, const QString& new_owner);
  // The connection to the bus went (the bus library's local signal): the bus has ended, and the
  // manager on it is out of reach.
  void BusDisconnected();
  // While probes wait: a ping to the manager, which ends it as stopped when it goes unanswered.
  void PingForProbes();

 private:
  enum class Outcome { Replied, MethodFailed, CallFailed };
  // One call that waits for its answer; the reply's arguments in reply. A method's own error (the
  // manager caught a failure) is MethodFailed; anything else that is not a reply marks the call as
  // failed, and no answer within the call's bound marks the manager as stopped.
  Outcome Call(const char* method, const QList<QVariant>& arguments, QList<QVariant>& reply);
  // The manager's answer to the message, on the calling thread; none when it stopped answering, or
  // when its end was seen meanwhile (it left the bus: a manager that closes leaves the call it was
  // serving unanswered, and the command hears of the end at once, not when the manager's last
  // piece of work on the line is over).
  std::optional<QDBusMessage> Await(const QDBusMessage& message);
  // Whether the manager answers a ping within its bound.
  bool ManagerAnswersPing();
  // The manager kept a call past its bound: it is left as an ended one is.
  void StoppedAnswering();
  // The method call message, not started again behind the caller's back (a manager that has gone
  // took its locks and handles with it).
  static QDBusMessage MethodCall(const char* method, const QList<QVariant>& arguments);
  // The outcome of an answer, its arguments in reply.
  Outcome Take(const QDBusMessage& answer, QList<QVariant>& reply);
  // The reply's first argument as a number, 0 unless the call replied with one.
  uint32_t CallU(const char* method, const QList<QVariant>& arguments);
  int32_t CallI(const char* method, const QList<QVariant>& arguments);
  // A (result, bytes) reply: the result (0 on any failure) and the bytes.
  int32_t CallWithBytes(const char* method, const QList<QVariant>& arguments, std::string& bytes);
  // A (result, u32) reply.
  int32_t CallWithNumber(const char* method, const QList<QVariant>& arguments, uint32_t& number);
  // A method that reports failures as errors: true when it replied.
  bool CallReporting(const char* method, const QList<QVariant>& arguments, QList<QVariant>& reply);

  // After a call that failed on the way: the manager has ended when its name no longer belongs to
  // the connection this object reached at its start, and the session bus has ended when the
  // connection to it went (the owner cannot be asked then).
  void CheckManagerStillThere();
  void Ended();

  QDBusConnection connection_;
  QString connection_name_;
  // The manager's connection (its unique name) when this object was made.
  QString owner_;
  // Set by the slots on the object's thread while a call waits on another: atomic.
  std::atomic<bool> call_failed_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> bus_ended_{false};
  std::atomic<bool> stopped_answering_{false};
  NotificationHandler handler_;
  std::function<void()> end_handler_;
  // The probes asked for and not yet answered, by their serial number.
  std::map<uint64_t, std::function<void(int32_t)>> probes_;
  uint64_t next_probe_ = 0;
  // Pings the manager while probes wait.
  QTimer* probe_pings_ = nullptr;
  bool ping_under_way_ = false;
};

}  // namespace qv

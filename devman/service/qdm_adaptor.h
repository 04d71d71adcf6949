// The device manager's object on the session bus (names in devman/bus/qdm_names.h): its interface with
// the 44 methods in their original order (the public slots below, nothing else) and the signal
// ConfigurationChanged, as devman/bus/org.quorvik.IQDM.xml describes them. Byte payloads and names are "ay"; a method whose original form returns a
// null payload on failure returns a success value beside the bytes. Each method catches what is
// thrown inside it: the nine methods that report failures as errors reply with the error
// kQdmErrorException, the others with their failure value.
//
// A call that reaches a port (a device handle's, OpenDevice's, UpdatePort's) is answered later: the
// object keeps the call and hands its work to the port's worker (devman/ports/port_workers.h); the
// answer goes out from the window's thread once the work is done, after what the work handed to
// that thread (the grid, a new configuration handle), so that the caller's next call finds it. The
// other calls are answered at once, also while a port's worker is busy.
//
// QdmBus puts the object on a connection, follows the connections that call (a QDBusServiceWatcher)
// and what they left behind when they leave the bus, and sends the change signal to the connections
// that registered for it.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "devman/service/qdm_impl.h"

namespace qv {

// The connections that called, followed until they leave the bus. Lives on the window's thread;
// whether a connection has left can be asked from any thread.
class CallerWatch : public QObject {
  Q_OBJECT

 public:
  using Left = std::function<void(const std::string& connection)>;
  CallerWatch(QDBusConnection connection, Left left, QObject* parent = nullptr);

  // A connection called (window's thread): followed from its first call on.
  void Follow(const QString& connection);
  bool Gone(const std::string& connection) const;

 private:
  void Leaves(const QString& connection);

  QDBusServiceWatcher watcher_;
  Left left_;
  std::set<QString> followed_;
  mutable std::mutex gone_mutex_;
  std::set<std::string> gone_;
};

class QdmAdaptor : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  QdmAdaptor(TQDMImpl& impl, CallerWatch* callers = nullptr, QObject* parent = nullptr);

  // On a port's worker while it serves a call: whether that call's caller has left the bus (killed,
  // or its program ended), so that nobody waits for the answer any more. False on other threads.
  bool CallerGone() const;

 public slots:
  uint GetConfigHandle();
  uint GetDeviceCount(uint ConfigHandle);
  bool GetDeviceName(uint ConfigHandle, uint DeviceNo, QByteArray& DeviceName);
  bool GetDevicePortName(uint ConfigHandle, uint DeviceNo, QByteArray& PortName);
  bool GetDeviceID(uint ConfigHandle, uint DeviceNo, QByteArray& ID);
  uint OpenDevice(uint ConfigHandle, uint DeviceNo);
  void CloseDevice(uint DeviceHandle);
  int Lock();
  int Unlock();
  void AddNotifyWindow(int hwnd);
  void RemoveNotifyWindow(int hwnd);
  int GetWindowHandle();
  uint GetStatus();
  void SetStatus(uint NewStatus, uint ConcerningBits);
  int DeviceReadID(uint DeviceHandle, QByteArray& ID);
  int DevicePurge(uint DeviceHandle);
  int DeviceF6Request(uint DeviceHandle, const QByteArray& Data);
  int DeviceF6Read(uint DeviceHandle, QByteArray& Data);
  int DeviceF6GetValue(uint DeviceHandle, uchar Addr, uint Size, uint& Data);
  int DeviceF6GetThresholdValue(uint DeviceHandle, uchar Addr, uint Size, int Threshold, uint& Data);
  int DeviceF6Execute(uint DeviceHandle, const QByteArray& Command, QByteArray& Result);
  int DeviceF6GetDword(uint DeviceHandle, const QByteArray& Key, uint& Result);
  int DeviceF6PutDword(uint DeviceHandle, const QByteArray& Key, uint Value);
  int DeviceF6ReadBlock(uint DeviceHandle, uint Offset, uint Size, QByteArray& Data);
  int DeviceF6WriteBlock(uint DeviceHandle, uint Offset, const QByteArray& Data);
  uint DeviceGetHandle(uint DeviceHandle);
  int DeviceGetPortName(uint DeviceHandle, QByteArray& PortName);
  int DeviceGetID(uint DeviceHandle, QByteArray& ID);
  uint DirectControl(uint Command, uint Param);
  uint DeviceDirectReadByte(uint DeviceHandle, ushort Offset, uint DefValue);
  int DeviceDirectWriteByte(uint DeviceHandle, ushort Offset, uchar Value);
  uint GetDeviceDriverNo(uint ConfigHandle, uint DeviceNo);
  uint DeviceGetDriverNo(uint DeviceHandle);
  int LockDeviceDriverInfo(uint DrvNo);
  int UnlockDeviceDriverInfo(uint DrvNo);
  int GetDeviceDriverInfoString(uint DrvNo, uint Group, const QByteArray& Key, int No, QByteArray& Value);
  uint GetDeviceDriverInfoListSize(uint DrvNo, uint Group, const QByteArray& Key);
  int UpdatePort(const QByteArray& PortName);
  int GetPortNames(int Mode, QByteArray& PortNames);
  void AddNotifyWindowEx(int hwnd, int msg_no);
  bool GetDeviceCommPar(uint ConfigHandle, uint DeviceNo, QByteArray& CommPar);
  int DeviceF6GetBaudrate(uint DeviceHandle, uint& Baudrate);
  int DeviceF6DefSample(uint DeviceHandle, const QByteArray& Data);
  int DeviceF6ReadSamples(uint DeviceHandle, uint Size, uint Timeout, QByteArray& Data);

 signals:
  // After each publication of a configuration handle, sent to each registering connection once per
  // registration, in the order of registration, with the registration's message number.
  void ConfigurationChanged(uint message, uint cfg);

 private:
  // The calling connection's unique name ("" for a call from inside the process).
  std::string Caller() const;
  // Runs work; a caught failure gives failure, or (report_error) the bus error.
  template <typename Result, typename Work>
  Result Guarded(Result failure, Work work);
  template <typename Work>
  void GuardedReportingErrors(Work work);
  // True when the argument is longer than limit; the caller then gets the error instead of a reply.
  bool Oversized(const QByteArray& argument, qsizetype limit);
  // Serves a call that reaches the port (-1: none, the call fails without touching a port) on the
  // port's worker: work gives the answer's arguments; a failure caught in it answers with failure,
  // or with the bus error when failure is none. A termination signal that came meanwhile leaves the
  // call unanswered: the caller puts the failure down to the manager's end, not to the port or the
  // device.
  template <typename Work>
  void OnPort(int port, std::optional<QVariantList> failure, Work work);
  // A call counts its connection as a client, and its connection is followed.
  void Called();

  TQDMImpl& impl_;
  CallerWatch* callers_;
};

class QdmBus : public QObject {
  Q_OBJECT

 public:
  QdmBus(DeviceManager& manager, QDBusConnection connection, QObject* parent = nullptr);
  ~QdmBus() override;

  // Puts the object on the connection; false with the reason when the path is taken.
  bool RegisterObject(std::string* error = nullptr);
  void UnregisterObject();
  TQDMImpl& Impl() { return impl_; }
  // Whether the call a port's worker serves is to stop (between two chunks of a block transfer):
  // its caller has left the bus (QdmAdaptor::CallerGone), or the workers stop.
  bool ServedCallerGone() { return adaptor_->CallerGone() || impl_.Workers().Stopping(); }

 private:
  void SendConfigurationChanged(const std::string& connection, uint32_t message, uint32_t handle);

  QDBusConnection connection_;
  TQDMImpl impl_;
  std::unique_ptr<CallerWatch> callers_;
  std::unique_ptr<QdmAdaptor> adaptor_;
  bool registered_ = false;
};

}  // namespace qv

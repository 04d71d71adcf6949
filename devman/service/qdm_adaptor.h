// The device manager's object on the session bus (names in devman/bus/qdm_names.h): its interface with
// the 44 methods in their original order (the public slots below, nothing else) and the signal
// ConfigurationChanged, as devman/bus/org.quorvik.IQDM.xml describes them. Byte payloads and names are "ay"; a method whose original form returns a
// null payload on failure returns a success value beside the bytes. Each method catches what is
// thrown inside it: the nine methods that report failures as errors reply with the error
// kQdmErrorException, the others with their failure value.
//
// QdmBus puts the object on a connection, follows connections that leave the bus, and sends the
// change signal to the connections that registered for it.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>

#include <memory>
#include <string>

#include "devman/service/qdm_impl.h"

namespace qv {

class QdmAdaptor : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  explicit QdmAdaptor(TQDMImpl& impl, QObject* parent = nullptr);

  // While a method is served on this object's thread: whether its caller has left the bus (killed,
  // or its program ended), so that nobody waits for the answer any more. Asks the bus daemon; false
  // outside a call and when the daemon does not answer.
  bool CallerGone();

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
  // A termination signal that came while the method worked on a port ends the manager right after
  // it. The caller gets no answer (the bus tells it that the manager left without one), so that it
  // puts the failure down to the manager's end, not to the port or the device.
  void LeaveUnansweredWhenEnding();

  TQDMImpl& impl_;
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
  // Whether the caller of the method being served has left the bus (QdmAdaptor::CallerGone).
  bool ServedCallerGone() { return adaptor_->CallerGone(); }

 private slots:
  void NameOwnerChanged(const QString& name, const QString& old_owner, const QString& new_owner);

 private:
  void SendConfigurationChanged(const std::string& connection, uint32_t message, uint32_t handle);

  QDBusConnection connection_;
  TQDMImpl impl_;
  std::unique_ptr<QdmAdaptor> adaptor_;
  bool registered_ = false;
};

}  // namespace qv

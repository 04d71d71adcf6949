#include "devman/service/qdm_adaptor.h"

#include <QDBusMessage>
#include <QThread>

#include <exception>

#include "devman/bus/qdm_names.h"
#include "devman/service/termination.h"

namespace qv {
namespace {

// Names, keys, command lines, request bytes and sample definitions are short; block data come in
// pieces of at most kQdmMaxBlockBytes.
constexpr qsizetype kMaxTextBytes = 64 * 1024;
constexpr qsizetype kMaxBlockBytes = TQDMImpl::kMaxBlockSize;

Bytes ToBytes(const QByteArray& bytes) { return Bytes(bytes.constData(), static_cast<size_t>(bytes.size())); }
QByteArray FromBytes(const Bytes& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

}  // namespace

QdmAdaptor::QdmAdaptor(TQDMImpl& impl, QObject* parent) : QObject(parent), impl_(impl) {}

bool QdmAdaptor::CallerGone() {
  if (QThread::currentThread() != thread() || !calledFromDBus()) return false;
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << message().service();
  const QDBusMessage reply = connection().call(ask, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toBool();
}

std::string QdmAdaptor::Caller() const {
  return calledFromDBus() ? message().service().toStdString() : std::string();
}

template <typename Result, typename Work>
Result QdmAdaptor::Guarded(Result failure, Work work) {
  impl_.ClientCalled(Caller());
  try {
    return work();
  } catch (const std::exception&) {
    return failure;
  } catch (...) {
    return failure;
  }
}

template <typename Work>
void QdmAdaptor::GuardedReportingErrors(Work work) {
  impl_.ClientCalled(Caller());
  QString text;
  try {
    work();
    return;
  } catch (const std::exception& failure) {
    text = QString::fromLocal8Bit(failure.what());
  } catch (...) {
    text = QStringLiteral("unknown failure");
  }
  if (calledFromDBus()) sendErrorReply(QString::fromLatin1(kQdmErrorException), text);
}

bool QdmAdaptor::Oversized(const QByteArray& argument, qsizetype limit) {
  // A refused call is still a call: its connection counts as a client.
  impl_.ClientCalled(Caller());
  if (argument.size() <= limit) return false;
  if (calledFromDBus())
    sendErrorReply(QString::fromLatin1(kQdmErrorException),
                   QStringLiteral("an argument of %1 bytes exceeds the limit of %2 bytes").arg(argument.size()).arg(limit));
  return true;
}

void QdmAdaptor::LeaveUnansweredWhenEnding() {
  if (TerminationSignalled() && calledFromDBus()) setDelayedReply(true);
}

// Methods with an optional payload: the success value and the bytes.
#define QV_OPTIONAL_PAYLOAD(call, out)                    \
  bool ok = false;                                        \
  GuardedReportingErrors([&] {                            \
    std::optional<Bytes> result = call;                   \
    ok = result.has_value();                              \
    out = ok ? FromBytes(*result) : QByteArray();         \
  });                                                     \
  return ok

uint QdmAdaptor::GetConfigHandle() {
  return Guarded<uint>(0, [&] { return impl_.GetConfigHandle(); });
}
uint QdmAdaptor::GetDeviceCount(uint ConfigHandle) {
  return Guarded<uint>(0, [&] { return impl_.GetDeviceCount(ConfigHandle); });
}
bool QdmAdaptor::GetDeviceName(uint ConfigHandle, uint DeviceNo, QByteArray& DeviceName) {
  QV_OPTIONAL_PAYLOAD(impl_.GetDeviceName(ConfigHandle, DeviceNo), DeviceName);
}
bool QdmAdaptor::GetDevicePortName(uint ConfigHandle, uint DeviceNo, QByteArray& PortName) {
  QV_OPTIONAL_PAYLOAD(impl_.GetDevicePortName(ConfigHandle, DeviceNo), PortName);
}
bool QdmAdaptor::GetDeviceID(uint ConfigHandle, uint DeviceNo, QByteArray& ID) {
  QV_OPTIONAL_PAYLOAD(impl_.GetDeviceID(ConfigHandle, DeviceNo), ID);
}
uint QdmAdaptor::OpenDevice(uint ConfigHandle, uint DeviceNo) {
  const std::string caller = Caller();
  return Guarded<uint>(0, [&] { return impl_.OpenDevice(caller, ConfigHandle, DeviceNo); });
}
void QdmAdaptor::CloseDevice(uint DeviceHandle) {
  const std::string caller = Caller();
  GuardedReportingErrors([&] { impl_.CloseDevice(caller, DeviceHandle); });
}
int QdmAdaptor::Lock() {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.Lock(caller); });
}
int QdmAdaptor::Unlock() {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.Unlock(caller); });
}
void QdmAdaptor::AddNotifyWindow(int hwnd) {
  const std::string caller = Caller();
  GuardedReportingErrors([&] { impl_.AddNotifyWindow(caller, hwnd); });
}
void QdmAdaptor::RemoveNotifyWindow(int hwnd) {
  const std::string caller = Caller();
  GuardedReportingErrors([&] { impl_.RemoveNotifyWindow(caller, hwnd); });
}
int QdmAdaptor::GetWindowHandle() { return impl_.GetWindowHandle(); }
uint QdmAdaptor::GetStatus() {
  return Guarded<uint>(0, [&] { return impl_.GetStatus(); });
}
void QdmAdaptor::SetStatus(uint NewStatus, uint ConcerningBits) {
  GuardedReportingErrors([&] { impl_.SetStatus(NewStatus, ConcerningBits); });
}
int QdmAdaptor::DeviceReadID(uint DeviceHandle, QByteArray& ID) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] {
    Bytes id;
    const int32_t result = impl_.DeviceReadID(caller, DeviceHandle, id);
    ID = FromBytes(id);
    return result;
  });
}
int QdmAdaptor::DevicePurge(uint DeviceHandle) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.DevicePurge(caller, DeviceHandle); });
}
int QdmAdaptor::DeviceF6Request(uint DeviceHandle, const QByteArray& Data) {
  if (Oversized(Data, kMaxTextBytes)) return 0;
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.DeviceF6Request(caller, DeviceHandle, ToBytes(Data)); });
}
int QdmAdaptor::DeviceF6Read(uint DeviceHandle, QByteArray& Data) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] {
    Bytes data;
    const int32_t result = impl_.DeviceF6Read(caller, DeviceHandle, data);
    Data = FromBytes(data);
    return result;
  });
}
int QdmAdaptor::DeviceF6GetValue(uint DeviceHandle, uchar Addr, uint Size, uint& Data) {
  const std::string caller = Caller();
  Data = 0;
  return Guarded<int>(0, [&] {
    uint32_t value = 0;
    const int32_t result = impl_.DeviceF6GetValue(caller, DeviceHandle, Addr, Size, value);
    Data = value;
    return result;
  });
}
int QdmAdaptor::DeviceF6GetThresholdValue(uint DeviceHandle, uchar Addr, uint Size, int Threshold, uint& Data) {
  const std::string caller = Caller();
  Data = 0;
  return Guarded<int>(0, [&] {
    uint32_t value = 0;
    const int32_t result = impl_.DeviceF6GetThresholdValue(caller, DeviceHandle, Addr, Size, Threshold, value);
    Data = value;
    return result;
  });
}
int QdmAdaptor::DeviceF6Execute(uint DeviceHandle, const QByteArray& Command, QByteArray& Result) {
  if (Oversized(Command, kMaxTextBytes)) return 0;
  const std::string caller = Caller();
  return Guarded<int>(0, [&] {
    Bytes answer;
    const int32_t result = impl_.DeviceF6Execute(caller, DeviceHandle, ToBytes(Command), answer);
    Result = FromBytes(answer);
    return result;
  });
}
int QdmAdaptor::DeviceF6GetDword(uint DeviceHandle, const QByteArray& Key, uint& Result) {
  Result = 0;
  if (Oversized(Key, kMaxTextBytes)) return 0;
  const std::string caller = Caller();
  return Guarded<int>(0, [&] {
    uint32_t value = 0;
    const int32_t result = impl_.DeviceF6GetDword(caller, DeviceHandle, ToBytes(Key), value);
    Result = value;
    return result;
  });
}
int QdmAdaptor::DeviceF6PutDword(uint DeviceHandle, const QByteArray& Key, uint Value) {
  if (Oversized(Key, kMaxTextBytes)) return 0;
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.DeviceF6PutDword(caller, DeviceHandle, ToBytes(Key), Value); });
}
int QdmAdaptor::DeviceF6ReadBlock(uint DeviceHandle, uint Offset, uint Size, QByteArray& Data) {
  const std::string caller = Caller();
  const int result = Guarded<int>(0, [&] {
    Bytes data;
    const int32_t result = impl_.DeviceF6ReadBlock(caller, DeviceHandle, Offset, Size, data);
    Data = FromBytes(data);
    return result;
  });
  LeaveUnansweredWhenEnding();
  return result;
}
int QdmAdaptor::DeviceF6WriteBlock(uint DeviceHandle, uint Offset, const QByteArray& Data) {
  if (Oversized(Data, kMaxBlockBytes)) return 0;
  const std::string caller = Caller();
  const int result = Guarded<int>(0, [&] { return impl_.DeviceF6WriteBlock(caller, DeviceHandle, Offset, ToBytes(Data)); });
  LeaveUnansweredWhenEnding();
  return result;
}
uint QdmAdaptor::DeviceGetHandle(uint DeviceHandle) {
  const std::string caller = Caller();
  return Guarded<uint>(0xFFFFFFFF, [&] { return impl_.DeviceGetHandle(caller, DeviceHandle); });
}
int QdmAdaptor::DeviceGetPortName(uint DeviceHandle, QByteArray& PortName) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] {
    Bytes name;
    const int32_t result = impl_.DeviceGetPortName(caller, DeviceHandle, name);
    PortName = FromBytes(name);
    return result;
  });
}
int QdmAdaptor::DeviceGetID(uint DeviceHandle, QByteArray& ID) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] {
    Bytes id;
    const int32_t result = impl_.DeviceGetID(caller, DeviceHandle, id);
    ID = FromBytes(id);
    return result;
  });
}
uint QdmAdaptor::DirectControl(uint Command, uint Param) {
  return Guarded<uint>(0, [&] { return impl_.DirectControl(Command, Param); });
}
uint QdmAdaptor::DeviceDirectReadByte(uint DeviceHandle, ushort Offset, uint DefValue) {
  const std::string caller = Caller();
  return Guarded<uint>(DefValue, [&] { return impl_.DeviceDirectReadByte(caller, DeviceHandle, Offset, DefValue); });
}
int QdmAdaptor::DeviceDirectWriteByte(uint DeviceHandle, ushort Offset, uchar Value) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.DeviceDirectWriteByte(caller, DeviceHandle, Offset, Value); });
}
uint QdmAdaptor::GetDeviceDriverNo(uint ConfigHandle, uint DeviceNo) {
  return Guarded<uint>(0, [&] { return impl_.GetDeviceDriverNo(ConfigHandle, DeviceNo); });
}
uint QdmAdaptor::DeviceGetDriverNo(uint DeviceHandle) {
  const std::string caller = Caller();
  return Guarded<uint>(0, [&] { return impl_.DeviceGetDriverNo(caller, DeviceHandle); });
}
int QdmAdaptor::LockDeviceDriverInfo(uint DrvNo) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.LockDeviceDriverInfo(caller, DrvNo); });
}
int QdmAdaptor::UnlockDeviceDriverInfo(uint DrvNo) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.UnlockDeviceDriverInfo(caller, DrvNo); });
}
int QdmAdaptor::GetDeviceDriverInfoString(uint DrvNo, uint Group, const QByteArray& Key, int No, QByteArray& Value) {
  if (Oversized(Key, kMaxTextBytes)) return 0;
  return Guarded<int>(0, [&] {
    Bytes value;
    const int32_t result = impl_.GetDeviceDriverInfoString(DrvNo, Group, ToBytes(Key), No, value);
    Value = FromBytes(value);
    return result;
  });
}
uint QdmAdaptor::GetDeviceDriverInfoListSize(uint DrvNo, uint Group, const QByteArray& Key) {
  if (Oversized(Key, kMaxTextBytes)) return 0;
  return Guarded<uint>(0, [&] { return impl_.GetDeviceDriverInfoListSize(DrvNo, Group, ToBytes(Key)); });
}
int QdmAdaptor::UpdatePort(const QByteArray& PortName) {
  if (Oversized(PortName, kMaxTextBytes)) return 0;
  const int result = Guarded<int>(0, [&] { return impl_.UpdatePort(ToBytes(PortName)); });
  // Unanswered, the caller places the end at this port, not at the next one it would ask for.
  LeaveUnansweredWhenEnding();
  return result;
}
int QdmAdaptor::GetPortNames(int Mode, QByteArray& PortNames) {
  return Guarded<int>(0, [&] {
    Bytes names;
    const int32_t result = impl_.GetPortNames(Mode, names);
    PortNames = FromBytes(names);
    return result;
  });
}
void QdmAdaptor::AddNotifyWindowEx(int hwnd, int msg_no) {
  const std::string caller = Caller();
  GuardedReportingErrors([&] { impl_.AddNotifyWindowEx(caller, hwnd, msg_no); });
}
bool QdmAdaptor::GetDeviceCommPar(uint ConfigHandle, uint DeviceNo, QByteArray& CommPar) {
  QV_OPTIONAL_PAYLOAD(impl_.GetDeviceCommPar(ConfigHandle, DeviceNo), CommPar);
}
int QdmAdaptor::DeviceF6GetBaudrate(uint DeviceHandle, uint& Baudrate) {
  const std::string caller = Caller();
  Baudrate = 0;
  return Guarded<int>(0, [&] {
    uint32_t value = 0;
    const int32_t result = impl_.DeviceF6GetBaudrate(caller, DeviceHandle, value);
    Baudrate = value;
    return result;
  });
}
int QdmAdaptor::DeviceF6DefSample(uint DeviceHandle, const QByteArray& Data) {
  if (Oversized(Data, kMaxTextBytes)) return 0;
  const std::string caller = Caller();
  return Guarded<int>(0, [&] { return impl_.DeviceF6DefSample(caller, DeviceHandle, ToBytes(Data)); });
}
int QdmAdaptor::DeviceF6ReadSamples(uint DeviceHandle, uint Size, uint Timeout, QByteArray& Data) {
  const std::string caller = Caller();
  return Guarded<int>(0, [&] {
    Bytes data;
    const int32_t result = impl_.DeviceF6ReadSamples(caller, DeviceHandle, Size, Timeout, data);
    Data = FromBytes(data);
    return result;
  });
}

#undef QV_OPTIONAL_PAYLOAD

QdmBus::QdmBus(DeviceManager& manager, QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), impl_(manager) {
  adaptor_ = std::make_unique<QdmAdaptor>(impl_);
  impl_.SetNotificationSink([this](const std::string& to, uint32_t message, uint32_t handle) {
    SendConfigurationChanged(to, message, handle);
  });
  connect(&manager.Ports(), &PortManager::ConfigurationChanged, this, [this](quint32 handle) { impl_.Publish(handle); });
  // Every change of a name's owner; a unique name losing its owner is a connection that left.
  connection_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                      SLOT(NameOwnerChanged(QString, QString, QString)));
}

QdmBus::~QdmBus() {
  UnregisterObject();
  connection_.disconnect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                         SLOT(NameOwnerChanged(QString, QString, QString)));
}

bool QdmBus::RegisterObject(std::string* error) {
  registered_ = connection_.registerObject(QString::fromLatin1(kQdmObjectPath), QString::fromLatin1(kQdmInterface), adaptor_.get(),
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
  if (!registered_ && error) *error = "the object path " + std::string(kQdmObjectPath) + " is taken";
  return registered_;
}

void QdmBus::UnregisterObject() {
  if (registered_) connection_.unregisterObject(QString::fromLatin1(kQdmObjectPath));
  registered_ = false;
}

void QdmBus::NameOwnerChanged(const QString& name, const QString& old_owner, const QString& new_owner) {
  if (!name.startsWith(u':') || old_owner.isEmpty() || !new_owner.isEmpty()) return;
  impl_.ConnectionClosed(name.toStdString());
}

void QdmBus::SendConfigurationChanged(const std::string& to, uint32_t message, uint32_t handle) {
  if (to.empty()) return;
  QDBusMessage signal = QDBusMessage::createTargetedSignal(QString::fromStdString(to), QString::fromLatin1(kQdmObjectPath),
                                                           QString::fromLatin1(kQdmInterface),
                                                           QStringLiteral("ConfigurationChanged"));
  signal << uint(message) << uint(handle);
  connection_.send(signal);
}

}  // namespace qv

/*
 * Serves the device manager's bus calls by passing them to TQDMImpl and turning results and
 * exceptions into replies. Calls that need no port run inside Guarded or GuardedReportingErrors
 * and answer from the slot itself. Calls on a port go through OnPort, which delays the reply, runs
 * the work on the port's worker and posts the answer back to the adaptor's thread. CallerWatch
 * notes which connections have left, so that their holdings are given back and a running transfer
 * can ask whether its caller still exists. QdmBus ties these together and must stop the workers
 * before the adaptor goes.
 */
#include "devman/service/qdm_adaptor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

#include <exception>

#include "devman/bus/qdm_names.h"
#include "devman/service/termination.h"

namespace qv {
namespace {

// Names, keys, command lines, request bytes and sample definitions are short; block data come in
// pieces of at most kQdmMaxBlockBytes.
constexpr qsizetype kMaxTextBytes = 64 * 1024;
constexpr qsizetype kMaxBlockBytes = TQDMImpl::kMaxBlockSize;

// Both conversions pass the length explicitly, so zero bytes inside a payload survive.
Bytes ToBytes(const QByteArray& bytes) { return Bytes(bytes.constData(), static_cast<size_t>(bytes.size())); }
QByteArray FromBytes(const Bytes& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The caller of the call a port's worker serves, for CallerGone between the chunks of a transfer.
thread_local std::string served_caller;

}  // namespace

CallerWatch::CallerWatch(QDBusConnection connection, Left left, QObject* parent)
    : QObject(parent), left_(std::move(left)) {
  // Only names that disappear are reported; new names on the bus cause no work here.
  watcher_.setConnection(connection);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &CallerWatch::Leaves);
}

void CallerWatch::Follow(const QString& connection) {
  // insert reports false for a name already followed, so a client's later calls cost one set
  // lookup and no further question to the bus. The name is empty for a call from inside the
  // process.
  if (connection.isEmpty() || !followed_.insert(connection).second) return;
  watcher_.addWatchedService(connection);
  // It may have left before the watch reached the bus: asked after it (the bus takes this
  // connection's messages in order), the bus says so, without waiting here.
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << connection;
  // The call returns at once and waits up to 20000 ms for its answer in the background. The
  // watcher is a child of this object, so it goes with it if no answer has come.
  auto* answer = new QDBusPendingCallWatcher(watcher_.connection().asyncCall(ask, 20000), this);
  connect(answer, &QDBusPendingCallWatcher::finished, this, [this, connection](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<bool> owned = *call;
    call->deleteLater();
    // Only a valid answer of false counts as gone. An error or a timeout leaves the connection
    // followed, and the unregistration signal can still report it.
    if (owned.isValid() && !owned.value()) Leaves(connection);
  });
}

// Asked from the workers while the window's thread adds names, hence the mutex. followed_ needs
// none, as only the window's thread uses it.
bool CallerWatch::Gone(const std::string& connection) const {
  std::lock_guard gone(gone_mutex_);
  return gone_.count(connection) != 0;
}

void CallerWatch::Leaves(const QString& connection) {
  // The unregistration signal and the NameHasOwner answer can both report the same departure. The
  // first erases the name, the second finds nothing and returns, so left_ runs once for each time
  // a name was followed.
  if (!followed_.erase(connection)) return;
  watcher_.removeWatchedService(connection);
  {
    // Unique names are never given again: a name that left stays gone.
    std::lock_guard gone(gone_mutex_);
    gone_.insert(connection.toStdString());
  }
  // Called after the lock is released, so the callback may itself ask Gone without blocking on the
  // mutex. The name is already in gone_ by then.
  if (left_) left_(connection.toStdString());
}

QdmAdaptor::QdmAdaptor(TQDMImpl& impl, CallerWatch* callers, QObject* parent)
    : QObject(parent), impl_(impl), callers_(callers) {}

bool QdmAdaptor::CallerGone() const {
  // served_caller is thread-local, so a worker sees only the caller of its own call. The port test
  // is needed as well, because OnPort sets served_caller on the calling thread too when it serves
  // a call in place.
  return PortWorkers::CurrentPort() >= 0 && !served_caller.empty() && callers_ && callers_->Gone(served_caller);
}

std::string QdmAdaptor::Caller() const {
  // The message belongs to the slot now running and is not available on a worker. Methods
  // therefore copy the name into a local before they hand their work over.
  return calledFromDBus() ? message().service().toStdString() : std::string();
}

void QdmAdaptor::Called() {
  impl_.ClientCalled(Caller());
  // Following the connection is what later leads to ConnectionClosed for it, so each client
  // counted from the bus must also be followed.
  if (callers_ && calledFromDBus()) callers_->Follow(message().service());
}

// Exceptions must not leave a slot, since Qt's event dispatch does not carry them. Callers name
// the result type, as in Guarded<uint>(0, ...), because the plain 0 would make it int.
template <typename Result, typename Work>
Result QdmAdaptor::Guarded(Result failure, Work work) {
  Called();
  try {
    return work();
  } catch (const std::exception&) {
    return failure;
  } catch (...) {
    return failure;
  }
}

// For methods whose failure the caller sees as a bus error. Sending the error reply also keeps Qt
// from sending the slot's own return value, so what the slot returns afterwards is not seen on the
// bus. A call from inside the process gets no error, only that return value.
template <typename Work>
void QdmAdaptor::GuardedReportingErrors(Work work) {
  Called();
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
  Called();
  // The limit itself is still accepted: with kMaxTextBytes, 65536 bytes pass and 65537 are
  // refused. After true the slot must return without doing its work, as the error has already been
  // sent.
  if (argument.size() <= limit) return false;
  if (calledFromDBus())
    sendErrorReply(QString::fromLatin1(kQdmErrorException),
                   QStringLiteral("an argument of %1 bytes exceeds the limit of %2 bytes").arg(argument.size()).arg(limit));
  return true;
}

// The slot returns before the work is done, so all that the work needs must be held by value. The
// reply is built on the thread that did the work but sent from the adaptor's thread.
template <typename Work>
void QdmAdaptor::OnPort(int port, std::optional<QVariantList> failure, Work work) {
  Called();
  // A call from inside the process ends here with no work done, and gets the value its slot
  // returns last, for example 0xFFFFFFFF from DeviceGetHandle.
  if (!calledFromDBus()) return;  // only the bus's calls are served
  // Qt now sends neither the slot's return value nor its out parameters. That is why the slots on
  // this path leave those parameters unnamed and end in a plain return.
  setDelayedReply(true);
  // Copies of the message and the connection, because the call context is gone once the slot has
  // returned, and the reply needs both.
  const QDBusMessage call = message();
  QDBusConnection bus = connection();
  auto serve = [this, call, bus, failure = std::move(failure), work = std::move(work)]() mutable {
    QDBusMessage answer;
    served_caller = call.service().toStdString();
    try {
      // The list becomes the reply's arguments in order: the result first, then the out values.
      // Their QVariant types decide the D-Bus signature, so they must match the slot's
      // declaration.
      answer = call.createReply(work());
    } catch (const std::exception& caught) {
      // With failure values the caller gets an ordinary reply holding them; without them it gets
      // the bus error. CloseDevice passes none, having no return value that could show a failure.
      answer = failure ? call.createReply(*failure)
                       : call.createErrorReply(QString::fromLatin1(kQdmErrorException), QString::fromLocal8Bit(caught.what()));
    } catch (...) {
      answer = failure ? call.createReply(*failure)
                       : call.createErrorReply(QString::fromLatin1(kQdmErrorException), QStringLiteral("unknown failure"));
    }
    // The thread goes on to other work, which must not be taken for this caller's.
    served_caller.clear();
    // From a worker this is queued to the adaptor's thread; when the call was served in place it
    // runs at once. An answer still queued when the adaptor is destroyed is dropped with it.
    QMetaObject::invokeMethod(this, [bus, answer]() mutable {
      // Tested when the answer is about to go out, so a signal that arrives while the answer waits
      // in the queue still holds it back.
      if (!TerminationSignalled()) bus.send(answer);
    });
  };
  // Without a port, or when Post declines, the work runs here and answers through the same code.
  // serve is not moved into Post because it may be needed afterwards.
  if (port < 0 || !impl_.Workers().Post(port, serve)) serve();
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
  // The macro supplies the whole body, including the return. No value gives false with an empty
  // name, while an exception gives the bus error instead of a reply.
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
  // The port the number names now; the worker opens it only while the number still names it.
  const int port = impl_.FindDevice(ConfigHandle, DeviceNo);
  // The literal's type matters: 0u goes out as an unsigned D-Bus integer, a plain 0 as a signed
  // one. A number that names no device gives port -1, and the work then answers 0 without calling
  // OpenDevice.
  OnPort(port, QVariantList{0u}, [=, this] {
    return QVariantList{port < 0 ? 0u : impl_.OpenDevice(caller, ConfigHandle, DeviceNo, port)};
  });
  return 0;
}
void QdmAdaptor::CloseDevice(uint DeviceHandle) {
  const std::string caller = Caller();
  // The port is looked up now only to choose the worker; the work passes the handle itself to the
  // implementation again.
  OnPort(impl_.PortOfHandle(DeviceHandle), std::nullopt, [=, this] {
    impl_.CloseDevice(caller, DeviceHandle);
    return QVariantList{};
  });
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

// The calls on an open device: served on its port's worker. Each answers with its result and its
// out values in the interface's order; a caught failure answers with the failure values.
#define QV_ON_DEVICE(failure, ...)                                                \
  const std::string caller = Caller();                                            \
  OnPort(impl_.PortOfHandle(DeviceHandle), failure, [=, this] { __VA_ARGS__ })

int QdmAdaptor::DeviceReadID(uint DeviceHandle, QByteArray&) {
  // The failure list stands in its own parentheses because the preprocessor would split it at its
  // comma; braces do not prevent that. The work captures caller and the arguments by value, as it
  // outlives the slot.
  QV_ON_DEVICE((QVariantList{0, QByteArray()}), Bytes id; const int32_t result = impl_.DeviceReadID(caller, DeviceHandle, id);
               return QVariantList{result, FromBytes(id)};);
  return 0;
}
int QdmAdaptor::DevicePurge(uint DeviceHandle) {
  QV_ON_DEVICE((QVariantList{0}), return QVariantList{impl_.DevicePurge(caller, DeviceHandle)};);
  return 0;
}
int QdmAdaptor::DeviceF6Request(uint DeviceHandle, const QByteArray& Data) {
  // Checked before the conversion, so that an argument over the limit is never copied into Bytes.
  if (Oversized(Data, kMaxTextBytes)) return 0;
  const Bytes data = ToBytes(Data);
  QV_ON_DEVICE((QVariantList{0}), return QVariantList{impl_.DeviceF6Request(caller, DeviceHandle, data)};);
  return 0;
}
int QdmAdaptor::DeviceF6Read(uint DeviceHandle, QByteArray&) {
  QV_ON_DEVICE((QVariantList{0, QByteArray()}), Bytes data; const int32_t result = impl_.DeviceF6Read(caller, DeviceHandle, data);
               return QVariantList{result, FromBytes(data)};);
  return 0;
}
int QdmAdaptor::DeviceF6GetValue(uint DeviceHandle, uchar Addr, uint Size, uint&) {
  // A result of 0 sends the value 0 too, whatever the call may have left in it.
  QV_ON_DEVICE((QVariantList{0, 0u}), uint32_t value = 0; const int32_t result = impl_.DeviceF6GetValue(caller, DeviceHandle, Addr, Size, value);
               return QVariantList{result, uint(result ? value : 0)};);
  return 0;
}
int QdmAdaptor::DeviceF6GetThresholdValue(uint DeviceHandle, uchar Addr, uint Size, int Threshold, uint&) {
  QV_ON_DEVICE((QVariantList{0, 0u}), uint32_t value = 0;
               const int32_t result = impl_.DeviceF6GetThresholdValue(caller, DeviceHandle, Addr, Size, Threshold, value);
               return QVariantList{result, uint(result ? value : 0)};);
  return 0;
}
int QdmAdaptor::DeviceF6Execute(uint DeviceHandle, const QByteArray& Command, QByteArray&) {
  if (Oversized(Command, kMaxTextBytes)) return 0;
  const Bytes command = ToBytes(Command);
  QV_ON_DEVICE((QVariantList{0, QByteArray()}), Bytes answer; const int32_t result = impl_.DeviceF6Execute(caller, DeviceHandle, command, answer);
               return QVariantList{result, FromBytes(answer)};);
  return 0;
}
int QdmAdaptor::DeviceF6GetDword(uint DeviceHandle, const QByteArray& Key, uint&) {
  if (Oversized(Key, kMaxTextBytes)) return 0;
  const Bytes key = ToBytes(Key);
  // The value goes out as the call left it, whatever the result; it starts at 0, so an untouched
  // one is sent as 0.
  QV_ON_DEVICE((QVariantList{0, 0u}), uint32_t value = 0; const int32_t result = impl_.DeviceF6GetDword(caller, DeviceHandle, key, value);
               return QVariantList{result, uint(value)};);
  return 0;
}
int QdmAdaptor::DeviceF6PutDword(uint DeviceHandle, const QByteArray& Key, uint Value) {
  if (Oversized(Key, kMaxTextBytes)) return 0;
  const Bytes key = ToBytes(Key);
  QV_ON_DEVICE((QVariantList{0}), return QVariantList{impl_.DeviceF6PutDword(caller, DeviceHandle, key, Value)};);
  return 0;
}
int QdmAdaptor::DeviceF6ReadBlock(uint DeviceHandle, uint Offset, uint Size, QByteArray&) {
  QV_ON_DEVICE((QVariantList{0, QByteArray()}), Bytes data; const int32_t result = impl_.DeviceF6ReadBlock(caller, DeviceHandle, Offset, Size, data);
               return QVariantList{result, FromBytes(data)};);
  return 0;
}
int QdmAdaptor::DeviceF6WriteBlock(uint DeviceHandle, uint Offset, const QByteArray& Data) {
  // Measured against the block limit, not the text limit. Longer data is refused whole, never cut
  // to size.
  if (Oversized(Data, kMaxBlockBytes)) return 0;
  const Bytes data = ToBytes(Data);
  QV_ON_DEVICE((QVariantList{0}), return QVariantList{impl_.DeviceF6WriteBlock(caller, DeviceHandle, Offset, data)};);
  return 0;
}
uint QdmAdaptor::DeviceGetHandle(uint DeviceHandle) {
  // Failure has all 32 bits set here, unlike the 0 of most methods. The cast fixes the reply's
  // type as unsigned, whichever integer type the implementation returns.
  QV_ON_DEVICE((QVariantList{0xFFFFFFFFu}), return QVariantList{uint(impl_.DeviceGetHandle(caller, DeviceHandle))};);
  return 0xFFFFFFFF;
}
int QdmAdaptor::DeviceGetPortName(uint DeviceHandle, QByteArray&) {
  QV_ON_DEVICE((QVariantList{0, QByteArray()}), Bytes name; const int32_t result = impl_.DeviceGetPortName(caller, DeviceHandle, name);
               return QVariantList{result, FromBytes(name)};);
  return 0;
}
int QdmAdaptor::DeviceGetID(uint DeviceHandle, QByteArray&) {
  QV_ON_DEVICE((QVariantList{0, QByteArray()}), Bytes id; const int32_t result = impl_.DeviceGetID(caller, DeviceHandle, id);
               return QVariantList{result, FromBytes(id)};);
  return 0;
}
uint QdmAdaptor::DirectControl(uint Command, uint Param) {
  return Guarded<uint>(0, [&] { return impl_.DirectControl(Command, Param); });
}
uint QdmAdaptor::DeviceDirectReadByte(uint DeviceHandle, ushort Offset, uint DefValue) {
  // The caller's own DefValue is also the answer to a caught exception. A caller that passes 256
  // can tell a failure from any byte, since those end at 255.
  QV_ON_DEVICE((QVariantList{DefValue}), return QVariantList{uint(impl_.DeviceDirectReadByte(caller, DeviceHandle, Offset, DefValue))};);
  return DefValue;
}
int QdmAdaptor::DeviceDirectWriteByte(uint DeviceHandle, ushort Offset, uchar Value) {
  QV_ON_DEVICE((QVariantList{0}), return QVariantList{impl_.DeviceDirectWriteByte(caller, DeviceHandle, Offset, Value)};);
  return 0;
}
uint QdmAdaptor::GetDeviceDriverNo(uint ConfigHandle, uint DeviceNo) {
  return Guarded<uint>(0, [&] { return impl_.GetDeviceDriverNo(ConfigHandle, DeviceNo); });
}
uint QdmAdaptor::DeviceGetDriverNo(uint DeviceHandle) {
  QV_ON_DEVICE((QVariantList{0u}), return QVariantList{uint(impl_.DeviceGetDriverNo(caller, DeviceHandle))};);
  return 0;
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
    // Assigned only after the implementation has returned, so a caught exception leaves Value as
    // it came in and answers 0.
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
  // The port is found (and probed again when its device was away) here; its scan runs on its worker.
  int port = -1;
  // This lookup runs before OnPort and outside its handlers, so it needs its own. A throw becomes
  // port -1, which answers 0 like a name that matches no port.
  try {
    port = impl_.UpdatePortIndex(ToBytes(PortName));
  } catch (...) {
    port = -1;
  }
  OnPort(port, QVariantList{0}, [=, this] { return QVariantList{port < 0 ? 0 : impl_.UpdatePortAt(port)}; });
  return 0;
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
int QdmAdaptor::DeviceF6GetBaudrate(uint DeviceHandle, uint&) {
  QV_ON_DEVICE((QVariantList{0, 0u}), uint32_t value = 0; const int32_t result = impl_.DeviceF6GetBaudrate(caller, DeviceHandle, value);
               return QVariantList{result, uint(value)};);
  return 0;
}
int QdmAdaptor::DeviceF6DefSample(uint DeviceHandle, const QByteArray& Data) {
  if (Oversized(Data, kMaxTextBytes)) return 0;
  const Bytes data = ToBytes(Data);
  QV_ON_DEVICE((QVariantList{0}), return QVariantList{impl_.DeviceF6DefSample(caller, DeviceHandle, data)};);
  return 0;
}
int QdmAdaptor::DeviceF6ReadSamples(uint DeviceHandle, uint Size, uint Timeout, QByteArray&) {
  // The time spent reading samples is spent on the port's worker, so the window's thread can go on
  // answering other calls.
  QV_ON_DEVICE((QVariantList{0, QByteArray()}), Bytes data; const int32_t result = impl_.DeviceF6ReadSamples(caller, DeviceHandle, Size, Timeout, data);
               return QVariantList{result, FromBytes(data)};);
  return 0;
}

#undef QV_ON_DEVICE
#undef QV_OPTIONAL_PAYLOAD

QdmBus::QdmBus(DeviceManager& manager, QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), impl_(manager) {
  // A connection that leaves the bus: what it held is given back.
  callers_ = std::make_unique<CallerWatch>(connection_, [this](const std::string& left) { impl_.ConnectionClosed(left); });
  // The adaptor keeps a plain pointer to the watch and a reference to impl_. Both are declared
  // before adaptor_ in the class, so they are destroyed after it.
  adaptor_ = std::make_unique<QdmAdaptor>(impl_, callers_.get());
  impl_.SetNotificationSink([this](const std::string& to, uint32_t message, uint32_t handle) {
    SendConfigurationChanged(to, message, handle);
  });
  // With this object as the context, the connection ends with it and no publication reaches a
  // destroyed impl_.
  connect(&manager.Ports(), &PortManager::ConfigurationChanged, this, [this](quint32 handle) { impl_.Publish(handle); });
}

QdmBus::~QdmBus() {
  // First, so that no new call arrives while the workers are being stopped. The members may go
  // only after both steps, because work on a worker uses the adaptor, the watch and impl_.
  UnregisterObject();
  // The calls under way end (a block transfer between two chunks, or at once where the program's
  // link abandons transfers of an ending manager) before what they use goes.
  impl_.Workers().Stop();
}

bool QdmBus::RegisterObject(std::string* error) {
  // Every public slot of the adaptor becomes a bus method, so adding one there changes the
  // interface that clients see.
  registered_ = connection_.registerObject(QString::fromLatin1(kQdmObjectPath), QString::fromLatin1(kQdmInterface), adaptor_.get(),
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
  if (!registered_ && error) *error = "the object path " + std::string(kQdmObjectPath) + " is taken";
  return registered_;
}

void QdmBus::UnregisterObject() {
  // Only a registered object is taken off, so the destructor may call this again after an explicit
  // UnregisterObject.
  if (registered_) connection_.unregisterObject(QString::fromLatin1(kQdmObjectPath));
  registered_ = false;
}

void QdmBus::SendConfigurationChanged(const std::string& to, uint32_t message, uint32_t handle) {
  // A registration made from inside the process has no connection name, so there is nobody on the
  // bus to send to.
  if (to.empty()) return;
  // A targeted signal reaches only the named connection, not everyone who listens on the bus.
  QDBusMessage signal = QDBusMessage::createTargetedSignal(QString::fromStdString(to), QString::fromLatin1(kQdmObjectPath),
                                                           QString::fromLatin1(kQdmInterface),
                                                           QStringLiteral("ConfigurationChanged"));
  // The casts keep both arguments unsigned, as the adaptor's ConfigurationChanged declares them.
  signal << uint(message) << uint(handle);
  connection_.send(signal);
}

}  // namespace qv

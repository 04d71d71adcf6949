#include "devclient/qdm_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>

#include "devclient/manager_start.h"
#include "devclient/qdm_client_util.h"
#include "devclient/qdm_wait.h"
#include "devman/bus/qdm_names.h"
#include "devman/bus/session_bus.h"

namespace qv {
namespace {

// How long a manager that the library started itself may take to appear on the bus.
constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kStartPoll = std::chrono::milliseconds(20);

std::atomic<int> calls_waiting{0};

QdmWaitRunner& WaitRunner() {
  static QdmWaitRunner runner;
  return runner;
}

std::atomic<QdmWaitNoter> wait_noter{nullptr};

QVariant U(uint32_t v) { return QVariant::fromValue(static_cast<uint>(v)); }
QVariant I(int32_t v) { return QVariant::fromValue(static_cast<int>(v)); }
QVariant Q(uint16_t v) { return QVariant::fromValue(static_cast<ushort>(v)); }
QVariant Y(uint8_t v) { return QVariant::fromValue(static_cast<uchar>(v)); }
QVariant AY(const std::string& bytes) {
  return QVariant::fromValue(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
std::string Bytes(const QVariant& v) {
  const QByteArray a = v.toByteArray();
  return std::string(a.constData(), static_cast<size_t>(a.size()));
}

// One call to the bus itself, as a plain message, so that it may wait on any thread; null when it
// did not reply. No call to the bus waits on a window's thread: its callers run beside it.
QDBusMessage BusCall(QDBusConnection& connection, const char* method, const QList<QVariant>& arguments) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
  message.setArguments(arguments);
  QDBusMessage answer = connection.call(message, QDBus::Block);
  return answer.type() == QDBusMessage::ReplyMessage ? answer : QDBusMessage();
}

QVariant ServiceName() { return QVariant(QString::fromLatin1(kQdmServiceName)); }

bool HasOwner(QDBusConnection& connection) {
  const QDBusMessage answer = BusCall(connection, "NameHasOwner", {ServiceName()});
  return !answer.arguments().isEmpty() && answer.arguments()[0].toBool();
}

// The unique name that owns the manager's name now; empty when none (or no answer).
QString ManagerOwner(QDBusConnection& connection) {
  const QDBusMessage answer = BusCall(connection, "GetNameOwner", {ServiceName()});
  return answer.arguments().isEmpty() ? QString() : answer.arguments()[0].toString();
}

bool WaitForOwner(QDBusConnection& connection) {
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (!HasOwner(connection)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kStartPoll);
  }
  return true;
}

// A manager on the bus: the one there, else one the bus starts (an activation file), else the
// program started here.
bool ReachManager(QDBusConnection& connection) {
  if (HasOwner(connection)) return true;
  const bool activated = BusCall(connection, "StartServiceByName", {ServiceName(), QVariant(0u)}).type() ==
                         QDBusMessage::ReplyMessage;
  if (activated && HasOwner(connection)) return true;
  const std::string program = FindManagerProgram();
  return !program.empty() && StartManagerProgram(program) && WaitForOwner(connection);
}

}  // namespace

std::unique_ptr<QdmManager> ConnectToDeviceManager() {
  // A connection of the library's own for each connected period: the manager's bookkeeping of
  // locks, handles and registrations follows it, and leaving the bus undoes all of them.
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("qv_qdmcl_%1").arg(++serial);
  QDBusConnection connection = ConnectToSessionBus(name);
  if (!connection.isConnected()) {
    QDBusConnection::disconnectFromBus(name);
    return nullptr;
  }
  // The bus is asked, and a manager started, beside the windows: starting one takes seconds.
  if (!QdmWait("the session bus", [&] { return ReachManager(connection); })) {
    QDBusConnection::disconnectFromBus(name);
    return nullptr;
  }
  return std::make_unique<QdmBusManager>(connection, name);
}

int QdmBusCallsWaiting() { return calls_waiting.load(); }

bool RunQdmWait(const char* what, const std::function<bool()>& wait) {
  const QdmWaitRunner& runner = WaitRunner();
  // Counted while it waits: the windows' events run meanwhile, and what they do with the library
  // must leave alone what this call still uses (QdmBusCallsWaiting).
  struct Counted {
    Counted() { ++calls_waiting; }
    ~Counted() { --calls_waiting; }
  } counted;
  // Named on the thread it waits on, whichever runner (or none) runs it.
  const auto noted = [&] {
    if (const QdmWaitNoter noter = wait_noter.load()) noter(what);
    return wait();
  };
  return runner ? runner(what, noted) : noted();
}

bool DeviceManagerOnBus() {
  // One probe connection, kept while the session bus's address stays what it was when it was made
  // and the bus keeps it; a process pointed at another session bus asks that one.
  static QByteArray address;
  static QString name;
  static int serial = 0;
  const QByteArray now = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (name.isEmpty() || now != address || !QDBusConnection(name).isConnected()) {
    if (!name.isEmpty()) QDBusConnection::disconnectFromBus(name);
    address = now;
    name = QStringLiteral("qv_qdmcl_probe_%1").arg(++serial);
    ConnectToSessionBus(name);
  }
  QDBusConnection connection(name);
  return connection.isConnected() && QdmWait("the session bus", [&] { return HasOwner(connection); });
}

QdmBusManager::QdmBusManager(QDBusConnection connection, QString connection_name)
    : connection_(std::move(connection)), connection_name_(std::move(connection_name)) {
  connection_.connect(QString::fromLatin1(kQdmServiceName), QString::fromLatin1(kQdmObjectPath),
                      QString::fromLatin1(kQdmInterface), QStringLiteral("ConfigurationChanged"), this,
                      SLOT(ConfigurationChanged(uint, uint)));
  // The manager's name first, its owner then: a manager that ends between the two is seen either way.
  connection_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                      {QString::fromLatin1(kQdmServiceName)}, QString(), this,
                      SLOT(ManagerNameChanged(QString, QString, QString)));
  connection_.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                      QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                      SLOT(BusDisconnected()));
  owner_ = QdmWait("the session bus", [this] { return ManagerOwner(connection_); });
  ended_ = owner_.isEmpty();
}

QdmBusManager::~QdmBusManager() {
  connection_.disconnect(QString::fromLatin1(kQdmServiceName), QString::fromLatin1(kQdmObjectPath),
                         QString::fromLatin1(kQdmInterface), QStringLiteral("ConfigurationChanged"), this,
                         SLOT(ConfigurationChanged(uint, uint)));
  connection_.disconnect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                         {QString::fromLatin1(kQdmServiceName)}, QString(), this,
                         SLOT(ManagerNameChanged(QString, QString, QString)));
  connection_.disconnect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                         QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                         SLOT(BusDisconnected()));
  QDBusConnection::disconnectFromBus(connection_name_);
}

void QdmBusManager::ManagerNameChanged(const QString& name, const QString& old_owner, const QString&) {
  if (name != QString::fromLatin1(kQdmServiceName) || ended_ || old_owner != owner_) return;
  Ended();
  if (end_handler_) end_handler_();
}

void QdmBusManager::BusDisconnected() {
  if (ended_) return;
  bus_ended_ = true;
  Ended();
  if (end_handler_) end_handler_();
}

void QdmBusManager::CheckManagerStillThere() {
  if (ended_) return;
  if (connection_.isConnected() && QdmWait("the session bus", [this] { return ManagerOwner(connection_); }) == owner_)
    return;
  // A bus that went may be seen only by the owner lookup failing: the connection is asked after it.
  bus_ended_ = !connection_.isConnected();
  Ended();
}

void QdmBusManager::Ended() {
  ended_ = true;
  call_failed_ = true;
}

std::vector<std::function<void(int32_t)>> QdmBusManager::TakeUnansweredProbes() {
  std::vector<std::function<void(int32_t)>> probes;
  for (auto& [serial, done] : probes_) probes.push_back(std::move(done));
  probes_.clear();
  return probes;
}

void QdmBusManager::ConfigurationChanged(uint message, uint cfg) {
  if (handler_) handler_(message, cfg);
}

QDBusMessage QdmBusManager::MethodCall(const char* method, const QList<QVariant>& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kQdmServiceName),
                                                        QString::fromLatin1(kQdmObjectPath),
                                                        QString::fromLatin1(kQdmInterface), QString::fromLatin1(method));
  message.setArguments(arguments);
  message.setAutoStartService(false);
  return message;
}

QdmBusManager::Outcome QdmBusManager::Take(const QDBusMessage& answer, QList<QVariant>& reply) {
  if (answer.type() == QDBusMessage::ReplyMessage) {
    reply = answer.arguments();
    return Outcome::Replied;
  }
  if (answer.type() == QDBusMessage::ErrorMessage && answer.errorName() == QString::fromLatin1(kQdmErrorException))
    return Outcome::MethodFailed;
  call_failed_ = true;
  CheckManagerStillThere();
  return Outcome::CallFailed;
}

QdmBusManager::Outcome QdmBusManager::Call(const char* method, const QList<QVariant>& arguments,
                                           QList<QVariant>& reply) {
  // No time-out: INT_MAX is the bus library's "wait for ever". The wait goes on beside the windows.
  const QDBusMessage message = MethodCall(method, arguments);
  const QDBusMessage answer =
      QdmWait("the device manager", [&] { return connection_.call(message, QDBus::Block, INT_MAX); });
  return Take(answer, reply);
}

uint32_t QdmBusManager::CallU(const char* method, const QList<QVariant>& arguments) {
  QList<QVariant> reply;
  if (Call(method, arguments, reply) != Outcome::Replied || reply.isEmpty()) return 0;
  return reply[0].toUInt();
}

int32_t QdmBusManager::CallI(const char* method, const QList<QVariant>& arguments) {
  QList<QVariant> reply;
  if (Call(method, arguments, reply) != Outcome::Replied || reply.isEmpty()) return 0;
  return reply[0].toInt();
}

int32_t QdmBusManager::CallWithBytes(const char* method, const QList<QVariant>& arguments, std::string& bytes) {
  QList<QVariant> reply;
  bytes.clear();
  if (Call(method, arguments, reply) != Outcome::Replied || reply.size() < 2) return 0;
  bytes = Bytes(reply[1]);
  return reply[0].toInt();
}

int32_t QdmBusManager::CallWithNumber(const char* method, const QList<QVariant>& arguments, uint32_t& number) {
  QList<QVariant> reply;
  if (Call(method, arguments, reply) != Outcome::Replied || reply.size() < 2) return 0;
  number = reply[1].toUInt();
  return reply[0].toInt();
}

bool QdmBusManager::CallReporting(const char* method, const QList<QVariant>& arguments, QList<QVariant>& reply) {
  return Call(method, arguments, reply) == Outcome::Replied;
}

uint32_t QdmBusManager::GetConfigHandle() { return CallU("GetConfigHandle", {}); }
uint32_t QdmBusManager::GetDeviceCount(uint32_t cfg) { return CallU("GetDeviceCount", {U(cfg)}); }

bool QdmBusManager::GetDevicePortName(uint32_t cfg, uint32_t no, std::string& name) {
  QList<QVariant> reply;
  if (!CallReporting("GetDevicePortName", {U(cfg), U(no)}, reply) || reply.size() < 2 || !reply[0].toBool())
    return false;
  name = Bytes(reply[1]);
  return true;
}

bool QdmBusManager::GetDeviceID(uint32_t cfg, uint32_t no, std::string& id) {
  QList<QVariant> reply;
  if (!CallReporting("GetDeviceID", {U(cfg), U(no)}, reply) || reply.size() < 2 || !reply[0].toBool()) return false;
  id = Bytes(reply[1]);
  return true;
}

uint32_t QdmBusManager::OpenDevice(uint32_t cfg, uint32_t no) { return CallU("OpenDevice", {U(cfg), U(no)}); }

bool QdmBusManager::CloseDevice(uint32_t h) {
  QList<QVariant> reply;
  return CallReporting("CloseDevice", {U(h)}, reply);
}

int32_t QdmBusManager::Lock() { return CallI("Lock", {}); }
int32_t QdmBusManager::Unlock() { return CallI("Unlock", {}); }

bool QdmBusManager::AddNotifyWindow(int32_t id) {
  QList<QVariant> reply;
  return CallReporting("AddNotifyWindow", {I(id)}, reply);
}

bool QdmBusManager::RemoveNotifyWindow(int32_t id) {
  QList<QVariant> reply;
  return CallReporting("RemoveNotifyWindow", {I(id)}, reply);
}

uint32_t QdmBusManager::GetStatus() { return CallU("GetStatus", {}); }

int32_t QdmBusManager::DeviceReadID(uint32_t h, std::string& id) { return CallWithBytes("DeviceReadID", {U(h)}, id); }
int32_t QdmBusManager::DevicePurge(uint32_t h) { return CallI("DevicePurge", {U(h)}); }
int32_t QdmBusManager::DeviceF6Request(uint32_t h, const std::string& data) {
  return CallI("DeviceF6Request", {U(h), AY(data)});
}
int32_t QdmBusManager::DeviceF6Read(uint32_t h, std::string& data) { return CallWithBytes("DeviceF6Read", {U(h)}, data); }
int32_t QdmBusManager::DeviceF6GetValue(uint32_t h, uint8_t address, uint32_t size, uint32_t& value) {
  return CallWithNumber("DeviceF6GetValue", {U(h), Y(address), U(size)}, value);
}
int32_t QdmBusManager::DeviceF6GetThresholdValue(uint32_t h, uint8_t address, uint32_t size, int32_t threshold,
                                                 uint32_t& value) {
  return CallWithNumber("DeviceF6GetThresholdValue", {U(h), Y(address), U(size), I(threshold)}, value);
}
int32_t QdmBusManager::DeviceF6Execute(uint32_t h, const std::string& command, std::string& answer) {
  return CallWithBytes("DeviceF6Execute", {U(h), AY(command)}, answer);
}
int32_t QdmBusManager::DeviceF6GetDword(uint32_t h, const std::string& key, uint32_t& value) {
  return CallWithNumber("DeviceF6GetDword", {U(h), AY(key)}, value);
}
int32_t QdmBusManager::DeviceF6PutDword(uint32_t h, const std::string& key, uint32_t value) {
  return CallI("DeviceF6PutDword", {U(h), AY(key), U(value)});
}
// Large blocks travel in pieces of at most kQdmMaxBlockBytes, one call each, so that no message
// comes near the bus's limits and the manager serves other clients between the pieces. The first
// piece that fails ends the transfer with that piece's result.
int32_t QdmBusManager::DeviceF6ReadBlock(uint32_t h, uint32_t offset, uint32_t size, std::string& data) {
  if (size <= kQdmMaxBlockBytes) return CallWithBytes("DeviceF6ReadBlock", {U(h), U(offset), U(size)}, data);
  data.clear();
  std::string whole;
  whole.reserve(size);
  int32_t result = 0;
  for (uint64_t done = 0; done < size;) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kQdmMaxBlockBytes, size - done));
    std::string bytes;
    result = CallWithBytes("DeviceF6ReadBlock", {U(h), U(static_cast<uint32_t>(offset + done)), U(piece)}, bytes);
    if (result == 0) return 0;
    whole += bytes;
    done += piece;
  }
  data = std::move(whole);
  return result;
}
int32_t QdmBusManager::DeviceF6WriteBlock(uint32_t h, uint32_t offset, const std::string& data) {
  if (data.size() <= kQdmMaxBlockBytes) return CallI("DeviceF6WriteBlock", {U(h), U(offset), AY(data)});
  int32_t result = 0;
  for (size_t done = 0; done < data.size(); done += kQdmMaxBlockBytes) {
    const std::string piece = data.substr(done, kQdmMaxBlockBytes);
    result = CallI("DeviceF6WriteBlock", {U(h), U(static_cast<uint32_t>(offset + done)), AY(piece)});
    if (result == 0) return 0;
  }
  return result;
}
uint32_t QdmBusManager::DeviceGetHandle(uint32_t h) {
  QList<QVariant> reply;
  if (Call("DeviceGetHandle", {U(h)}, reply) != Outcome::Replied || reply.isEmpty()) return 0xFFFFFFFFu;
  return reply[0].toUInt();
}
int32_t QdmBusManager::DeviceGetPortName(uint32_t h, std::string& name) {
  return CallWithBytes("DeviceGetPortName", {U(h)}, name);
}
int32_t QdmBusManager::DeviceGetID(uint32_t h, std::string& id) { return CallWithBytes("DeviceGetID", {U(h)}, id); }
uint32_t QdmBusManager::DirectControl(uint32_t command, uint32_t param) {
  return CallU("DirectControl", {U(command), U(param)});
}
uint32_t QdmBusManager::DeviceDirectReadByte(uint32_t h, uint16_t offset, uint32_t default_value) {
  return CallU("DeviceDirectReadByte", {U(h), Q(offset), U(default_value)});
}
int32_t QdmBusManager::DeviceDirectWriteByte(uint32_t h, uint16_t offset, uint8_t value) {
  return CallI("DeviceDirectWriteByte", {U(h), Q(offset), Y(value)});
}
uint32_t QdmBusManager::GetDeviceDriverNo(uint32_t cfg, uint32_t no) {
  return CallU("GetDeviceDriverNo", {U(cfg), U(no)});
}
uint32_t QdmBusManager::DeviceGetDriverNo(uint32_t h) { return CallU("DeviceGetDriverNo", {U(h)}); }
int32_t QdmBusManager::LockDeviceDriverInfo(uint32_t drv) { return CallI("LockDeviceDriverInfo", {U(drv)}); }
int32_t QdmBusManager::UnlockDeviceDriverInfo(uint32_t drv) { return CallI("UnlockDeviceDriverInfo", {U(drv)}); }
int32_t QdmBusManager::GetDeviceDriverInfoString(uint32_t drv, uint32_t group, const std::string& key, int32_t no,
                                                 std::string& value) {
  return CallWithBytes("GetDeviceDriverInfoString", {U(drv), U(group), AY(key), I(no)}, value);
}
uint32_t QdmBusManager::GetDeviceDriverInfoListSize(uint32_t drv, uint32_t group, const std::string& key) {
  return CallU("GetDeviceDriverInfoListSize", {U(drv), U(group), AY(key)});
}
int32_t QdmBusManager::UpdatePort(const std::string& name) { return CallI("UpdatePort", {AY(name)}); }

void QdmBusManager::StartUpdatePort(const std::string& name, std::function<void(int32_t)> done) {
  // No time-out here either: a port's check over a slow or silent line takes seconds.
  const uint64_t serial = ++next_probe_;
  probes_[serial] = std::move(done);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(MethodCall("UpdatePort", {AY(name)}), INT_MAX), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    // A probe taken from this object (its manager ended) has been answered elsewhere.
    const auto probe = probes_.find(serial);
    if (probe == probes_.end()) return;
    QList<QVariant> reply;
    const bool replied = Take(call->reply(), reply) == Outcome::Replied && !reply.isEmpty();
    // The caller may leave the manager in done, and this object goes with it: nothing of it is
    // touched afterwards.
    std::function<void(int32_t)> callback = std::move(probe->second);
    probes_.erase(probe);
    callback(replied ? reply[0].toInt() : 0);
  });
}
int32_t QdmBusManager::GetPortNames(int32_t mode, std::string& names) {
  return CallWithBytes("GetPortNames", {I(mode)}, names);
}
int32_t QdmBusManager::DeviceF6GetBaudrate(uint32_t h, uint32_t& speed) {
  return CallWithNumber("DeviceF6GetBaudrate", {U(h)}, speed);
}
int32_t QdmBusManager::DeviceF6DefSample(uint32_t h, const std::string& data) {
  return CallI("DeviceF6DefSample", {U(h), AY(data)});
}
int32_t QdmBusManager::DeviceF6ReadSamples(uint32_t h, uint32_t size, uint32_t timeout, std::string& data) {
  return CallWithBytes("DeviceF6ReadSamples", {U(h), U(size), U(timeout)}, data);
}

QdmWaitRunner QdmSetWaitRunner(QdmWaitRunner runner) { return std::exchange(WaitRunner(), std::move(runner)); }
QdmWaitNoter QdmSetWaitNoter(QdmWaitNoter noter) { return wait_noter.exchange(noter); }

}  // namespace qv

#include "devclient/qdm_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "devclient/manager_start.h"
#include "devclient/qdm_client_util.h"
#include "devclient/qdm_wait.h"
#include "devman/bus/qdm_names.h"
#include "devman/bus/session_bus.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a manager that the library started itself may take to appear on the bus.
constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kStartPoll = std::chrono::milliseconds(20);

// The bus answers its own calls at once unless its daemon has stopped.
constexpr milliseconds kBusAnswerBound{5000};
// Starting the manager through the bus: the bus answers once the program has taken its name.
constexpr milliseconds kActivationBound{30000};
// Making a connection: the bus's greeting and the connection's name.
constexpr milliseconds kConnectBound{5000};

// What a call of the manager can take. The manager gives a logger at most kLoggerByteLimit for
// each answer byte (its link's time-out) before it fails the call, so a call that moves n bytes
// over the line takes at most n times that; beside its bytes, a call on a device opens the port,
// exchanges the identity or a command's echo and answer, and the manager tries it twice
// (kDeviceRoom). A call that touches no device is answered at once (kLookupRoom); Update all ports
// opens and asks every port in turn (kAllPortsRoom).
constexpr milliseconds kLoggerByteLimit{200};
constexpr milliseconds kLookupRoom{10000};
constexpr milliseconds kDeviceRoom{120000};
constexpr milliseconds kAllPortsRoom{600000};
constexpr uint32_t kUpdateAllPorts = 16;
// How much longer a call may wait behind other calls on the manager (another program's long block
// read on the same port) while the manager shows that it runs.
constexpr milliseconds kBehindOthersRoom{600000};
// A call still waiting after kBusyAfter, beside the time its bytes take at a usual line speed
// (kUsualByteTime), while the manager answers pings, waits behind other calls: the program is told.
constexpr milliseconds kBusyAfter{3000};
constexpr std::chrono::microseconds kUsualByteTime{2000};
// Whether the manager runs: a ping, which its bus library answers beside whatever the manager does,
// sent once a call has waited kPingAfter and every kPingPeriod after; a manager that answers none
// within kPingBound has stopped (a stopped process, or a bus daemon that stopped).
constexpr milliseconds kPingAfter{1000};
// A manager seen stopped is asked with a short ping before it is reached again: one that runs again
// answers at once, and one still stopped does not hold every call of a command for a whole bound.
constexpr milliseconds kStoppedPingBound{500};
constexpr milliseconds kPingPeriod{2000};
constexpr milliseconds kPingBound{5000};

std::atomic<int> calls_waiting{0};

QdmWaitRunner& WaitRunner() {
  static QdmWaitRunner runner;
  return runner;
}

std::atomic<QdmWaitNoter> wait_noter{nullptr};
std::atomic<QdmWaitRemarkNoter> remark_noter{nullptr};

void NoteRemark(const char* remark) {
  if (const QdmWaitRemarkNoter noter = remark_noter.load()) noter(remark);
}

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

// Whether the call has been answered (a reply, or an error the bus library made for it) by the
// deadline. The bus library's own time-out runs on its thread, which a connection being made
// holds (connectToBus): the deadline is this thread's own.
bool AnsweredBy(const QDBusPendingCall& call, Clock::time_point deadline, const std::atomic<bool>* stop = nullptr) {
  auto pause = std::chrono::microseconds(50);
  while (!call.isFinished()) {
    if (Clock::now() >= deadline || (stop && stop->load())) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
  }
  return true;
}

int TimeoutMs(milliseconds bound) { return static_cast<int>(std::min<int64_t>(bound.count(), INT_MAX)); }

// The error the bus library makes for a call that got no answer in its time.
bool NoAnswer(const QDBusMessage& answer) {
  return answer.type() == QDBusMessage::ErrorMessage &&
         (answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
          answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout"));
}

// One call to the bus itself, as a plain message, so that it may wait on any thread: none when the
// bus did not answer in time, a null message when it answered with an error. No call to the bus
// waits on a window's thread: its callers run beside it.
std::optional<QDBusMessage> BusCall(QDBusConnection& connection, const char* method, const QList<QVariant>& arguments,
                                    milliseconds bound = kBusAnswerBound) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
  message.setArguments(arguments);
  const QDBusPendingCall call = connection.asyncCall(message, TimeoutMs(bound));
  if (!AnsweredBy(call, Clock::now() + bound) || NoAnswer(call.reply())) return std::nullopt;
  const QDBusMessage answer = call.reply();
  return answer.type() == QDBusMessage::ReplyMessage ? answer : QDBusMessage();
}

QVariant ServiceName() { return QVariant(QString::fromLatin1(kQdmServiceName)); }

// Whether the manager's name has an owner; none when the bus did not answer.
std::optional<bool> HasOwner(QDBusConnection& connection) {
  const std::optional<QDBusMessage> answer = BusCall(connection, "NameHasOwner", {ServiceName()});
  if (!answer) return std::nullopt;
  return !answer->arguments().isEmpty() && answer->arguments()[0].toBool();
}

// The unique name that owns the manager's name now; empty when none, nothing when the bus did not
// answer.
std::optional<QString> ManagerOwner(QDBusConnection& connection) {
  const std::optional<QDBusMessage> answer = BusCall(connection, "GetNameOwner", {ServiceName()});
  if (!answer) return std::nullopt;
  return answer->arguments().isEmpty() ? QString() : answer->arguments()[0].toString();
}

bool WaitForOwner(QDBusConnection& connection) {
  const auto deadline = Clock::now() + kStartWait;
  for (;;) {
    const std::optional<bool> owned = HasOwner(connection);
    if (!owned) return false;
    if (*owned) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kStartPoll);
  }
}

// A manager on the bus: the one there, else one the bus starts (an activation file), else the
// program started here. A bus that does not answer reaches none.
bool ReachManager(QDBusConnection& connection) {
  const std::optional<bool> owned = HasOwner(connection);
  if (!owned) return false;
  if (*owned) return true;
  const std::optional<QDBusMessage> activation =
      BusCall(connection, "StartServiceByName", {ServiceName(), QVariant(0u)}, kActivationBound);
  if (!activation) return false;
  if (activation->type() == QDBusMessage::ReplyMessage && HasOwner(connection).value_or(false)) return true;
  const std::string program = FindManagerProgram();
  return !program.empty() && StartManagerProgram(program) && WaitForOwner(connection);
}

// The unique name of the last manager that stopped answering.
std::mutex stopped_mutex;
QString stopped_owner;

// Whether the manager owner on the bus is one seen stopped that still answers no short ping.
bool StillStopped(QDBusConnection& connection) {
  QString stopped;
  {
    std::lock_guard lock(stopped_mutex);
    stopped = stopped_owner;
  }
  if (stopped.isEmpty() || ManagerOwner(connection).value_or(QString()) != stopped) return false;
  QDBusMessage ping = QDBusMessage::createMethodCall(stopped, QStringLiteral("/"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  ping.setAutoStartService(false);
  const QDBusPendingCall call = connection.asyncCall(ping, TimeoutMs(kStoppedPingBound));
  if (AnsweredBy(call, Clock::now() + kStoppedPingBound) && !NoAnswer(call.reply())) {
    std::lock_guard lock(stopped_mutex);
    stopped_owner.clear();
    return false;
  }
  return true;
}

// Connections whose making outlived its bound and still goes on.
std::atomic<int> connections_under_way{0};

// A connection to the session bus under name, made on a thread of its own and waited for at most
// kConnectBound: a bus daemon that has stopped answers no greeting, and the bus library would wait
// for it on its own thread (which every connection of the process shares) far longer, holding its
// table of connections meanwhile. A connection given up on is left to its thread, which ends it
// once the bus library is done with it; until then nothing of the library looks a connection up by
// its name (that would wait on the same table), and no other is tried. Not connected when none was
// made in time.
QDBusConnection ConnectWithinBound(const QString& name) {
  if (connections_under_way.load() > 0) return QDBusConnection(QString());
  struct Attempt {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool given_up = false;
    QDBusConnection connection{QString()};
  };
  auto attempt = std::make_shared<Attempt>();
  ++connections_under_way;
  try {
    std::thread([attempt, name] {
      QDBusConnection connection = ConnectToSessionBus(name);
      std::unique_lock lock(attempt->mutex);
      attempt->done = true;
      if (attempt->given_up) {
        lock.unlock();
        QDBusConnection::disconnectFromBus(name);
      } else {
        attempt->connection = connection;
        attempt->ended.notify_all();
      }
      --connections_under_way;
    }).detach();
  } catch (const std::system_error&) {
    --connections_under_way;
    return ConnectToSessionBus(name);  // no thread to be had: connected here
  }
  std::unique_lock lock(attempt->mutex);
  if (!attempt->ended.wait_for(lock, kConnectBound, [&] { return attempt->done; })) {
    attempt->given_up = true;
    return QDBusConnection(QString());
  }
  return attempt->connection;
}

// Whether the calls and bytes of a method touch a device: the port's link, and its time per byte.
bool OnDevice(const QString& method) {
  static const QStringList kDeviceCalls = {QStringLiteral("OpenDevice"), QStringLiteral("CloseDevice"),
                                           QStringLiteral("UpdatePort"), QStringLiteral("DeviceReadID"),
                                           QStringLiteral("DevicePurge")};
  return method.startsWith(QStringLiteral("DeviceF6")) || method.startsWith(QStringLiteral("DeviceDirect")) ||
         kDeviceCalls.contains(method);
}

// The bytes of a call that cross the line: those sent, and those a block read asks for.
int64_t LineBytes(const QDBusMessage& message) {
  int64_t bytes = 0;
  const QList<QVariant> arguments = message.arguments();
  for (const QVariant& argument : arguments)
    if (argument.metaType() == QMetaType::fromType<QByteArray>()) bytes += argument.toByteArray().size();
  if (message.member() == QStringLiteral("DeviceF6ReadBlock") && arguments.size() >= 3) bytes += arguments[2].toUInt();
  return bytes;
}

// What the call can take when the manager serves it at once.
milliseconds CallBound(const QDBusMessage& message) {
  const QString method = message.member();
  const QList<QVariant> arguments = message.arguments();
  if (method == QStringLiteral("DirectControl") && !arguments.isEmpty() && arguments[0].toUInt() == kUpdateAllPorts)
    return kAllPortsRoom;
  if (!OnDevice(method)) return kLookupRoom;
  milliseconds bound = kDeviceRoom;
  if (method == QStringLiteral("DeviceF6ReadSamples") && arguments.size() >= 3)
    bound += milliseconds(arguments[2].toUInt());
  return bound + LineBytes(message) * kLoggerByteLimit;
}

}  // namespace

std::unique_ptr<QdmManager> ConnectToDeviceManager() {
  // A connection of the library's own for each connected period: the manager's bookkeeping of
  // locks, handles and registrations follows it, and leaving the bus undoes all of them.
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("qv_qdmcl_%1").arg(++serial);
  // Connecting, asking the bus and starting a manager (seconds) all wait beside the windows; the
  // manager object is made there too (hooking its signals asks the bus) and then belongs to the
  // caller's thread, where its notifications arrive.
  QThread* const home = QThread::currentThread();
  std::unique_ptr<QdmBusManager> manager;
  QdmWait("the session bus", [&] {
    QDBusConnection connection = ConnectWithinBound(name);
    // A connection given up on is ended by the thread that still makes it.
    if (!connection.isConnected()) return;
    if (!ReachManager(connection) || StillStopped(connection)) {
      QDBusConnection::disconnectFromBus(name);
      return;
    }
    manager = std::make_unique<QdmBusManager>(connection, name);
    manager->moveToThread(home);
  });
  return manager;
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
  // A connection still being made holds the bus library's table of connections: no bus is reached now.
  if (connections_under_way.load() > 0) return false;
  const QByteArray now = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (name.isEmpty() || now != address || !QDBusConnection(name).isConnected()) {
    if (!name.isEmpty()) QDBusConnection::disconnectFromBus(name);
    address = now;
    name = QStringLiteral("qv_qdmcl_probe_%1").arg(++serial);
    const QString probe = name;
    QdmWait("the session bus", [&] { return ConnectWithinBound(probe).isConnected(); });
  }
  QDBusConnection connection(name);
  return connection.isConnected() &&
         QdmWait("the session bus", [&] { return HasOwner(connection).value_or(false); });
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
  owner_ = QdmWait("the session bus", [this] { return ManagerOwner(connection_); }).value_or(QString());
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
  std::optional<QString> owner;
  if (connection_.isConnected()) owner = QdmWait("the session bus", [this] { return ManagerOwner(connection_); });
  if (owner == owner_) return;
  // A bus that went may be seen only by the owner lookup failing: the connection is asked after it.
  bus_ended_ = !connection_.isConnected();
  // A bus still connected that does not answer has stopped, and the manager behind it is out of reach.
  if (!owner && !bus_ended_) {
    StoppedAnswering();
    return;
  }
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
  // The bus library's own time-out with the manager still there: it kept the call past its bound.
  if (!ended_ && NoAnswer(answer)) StoppedAnswering();
  return Outcome::CallFailed;
}

QdmBusManager::Outcome QdmBusManager::Call(const char* method, const QList<QVariant>& arguments,
                                           QList<QVariant>& reply) {
  // A manager left behind answers nothing more: no call waits on it again.
  if (ended_) {
    call_failed_ = true;
    return Outcome::CallFailed;
  }
  // The wait goes on beside the windows, within the call's bound.
  const QDBusMessage message = MethodCall(method, arguments);
  std::optional<QDBusMessage> answer;
  QdmWait("the device manager", [&] { answer = Await(message); });
  if (!answer) {
    StoppedAnswering();
    return Outcome::CallFailed;
  }
  return Take(*answer, reply);
}

std::optional<QDBusMessage> QdmBusManager::Await(const QDBusMessage& message) {
  const Clock::time_point start = Clock::now();
  const milliseconds bound = CallBound(message) + kBehindOthersRoom;
  const Clock::time_point last = start + bound;
  const QDBusPendingCall call = connection_.asyncCall(message, TimeoutMs(bound));
  const Clock::time_point busy_from =
      start + kBusyAfter + std::chrono::duration_cast<milliseconds>(LineBytes(message) * kUsualByteTime);
  Clock::time_point next_ping = start + kPingAfter;
  // The remark, once made, goes when the call is over, however it ends.
  struct Remark {
    bool made = false;
    ~Remark() {
      if (made) NoteRemark("");
    }
  } remark;
  while (!AnsweredBy(call, std::min(next_ping, last), &ended_)) {
    if (ended_ || Clock::now() >= last || !ManagerAnswersPing()) return std::nullopt;
    if (!remark.made && Clock::now() >= busy_from) {
      remark.made = true;
      NoteRemark(kQdmBusyRemark);
    }
    next_ping = Clock::now() + kPingPeriod;
  }
  return call.reply();
}

bool QdmBusManager::ManagerAnswersPing() {
  if (owner_.isEmpty()) return false;
  QDBusMessage ping = QDBusMessage::createMethodCall(owner_, QStringLiteral("/"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  ping.setAutoStartService(false);
  const QDBusPendingCall call = connection_.asyncCall(ping, TimeoutMs(kPingBound));
  // Any answer but none in time will do: a manager that has left the bus is told by the bus, and
  // the call's own failure follows.
  return AnsweredBy(call, Clock::now() + kPingBound) && !NoAnswer(call.reply());
}

void QdmBusManager::StoppedAnswering() {
  if (ended_) return;
  {
    std::lock_guard lock(stopped_mutex);
    stopped_owner = owner_;
  }
  stopped_answering_ = true;
  Ended();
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
  // Bounded as a waiting call is; meanwhile pings tell a manager that has stopped.
  const uint64_t serial = ++next_probe_;
  probes_[serial] = std::move(done);
  const QDBusMessage message = MethodCall("UpdatePort", {AY(name)});
  auto* watcher =
      new QDBusPendingCallWatcher(connection_.asyncCall(message, TimeoutMs(CallBound(message) + kBehindOthersRoom)), this);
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
  if (!probe_pings_) {
    probe_pings_ = new QTimer(this);
    probe_pings_->setInterval(kPingPeriod);
    connect(probe_pings_, &QTimer::timeout, this, &QdmBusManager::PingForProbes);
  }
  if (!probe_pings_->isActive()) probe_pings_->start();
}

void QdmBusManager::PingForProbes() {
  if (probes_.empty() || ended_ || owner_.isEmpty()) {
    probe_pings_->stop();
    return;
  }
  if (ping_under_way_) return;
  ping_under_way_ = true;
  QDBusMessage ping = QDBusMessage::createMethodCall(owner_, QStringLiteral("/"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  ping.setAutoStartService(false);
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(ping, TimeoutMs(kPingBound)), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    ping_under_way_ = false;
    if (ended_ || !NoAnswer(call->reply())) return;
    // Stopped while only probes wait on it: told as an end, so that the lists are read again from
    // the manager reached next, and the probes, which it will never answer, get their failure value
    // from the event loop (the caller may leave this object in them).
    StoppedAnswering();
    for (std::function<void(int32_t)>& done : TakeUnansweredProbes())
      QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done(0); }, Qt::QueuedConnection);
    if (end_handler_) end_handler_();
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
QdmWaitRemarkNoter QdmSetWaitRemarkNoter(QdmWaitRemarkNoter noter) { return remark_noter.exchange(noter); }

}  // namespace qv

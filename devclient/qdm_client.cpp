// The client library's process-wide state and its exported functions.
#include "devclient/qdm_client.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devclient/qdm_bus.h"
#include "devclient/qdm_client_util.h"
#include "devclient/qdm_manager.h"
#include "devclient/qdm_notify_event.h"
#include "devclient/qdm_wait.h"
#include "model/driver/device_manager_client.h"

namespace qv {
namespace {

// The manager's status bit that says it is closing: no new clients then.
constexpr uint32_t kStatusClosing = 2;
// Handles the last QdmDestroy closes for the caller.
constexpr size_t kRememberedHandles = 24;
// How long QdmUpdate waits while the manager rebuilds its table (handle 0).
constexpr auto kRebuildWait = std::chrono::milliseconds(200);
// Device and driver counts above this are taken as this: no manager serves more, and a larger count
// from a broken or foreign peer on the bus would have the caller allocate and ask without end.
constexpr uint32_t kMaxTableEntries = 4096;
// How often QdmUpdate reads the table again while the configuration keeps changing under it.
constexpr int kMaxUpdateRounds = 50;

struct Registration {
  QPointer<QObject> receiver;
  QObject* address;  // to find the receiver's registrations even after it has gone
  int32_t id;
  uint32_t message;
};

struct State {
  int32_t use_count = 0;
  std::unique_ptr<QdmManager> manager;
  uint32_t config_handle = 0;
  std::vector<tF6DeviceInfo> table;
  std::vector<uint32_t> handles;
  // Every handle the current manager gave and nobody closed yet.
  std::vector<uint32_t> opened;
  // Handles still open when their manager ended: they mean nothing to a later manager.
  std::vector<uint32_t> ended_handles;
  std::vector<Registration> registrations;
  int32_t last_id = 0;
  // Which registrations have had the notification of the current configuration handle.
  uint32_t notified_handle = 0;
  std::vector<bool> notified;
  QdmConnector connector;
  // The manager the library reached has ended since the caller last asked (QdmManagerEnded).
  bool ended = false;
  // How many managers the library reached have ended under it (QdmManagerEndCount).
  uint32_t end_count = 0;
  // The last of them went with the session bus, and no manager has been reached since
  // (QdmSessionBusEnded).
  bool bus_ended = false;
  // The next call starts the manager again, as the first one did.
  bool start_again = false;
  // Managers left while a call to one of them may still wait beside the windows (the windows' events
  // run meanwhile, and one of them may reach the library): freed once no call waits.
  std::vector<std::unique_ptr<QdmManager>> left;
  // Notifications that came while a call waited beside the windows: posted once none waits, so that
  // a receiver does not read its lists again in the middle of a command's call.
  std::vector<std::pair<QPointer<QObject>, std::pair<uint32_t, uint32_t>>> held;
};

State& S() {
  static State state;
  return state;
}

std::atomic<QdmManagerLeftNoter> left_noter{nullptr};

constexpr int kHeldRetryMs = 10;

void PostHeld() {
  State& s = S();
  QCoreApplication* app = QCoreApplication::instance();
  if (s.held.empty() || !app) return;
  if (QdmBusCallsWaiting() > 0) {
    QTimer::singleShot(kHeldRetryMs, app, PostHeld);
    return;
  }
  for (auto& [receiver, event] : std::exchange(s.held, {}))
    if (receiver) QCoreApplication::postEvent(receiver.data(), new QdmNotifyEvent(event.first, event.second));
}

// Tells the receiver of a notification, or holds it while a call waits.
void PostNotification(QObject* receiver, uint32_t message, uint32_t cfg) {
  State& s = S();
  if (QdmBusCallsWaiting() == 0 && s.held.empty()) {
    QCoreApplication::postEvent(receiver, new QdmNotifyEvent(message, cfg));
    return;
  }
  s.held.push_back({QPointer<QObject>(receiver), {message, cfg}});
  if (s.held.size() == 1) PostHeld();
}

// The manager keeps one registration per id and connection and sends one signal per registration,
// each with its message number; the signals carry no receiver. The first signal of a handle with a
// message gives every registration asking for that message its event (a receiver registered twice
// gets two); further signals of the same handle and message find them notified.
void Notify(uint32_t message, uint32_t cfg) {
  State& s = S();
  if (cfg != s.notified_handle || s.notified.size() != s.registrations.size()) {
    s.notified_handle = cfg;
    s.notified.assign(s.registrations.size(), false);
  }
  for (size_t i = 0; i < s.registrations.size(); ++i) {
    const Registration& r = s.registrations[i];
    if (s.notified[i] || r.message != message) continue;
    s.notified[i] = true;
    if (r.receiver) PostNotification(r.receiver.data(), message, cfg);
  }
}

std::unique_ptr<QdmManager> Connect() {
  State& s = S();
  return s.connector ? s.connector() : ConnectToDeviceManager();
}

// The manager object goes once no call to it waits any more; it tells nothing meanwhile.
void Leave(State& s) {
  if (s.manager) {
    s.manager->SetNotificationHandler({});
    s.manager->SetEndHandler({});
    s.left.push_back(std::move(s.manager));
  }
  if (QdmBusCallsWaiting() == 0) s.left.clear();
}

// Leaving the manager ends the library's connection, and with it the manager's record of the
// library's registrations: the library forgets them too.
void Release() {
  State& s = S();
  Leave(s);
  s.ended = false;
  s.start_again = false;
  s.registrations.clear();
  s.notified.clear();
}

void Attach();

// The manager the library reached has ended: its handles, locks and registrations went with it. The
// library leaves its connection, keeps its receivers for the next manager, and starts the manager
// again at the next call. Probes still waiting for an answer get their failure value from the
// event loop, so that the caller's search does not wait for ever.
void Lost() {
  State& s = S();
  if (!s.manager) return;
  std::vector<std::function<void(int32_t)>> probes = s.manager->TakeUnansweredProbes();
  s.bus_ended = s.manager->SessionBusEnded();
  const ManagerLeft how = s.manager->StoppedAnswering() ? ManagerLeft::kStoppedAnswering : ManagerLeft::kEnded;
  NoteManagerLeft(how);
  if (const QdmManagerLeftNoter noter = left_noter.load()) noter(how);
  Leave(s);
  s.handles.clear();
  s.ended_handles.insert(s.ended_handles.end(), s.opened.begin(), s.opened.end());
  s.opened.clear();
  s.table.clear();
  s.config_handle = 0;
  s.notified.clear();
  s.ended = true;
  ++s.end_count;
  s.start_again = true;
  for (std::function<void(int32_t)>& done : probes) {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [done = std::move(done)] { done(0); }, Qt::QueuedConnection);
  }
}

// The manager left the bus while nobody asked it: every receiver hears of it as of a change (with
// handle 0), so that the lists built from the manager are read again.
void EndedWhileIdle() {
  State& s = S();
  for (const Registration& r : s.registrations)
    if (r.receiver) PostNotification(r.receiver.data(), r.message, 0);
}

// Connects and takes the caller's lock on the manager; a closing manager is left at once. The
// receivers registered with an earlier manager are registered with this one.
void Attach() {
  State& s = S();
  s.manager = Connect();
  if (!s.manager) return;
  s.bus_ended = false;
  s.manager->SetNotificationHandler(Notify);
  s.manager->SetEndHandler(EndedWhileIdle);
  s.manager->Lock();
  if (s.manager->GetStatus() & kStatusClosing) {
    s.manager->Unlock();
    Release();
    return;
  }
  std::vector<int32_t> ids;
  for (const Registration& r : s.registrations)
    if (std::find(ids.begin(), ids.end(), r.id) == ids.end()) ids.push_back(r.id);
  for (int32_t id : ids) s.manager->AddNotifyWindow(id);
}

// The manager, or null. A caller whose create found no manager is connected on its next call once a
// manager has appeared on the bus (started by hand or by another program), so that a program started
// before the manager does not stay without one; a manager that ended under the library is started
// again by the next call. A test's connector has no bus to look at.
QdmManager* M() {
  State& s = S();
  if (!s.left.empty() && QdmBusCallsWaiting() == 0) s.left.clear();
  if (s.manager && s.manager->ManagerEnded()) Lost();
  if (!s.manager && s.use_count > 0) {
    if (s.start_again) {
      Attach();
      // Tried again by each call until one is reached: the manager that ended under the library may
      // still hold its name without answering (a stopped process) and leave later, and only a call
      // that starts one then finds a manager; none would be on the bus to be found.
      s.start_again = !s.manager;
    } else if (!s.connector && DeviceManagerOnBus()) {
      Attach();
    }
  }
  return s.manager.get();
}

bool Holds(const std::vector<uint32_t>& handles, uint32_t handle) {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// The manager for a call on a device handle; none for a handle that was open when its manager ended
// and that the current manager has not given again. Such a handle means nothing to the next manager
// (which may give its number to another device): the call fails at once instead of starting the
// manager again only to be refused, or to reach a device the caller never opened.
QdmManager* ForHandle(uint32_t handle) {
  State& s = S();
  if (s.manager && s.manager->ManagerEnded()) Lost();
  if (Holds(s.ended_handles, handle) && !Holds(s.opened, handle)) return nullptr;
  return M();
}

// Out-strings: the received bytes into the caller's string on success (never null, even when
// empty), the string destroyed and the pointer null on failure.
bool Deliver(bool ok, const std::string& bytes, tbSimpleString** out) {
  if (!ok) {
    tbSimpleStringDestroy(*out);
    *out = nullptr;
    return false;
  }
  tbSimpleString* s = tbSimpleStringAssignCharArray(*out, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!s) {  // out of memory: a failure
    *out = nullptr;
    return false;
  }
  *out = s;
  return true;
}

// A call that fails before it reaches the manager (no client object, a null in-string or key) treats
// the caller's out-string as any failure does.
bool Refuse(tbSimpleString** out) {
  if (out) {
    tbSimpleStringDestroy(*out);
    *out = nullptr;
  }
  return false;
}

// In-strings: the string's bytes, with its terminating zero for texts the manager reads as such.
std::string Bytes(const tbSimpleString* s, bool with_terminator) {
  std::string bytes(SimpleStringText(s), SimpleStringLength(s));
  if (with_terminator) bytes.push_back('\0');
  return bytes;
}

std::string Text(const char* text) { return std::string(text, std::strlen(text) + 1); }

}  // namespace

QdmConnector SetQdmConnectorForTesting(QdmConnector connector) {
  QdmConnector previous = std::move(S().connector);
  S().connector = std::move(connector);
  return previous;
}

bool QdmManagerEnded() {
  State& s = S();
  if (s.manager && s.manager->ManagerEnded()) Lost();
  const bool ended = s.ended;
  s.ended = false;
  return ended;
}

void QdmStartUpdatePort(const char* port, std::function<void(int32_t)> done) {
  if (!M() || !port) {
    done(0);
    return;
  }
  M()->StartUpdatePort(Text(port), std::move(done));
}

uint32_t QdmManagerEndCount() {
  State& s = S();
  if (s.manager && s.manager->ManagerEnded()) Lost();
  return s.end_count;
}

bool QdmSessionBusEnded() {
  State& s = S();
  if (s.manager && s.manager->ManagerEnded()) Lost();
  return s.bus_ended;
}

uint32_t QdmTableConfigHandle() { return S().config_handle; }

QdmManagerLeftNoter QdmSetManagerLeftNoter(QdmManagerLeftNoter noter) { return left_noter.exchange(noter); }

}  // namespace qv

using qv::M;
using qv::S;

extern "C" {

void QdmCreate() {
  qv::State& s = S();
  if (s.use_count++ != 0) return;
  qv::Attach();
}

void QdmDestroy() {
  qv::State& s = S();
  // A destroy without a create has nothing to undo; counting below 0 would keep the next create
  // from connecting.
  if (s.use_count == 0) return;
  if (--s.use_count != 0) return;
  // A manager that has ended holds nothing of the library's any more.
  if (s.manager && s.manager->ManagerEnded()) qv::Lost();
  if (!s.manager) {
    qv::Release();
    return;
  }
  while (!s.handles.empty()) QdmDevClose(s.handles.front());
  s.manager->Unlock();
  qv::Release();
}

bool QdmAvailable() { return M() != nullptr; }

bool QdmValid() {
  if (!M()) return false;
  M()->ResetCallFailure();
  const uint32_t current = M()->GetConfigHandle();
  return !M()->CallFailed() && current == S().config_handle;
}

bool QdmUpdate() {
  qv::QdmManager* m = M();
  if (!m) return false;
  qv::State& s = S();
  m->ResetCallFailure();
  for (int round = 1;; ++round) {
    const uint32_t h = m->GetConfigHandle();
    s.config_handle = h;
    if (h == 0) qv::QdmWait("the device manager", [] { std::this_thread::sleep_for(qv::kRebuildWait); });
    const uint32_t n = std::min(m->GetDeviceCount(h), qv::kMaxTableEntries);
    // Entries are added as they are read: a count that a manager gone on the way cannot back with
    // entries takes no memory for them.
    std::vector<tF6DeviceInfo> table;
    for (uint32_t i = 0; i < n && !m->CallFailed(); ++i) {
      tF6DeviceInfo& entry = table.emplace_back();
      std::string bytes;
      if (m->GetDeviceID(h, i, bytes))
        std::memcpy(entry.bytes.data(), bytes.data(), std::min(bytes.size(), tF6DeviceInfo::kIdentitySize));
      std::string port;
      if (!m->GetDevicePortName(h, i, port)) port.clear();
      entry.SetPortName(port.substr(0, port.find('\0')));
      entry.SetDriverNumber(m->GetDeviceDriverNo(h, i));
    }
    s.table = std::move(table);
    const bool stable = m->GetConfigHandle() == h;
    if (m->CallFailed()) {
      // The manager went away while the table was read: it belongs to no configuration.
      s.table.clear();
      s.config_handle = 0;
      return false;
    }
    if (stable) return true;
    if (round == qv::kMaxUpdateRounds) return false;
  }
}

tF6DeviceInfo* QdmGetDevBegin() { return S().table.empty() ? nullptr : S().table.data(); }
tF6DeviceInfo* QdmGetDevEnd() { return S().table.empty() ? nullptr : S().table.data() + S().table.size(); }
uint32_t QdmGetDevSize() { return static_cast<uint32_t>(S().table.size()); }

uint32_t QdmDevOpen(uint32_t device_number) {
  if (!M()) return 0;
  const uint32_t h = M()->OpenDevice(S().config_handle, device_number);
  if (h == 0 || !S().manager) return h;
  if (!qv::Holds(S().opened, h)) S().opened.push_back(h);
  if (S().handles.size() < qv::kRememberedHandles) S().handles.push_back(h);
  return h;
}

void QdmDevClose(uint32_t handle) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m) return;
  m->CloseDevice(handle);
  if (handle == 0) return;
  std::vector<uint32_t>& handles = S().handles;
  const auto found = std::find(handles.begin(), handles.end(), handle);
  if (found != handles.end()) handles.erase(found);
  // The manager hands the number out once at a time: closed, it is no longer open anywhere.
  std::erase(S().opened, handle);
}

int32_t QdmDevPurge(uint32_t handle) {
  qv::QdmManager* m = qv::ForHandle(handle);
  return m ? m->DevicePurge(handle) : 0;
}

bool QdmDevF6Request(uint32_t handle, const tbSimpleString* data) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !data) return false;
  return m->DeviceF6Request(handle, qv::Bytes(data, false)) != 0;
}

bool QdmDevF6Read(uint32_t handle, tbSimpleString** answer) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m) return qv::Refuse(answer);
  if (!answer) return false;
  std::string bytes;
  return qv::Deliver(m->DeviceF6Read(handle, bytes) != 0, bytes, answer);
}

bool QdmDevF6GetValue(uint32_t handle, uint8_t address, uint32_t size, uint32_t* value) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !value) return false;
  return m->DeviceF6GetValue(handle, address, size, *value) != 0;
}

bool QdmDevF6GetThresholdValue(uint32_t handle, uint8_t address, uint32_t size, int32_t threshold,
                               uint32_t* value) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !value) return false;
  return m->DeviceF6GetThresholdValue(handle, address, size, threshold, *value) != 0;
}

bool QdmDevF6Execute(uint32_t handle, const tbSimpleString* command, tbSimpleString** answer) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !command) return qv::Refuse(answer);
  if (!answer) return false;
  std::string bytes;
  return qv::Deliver(m->DeviceF6Execute(handle, qv::Bytes(command, true), bytes) != 0, bytes, answer);
}

bool QdmDevF6GetDword(uint32_t handle, const tbSimpleString* key, uint32_t* value) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !key || !value) return false;
  return m->DeviceF6GetDword(handle, qv::Bytes(key, true), *value) != 0;
}

bool QdmDevF6PutDword(uint32_t handle, const tbSimpleString* key, uint32_t value) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !key) return false;
  return m->DeviceF6PutDword(handle, qv::Bytes(key, true), value) != 0;
}

bool QdmDevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, tbSimpleString** data) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m) return qv::Refuse(data);
  if (!data) return false;
  std::string bytes;
  return qv::Deliver(m->DeviceF6ReadBlock(handle, address, size, bytes) != 0, bytes, data);
}

bool QdmDevF6WriteBlock(uint32_t handle, uint32_t address, const tbSimpleString* data) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !data) return false;
  return m->DeviceF6WriteBlock(handle, address, qv::Bytes(data, false)) != 0;
}

uint32_t QdmDevF6GetHandle(uint32_t handle) {
  qv::QdmManager* m = qv::ForHandle(handle);
  return m ? m->DeviceGetHandle(handle) : 0xFFFFFFFFu;
}

bool QdmDevGetPortName(uint32_t handle, tbSimpleString** name) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m) return qv::Refuse(name);
  if (!name) return false;
  std::string bytes;
  const bool ok = m->DeviceGetPortName(handle, bytes) != 0;
  return qv::Deliver(ok, bytes.substr(0, bytes.find('\0')), name);
}

bool QdmDevGetInfo(uint32_t handle, tbSimpleString** record) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m) return qv::Refuse(record);
  if (!record) return false;
  std::string bytes;
  return qv::Deliver(m->DeviceGetID(handle, bytes) != 0, bytes, record);
}

bool QdmDevReadInfo(uint32_t handle, tbSimpleString** record) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m) return qv::Refuse(record);
  if (!record) return false;
  std::string bytes;
  return qv::Deliver(m->DeviceReadID(handle, bytes) != 0, bytes, record);
}

uint32_t QdmControl(uint32_t command, uint32_t parameter) {
  return M() ? M()->DirectControl(command, parameter) : 0;
}

uint32_t QdmDevDirectReadByte(uint32_t handle, uint16_t offset, uint32_t default_value) {
  qv::QdmManager* m = qv::ForHandle(handle);
  return m ? m->DeviceDirectReadByte(handle, offset, default_value) : 0;
}

bool QdmDevDirectWriteByte(uint32_t handle, uint16_t offset, uint8_t value) {
  qv::QdmManager* m = qv::ForHandle(handle);
  return m && m->DeviceDirectWriteByte(handle, offset, value) != 0;
}

bool QdmDevF6GetBaudrate(uint32_t handle, uint32_t* speed) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || !speed) return false;
  return m->DeviceF6GetBaudrate(handle, *speed) != 0;
}

bool QdmDevF6DefSample(uint32_t handle, const void* definition, uint32_t length) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!m || (!definition && length != 0)) return false;
  const std::string bytes = length ? std::string(static_cast<const char*>(definition), length) : std::string();
  return m->DeviceF6DefSample(handle, bytes) != 0;
}

bool QdmDevF6ReadSamples(uint32_t handle, void* buffer, uint32_t size, uint32_t* received, uint32_t timeout_ms) {
  qv::QdmManager* m = qv::ForHandle(handle);
  if (!buffer) size = 0;
  if (size) std::memset(buffer, 0, size);
  uint32_t ignored = 0;
  uint32_t& count = received ? *received : ignored;
  count = 0;
  if (!m) return false;
  std::string bytes;
  if (m->DeviceF6ReadSamples(handle, size, timeout_ms, bytes) == 0) return false;
  const uint32_t c = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
  if (size) std::memcpy(buffer, bytes.data(), std::min(c, size));
  count = c;
  return c <= size;
}

uint32_t QdmDrvCount() { return M() ? std::min(M()->GetDeviceDriverNo(0, 0), qv::kMaxTableEntries) : 0; }
uint32_t QdmDevGetDrv(uint32_t handle) {
  qv::QdmManager* m = qv::ForHandle(handle);
  return m ? m->DeviceGetDriverNo(handle) : 0;
}
bool QdmDrvLock(uint32_t driver) { return M() && M()->LockDeviceDriverInfo(driver) != 0; }
bool QdmDrvUnlock(uint32_t driver) { return M() && M()->UnlockDeviceDriverInfo(driver) != 0; }

bool QdmDrvGetString(uint32_t driver, uint32_t group, const char* key, int32_t index, tbSimpleString** value) {
  if (!M() || !key) return qv::Refuse(value);
  if (!value) return false;
  std::string bytes;
  return qv::Deliver(M()->GetDeviceDriverInfoString(driver, group, qv::Text(key), index, bytes) != 0, bytes,
                     value);
}

uint32_t QdmDrvGetListSize(uint32_t driver, uint32_t group, const char* key) {
  if (!M() || !key) return 0;
  return M()->GetDeviceDriverInfoListSize(driver, group, qv::Text(key));
}

void QdmAddNotifyWindow(QObject* window) {
  if (!M() || !window) return;
  qv::State& s = S();
  // One bus id per receiver; registrations of the same receiver share it.
  int32_t id = 0;
  for (const qv::Registration& r : s.registrations)
    if (r.address == window && r.receiver) id = r.id;
  if (id == 0) id = ++s.last_id;
  if (!M()->AddNotifyWindow(id)) return;
  s.registrations.push_back({QPointer<QObject>(window), window, id, kQdmNotifyMessage});
}

void QdmRemoveNotifyWindow(QObject* window) {
  if (!M() || !window) return;
  qv::State& s = S();
  std::vector<int32_t> ids;
  for (const qv::Registration& r : s.registrations)
    if (r.address == window && std::find(ids.begin(), ids.end(), r.id) == ids.end()) ids.push_back(r.id);
  for (int32_t id : ids) M()->RemoveNotifyWindow(id);
  std::erase_if(s.registrations, [&](const qv::Registration& r) { return r.address == window; });
  s.notified.clear();
}

int32_t QdmUpdatePort(const char* port) {
  if (!M() || !port) return 0;
  return M()->UpdatePort(qv::Text(port));
}

bool QdmGetPortNames(int32_t mode, tbSimpleString** names) {
  if (!M()) return qv::Refuse(names);
  if (!names) return false;
  std::string bytes;
  return qv::Deliver(M()->GetPortNames(mode, bytes) != 0, bytes, names);
}

}  // extern "C"

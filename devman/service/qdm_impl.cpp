/*
 * Serves the bus clients of the device manager: it finds devices by number, opens them for one
 * connection and carries out reads, writes and queries on the open links. A client takes the
 * current configuration handle, picks a device number under it and calls OpenDevice; the device
 * handle it gets back leads through OwnedPort or OwnedLink to the port table and the tComm link. A
 * configuration handle that is no longer current finds no device, so numbers from an older
 * configuration cannot reach the wrong port. Ownership of handles sits behind owners_mutex_, which
 * is released before the port table is touched. ConnectionClosed gives back what a departing
 * connection still holds.
 */
#include "devman/service/qdm_impl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "devman/ports/scan_port.h"
#include "platform/ascii_text.h"
#include "platform/byte_order.h"

namespace qv {
namespace {

// Zero is a valid file descriptor, so failure needs a value of its own here, unlike in the methods
// that return 0 on failure.
constexpr uint32_t kNoFileHandle = 0xFFFFFFFF;

// A single F6 operation is run a second time when the first run fails.
template <typename Operation>
bool TriedTwice(Operation operation) {
  // The second run happens only after a failed first one, with the same captured arguments and
  // buffers. Whatever the first run already did is not undone, so an operation passed here must
  // bear being repeated.
  return operation() || operation();
}

}  // namespace

TQDMImpl::TQDMImpl(DeviceManager& manager) : manager_(manager), table_(manager.Table()) {}

// Cuts at the first zero: the bytes "ab", zero, "cd" give "ab". A lone zero gives an empty text,
// which is valid, while a byte string without a zero gives nullopt and makes the calling method
// fail.
std::optional<std::string> TQDMImpl::Text(const Bytes& bytes) {
  const size_t end = bytes.find('\0');
  if (end == Bytes::npos) return std::nullopt;  // texts arrive with their terminating zero
  return bytes.substr(0, end);
}

// Device numbers count only ports that hold a device, so they differ from port indexes. If only
// ports 0 and 2 count, number 1 passes port 0 (seen goes from 0 to 1), skips port 1 and returns
// index 2. A number past the last device, a zero handle or an outdated one gives -1.
int TQDMImpl::FindDevice(uint32_t cfg, uint32_t no) {
  if (cfg == 0 || cfg != table_.CurrentConfigHandle()) return -1;
  const int count = static_cast<int>(table_.GetPortCount());
  uint32_t seen = 0;
  for (int i = 0; i < count; ++i) {
    std::optional<tCommTag> port = table_.Port(i);
    if (!port || !tCommunication::CountsAsDevice(*port)) continue;
    if (seen++ == no) return i;
  }
  return -1;
}

// Device handles are the port index plus one, which keeps 0 free as "no handle". With three ports,
// handles 1 to 3 give indexes 0 to 2, and 4 gives -1. Ownership is not checked here; OwnedPort
// does that.
int TQDMImpl::PortOfHandle(uint32_t h) const { return h == 0 || h > table_.GetPortCount() ? -1 : static_cast<int>(h - 1); }

size_t TQDMImpl::OpenHandleCount() const {
  std::lock_guard owners(owners_mutex_);
  return handle_owner_.size();
}

// Three conditions must hold: the handle lies in the table, the map names this caller as its
// owner, and the port is still marked as opened by a client and locked. The methods that take a
// device handle go through this check before they use the port.
int TQDMImpl::OwnedPort(const std::string& caller, uint32_t h) {
  if (h == 0 || h > table_.GetPortCount()) return -1;
  {
    std::lock_guard owners(owners_mutex_);
    auto owner = handle_owner_.find(h);
    if (owner == handle_owner_.end() || owner->second != caller) return -1;
  }
  const int index = static_cast<int>(h - 1);
  std::optional<tCommTag> port = table_.Port(index);
  // The window can take a port away from its client; the handle is then no longer honoured.
  if (!port || !port->opened_by_client || !port->locked) return -1;
  return index;
}

// Null covers both a refused handle and a port that has no link, so callers need only one test.
tComm* TQDMImpl::OwnedLink(const std::string& caller, uint32_t h) {
  const int index = OwnedPort(caller, h);
  return index < 0 ? nullptr : table_.Link(index);
}

uint32_t TQDMImpl::GetConfigHandle() { return table_.CurrentConfigHandle(); }

// Uses the same test as FindDevice, so the valid device numbers run from 0 to the result minus
// one. An outdated configuration handle gives 0, just as a configuration without devices does.
uint32_t TQDMImpl::GetDeviceCount(uint32_t cfg) {
  if (cfg == 0 || cfg != table_.CurrentConfigHandle()) return 0;
  // Counted as device numbers walk: present ports that hold a device.
  const int count = static_cast<int>(table_.GetPortCount());
  uint32_t devices = 0;
  for (int i = 0; i < count; ++i) {
    std::optional<tCommTag> port = table_.Port(i);
    if (port && tCommunication::CountsAsDevice(*port)) ++devices;
  }
  return devices;
}

std::optional<Bytes> TQDMImpl::GetDeviceName(uint32_t cfg, uint32_t no) {
  const int index = FindDevice(cfg, no);
  if (index < 0) return std::nullopt;
  return table_.Port(index)->identity.Name();
}

std::optional<Bytes> TQDMImpl::GetDevicePortName(uint32_t cfg, uint32_t no) {
  const int index = FindDevice(cfg, no);
  if (index < 0) return std::nullopt;
  return table_.Port(index)->name;
}

std::optional<Bytes> TQDMImpl::GetDeviceID(uint32_t cfg, uint32_t no) {
  const int index = FindDevice(cfg, no);
  if (index < 0) return std::nullopt;
  // One local copy supplies both the pointer and the length, so the two come from the same reading
  // of the table. The record is binary and goes out at its full size, zero bytes included.
  const tDeviceIDTag identity = table_.Port(index)->identity;
  return Bytes(reinterpret_cast<const char*>(identity.bytes.data()), identity.bytes.size());
}

// Returns the new device handle or 0. The order matters: the port is locked first, then marked as
// a client's, then the configuration is checked again, and only at the end is the owner recorded.
// Until that last step OwnedPort refuses the handle.
uint32_t TQDMImpl::OpenDevice(const std::string& caller, uint32_t cfg, uint32_t no, int expected_port) {
  const int index = FindDevice(cfg, no);
  // A worker may run this some time after the call came in. If the number was resolved to port 2
  // then and names port 3 now, the opening is refused instead of giving the client another device.
  if (index < 0 || (expected_port >= 0 && index != expected_port)) return 0;
  PortManager& ports = manager_.Ports();
  if (!table_.LockPort(index, true)) {
    // The opening may have found the port held by another program: the grid says so.
    ports.OnOwnThread([&ports] { ports.RefreshPortMarks(); });
    return 0;
  }
  ports.OnOwnThread([&ports] { ports.RefreshPortMarks(); });
  table_.SetOpenedByClient(index, true);
  // Takes back the steps in reverse: the link is closed while the lock is still held, so nobody
  // else can take the port with the old link still open.
  auto undo = [&] {
    // Given to nobody: the mark and the lock go again.
    table_.SetOpenedByClient(index, false);
    table_.ClosePortLink(index);
    table_.LockPort(index, false);
    ports.OnOwnThread([&ports] { ports.UpdatePortGrid(true); });
  };
  // The configuration may have changed between FindDevice and the lock; the number would then
  // belong to an outdated list.
  if (cfg != table_.CurrentConfigHandle()) {
    undo();
    return 0;
  }
  // On the window's thread at once (and then checked again), from a worker queued to it.
  ports.OnOwnThread([&ports] { ports.UpdatePortGrid(true); });
  // The grid update can itself lead to a new configuration when it runs at once, hence the second
  // look before the handle is given out.
  if (cfg != table_.CurrentConfigHandle()) {
    undo();
    return 0;
  }
  // Opening reset the link's frame size and block mode; the stored identity says what they were.
  if (tComm* link = table_.Link(index)) link->RestoreFromIdentity(table_.Port(index)->identity);
  // Index 0 becomes handle 1. The same port gives the same number at each opening, so the number
  // alone proves nothing and the owner map has to tell clients apart.
  const uint32_t handle = static_cast<uint32_t>(index) + 1;
  std::lock_guard owners(owners_mutex_);
  handle_owner_[handle] = caller;
  return handle;
}

// The owner entry goes first, so further calls with this handle are refused before the link goes
// away. The lock is released last, after the link is closed. The mutex is held only for the map,
// not during the port work.
void TQDMImpl::ClosePort(int index) {
  {
    std::lock_guard owners(owners_mutex_);
    handle_owner_.erase(static_cast<uint32_t>(index) + 1);
  }
  table_.SetOpenedByClient(index, false);
  table_.ClosePortLink(index);
  table_.LockPort(index, false);
  PortManager& ports = manager_.Ports();
  ports.OnOwnThread([&ports] { ports.UpdatePortGrid(true); });
}

// A handle that is foreign, unknown or already closed is ignored, so closing twice does no harm to
// a later owner.
void TQDMImpl::CloseDevice(const std::string& caller, uint32_t h) {
  const int index = OwnedPort(caller, h);
  if (index >= 0) ClosePort(index);
}

// A connection's first lock creates its entry at zero and raises it to 1. The manager's total and
// this count rise together, which lets ConnectionClosed subtract exactly what is outstanding.
int32_t TQDMImpl::Lock(const std::string& caller) {
  ++locks_[caller];
  return manager_.AddClient();
}

int32_t TQDMImpl::Unlock(const std::string& caller) {
  auto lock = locks_.find(caller);
  // A connection gives back only the locks it took.
  if (lock == locks_.end()) return manager_.ClientCount();
  // An entry at zero is removed because KnowsConnection looks only at whether one exists. After
  // two Lock calls, the first Unlock leaves 1, the second removes the entry, and a third just
  // reports the current client count.
  if (--lock->second == 0) locks_.erase(lock);
  return manager_.RemoveClients(1);
}

void TQDMImpl::AddNotifyWindow(const std::string& caller, int32_t id) {
  AddNotifyWindowEx(caller, id, static_cast<int32_t>(PortManager::kNotifyMessage));
}

// The search runs through the caller's registrations before the limit is applied, so a connection
// that already holds 64 can still change the message of one of them; only a new 65th id throws.
void TQDMImpl::AddNotifyWindowEx(const std::string& caller, int32_t id, int32_t message) {
  size_t held = 0;
  for (Registration& r : registrations_) {
    if (r.connection != caller) continue;
    if (r.id == id) {
      r.message = static_cast<uint32_t>(message);
      return;
    }
    ++held;
  }
  if (held >= kMaxRegistrationsPerConnection)
    throw std::runtime_error("a connection may register at most " + std::to_string(kMaxRegistrationsPerConnection) +
                             " windows for notification");
  registrations_.push_back({caller, id, static_cast<uint32_t>(message)});
}

void TQDMImpl::RemoveNotifyWindow(const std::string& caller, int32_t id) {
  std::erase_if(registrations_, [&](const Registration& r) { return r.connection == caller && r.id == id; });
}

// Walks a copy, so a sink that leads back into registering or removing a window cannot invalidate
// the loop. Such a change takes effect from the next publication.
void TQDMImpl::Publish(uint32_t handle) {
  if (!sink_) return;
  const std::vector<Registration> registrations = registrations_;
  for (const Registration& r : registrations) sink_(r.connection, r.message, handle);
}

uint32_t TQDMImpl::GetStatus() { return manager_.Status(); }

void TQDMImpl::SetStatus(uint32_t new_status, uint32_t concerning) { manager_.SetStatus(new_status, concerning); }

// Fills a fresh record through the table for this call, whereas DeviceGetID hands out the identity
// already stored with the port.
int32_t TQDMImpl::DeviceReadID(const std::string& caller, uint32_t h, Bytes& id) {
  const int index = OwnedPort(caller, h);
  if (index < 0) return 0;
  tDeviceIDTag record;
  table_.ReadOpenDeviceIdentity(index, record);
  id.assign(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  return 1;
}

int32_t TQDMImpl::DevicePurge(const std::string& caller, uint32_t h) {
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  link->Purge(tComm::kPurgeReceive | tComm::kPurgeTransmit);
  return 1;
}

// The length comes from the byte string, so zero bytes within the request are passed on and no
// terminator is expected.
int32_t TQDMImpl::DeviceF6Request(const std::string& caller, uint32_t h, const Bytes& data) {
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  return TriedTwice([&] { return link->Request(bytes, data.size()); }) ? 1 : 0;
}

// The caller gives no size: the link's last request length decides how much is read, so
// DeviceF6Request has to come first. With no request length the method fails without reading.
int32_t TQDMImpl::DeviceF6Read(const std::string& caller, uint32_t h, Bytes& data) {
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  const size_t count = link->LastRequestLength();
  if (count == 0) return 0;
  Bytes answers(count, '\0');
  // The answer goes into a local buffer first, so the caller's data stays unchanged when both
  // attempts fail.
  if (!TriedTwice([&] { return link->Read(reinterpret_cast<uint8_t*>(answers.data()), count); })) return 0;
  data = std::move(answers);
  return 1;
}

int32_t TQDMImpl::DeviceF6GetValue(const std::string& caller, uint32_t h, uint8_t addr, uint32_t size, uint32_t& data) {
  if (size < 1 || size > 4) return 0;
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  // Starting from zeros makes short values correct: with size 2 and the bytes 34 12 read, the
  // buffer is 34 12 00 00 and loads as 0x1234. The range check on size keeps the read within these
  // four bytes.
  uint8_t buffer[4] = {};
  if (!TriedTwice([&] { return link->GetValue(addr, buffer, size); })) return 0;
  data = LoadLE32(buffer);
  return 1;
}

// Follows the same pattern as DeviceF6GetValue, with the threshold handed to the link unchanged.
int32_t TQDMImpl::DeviceF6GetThresholdValue(const std::string& caller, uint32_t h, uint8_t addr, uint32_t size,
                                            int32_t threshold, uint32_t& data) {
  if (size < 1 || size > 4) return 0;
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  uint8_t buffer[4] = {};
  if (!TriedTwice([&] { return link->GetThresholdValue(addr, buffer, threshold, size); })) return 0;
  data = LoadLE32(buffer);
  return 1;
}

int32_t TQDMImpl::DeviceF6Execute(const std::string& caller, uint32_t h, const Bytes& command, Bytes& result) {
  const std::optional<std::string> lines = Text(command);
  if (!lines) return 0;
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  // Calls on several ports run at once: each has its answer buffer.
  std::vector<char> answer(kExecuteAnswerSize, '\0');
  if (!TriedTwice([&] { return link->Execute(*lines, answer.data(), answer.size()); })) return 0;
  // The answer ends at its first zero, or at the buffer's end if there is none. The result carries
  // no terminating zero, although the command must have one.
  result.assign(answer.data(), strnlen(answer.data(), answer.size()));
  return 1;
}

// The key must arrive with its terminating zero. The link writes straight into result, so callers
// should use it only when 1 is returned.
int32_t TQDMImpl::DeviceF6GetDword(const std::string& caller, uint32_t h, const Bytes& key, uint32_t& result) {
  const std::optional<std::string> text = Text(key);
  if (!text) return 0;
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  return TriedTwice([&] { return link->GetDword(*text, result); }) ? 1 : 0;
}

int32_t TQDMImpl::DeviceF6PutDword(const std::string& caller, uint32_t h, const Bytes& key, uint32_t value) {
  const std::optional<std::string> text = Text(key);
  if (!text) return 0;
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  return TriedTwice([&] { return link->PutDword(*text, value); }) ? 1 : 0;
}

int32_t TQDMImpl::DeviceF6ReadBlock(const std::string& caller, uint32_t h, uint32_t offset, uint32_t size,
                                    Bytes& data) {
  // Checked before the buffer is allocated, so a client's size cannot cause an arbitrarily large
  // allocation. The block is then read in a single attempt, without TriedTwice.
  if (size > kMaxBlockSize) return 0;
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  Bytes block(size, '\0');
  if (!link->ReadBlock(offset, reinterpret_cast<uint8_t*>(block.data()), size)) return 0;
  data = std::move(block);
  return 1;
}

// Like DeviceF6ReadBlock this makes one attempt only; repeating a failed write is left to the
// client.
int32_t TQDMImpl::DeviceF6WriteBlock(const std::string& caller, uint32_t h, uint32_t offset, const Bytes& data) {
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  return link->WriteBlock(offset, reinterpret_cast<const uint8_t*>(data.data()), data.size()) ? 1 : 0;
}

uint32_t TQDMImpl::DeviceGetHandle(const std::string& caller, uint32_t h) {
  tComm* link = OwnedLink(caller, h);
  if (!link) return kNoFileHandle;
  const int fd = link->FileDescriptor();
  return fd < 0 ? kNoFileHandle : static_cast<uint32_t>(fd);
}

int32_t TQDMImpl::DeviceGetPortName(const std::string& caller, uint32_t h, Bytes& name) {
  const int index = OwnedPort(caller, h);
  if (index < 0) return 0;
  name = table_.Port(index)->name;
  return 1;
}

int32_t TQDMImpl::DeviceGetID(const std::string& caller, uint32_t h, Bytes& id) {
  const int index = OwnedPort(caller, h);
  if (index < 0) return 0;
  const tDeviceIDTag identity = table_.Port(index)->identity;
  id.assign(reinterpret_cast<const char*>(identity.bytes.data()), identity.bytes.size());
  return 1;
}

// The result is 0 for known and unknown commands alike, so a caller cannot learn from it whether
// anything was done. The second parameter is ignored.
uint32_t TQDMImpl::DirectControl(uint32_t command, uint32_t) {
  switch (command) {
    case 1: manager_.ShowWindow(); break;
    case 2: manager_.HideWindow(); break;
    case 16: manager_.UpdateAllPorts(); break;
    default: break;
  }
  return 0;
}

// Failure shows only as def_value. A caller that must tell the two apart can pass a value above
// 255, such as 0x100, which no byte read can produce.
uint32_t TQDMImpl::DeviceDirectReadByte(const std::string& caller, uint32_t h, uint16_t offset, uint32_t def_value) {
  tComm* link = OwnedLink(caller, h);
  uint8_t value = 0;
  if (!link || !link->DirectReadByte(offset, value)) return def_value;
  return value;
}

int32_t TQDMImpl::DeviceDirectWriteByte(const std::string& caller, uint32_t h, uint16_t offset, uint8_t value) {
  tComm* link = OwnedLink(caller, h);
  return link && link->DirectWriteByte(offset, value) ? 1 : 0;
}

// With a zero configuration handle this returns the number of drivers instead of looking up a
// device. Otherwise driver numbers start at 1: a stored index of 0 gives 1, and a negative index
// (no driver) gives 0, as does an unknown device.
uint32_t TQDMImpl::GetDeviceDriverNo(uint32_t cfg, uint32_t no) {
  if (cfg == 0) return static_cast<uint32_t>(table_.DriverCount());
  const int index = FindDevice(cfg, no);
  if (index < 0) return 0;
  const int32_t driver = table_.Port(index)->driver;
  return driver < 0 ? 0 : static_cast<uint32_t>(driver) + 1;
}

uint32_t TQDMImpl::DeviceGetDriverNo(const std::string& caller, uint32_t h) {
  const int index = OwnedPort(caller, h);
  if (index < 0) return 0;
  const int32_t driver = table_.Port(index)->driver;
  return driver < 0 ? 0 : static_cast<uint32_t>(driver) + 1;
}

int32_t TQDMImpl::LockDeviceDriverInfo(const std::string& caller, uint32_t drv) {
  if (drv == 0 || drv > table_.DriverCount()) return 0;
  if (!table_.LockDriverInfo(drv - 1)) return 0;
  // Counted only after the table has granted the hold, so the count matches what must later be
  // released. The map is keyed by the driver number from 1, while the table takes the index from
  // 0.
  ++driver_holds_[caller][drv];
  return 1;
}

int32_t TQDMImpl::UnlockDeviceDriverInfo(const std::string& caller, uint32_t drv) {
  if (drv == 0 || drv > table_.DriverCount()) return 0;
  // A connection gives back only the holds it took.
  auto holds = driver_holds_.find(caller);
  if (holds == driver_holds_.end()) return 0;
  auto hold = holds->second.find(drv);
  if (hold == holds->second.end()) return 0;
  // Empty entries are removed at both levels, since KnowsConnection takes the mere presence of a
  // connection as a sign that it still holds something.
  if (--hold->second == 0) holds->second.erase(hold);
  if (holds->second.empty()) driver_holds_.erase(holds);
  return table_.UnlockDriverInfo(drv - 1) ? 1 : 0;
}

void TQDMImpl::ClientCalled(const std::string& connection) {
  if (!connection.empty()) clients_.insert(connection);
}

int32_t TQDMImpl::GetDeviceDriverInfoString(uint32_t drv, uint32_t group, const Bytes& key, int32_t no, Bytes& value) {
  const std::optional<std::string> text = Text(key);
  if (!text || drv == 0 || drv > table_.DriverCount()) return 0;
  std::string out;
  if (!table_.GetDriverInfoString(drv - 1, group, text->c_str(), no, out)) return 0;
  // An oversized value is refused whole, not cut short, and the caller's value stays as it was.
  if (out.size() > kMaxDriverInfoBytes) return 0;
  value = std::move(out);
  return 1;
}

uint32_t TQDMImpl::GetDeviceDriverInfoListSize(uint32_t drv, uint32_t group, const Bytes& key) {
  const std::optional<std::string> text = Text(key);
  if (!text || drv == 0 || drv > table_.DriverCount()) return 0;
  return table_.GetDriverInfoListSize(drv - 1, group, text->c_str());
}

int32_t TQDMImpl::UpdatePort(const Bytes& name) {
  const int index = UpdatePortIndex(name);
  return index < 0 ? 0 : UpdatePortAt(index);
}

// Names are compared without regard to case and the first match wins. A name without its
// terminating zero is treated as unknown.
int TQDMImpl::UpdatePortIndex(const Bytes& name) {
  const std::optional<std::string> text = Text(name);
  if (!text) return -1;
  const int count = static_cast<int>(table_.GetPortCount());
  int index = -1;
  for (int i = 0; i < count && index < 0; ++i)
    if (EqualsIgnoreCase(table_.Port(i)->name, *text)) index = i;
  if (index < 0) return -1;
  // Probing is limited to a port that is absent, not in use and not marked as removed; a locked
  // port is left to its holder.
  if (const std::optional<tCommTag> port = table_.Port(index); !port->present && !port->locked && !port->removed) {
    // The port's device was away when the port was last opened: it may be back on the same node.
    ProbeAndPublish(table_, manager_.Ports(), {});
  }
  return index;
}

// Returns 0 both when the port could not be taken and when its device is unchanged. The lock marks
// are refreshed in either case, since even a failed attempt can change what the window should
// show.
int32_t TQDMImpl::UpdatePortAt(int index) {
  PortManager& ports = manager_.Ports();
  const bool taken = table_.LockPort(index, true);
  ports.OnOwnThread([&ports] { ports.RefreshPortMarks(); });
  if (!taken) return 0;
  // Read before the rescan, so that the invalidation applies only to the configuration this scan
  // started from and spares a newer one published in the meantime.
  const uint32_t handle = table_.CurrentConfigHandle();
  const bool changed = table_.RescanPort(index);
  if (changed) {
    table_.InvalidateConfigHandleIfStill(handle);
    ports.OnOwnThread([&ports] { ports.UpdatePortGrid(true); });
  }
  // The link stays open until the port is next opened, probed or closed.
  table_.LockPort(index, false);
  ports.OnOwnThread([&ports] { ports.RefreshPortMarks(); });
  return changed ? 1 : 0;
}

// Builds a list in which each name ends with a zero and one more zero ends the list: COM1 and COM2
// give "COM1", zero, "COM2", zero, zero. Without ports only the final zero remains. Mode 0 leaves
// out absent ports; other modes include them.
int32_t TQDMImpl::GetPortNames(int32_t mode, Bytes& names) {
  names.clear();
  const int count = static_cast<int>(table_.GetPortCount());
  for (int i = 0; i < count; ++i) {
    std::optional<tCommTag> port = table_.Port(i);
    if (!port || (mode == 0 && !port->present)) continue;
    names += port->name;
    names += '\0';
  }
  names += '\0';
  return 1;
}

std::optional<Bytes> TQDMImpl::GetDeviceCommPar(uint32_t cfg, uint32_t no) {
  const int index = FindDevice(cfg, no);
  if (index < 0) return std::nullopt;
  const tCommTag port = *table_.Port(index);
  // Fixed layout of 288 bytes: the name from 0, the timeout in little-endian order at 256, the
  // line settings from 260, which leaves them 28 bytes. At most 255 name bytes are copied, so byte
  // 255 stays zero and the name is always terminated.
  Bytes block(kCommParSize, '\0');
  std::memcpy(block.data(), port.line_settings_name.data(), std::min<size_t>(port.line_settings_name.size(), 255));
  StoreLE32(reinterpret_cast<uint8_t*>(block.data()) + 256, port.timeout);
  std::memcpy(block.data() + 260, port.line_settings.data(), port.line_settings.size());
  return block;
}

int32_t TQDMImpl::DeviceF6GetBaudrate(const std::string& caller, uint32_t h, uint32_t& baudrate) {
  tComm* link = OwnedLink(caller, h);
  if (!link) return 0;
  // A rate of 0 counts as failure, but it is still written to the caller's variable.
  baudrate = link->GetBaudrate();
  return baudrate != 0 ? 1 : 0;
}

// Only links that report a USB logger accept this and DeviceF6ReadSamples; others fail before
// anything is sent.
int32_t TQDMImpl::DeviceF6DefSample(const std::string& caller, uint32_t h, const Bytes& data) {
  tComm* link = OwnedLink(caller, h);
  if (!link || !link->IsUsbLogger()) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  return TriedTwice([&] { return link->DefineSample(bytes, data.size()); }) ? 1 : 0;
}

int32_t TQDMImpl::DeviceF6ReadSamples(const std::string& caller, uint32_t h, uint32_t size, uint32_t timeout,
                                      Bytes& data) {
  const int index = OwnedPort(caller, h);
  tComm* link = index < 0 ? nullptr : table_.Link(index);
  if (!link || !link->IsUsbLogger()) return 0;
  // The port's sample buffer, for this call: calls on one port run one after the other.
  std::vector<uint8_t> buffer(kSampleBufferSize, 0);
  // The port's buffer holds 1024 bytes: a larger size reads at most that much.
  const size_t wanted = std::min<size_t>(size, kSampleBufferSize);
  // Limited before narrowing to 16 bits: a timeout of 70000 becomes 65535, where a plain cast
  // would wrap to 4464.
  const uint16_t wait = static_cast<uint16_t>(std::min<uint32_t>(timeout, 0xFFFF));
  size_t received = 0;
  if (!TriedTwice([&] { return link->ReadSamples(buffer.data(), wanted, received, wait); })) return 0;
  // Only the bytes received are returned, and never more than were asked for, so the unused rest
  // of the buffer does not reach the client.
  data.assign(reinterpret_cast<const char*>(buffer.data()), std::min(received, wanted));
  return 1;
}

void TQDMImpl::ConnectionClosed(const std::string& connection) {
  // Handles are collected under the mutex and closed after it is released, because ClosePort locks
  // the same non-recursive mutex and would otherwise deadlock.
  std::vector<uint32_t> handles;
  {
    // Its handles are no longer honoured from now on; its ports close behind their work.
    std::lock_guard owners(owners_mutex_);
    for (auto owner = handle_owner_.begin(); owner != handle_owner_.end();) {
      if (owner->second != connection) {
        ++owner;
        continue;
      }
      handles.push_back(owner->first);
      owner = handle_owner_.erase(owner);
    }
  }
  for (uint32_t handle : handles) {
    const int index = static_cast<int>(handle - 1);
    // Captures index and handle by value, since a worker may run this after the loop, or the whole
    // method, has ended.
    auto close = [this, index, handle] {
      {
        // Taken from the client by the window meanwhile, and opened by another: not this one's.
        std::lock_guard owners(owners_mutex_);
        if (handle_owner_.count(handle)) return;
      }
      const std::optional<tCommTag> port = table_.Port(index);
      if (port && port->opened_by_client) ClosePort(index);
    };
    // When the worker does not accept the job, the port is closed right here, so it does not stay
    // locked for a client that has gone.
    if (!Workers().Post(index, close)) close();
  }
  std::erase_if(registrations_, [&](const Registration& r) { return r.connection == connection; });
  auto lock = locks_.find(connection);
  if (lock != locks_.end()) {
    // Copied before the erase, which invalidates the iterator. The total then drops in one step by
    // the connection's whole count.
    const int32_t count = lock->second;
    locks_.erase(lock);
    manager_.RemoveClients(count);
  }
  if (auto holds = driver_holds_.find(connection); holds != driver_holds_.end()) {
    // The table is released once per hold: driver 2 held three times means three calls with index
    // 1.
    for (const auto& [drv, count] : holds->second)
      for (int32_t i = 0; i < count; ++i) table_.UnlockDriverInfo(drv - 1);
    driver_holds_.erase(holds);
  }
  // Comes last, so the connection's bookkeeping is cleared before the manager may close. The erase
  // result keeps a connection that never called a method, or is reported twice, from triggering
  // the closing.
  if (clients_.erase(connection) != 0 && clients_.empty() && manager_.Automation() && !manager_.Closing())
    manager_.Close();
}

// Looks through the window thread's records first and takes the mutex only for the handle map.
// That map is keyed by handle, so finding a connection means walking its values.
bool TQDMImpl::KnowsConnection(const std::string& connection) const {
  if (locks_.count(connection) || driver_holds_.count(connection) || clients_.count(connection)) return true;
  std::lock_guard owners(owners_mutex_);
  for (const auto& [handle, owner] : handle_owner_)
    if (owner == connection) return true;
  return std::any_of(registrations_.begin(), registrations_.end(),
                     [&](const Registration& r) { return r.connection == connection; });
}

}  // namespace qv

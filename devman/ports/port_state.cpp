// Port state, the port lock, probing which ports exist, rescanning a port for its device, and the
// configuration handle.
#include <unistd.h>

#include <cctype>

#include "devman/ports/port_table.h"
#include "platform/ascii_text.h"

namespace qv {

uint32_t tCommunication::GetPortCount() const {
  std::lock_guard lock(state_mutex_);
  return static_cast<uint32_t>(ports_.size());
}

std::optional<tCommTag> tCommunication::Port(int index) const {
  std::lock_guard lock(state_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return std::nullopt;
  return ports_[static_cast<size_t>(index)].tag;
}

// The order of the tests decides when several flags hold: a suspended port with a known device
// reads as suspended, and a present port held by another program reads so whether or not it is
// suspended. Free is what is left, a present port without a read identity.
int tCommunication::GetPortState(const tCommTag& port) {
  if (!port.present) return kPortNotPresent;
  if (port.in_use_by_other_program) return kPortInUseByOtherProgram;
  if (port.suspended) return kPortSuspended;
  if (port.opened_by_client) return kPortOpenedByClient;
  if (port.identity.WasRead()) return kPortDeviceKnown;
  return kPortFree;
}

int tCommunication::GetPortState(int index) const {
  std::lock_guard lock(state_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return kPortNotPresent;
  return GetPortState(ports_[static_cast<size_t>(index)].tag);
}

int32_t tCommunication::LockedPortCount() const {
  std::lock_guard lock(state_mutex_);
  return locked_ports_;
}

bool tCommunication::TakeLockMarksChanged() {
  std::lock_guard lock(state_mutex_);
  bool changed = lock_marks_changed_;
  lock_marks_changed_ = false;
  return changed;
}

void tCommunication::MarkLockMarksChanged() {
  std::lock_guard lock(state_mutex_);
  lock_marks_changed_ = true;
}

tComm* tCommunication::Link(int index) {
  std::lock_guard lock(state_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return nullptr;
  return ports_[static_cast<size_t>(index)].link.get();
}

// Opens the port's link once with its internal name and parallel-port parameters and closes it
// again; the caller holds the port-table lock and the port is not locked by anyone.
bool tCommunication::OpenLinkOnce(int index, const DcbBytes* dcb, bool probe_only, bool& in_use, uint16_t& base) {
  std::string name;
  LptParameters lpt;
  tComm* link;
  {
    // Copies what the opening needs and lets the state lock go, so that other threads can read
    // port states while the link is being opened.
    std::lock_guard lock(state_mutex_);
    const PortEntry& port = ports_[static_cast<size_t>(index)];
    name = port.tag.internal_name;
    lpt = port.tag.lpt;
    link = port.link.get();
  }
  lpt.probe_only = probe_only;
  DCB line_settings;
  if (dcb && HasLineSettings(*dcb)) line_settings = DCB::Decode(dcb->data());
  bool opened = link->Open(name, dcb && HasLineSettings(*dcb) ? &line_settings : nullptr, &lpt);
  // Both answers are fetched before the close. in_use needs a failed opening, so opened and in_use
  // are never true together.
  in_use = !opened && link->InUseByOtherProgram();
  base = link->BaseAddress();
  link->Close();
  return opened;
}

// Takes the port-table lock for the length of the call and the state lock in short stretches
// inside it, not while the link opens. What keeps a port taken after the return is its locked
// flag, counted in locked_ports_; the two have to change together. A true result for a lock means
// that the link was opened, or was open already, and has its timeout set.
bool tCommunication::LockPort(int index, bool lock) {
  if (index < 0 || static_cast<size_t>(index) >= GetPortCount()) return false;
  // The checks of a lock are made while the port-table lock is held, so two threads that lock the
  // same port cannot both pass them.
  if (!semaphore_.try_lock_for(lock_wait_)) return false;
  std::unique_lock semaphore(semaphore_, std::adopt_lock);
  if (!lock) {
    {
      std::lock_guard state(state_mutex_);
      tCommTag& held = ports_[static_cast<size_t>(index)].tag;
      // Releasing a port nobody holds succeeds and leaves the counter alone, so a second release
      // does not count down twice.
      if (!held.locked) return true;
      held.locked = false;
      --locked_ports_;
      lock_marks_changed_ = true;
      // Giving a port back leaves its link as it is. A port whose device went while it was held
      // (probes pass over held ports) is no longer there once its holder lets it go.
      if (!held.removed || !held.present || held.opened_by_client) return true;
      held.present = false;
      CheckDeviceSetLocked();
    }
    return true;
  }
  tComm* link;
  tCommTag tag;
  {
    std::lock_guard state(state_mutex_);
    const PortEntry& port = ports_[static_cast<size_t>(index)];
    link = port.link.get();
    tag = port.tag;
    if (tag.grid_row < 0 || tag.removed || tag.locked || tag.suspended) return false;
  }
  if (tag.in_use_by_other_program) {
    bool in_use = false;
    uint16_t base = 0;
    if (!OpenLinkOnce(index, nullptr, false, in_use, base)) return false;
    std::lock_guard state(state_mutex_);
    PortEntry& port = ports_[static_cast<size_t>(index)];
    port.tag.base_address_found = base;
    port.tag.in_use_by_other_program = false;
  }
  {
    std::lock_guard state(state_mutex_);
    PortEntry& port = ports_[static_cast<size_t>(index)];
    // Set before the opening below, so the port already reads as locked while its link opens; a
    // failed opening has to take back both the flag and the count.
    port.tag.locked = true;
    ++locked_ports_;
    lock_marks_changed_ = true;
  }
  // A link left open (after a client's UpdatePort) to a serial device whose node has gone reaches
  // nothing any more: it is opened afresh, which tells whether the device is there.
  if (link->IsOpen() && link->IsSerial() && access(tag.internal_name.c_str(), F_OK) != 0) link->Close();
  if (!link->IsOpen()) {
    DCB line_settings;
    const bool has_settings = HasLineSettings(tag.line_settings);
    if (has_settings) line_settings = DCB::Decode(tag.line_settings.data());
    LptParameters lpt = tag.lpt;
    lpt.probe_only = false;
    const bool opened = link->Open(tag.internal_name, has_settings ? &line_settings : nullptr, &lpt);
    std::lock_guard state(state_mutex_);
    PortEntry& port = ports_[static_cast<size_t>(index)];
    if (!opened) {
      // Another program holds it, or its device is gone (the node removed, the device unplugged):
      // then the port is no longer present, which clients see in its state and the port list.
      port.tag.in_use_by_other_program = link->InUseByOtherProgram();
      // An unplugged adapter fails to open without being in use, so the port turns not present and
      // the check below withdraws the handle if the device set has changed.
      if (!port.tag.in_use_by_other_program) port.tag.present = false;
      port.tag.locked = false;
      --locked_ports_;
      lock_marks_changed_ = true;
      CheckDeviceSetLocked();
      return false;
    }
    port.tag.base_address_found = link->BaseAddress();
  }
  uint32_t timeout;
  {
    std::lock_guard state(state_mutex_);
    timeout = ports_[static_cast<size_t>(index)].tag.timeout;
  }
  // Set at each lock, also on a link left open, because a rescan may have left the timeout of a
  // parameter set on it. A stored 0 means the default.
  link->SetTimeout(timeout ? timeout : kDefaultPortTimeout);
  return true;
}

// Also true for a port that is not marked, so a true result means the port may be tried. The mark
// is cleared here by a trial opening that succeeds; a failed wait or opening leaves it as it was.
bool tCommunication::RetryPortInUse(int index) {
  {
    std::lock_guard state(state_mutex_);
    if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return false;
    const tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
    if (!tag.in_use_by_other_program) return true;
    if (tag.locked) return false;
  }
  if (!semaphore_.try_lock_for(lock_wait_)) return false;
  std::lock_guard semaphore(semaphore_, std::adopt_lock);
  {
    std::lock_guard state(state_mutex_);
    // Tested again because another thread may have locked the port while this one waited, and the
    // trial would close the link its holder uses.
    if (ports_[static_cast<size_t>(index)].tag.locked) return false;
  }
  bool in_use = false;
  uint16_t base = 0;
  if (!OpenLinkOnce(index, nullptr, false, in_use, base)) return false;
  std::lock_guard state(state_mutex_);
  tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
  tag.base_address_found = base;
  tag.in_use_by_other_program = false;
  return true;
}

bool tCommunication::SetPortOffline(int index, bool suspended) {
  {
    std::lock_guard state(state_mutex_);
    if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return false;
    const tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
    if (tag.grid_row < 0) return false;
    if (tag.suspended == suspended) return true;
  }
  if (!semaphore_.try_lock_for(lock_wait_)) return false;
  std::lock_guard semaphore(semaphore_, std::adopt_lock);
  std::lock_guard state(state_mutex_);
  PortEntry& port = ports_[static_cast<size_t>(index)];
  port.tag.suspended = suspended;
  if (suspended) port.link->Close();
  return true;
}

// The caller must hold the port-table lock, as OpenLinkOnce needs it. True means present, which
// includes a port held by another program. A port that is locked or opened by a client gives false
// with its flags untouched, so false does not always mean absent.
bool tCommunication::ProbePort(int index) {
  {
    std::lock_guard state(state_mutex_);
    PortEntry& port = ports_[static_cast<size_t>(index)];
    tCommTag& tag = port.tag;
    // Locked ports keep their flags and their open link.
    if (tag.locked || tag.opened_by_client) return false;
    // Without a row LockPort and SetPortOffline refuse the port until AssignGridRows numbers the
    // present ports again.
    tag.grid_row = -1;
    if (tag.removed || (tag.suspended && !tag.manually_linked)) {
      tag.present = false;
      tag.in_use_by_other_program = false;
      port.link->Close();
      CheckDeviceSetLocked();
      return false;
    }
  }
  bool in_use = false;
  uint16_t base = 0;
  const bool opened = OpenLinkOnce(index, nullptr, true, in_use, base);
  std::lock_guard state(state_mutex_);
  tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
  // The flags change at once, after the opening: meanwhile the port reads as it was.
  tag.present = opened || in_use;
  // Opened gives present and not in use, a refusal because of another program gives present and in
  // use, and any other failure gives neither.
  tag.in_use_by_other_program = tag.present && !opened;
  if (tag.present) tag.base_address_found = base;
  CheckDeviceSetLocked();
  return tag.present;
}

std::vector<int> tCommunication::ProbeAllPorts() {
  std::vector<int> came;
  const int count = static_cast<int>(GetPortCount());
  for (int i = 0; i < count; ++i) {
    // Each port is probed under the port-table lock, so that a scan thread cannot take the port
    // between the check that it is free and the probe's opening. A port whose lock cannot be had in
    // time keeps its flags.
    if (!semaphore_.try_lock_for(lock_wait_)) continue;
    std::lock_guard semaphore(semaphore_, std::adopt_lock);
    const bool was_present = Port(i)->present;
    if (ProbePort(i) && !was_present) came.push_back(i);
  }
  return came;
}

// Chooses the read by the complete flag of the stored identity, so that VerifyDeviceIdentity
// compares like with like. Silence is tried once more, but not after the line has hung up, so
// there are at most two reads.
bool tCommunication::ReadIdentityWithChoice(tComm& link, const tCommTag& port, tDeviceIDTag& buffer) {
  link.SetTimeout(port.timeout ? port.timeout : kDefaultPortTimeout);
  const bool complete = port.identity.bytes[tDeviceIDTag::kComplete] == 1;
  auto read = [&] { return complete ? link.ReadIdentity(buffer) : link.ReadDeviceIdentity(buffer); };
  read();
  if (!buffer.WasRead() && !link.LineHungUp()) read();
  return buffer.WasRead();
}

// Leaves the device's answer in buffer, which lets RescanPort tell a different device from no
// answer when the result is false. A port opened by a client passes without a read and with buffer
// untouched; other ports without a known device fail without a read.
bool tCommunication::VerifyDeviceIdentity(int index, tDeviceIDTag& buffer) {
  std::optional<tCommTag> port = Port(index);
  if (!port) return false;
  const int state = GetPortState(*port);
  if (state == kPortOpenedByClient) return true;
  if (state != kPortDeviceKnown) return false;
  tComm* link = Link(index);
  buffer.Clear();
  ReadIdentityWithChoice(*link, *port, buffer);
  return buffer == port->identity;
}

bool tCommunication::ReadOpenDeviceIdentity(int index, tDeviceIDTag& buffer) {
  buffer.Clear();
  std::optional<tCommTag> port = Port(index);
  if (!port || GetPortState(*port) != kPortOpenedByClient) return false;
  ReadIdentityWithChoice(*Link(index), *port, buffer);
  return true;
}

// Returns true in every case, so that the rescans can pass its result on as their own sign of a
// change. Without a set the stored line settings, their name and the timeout stay.
bool tCommunication::AcceptIdentity(int index, const tDeviceIDTag& identity, const tCommDCB* set) {
  std::lock_guard state(state_mutex_);
  tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
  tag.identity = identity;
  if (set) {
    tag.line_settings = set->dcb;
    tag.timeout = set->timeout;
    tag.line_settings_name = set->name;
  }
  AssignDriverLocked(tag);
  CheckDeviceSetLocked();
  return true;
}

bool tCommunication::ForgetDevice(int index) {
  std::lock_guard state(state_mutex_);
  tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
  ReleaseDriverLocked(tag);
  if (tag.identity.IsAllZero()) return false;
  tag.identity.Clear();
  CheckDeviceSetLocked();
  return true;
}

bool tCommunication::RescanWithParameterSets(int index, tComm& link) {
  const std::vector<tCommDCB>* sets = link.IsSerial() ? &com_sets_ : link.IsParallel() ? &lpt_sets_ : nullptr;
  if (!sets) return false;
  tDeviceIDTag buffer;
  std::optional<tCommTag> port = Port(index);
  if (HasLineSettings(port->line_settings) && link.ReadDeviceIdentity(buffer)) return AcceptIdentity(index, buffer, nullptr);
  for (const tCommDCB& set : *sets) {
    // A set without line settings keeps the port's current ones.
    if (HasLineSettings(set.dcb)) link.SetCommParameters(DCB::Decode(set.dcb.data()));
    link.SetTimeout(set.timeout);
    if (link.ReadDeviceIdentity(buffer)) return AcceptIdentity(index, buffer, &set);
    // A hung-up line cannot answer, so the remaining sets would only cost their timeouts.
    if (link.LineHungUp()) return false;
  }
  return false;
}

// True means that the port's device changed: a first one found, another in its place, or a known
// one forgotten. False covers the same device, a port opened by a client, and a known device
// pulled out during the check.
bool tCommunication::RescanPort(int index) {
  std::optional<tCommTag> port = Port(index);
  if (!port) return false;
  // Taken before the first read, so that WentSince can see a removal at any later moment of the
  // check.
  const uint32_t removals = port->removals;
  const int state = GetPortState(*port);
  if (state == kPortOpenedByClient) return false;
  tComm* link = Link(index);
  if (state == kPortDeviceKnown) {
    tDeviceIDTag buffer;
    if (VerifyDeviceIdentity(index, buffer)) return false;
    if (buffer.WasRead()) return AcceptIdentity(index, buffer, nullptr);
  }
  if (link->IsOpen()) {
    if (link->IsUsbLogger()) {
      tDeviceIDTag buffer;
      if (link->ReadDeviceIdentity(buffer)) return AcceptIdentity(index, buffer, nullptr);
    } else if (RescanWithParameterSets(index, *link)) {
      return true;
    }
  }
  // No answer from a device unplugged during the check says nothing about it: it stays known. The
  // line hanging up tells first (a pulled adapter hangs it up before its node goes and udev says so).
  if (state == kPortDeviceKnown && (link->LineHungUp() || WentSince(index, removals))) return false;
  // A known device that stays silent with its line up and its node there ends here: it is
  // forgotten and the result is true. An identity that is all zero already gives false.
  return ForgetDevice(index);
}

int tCommunication::FindPortByName(const std::string& text) const {
  std::lock_guard state(state_mutex_);
  // A device path names the port that opens it.
  if (!text.empty() && text.front() == '/') {
    for (size_t i = 0; i < ports_.size(); ++i)
      if (ports_[i].tag.internal_name == text) return static_cast<int>(i);
    return -1;
  }
  if (text.size() <= 3) return -1;
  // Starting at 3 leaves three characters before the digit for the key. In "port COM12 ready" the
  // first digit is at 8, so the key is "COM" from 5 plus "12".
  size_t digit = 3;
  while (digit < text.size() && !std::isdigit(static_cast<unsigned char>(text[digit]))) ++digit;
  if (digit == text.size()) return -1;
  size_t end = digit;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  const std::string key = text.substr(digit - 3, 3) + text.substr(digit, end - digit);
  for (size_t i = 0; i < ports_.size(); ++i) {
    // A COM port opens a device path: the event's name is then the port's own name.
    if (EqualsIgnoreCase(ports_[i].tag.name, key)) return static_cast<int>(i);
    // Leading characters that are not letters are skipped, so "//./COM3" is compared from its C
    // on, and here case counts. A name without a letter leaves an empty rest, which matches no
    // key.
    const std::string& internal = ports_[i].tag.internal_name;
    size_t start = 0;
    while (start < internal.size() && !std::isalpha(static_cast<unsigned char>(internal[start]))) ++start;
    if (internal.compare(start, key.size(), key) != 0) continue;
    const size_t after = start + key.size();
    // "COM1" does not name the port "COM12".
    if (after < internal.size() && std::isdigit(static_cast<unsigned char>(internal[after]))) continue;
    return static_cast<int>(i);
  }
  return -1;
}

void tCommunication::SetOpenedByClient(int index, bool opened) {
  std::lock_guard state(state_mutex_);
  if (index >= 0 && static_cast<size_t>(index) < ports_.size()) ports_[static_cast<size_t>(index)].tag.opened_by_client = opened;
}

void tCommunication::SetManuallyLinked(int index, bool linked) {
  std::lock_guard state(state_mutex_);
  if (index >= 0 && static_cast<size_t>(index) < ports_.size()) ports_[static_cast<size_t>(index)].tag.manually_linked = linked;
}

void tCommunication::SetGridRow(int index, int32_t row) {
  std::lock_guard state(state_mutex_);
  if (index >= 0 && static_cast<size_t>(index) < ports_.size()) ports_[static_cast<size_t>(index)].tag.grid_row = row;
}

// Rows follow table order without gaps: present, absent, present gives 1, -1, 2 and the result 2,
// the number of rows.
int32_t tCommunication::AssignGridRows() {
  std::lock_guard state(state_mutex_);
  int32_t row = 1;
  for (PortEntry& port : ports_) port.tag.grid_row = port.tag.present ? row++ : -1;
  return row - 1;
}

void tCommunication::SetRemoved(int index, bool removed) {
  std::lock_guard state(state_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return;
  tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
  // Counted once for each change from there to gone; a repeated report adds nothing, and the
  // device's return does not lower the count.
  if (removed && !tag.removed) ++tag.removals;
  tag.removed = removed;
}

bool tCommunication::WentSince(int index, uint32_t removals) const {
  std::string node;
  {
    std::lock_guard state(state_mutex_);
    if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return false;
    const PortEntry& port = ports_[static_cast<size_t>(index)];
    // With the count at 2 when the check began, pulling out and plugging in again leaves removed
    // false but the count at 3, which still tells.
    if (port.tag.removed || port.tag.removals != removals) return true;
    node = port.tag.internal_name;
  }
  // udev's events come tens of milliseconds after the node went: its absence tells first.
  return !node.empty() && node.front() == '/' && access(node.c_str(), F_OK) != 0;
}

void tCommunication::SetPresent(int index, bool present) {
  std::lock_guard state(state_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return;
  ports_[static_cast<size_t>(index)].tag.present = present;
  CheckDeviceSetLocked();
}

void tCommunication::SetIdentity(int index, const tDeviceIDTag& identity) {
  std::lock_guard state(state_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return;
  ports_[static_cast<size_t>(index)].tag.identity = identity;
  CheckDeviceSetLocked();
}

void tCommunication::SetLineSettings(int index, const std::string& name, const DcbBytes& dcb, uint32_t timeout) {
  std::lock_guard state(state_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return;
  tCommTag& tag = ports_[static_cast<size_t>(index)].tag;
  tag.line_settings_name = name;
  tag.line_settings = dcb;
  tag.timeout = timeout;
}

// Sets the flag alone; unlike SetPortOffline it neither waits for the port-table lock nor closes
// the link.
void tCommunication::SetSuspended(int index, bool suspended) {
  std::lock_guard state(state_mutex_);
  if (index >= 0 && static_cast<size_t>(index) < ports_.size()) ports_[static_cast<size_t>(index)].tag.suspended = suspended;
}

void tCommunication::SetLptParameters(int index, const LptParameters& lpt) {
  std::lock_guard state(state_mutex_);
  if (index >= 0 && static_cast<size_t>(index) < ports_.size()) ports_[static_cast<size_t>(index)].tag.lpt = lpt;
}

void tCommunication::ClosePortLink(int index) {
  tComm* link = Link(index);
  if (link) link->Close();
}

uint32_t tCommunication::NextConfigHandle() const {
  std::lock_guard state(state_mutex_);
  return next_handle_;
}

// Compares the devices before it answers, so a handle whose device set has changed comes back as
// 0. Though const, it can thus withdraw the handle and call the listener.
uint32_t tCommunication::CurrentConfigHandle() const {
  std::lock_guard state(state_mutex_);
  CheckDeviceSetLocked();
  return current_handle_.load();
}

void tCommunication::InvalidateConfigHandle() {
  std::lock_guard state(state_mutex_);
  InvalidateLocked();
}

// The comparison and the withdrawal share one lock, so a newer handle published meanwhile is left
// alone.
void tCommunication::InvalidateConfigHandleIfStill(uint32_t handle) {
  std::lock_guard state(state_mutex_);
  if (current_handle_.load() == handle) InvalidateLocked();
}

void tCommunication::InvalidateLocked() const {
  const uint32_t current = current_handle_.load();
  if (current == 0) return;  // several invalidations before one publication advance it once
  // 0 means that no handle is current, so the count goes from 0xFFFFFFFF to 1.
  next_handle_ = current + 1 == 0 ? 1 : current + 1;
  current_handle_.store(0);
  // Runs with the state lock held, so a listener has to hand its table work on rather than do it
  // here, as PortManager's does by queueing.
  if (invalidated_) invalidated_();
}

std::vector<tCommunication::NamedDevice> tCommunication::DevicesLocked() const {
  std::vector<NamedDevice> devices;
  for (size_t i = 0; i < ports_.size(); ++i)
    if (CountsAsDevice(ports_[i].tag))
      devices.push_back({static_cast<int>(i), ports_[i].tag.internal_name, ports_[i].tag.identity});
  return devices;
}

void tCommunication::CheckDeviceSetLocked() const {
  if (current_handle_.load() != 0 && DevicesLocked() != published_devices_) InvalidateLocked();
}

// Takes the lock under which the listener is called, so after the return the former listener is
// neither running nor called again; the destructor of PortManager relies on this.
void tCommunication::SetInvalidationListener(std::function<void()> listener) {
  std::lock_guard state(state_mutex_);
  invalidated_ = std::move(listener);
}

// Publishes only after a withdrawal and gives 0 otherwise. From 7, two invalidations leave current
// at 0 and next at 8; this makes 8 current and remembers its devices for the later comparisons.
uint32_t tCommunication::PublishConfigHandle() {
  std::lock_guard state(state_mutex_);
  if (current_handle_.load() != 0) return 0;
  current_handle_.store(next_handle_);
  published_devices_ = DevicesLocked();
  return next_handle_;
}

// Takes the present devices as those of current, so the next check does not withdraw it unless
// they change. The listener is not called, even for a current of 0.
void tCommunication::SetConfigHandles(uint32_t current, uint32_t next) {
  std::lock_guard state(state_mutex_);
  current_handle_.store(current);
  next_handle_ = next;
  published_devices_ = DevicesLocked();
}

}  // namespace qv

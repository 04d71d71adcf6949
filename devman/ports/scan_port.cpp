#include "devman/ports/scan_port.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "devman/link/pelix_device.h"

namespace qv {
namespace {

// Nice values for the priorities 0 (idle) to 6 (time-critical).
constexpr int kNiceOfPriority[] = {19, 10, 5, 0, -5, -10, -15};

void SetThreadPriority(int priority) {
  if (priority < 0 || priority > 6 || priority == 3) return;
  const pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
  // Raising needs a privilege the manager usually lacks; the thread then stays at normal priority.
  setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kNiceOfPriority[priority]);
}

}  // namespace

void ExecuteScanPort(tCommunication& table, ScanHost& host, int index, const ScanEnded& ended) {
  const std::optional<tCommTag> before = index >= 0 ? table.Port(index) : std::nullopt;
  ScanOutcome outcome = ScanOutcome::kNotTaken;
  if (before && table.LockPort(index, true)) {
    host.Synchronize([&] { host.RefreshPortMarks(); });
    const uint32_t handle = table.CurrentConfigHandle();
    const bool changed = table.RescanPort(index);
    const tComm* link = table.Link(index);
    const bool went = table.WentSince(index, before->removals);
    const bool hung_up = link && link->LineHungUp();
    if (changed) {
      table.InvalidateConfigHandleIfStill(handle);
      host.Synchronize([&] { host.UpdatePortGrid(true); });
    }
    if (went || hung_up) outcome = ScanOutcome::kDeviceWent;
    else if (table.GetPortState(index) == kPortDeviceKnown) outcome = ScanOutcome::kDeviceKnown;
    else outcome = ScanOutcome::kNothingAnswered;
    table.ClosePortLink(index);
    table.LockPort(index, false);
    host.Synchronize([&] {
      // A port whose device went during the scan leaves the grid once it is let go.
      if (table.CurrentConfigHandle() == 0) host.UpdatePortGrid(true);
      else host.RefreshPortMarks();
      // Unplugged during the check and plugged back before its end: the arrival's own check could
      // not take the port while this one held it, so the device is checked once more.
      const std::optional<tCommTag> now = table.Port(index);
      if (went && now && now->present && !now->removed && tCommunication::GetPortState(*now) == kPortDeviceKnown &&
          now->removals != before->removals)
        host.StartScan(index);
    });
  } else if (const std::optional<tCommTag> now = before ? table.Port(index) : std::nullopt) {
    // The lock's opening tells why: another program holds the port, or its device has gone.
    if (now->in_use_by_other_program) outcome = ScanOutcome::kInUse;
    else if (!now->present || now->removed) outcome = ScanOutcome::kDeviceWent;
  }
  if (ended) ended(outcome);
  host.ScanThreadEnded();
}

void StartScanPort(tCommunication& table, ScanHost& host, int index, int priority, ScanEnded ended) {
  std::thread([&table, &host, index, priority, ended = std::move(ended)] {
    SetThreadPriority(priority);
    ExecuteScanPort(table, host, index, ended);
  }).detach();
}

void HandleDeviceChange(tCommunication& table, ScanHost& host, const DeviceChange& change) {
  bool probed = false;
  const int count = static_cast<int>(table.GetPortCount());
  int usb = -1;
  for (int i = 0; i < count && usb < 0; ++i)
    if (table.Port(i)->name.rfind("PELIX", 0) == 0) usb = i;
  if (usb >= 0) {
    TPelixDeviceInfoVector loggers;
    loggers.Find(table.UsbTransport());
    const bool found = !loggers.loggers.empty();
    if (found != table.Port(usb)->present) {
      table.SetPresent(usb, found);
      table.SetIdentity(usb, tDeviceIDTag{});
      if (found) {
        table.ProbeAllPorts();
        table.InvalidateConfigHandle();
        host.UpdatePortGrid(false);
        host.RefreshPortMarks();
        if (table.LockPort(usb, true)) {
          tComm* link = table.Link(usb);
          if (link && link->QueryUsbStatus()) {
            host.RefreshPortMarks();
            table.RescanPort(usb);
            table.LockPort(usb, false);
            host.RefreshPortMarks();
          } else {
            table.LockPort(usb, false);
          }
        }
      }
      table.ProbeAllPorts();
      table.InvalidateConfigHandle();
      host.UpdatePortGrid(false);
      host.RefreshPortMarks();
    }
  }

  // A serial adapter's events come as its USB device's and its tty's, in either order: each of them
  // makes the ports follow the device list, so the order does not matter.
  if (change.kind != DeviceChange::Kind::Other) {
    const bool path = !change.port_name.empty() && change.port_name.front() == '/';
    probed = FollowSerialDevices(table, host, path && change.kind == DeviceChange::Kind::PortArrival ? change.port_name : "",
                                 path && change.kind == DeviceChange::Kind::PortRemoval ? change.port_name : "");
  }

  switch (change.kind) {
    case DeviceChange::Kind::NodesChanged:
      // Every port is probed: a node that can be opened now (udev has given it the user's group)
      // counts as arrived.
      if (!probed) ProbeAndPublish(table, host, {});
      break;
    case DeviceChange::Kind::PortArrival:
    case DeviceChange::Kind::PortRemoval: {
      const bool arrival = change.kind == DeviceChange::Kind::PortArrival;
      const int port = table.FindPortByName(change.port_name);
      if (port >= 0) table.SetRemoved(port, !arrival);
      // A node that was there but could not be opened (the kernel makes it for root alone; udev
      // gives it the user's group a moment later) is tried again at every event that names it.
      if (arrival && port >= 0 && !table.Port(port)->present) ProbeAndPublish(table, host, {});
      host.RefreshPortMarks();
      break;
    }
    case DeviceChange::Kind::Other:
      host.RefreshPortMarks();
      break;
  }
}

void ProbeAndPublish(tCommunication& table, ScanHost& host, SerialDeviceChanges changes) {
  for (int port : table.ProbeAllPorts())
    if (std::find(changes.arrived.begin(), changes.arrived.end(), port) == changes.arrived.end())
      changes.arrived.push_back(port);
  if (changes.Any()) table.InvalidateConfigHandle();
  // The probe took every port's row away: the refill gives the present ports theirs again (a port
  // without a row cannot be taken).
  host.UpdatePortGrid(true);
  for (int port : changes.arrived) {
    const int state = table.GetPortState(port);
    if (state == kPortDeviceKnown || (state == kPortFree && table.Options().ScanAtStart)) host.StartScan(port);
  }
}

bool FollowSerialDevices(tCommunication& table, ScanHost& host, const std::string& arrived,
                         const std::string& removed) {
  const SerialDeviceChanges changes = table.FollowSerialDevices(arrived, removed, host.ScanThreadCount() == 0);
  if (!changes.Any()) return false;
  ProbeAndPublish(table, host, changes);
  return true;
}

DeviceChange UdevDeviceChange(const char* action, const char* subsystem, const char* node) {
  auto is = [](const char* text, const char* value) { return text && std::strcmp(text, value) == 0; };
  DeviceChange change;
  const bool port = node && (is(subsystem, "tty") || is(subsystem, "parport"));
  // udev announces a node "add"ed once its rules have given it its group and links; a "change"
  // (rules applied again) names a node that is there as well.
  if (port && (is(action, "add") || is(action, "change"))) {
    change.kind = DeviceChange::Kind::PortArrival;
    change.port_name = PortNameOfDeviceNode(node);
  } else if (port && is(action, "remove")) {
    change.kind = DeviceChange::Kind::PortRemoval;
    change.port_name = PortNameOfDeviceNode(node);
  } else if (is(action, "add") || is(action, "remove")) {
    change.kind = DeviceChange::Kind::NodesChanged;
  } else {
    change.kind = DeviceChange::Kind::Other;
  }
  return change;
}

std::string PortNameOfDeviceNode(const std::string& node) {
  auto numbered = [&](const std::string& prefix, const char* kind) -> std::string {
    if (node.rfind(prefix, 0) != 0 || node.size() == prefix.size()) return {};
    unsigned long number = 0;
    for (size_t i = prefix.size(); i < node.size(); ++i) {
      if (node[i] < '0' || node[i] > '9' || number > 100000) return {};
      number = number * 10 + static_cast<unsigned long>(node[i] - '0');
    }
    return kind + std::to_string(number + 1);
  };
  const std::string name = numbered("/dev/parport", "LPT");
  return name.empty() ? node : name;
}

}  // namespace qv

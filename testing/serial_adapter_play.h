// Test support: USB serial adapters plugged in and unplugged the way a Linux desktop with udev
// presents them. Plugged in, the kernel makes the device node at once, for root alone; udev's rules
// then give the node its group and make its stable name under serial/by-id, tens of milliseconds
// later; udev's "add" events (the USB device's, then the tty's) come last. Pulled out, the adapter
// first hangs its line up (a read of the open port returns at once with POLLHUP or end of file, a
// write fails), then its node goes, then the link a little later, then udev's "remove" events. A
// play sets the order, the delays and when the node can be opened; the other orders a machine may
// show (the node going before the line hangs up, for one) are plays too.
//
// The node is a link to a simulated logger's pseudo-terminal, which can be locked: a node that no
// one, root included, can open until udev's rules have run. The line is hung up by closing the
// pseudo-terminal's master side (PtyFrontEnd::HangUp), which needs no root; plugged back, the
// adapter's tty is a new one. The events go to a UdevEvents: the manager in the test's process, or the
// udev netlink group of a manager in a process of its own (udev_netlink_events.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/pty_front_end.h"
#include "testing/simulated_logger.h"

namespace qv::testing {

// One event as udev sends it.
struct UdevEvent {
  std::string action;     // "add", "change", "remove"
  std::string subsystem;  // "usb", "tty"
  std::string devtype;    // "usb_device" for the USB device, empty for the tty
  std::string node;       // the device node as the manager sees it
  std::string devpath;    // the device's place under /sys
};

class UdevEvents {
 public:
  virtual ~UdevEvents() = default;
  virtual void Send(const UdevEvent& event) = 0;
};

// How one adapter is plugged in and unplugged.
struct AdapterPlay {
  std::string name;
  // udev's rules (the node's group, the by-id link) run this long after the kernel made the node;
  // negative: the link is made before the node (and goes before it).
  std::chrono::milliseconds rules_after_node{30};
  // The node cannot be opened until udev's rules have run.
  bool closed_until_rules = true;
  // ... and not until a "change" event that udev sends after its "add" events.
  bool closed_until_change = false;
  // udev's tty event comes before the USB device's.
  bool tty_event_first = false;
  // Unplugged, the node goes this long after the line hung up.
  std::chrono::milliseconds node_after_hang_up{0};
  // ... or, in a play of the other order, the node goes first and the line hangs up that long after.
  bool node_before_hang_up = false;
};

// Test names show the play by its name.
inline void PrintTo(const AdapterPlay& play, std::ostream* out) { *out << play.name; }

// A USB serial adapter: its simulated logger's pseudo-terminal and, when it has one, the name of
// its link under serial/by-id.
struct PlayedAdapter {
  PtyFrontEnd* pty = nullptr;
  // For a manager with a /dev of its own: where it sees the machine's /dev. The node then leads to
  // the pseudo-terminal's current tty under it; otherwise to the front end's link to its tty.
  std::string machine_dev;
  std::string by_id;
  int usb_number = 1;
  // When given, the logger answers nothing while the adapter is unplugged (from the first step of
  // the unplug on).
  SimulatedLogger* logger = nullptr;

  // What the node leads to, as the manager sees it.
  std::string Target() const {
    if (!machine_dev.empty()) return machine_dev + pty->path().substr(std::string("/dev").size());
    return pty->link().empty() ? pty->path() : pty->link();
  }
};

class AdapterPlayer {
 public:
  // dev: the folder the nodes are made in, as the test reaches it; managers_dev: the same folder as
  // the manager sees it; by_id: the folder of the stable names. pause waits the given time (a
  // process of its own: a sleep; the manager in the test's process: its event loop runs meanwhile).
  AdapterPlayer(std::string dev, std::string managers_dev, std::string by_id, UdevEvents& events,
                std::function<void(std::chrono::milliseconds)> pause)
      : dev_(std::move(dev)), managers_dev_(std::move(managers_dev)), by_id_(std::move(by_id)), events_(events),
        pause_(std::move(pause)) {}

  void Plug(const PlayedAdapter& adapter, const std::string& node, const AdapterPlay& play) {
    namespace fs = std::filesystem;
    const bool link_first = play.rules_after_node.count() < 0;
    adapter.pty->PlugBack();
    if (play.closed_until_rules || play.closed_until_change) adapter.pty->SetOpenable(false);
    if (link_first) MakeLink(adapter, node);
    if (adapter.logger) adapter.logger->SetSilent(false);
    fs::create_symlink(adapter.Target(), dev_ + "/" + node);
    pause_(link_first ? -play.rules_after_node : play.rules_after_node);
    if (!link_first) MakeLink(adapter, node);
    if (!play.closed_until_change) adapter.pty->SetOpenable(true);
    std::vector<UdevEvent> events = {UsbEvent("add", adapter), TtyEvent("add", adapter, node)};
    if (play.tty_event_first) std::swap(events[0], events[1]);
    for (const UdevEvent& event : events) events_.Send(event);
    if (play.closed_until_change) {
      pause_(play.rules_after_node < std::chrono::milliseconds(0) ? -play.rules_after_node : play.rules_after_node);
      adapter.pty->SetOpenable(true);
      events_.Send(TtyEvent("change", adapter, node));
    }
  }

  // False when the line could not be hung up (the play then lacks its first step).
  bool Unplug(const PlayedAdapter& adapter, const std::string& node, const AdapterPlay& play) {
    namespace fs = std::filesystem;
    const bool link_first = play.rules_after_node.count() < 0;
    const std::chrono::milliseconds delay = link_first ? -play.rules_after_node : play.rules_after_node;
    std::error_code ignored;
    if (adapter.logger) adapter.logger->SetSilent(true);
    bool hung_up = true;
    if (!play.node_before_hang_up) {
      hung_up = adapter.pty->HangUp();
      pause_(play.node_after_hang_up);
    }
    if (link_first) fs::remove(LinkPath(adapter), ignored);
    fs::remove(dev_ + "/" + node, ignored);
    if (play.node_before_hang_up) {
      pause_(play.node_after_hang_up);
      hung_up = adapter.pty->HangUp();
    }
    pause_(delay);
    if (!link_first) fs::remove(LinkPath(adapter), ignored);
    std::vector<UdevEvent> events = {TtyEvent("remove", adapter, node), UsbEvent("remove", adapter)};
    if (play.tty_event_first) std::swap(events[0], events[1]);
    for (const UdevEvent& event : events) events_.Send(event);
    return hung_up;
  }

 private:
  std::string LinkPath(const PlayedAdapter& adapter) const { return by_id_ + "/" + adapter.by_id; }
  void MakeLink(const PlayedAdapter& adapter, const std::string& node) const {
    if (adapter.by_id.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::remove(LinkPath(adapter), ignored);
    // Relative, as udev makes it ("../../ttyUSB0"), so that it leads to the node in every view.
    fs::create_symlink(fs::path(dev_ + "/" + node).lexically_relative(by_id_), LinkPath(adapter));
  }
  static std::string UsbDevpath(const PlayedAdapter& adapter) {
    return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(adapter.usb_number);
  }
  static UdevEvent UsbEvent(const std::string& action, const PlayedAdapter& adapter) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", adapter.usb_number + 1);
    return {action, "usb", "usb_device", node, UsbDevpath(adapter)};
  }
  UdevEvent TtyEvent(const std::string& action, const PlayedAdapter& adapter, const std::string& node) const {
    return {action, "tty", "", managers_dev_ + "/" + node,
            UsbDevpath(adapter) + "/1-" + std::to_string(adapter.usb_number) + ":1.0/" + node + "/tty/" + node};
  }

  std::string dev_, managers_dev_, by_id_;
  UdevEvents& events_;
  std::function<void(std::chrono::milliseconds)> pause_;
};

}  // namespace qv::testing

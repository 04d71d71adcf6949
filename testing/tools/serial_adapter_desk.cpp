// Plays a USB serial adapter with a simulated MX40R logger for a device manager tried by hand, as
// udev presents it on a desktop (serial_adapter_play.h: the node first, openable once udev's rules
// have run 100 ms later, udev's events last). The manager runs as a normal user in a mount and
// network namespace of its own, made by root as the test's fixture makes it (a /dev of its own, udev's
// events only for it); this tool runs as root, as udev does, makes the nodes in that /dev and sends
// udev's events into that namespace. The logger's pseudo-terminal belongs to the user, as udev's rules
// give an adapter's node to the user's group. The logger answers its identity but records nothing:
// an online chart of it gets no sample.
//   serial_adapter_desk <manager's process id> <user>
// Commands on standard input, one a line:
//   plug [node]        the adapter plugged in as /dev/<node> (ttyUSB0 unless named)
//   unplug             the adapter pulled out (its line hung up, then its node gone)
//   pull-during-check  plugged in and pulled out 0.05 s after the manager began to check its logger,
//                      each byte answered 4 ms late meanwhile
//   pull-when-asked    the plugged-in adapter pulled out 0.05 s after the logger is next asked
//                      anything (within 60 s; a search started by hand, say), 4 ms late meanwhile
//   silent on|off      the logger behind the adapter answers nothing (switched off), or answers again
//   quit
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/pty_front_end.h"
#include "testing/serial_adapter_play.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_logger_memory.h"
#include "testing/udev_netlink_events.h"

namespace {

using qv::testing::AdapterPlay;
using namespace std::chrono_literals;

void Say(const std::string& text) {
  std::cout << text << std::endl;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: serial_adapter_desk <manager's process id> <user>\n";
    return 2;
  }
  const int pid = std::atoi(argv[1]);
  const passwd* user = getpwnam(argv[2]);
  if (pid <= 0 || !user) {
    std::cerr << "serial_adapter_desk: no such process or user\n";
    return 2;
  }
  qv::testing::SimulatedLogger logger;
  qv::testing::SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.LoadInto(logger);
  qv::testing::PtyFrontEnd pty(logger);
  if (!pty.ok() || !pty.GiveTo(user->pw_uid, user->pw_gid)) {
    std::cerr << "serial_adapter_desk: no pseudo-terminal for the user\n";
    return 1;
  }
  qv::testing::UdevNetlinkEvents udev(pid);
  if (!udev.ok()) {
    std::cerr << "serial_adapter_desk: no udev event socket in the manager's network namespace (root only)\n";
    return 1;
  }
  const std::string dev = "/proc/" + std::to_string(pid) + "/root/dev";
  qv::testing::AdapterPlayer player(dev, "/dev", dev + "/serial/by-id", udev,
                                    [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); });
  const AdapterPlay play{"NodeClosedUntilUdevsAdd", 100ms, true};
  qv::testing::PlayedAdapter adapter;
  adapter.pty = &pty;
  // The manager reaches the machine's /dev/pts through its own /dev.
  adapter.machine_dev = "/dev";
  adapter.by_id = "usb-Maker_Logger_0-if00-port0";
  adapter.logger = &logger;
  logger.SetSilent(true);
  Say("logger MX40R on " + pty.path() + ", owned by " + argv[2]);

  std::string node;
  bool silent = false;
  // Waits up to the limit for the manager to ask the logger (which answers slowly meanwhile), pulls
  // the adapter out 0.05 s after, and says whether it was asked.
  auto pull_once_asked = [&](std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (logger.Received().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    const bool asked = !logger.Received().empty();
    std::this_thread::sleep_for(50ms);
    player.Unplug(adapter, node, play);
    logger.SetAnswerDelay(0ms);
    node.clear();
    return asked;
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "plug") {
      if (!node.empty()) {
        Say("already plugged in as /dev/" + node);
        continue;
      }
      if (!(words >> node)) node = "ttyUSB0";
      player.Plug(adapter, node, play);
      logger.SetSilent(silent);
      Say("plugged in as /dev/" + node);
    } else if (command == "unplug") {
      if (node.empty()) {
        Say("not plugged in");
        continue;
      }
      player.Unplug(adapter, node, play);
      Say("pulled out of /dev/" + node);
      node.clear();
    } else if (command == "pull-during-check") {
      if (!node.empty()) {
        Say("pull it out first");
        continue;
      }
      node = "ttyUSB0";
      logger.SetAnswerDelay(4ms);
      logger.ClearLog();
      player.Plug(adapter, node, play);
      Say(pull_once_asked(10s) ? "plugged in and pulled out 0.05 s after the manager began its check"
                               : "plugged in and pulled out; the manager did not check the logger within 10 s");
    } else if (command == "pull-when-asked") {
      if (node.empty()) {
        Say("not plugged in");
        continue;
      }
      logger.SetAnswerDelay(4ms);
      logger.ClearLog();
      Say(pull_once_asked(60s) ? "pulled out 0.05 s after the logger was asked"
                               : "pulled out; nothing asked the logger within 60 s");
    } else if (command == "silent") {
      std::string state;
      words >> state;
      silent = state != "off";
      if (!node.empty()) logger.SetSilent(silent);
      Say(silent ? "the logger answers nothing" : "the logger answers");
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      Say("commands: plug [node], unplug, pull-during-check, pull-when-asked, silent on|off, quit");
    }
  }
  if (!node.empty()) player.Unplug(adapter, node, play);
  return 0;
}

// Test support: a private session bus for one test. It runs its own dbus-daemon (forked into the
// background, its process id read back and killed at the end) on a socket in a fresh folder below
// /tmp, with a folder of activation files of its own, and points DBUS_SESSION_BUS_ADDRESS at it for
// the test's process and everything started from it, the bus daemon included (so programs that the
// bus starts find the same bus). Nothing depends on a session bus of the machine.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::testing {

class PrivateBus {
 public:
  // services_directory: where the bus looks for activation files (created); empty for none.
  explicit PrivateBus(const std::string& services_directory = {}) {
    char folder[] = "/tmp/qvbus-XXXXXX";
    if (!::mkdtemp(folder)) return;
    folder_ = folder;
    address_ = "unix:path=" + folder_ + "/bus";
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (old) saved_address_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    std::string config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>" + address_ + "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        // The limits of a desktop session bus, so that a message as large as a session allows
        // reaches the programs under test.
        "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
        "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
        "  <limit name=\"max_message_size\">1000000000</limit>\n";
    if (!services_directory.empty()) {
      std::error_code ignored;
      std::filesystem::create_directories(services_directory, ignored);
      config += "  <servicedir>" + services_directory + "</servicedir>\n";
    }
    config +=
        "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    std::ofstream(folder_ + "/bus.conf") << config;
    Start();
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 200 && ::kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::kill(pid_, 0) == 0) ::kill(pid_, SIGKILL);
    }
    if (saved_address_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }

 private:
  void Start() {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string config_argument = "--config-file=" + folder_ + "/bus.conf";
    std::vector<std::string> arguments = {"dbus-daemon", config_argument, "--fork", "--print-address=1",
                                          "--print-pid=1"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t launcher = -1;
    const int spawned = ::posix_spawnp(&launcher, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      return;
    }
    // Two lines: the address, then the daemon's process id.
    std::string text;
    char buffer[256];
    while (std::count(text.begin(), text.end(), '\n') < 2) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(launcher, &status, 0);
    const size_t first = text.find('\n');
    if (first == std::string::npos) return;
    const long pid = std::strtol(text.c_str() + first + 1, nullptr, 10);
    if (pid > 0) pid_ = static_cast<pid_t>(pid);
  }

  std::string folder_;
  std::string address_;
  std::optional<std::string> saved_address_;
  pid_t pid_ = -1;
};

}  // namespace qv::testing

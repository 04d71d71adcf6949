// Test support: a program started in a mount namespace of its own, by any user. A shell script runs
// first in a user namespace in which the test's user is root, so that it may mount (a /dev of the
// program's own, for example); then the program runs in a second user namespace inside the first that
// maps the user back to itself, so that it runs as the test's user, as it does on the user's desktop,
// and a bus peer sees the user it expects.
#pragma once

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/child_process.h"

namespace qv::testing {

// unshare's arguments that run the command in a user namespace of its own (the user as root) with a
// mount namespace of its own.
inline std::vector<std::string> InOwnMountNamespace(const std::vector<std::string>& command) {
  std::vector<std::string> arguments = {"--user", "--map-root-user", "--mount", "--propagation", "private"};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return arguments;
}

// Runs the script with /bin/sh in a mount namespace of its own, its arguments as $1...; the script
// shifts its own arguments away, and what is left ("$@") is the program and its arguments, which run
// as the test's user once the script is done.
inline std::unique_ptr<ChildProcess> StartInOwnMountNamespace(const std::string& script,
                                                             const std::vector<std::string>& arguments,
                                                             const std::map<std::string, std::string>& variables = {}) {
  const std::string as_the_user = "exec /usr/bin/unshare --user --map-user=" + std::to_string(::getuid()) +
                                  " --map-group=" + std::to_string(::getgid()) + " \"$@\"\n";
  std::vector<std::string> command = {"/bin/sh", "-c", script + as_the_user, "sh"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return std::make_unique<ChildProcess>("/usr/bin/unshare", InOwnMountNamespace(command), variables);
}

// False where the system lets no user make a user namespace (a sysctl or a security module forbids it).
inline bool OwnMountNamespacesAllowed() {
  ChildProcess probe("/usr/bin/unshare", InOwnMountNamespace({"/bin/true"}));
  return probe.started() && probe.Wait() == 0;
}

}  // namespace qv::testing

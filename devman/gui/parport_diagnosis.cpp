/*
 * Gathers what the kernel shows under the given roots and turns it into a state, report lines and
 * at most one piece of advice. Module names, the port listing and the device nodes are read first,
 * whichever way the result goes; each node's mode bits are then weighed against one user's ids.
 * With direct access open the report is just the node lines, otherwise it also names each module
 * and what is absent. Nothing is kept between calls, and folders or files that cannot be read
 * count as absent instead of raising an error.
 */
#include "devman/gui/parport_diagnosis.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

// The modules the kernel lists as loaded, and those built in or loaded that show in sysfs.
bool ModuleLoaded(const ParportRoots& roots, const std::set<std::string>& listed, const std::string& name) {
  if (listed.count(name)) return true;
  // The overload with an error code returns false for a missing folder where the other one could
  // throw.
  std::error_code error;
  return std::filesystem::is_directory(JoinPath(JoinPath(roots.sys, "module"), name), error);
}

// The name is the first word of each line: "ppdev 20480 0 - Live" gives "ppdev". If the file
// cannot be read the set is empty, and ModuleLoaded then rests on sysfs alone.
std::set<std::string> ListedModules(const ParportRoots& roots) {
  std::set<std::string> names;
  std::string text;
  if (!ReadWholeFile(JoinPath(roots.proc, "modules"), text)) return names;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t end = line.find(' ');
    names.insert(line.substr(0, end));
  }
  return names;
}

// The entry's strings lie in the local buffer, so the name is copied into the returned string. A
// group without an entry, or one too long for the buffer, is shown by its number.
std::string GroupName(gid_t gid) {
  struct group entry;
  struct group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// Read and write access for the user, judged by the node's owner, group and mode bits.
bool MayReadWrite(const struct stat& info, uid_t uid, const std::vector<gid_t>& groups) {
  if (uid == 0) return true;
  // The first class that matches decides, as in the kernel: an owner without both bits is refused
  // even if the group or others have them. For a group member, mode 0660 masked with 0060 gives
  // 0060 and passes; mode 0640 gives 0040 and fails.
  if (info.st_uid == uid) return (info.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
  if (std::find(groups.begin(), groups.end(), info.st_gid) != groups.end())
    return (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return (info.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
}

// The effective group goes in first because getgroups need not include it. The call with size 0
// only asks for the count; if either call fails, the effective group alone remains.
void ProcessIds(uid_t& uid, std::vector<gid_t>& groups) {
  uid = geteuid();
  groups.assign(1, getegid());
  const int count = getgroups(0, nullptr);
  if (count <= 0) return;
  std::vector<gid_t> more(static_cast<size_t>(count));
  const int got = getgroups(count, more.data());
  if (got > 0) groups.insert(groups.end(), more.begin(), more.begin() + got);
}

}  // namespace

ParportDiagnosis DiagnoseParallelPorts(bool direct_access_open, const ParportRoots& roots) {
  ParportDiagnosis result;
  uid_t uid = roots.uid;
  std::vector<gid_t> groups = roots.groups;
  // Without this the default uid 0 would be judged as root, and each node would seem accessible.
  if (!roots.ids_given) ProcessIds(uid, groups);

  const std::set<std::string> listed = ListedModules(roots);
  const bool parport = ModuleLoaded(roots, listed, "parport");
  const bool parport_pc = ModuleLoaded(roots, listed, "parport_pc");
  const bool ppdev = ModuleLoaded(roots, listed, "ppdev");
  std::error_code error;
  const bool listing = std::filesystem::is_directory(JoinPath(roots.proc, "sys/dev/parport"), error);

  // The device nodes, in name order.
  std::vector<std::string> nodes;
  // The error is tested before the iterator is used, so a missing device folder ends the loop at
  // once and leaves no nodes.
  for (std::filesystem::directory_iterator it(roots.dev, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // At least one digit must follow the seven letters, and nothing else: "parport0" passes,
    // "parport" and "parport_pc" do not.
    if (name.rfind("parport", 0) == 0 && name.size() > 7 &&
        std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      nodes.push_back(name);
  }
  // This is text order, so parport10 comes before parport2. It also settles which refused node is
  // first, and so which group the advice names.
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> node_lines;
  std::vector<std::string> denied_groups;
  for (const std::string& name : nodes) {
    const std::string path = JoinPath(roots.dev, name);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) continue;
    const bool allowed = MayReadWrite(info, uid, groups);
    node_lines.push_back(path + ": " + (allowed ? "read and write access" : "no read and write access") +
                         " (group \"" + GroupName(info.st_gid) + "\")");
    if (!allowed) denied_groups.push_back(GroupName(info.st_gid));
  }

  // Open direct access settles the state, whatever the modules look like. Refused nodes add advice
  // but leave the state as driven.
  if (direct_access_open) {
    result.state = kParportDriven;
    result.lines = node_lines;
    if (!denied_groups.empty())
      result.advice = "Give the user read and write access to the parallel ports (membership of the group \"" +
                      denied_groups.front() + "\").";
    return result;
  }

  result.lines.push_back("Parallel ports are not supported:");
  auto module_line = [&](const char* name, bool loaded) {
    result.lines.push_back(std::string("Kernel module ") + name + (loaded ? ": loaded." : ": not loaded."));
  };
  module_line("parport", parport);
  module_line("parport_pc", parport_pc);
  module_line("ppdev", ppdev);
  if (!listing) result.lines.push_back("The kernel lists no parallel ports (" + JoinPath(roots.proc, "sys/dev/parport") + ").");
  if (nodes.empty()) result.lines.push_back("No device nodes " + JoinPath(roots.dev, "parport*") + ".");
  result.lines.insert(result.lines.end(), node_lines.begin(), node_lines.end());

  // The causes are tested from the lowest layer up, since ppdev builds on parport. With parport
  // and parport_pc loaded but ppdev not, the first test fails and the second gives
  // kParportModuleFailed.
  if (!parport || !parport_pc) {
    result.state = kParportNotInstalled;
    result.advice = "Load the kernel's parallel-port support as administrator: modprobe parport_pc ppdev";
  } else if (!ppdev || nodes.empty()) {
    result.state = kParportModuleFailed;
    result.advice = "Load the module ppdev as administrator: modprobe ppdev";
  } else {
    // Reached only with all three modules loaded and at least one node found.
    result.state = kParportUnsupported;
    result.advice = denied_groups.empty()
                        ? "The kernel does not list the parallel ports; check the parport_pc module's messages (dmesg)."
                        : "Give the user read and write access to the parallel ports (membership of the group \"" +
                              denied_groups.front() + "\").";
  }
  return result;
}

}  // namespace qv

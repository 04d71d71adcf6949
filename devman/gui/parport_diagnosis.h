// Why the device manager can or cannot drive parallel ports directly, as the machine shows it: the
// kernel modules (parport, parport_pc, ppdev) in /proc/modules or /sys/module, the kernel's port
// listing /proc/sys/dev/parport, the device nodes /dev/parport* and whether this user may read and
// write them. Tests point the roots at folders of their own and name the user's ids.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv {

struct ParportRoots {
  std::string proc = "/proc";
  std::string sys = "/sys";
  std::string dev = "/dev";
  // The user the access is judged for; the process's own when not set.
  bool ids_given = false;
  uid_t uid = 0;
  std::vector<gid_t> groups;
};

// The driver states of the information page.
enum ParportDriverState : int32_t {
  kParportDriven = 0,        // ports are driven directly
  kParportNotInstalled = 1,  // the kernel's parallel-port support is not loaded
  kParportModuleFailed = 2,  // the support is loaded, but ppdev (the device nodes) is not
  kParportUnsupported = 4,   // another reason (no nodes, no access)
};

struct ParportDiagnosis {
  int32_t state = kParportDriven;
  std::vector<std::string> lines;  // what was found, one line each, for the information page
  std::string advice;              // what to do about it; empty when nothing needs doing
};

// direct_access_open: whether the ports' direct access found the kernel's listing.
ParportDiagnosis DiagnoseParallelPorts(bool direct_access_open, const ParportRoots& roots = {});

}  // namespace qv

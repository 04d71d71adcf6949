// The pass-through service program, qv_spti. It owns the SCSI nodes of the maker's USB loggers and
// answers the protocol of spti_protocol.h for clients that may not send SCSI commands themselves.
//
// Command line:
// - no argument: runs the service in the foreground (as systemd starts it), until SIGTERM or SIGINT;
//   with NOTIFY_SOCKET set it tells systemd when it is ready. When it cannot listen it ends at once
//   with the errno of the failure. The socket is SocketPath(); the group
//   allowed to use it is named by QUORVIK_SPTI_GROUP (the unit sets it).
// - "-i" or "/i" (first argument): installs the service: writes the systemd unit "qv_spti.service"
//   and enables and starts it with systemctl.
// - "-u" or "/u": stops and disables the service and removes its unit.
// - anything else: does nothing.
// The exit code is 0 on success; otherwise the errno of the failing call, or the exit status of the
// systemctl step that failed.
#pragma once

#include <string>

#include "devaccess/spti/scsi_device.h"
#include "devaccess/spti/spti_protocol.h"

namespace qv::spti {

inline constexpr const char* kServiceName = "qv_spti";
inline constexpr const char* kUnitName = "qv_spti.service";
inline constexpr const char* kDisplayName = "Quorvik SPT Interface";
// The group the unit names unless the administrator changes it: Debian's group for users who may
// use removable devices.
inline constexpr const char* kDefaultGroup = "plugdev";

// The unit's folder: $QUORVIK_SYSTEMD_UNIT_DIR when set, otherwise /etc/systemd/system.
std::string UnitDirectory();
// The unit's text for the program at program_path; empty when the path cannot be written into a
// unit (a line break in it).
std::string UnitText(const std::string& program_path, const std::string& group);

int InstallService(const std::string& program_path);
int UninstallService();
// Runs the service in the foreground until SIGTERM or SIGINT.
int RunService(ScsiNodes& nodes, VolumeEjector& ejector);

int SptiMain(int argc, char** argv, ScsiNodes& nodes, VolumeEjector& ejector);

}  // namespace qv::spti

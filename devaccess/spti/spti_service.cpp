#include "devaccess/spti/spti_service.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "devaccess/spti/spti_server.h"
#include "devaccess/spti/volume_eject.h"
#include "platform/process.h"
#include "platform/safe_file.h"

namespace qv::spti {
namespace {

int stop_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

// Tells systemd (Type=notify) that the service is ready, when it started the service.
void NotifyReady() {
  const char* socket_name = std::getenv("NOTIFY_SOCKET");
  if (!socket_name || !*socket_name) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(socket_name);
  if (length >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socket_name, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  static const char kReady[] = "READY=1";
  ::sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
  ::close(fd);
}

// Runs systemctl with the arguments; its exit status, or errno when it cannot be run.
int Systemctl(const std::vector<std::string>& arguments) {
  const std::string program = FindProgramOnPath("systemctl");
  if (program.empty()) return ENOENT;
  int status = 0;
  if (!RunProgram(program, arguments, status)) return errno ? errno : ECHILD;
  return status;
}

std::string QuoteForUnit(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');  // a specifier otherwise
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

std::string UnitDirectory() {
  const char* folder = std::getenv("QUORVIK_SYSTEMD_UNIT_DIR");
  if (folder && *folder) return folder;
  return "/etc/systemd/system";
}

std::string UnitText(const std::string& program_path, const std::string& group) {
  if (program_path.find_first_of("\r\n") != std::string::npos || group.find_first_of("\r\n ") != std::string::npos)
    return {};
  std::string text;
  text += "[Unit]\n";
  text += std::string("Description=") + kDisplayName + "\n\n";
  text += "[Service]\n";
  text += "Type=notify\n";
  text += "ExecStart=" + QuoteForUnit(program_path) + "\n";
  text += "# Members of this group may use the service's socket.\n";
  const ServerLimits limits;
  text += "# The service serves at most " + std::to_string(limits.max_connections) + " connections at once: " +
          std::to_string(limits.connections_per_user) + " per user, and " +
          std::to_string(limits.reserved_for_root) +
          " of them only for root. A connection that sends nothing for " +
          std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limits.idle_timeout).count()) +
          " minutes is ended.\n";
  text += "Environment=QUORVIK_SPTI_GROUP=" + group + "\n";
  // The service runs as root for the SCSI nodes only: everything else is closed to it. It writes
  // nothing but its socket in /run, opens only SCSI generic and disk nodes, talks only over local
  // sockets (its clients, systemd, udisks on the system bus), and keeps only the capabilities for
  // raw SCSI commands and for giving its socket file to the group. Without the right to unmount
  // (which in its own mount namespace would not reach the desktop's view anyway), it unmounts a card
  // through udisks before ejecting it.
  text +=
      "NoNewPrivileges=yes\n"
      "ProtectSystem=strict\n"
      "ReadWritePaths=/run\n"
      "ProtectHome=yes\n"
      "PrivateTmp=yes\n"
      "PrivateNetwork=yes\n"
      "DevicePolicy=closed\n"
      "DeviceAllow=char-sg rw\n"
      "DeviceAllow=block-sd rw\n"
      "CapabilityBoundingSet=CAP_SYS_RAWIO CAP_CHOWN\n"
      "RestrictAddressFamilies=AF_UNIX\n"
      "ProtectKernelTunables=yes\n"
      "ProtectKernelModules=yes\n"
      "ProtectKernelLogs=yes\n"
      "ProtectControlGroups=yes\n"
      "ProtectClock=yes\n"
      "ProtectHostname=yes\n"
      "RestrictNamespaces=yes\n"
      "RestrictRealtime=yes\n"
      "RestrictSUIDSGID=yes\n"
      "LockPersonality=yes\n"
      "MemoryDenyWriteExecute=yes\n"
      "SystemCallArchitectures=native\n\n";
  text += "[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

int InstallService(const std::string& program_path) {
  const std::string text = UnitText(program_path, kDefaultGroup);
  if (text.empty()) return EINVAL;
  const std::string unit = UnitDirectory() + "/" + kUnitName;
  if (!ReplaceFileContents(unit, text)) return errno ? errno : EIO;
  if (::chmod(unit.c_str(), 0644) != 0) return errno;
  if (int status = Systemctl({"daemon-reload"})) return status;
  if (int status = Systemctl({"enable", "--now", kUnitName})) return status;
  // Started means running: a service that ended at once is a failed installation.
  return Systemctl({"is-active", "--quiet", kUnitName});
}

int UninstallService() {
  const std::string unit = UnitDirectory() + "/" + kUnitName;
  if (int status = Systemctl({"disable", "--now", kUnitName})) return status;
  if (::unlink(unit.c_str()) != 0) return errno;
  Systemctl({"daemon-reload"});
  return 0;
}

int RunService(ScsiNodes& nodes, VolumeEjector& ejector) {
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return errno;
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::optional<gid_t> allowed_group;
  if (const char* name = std::getenv("QUORVIK_SPTI_GROUP"); name && *name) {
    if (const struct group* entry = ::getgrnam(name)) allowed_group = entry->gr_gid;
    else std::fprintf(stderr, "qv_spti: no group %s; only root may use the service\n", name);
  }
  Server server(nodes, ejector);
  const std::string path = SocketPath();
  // A service that cannot listen serves nobody: it fails its start (before telling systemd it is
  // ready), so that systemd and the administrator see it.
  if (!server.Listen(path, allowed_group)) {
    const int error = errno ? errno : EIO;
    std::fprintf(stderr, "qv_spti: cannot listen on %s: %s\n", path.c_str(), std::strerror(error));
    ::close(stop_pipe[0]);
    ::close(stop_pipe[1]);
    return error;
  }
  NotifyReady();
  server.Serve(stop_pipe[0]);
  ::close(stop_pipe[0]);
  ::close(stop_pipe[1]);
  return 0;
}

int SptiMain(int argc, char** argv, ScsiNodes& nodes, VolumeEjector& ejector) {
  if (argc < 2) return RunService(nodes, ejector);
  const char* switch_text = argv[1];
  if ((switch_text[0] == '/' || switch_text[0] == '-') && switch_text[1] == 'i') {
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return error.value();
    return InstallService(program);
  }
  if ((switch_text[0] == '/' || switch_text[0] == '-') && switch_text[1] == 'u') return UninstallService();
  return 0;
}

}  // namespace qv::spti

/*
 * Finds out whether a serial device node can be used by trying it in steps: stat, open, then a
 * lock request, with the first step that fails deciding the state. The owner and group are filled
 * in right after stat, so a refusal for lack of rights can still name them. Only the in-use
 * outcomes go on to search the kernel's lock table for the holder. A descriptor that was opened is
 * closed before the result is returned.
 */
#include "platform/serial_node.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace qv {

namespace {

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with found still null means the uid has no entry, so both are checked. The name
  // points into buffer and is copied into the result before buffer goes.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// The process holding a lock on the node, from the kernel's table of locks ("1: FLOCK ADVISORY
// WRITE <pid> <major>:<minor>:<inode> 0 EOF", the device numbers in hexadecimal).
void FindHolder(const struct stat& node, SerialNodeCheck& check) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(node.st_dev), minor(node.st_dev),
                static_cast<unsigned long long>(node.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, place;
    // Places are compared as text, so wanted must have the kernel's padding: device 8:1 with inode
    // 1234 is "08:01:1234". The line of a waiting lock has an extra "->" after its number, which
    // shifts its fields so that place does not match.
    if (!(fields >> number >> kind >> advisory >> mode >> pid >> place) || place != wanted) continue;
    if (kind == "FLOCK" && pid != "-1") {
      check.holder = std::atoi(pid.c_str());
      std::ifstream comm("/proc/" + pid + "/comm");
      std::getline(comm, check.holder_program);
      return;
    }
  }
}

}  // namespace

SerialNodeCheck CheckSerialNode(const std::string& path) {
  SerialNodeCheck check;
  struct stat info{};
  if (path.empty() || stat(path.c_str(), &info) != 0) return check;
  check.owner = UserName(info.st_uid);
  check.group = GroupName(info.st_gid);
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) check.state = SerialNodeCheck::State::NoRights;
    else if (error == EBUSY) {
      check.state = SerialNodeCheck::State::InUse;  // the tty's exclusive mode
      FindHolder(info, check);
    }
    else if (error == ENOENT || error == ENODEV || error == ENXIO) check.state = SerialNodeCheck::State::Missing;
    else check.state = SerialNodeCheck::State::Other;
    return check;
  }
  // A shared lock is refused only while another descriptor holds the exclusive one the device
  // manager and other serial programs take.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // errno is read before FindHolder runs, as the file calls in there may change it.
    check.state = errno == EWOULDBLOCK ? SerialNodeCheck::State::InUse : SerialNodeCheck::State::Other;
    if (check.state == SerialNodeCheck::State::InUse) FindHolder(info, check);
  } else {
    flock(fd, LOCK_UN);
    // A regular file also opens and locks, so only isatty tells a terminal from it.
    check.state = isatty(fd) ? SerialNodeCheck::State::Usable : SerialNodeCheck::State::Other;
  }
  close(fd);
  return check;
}

}  // namespace qv

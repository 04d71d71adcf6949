// Test support: device nodes seen as another program and another user see them. A child process
// that holds an exclusive lock on a node until the holder goes, and work run in a child process as
// a user without root's rights (itself when the test does not run as root), whose text comes back.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace qv::testing {

// A child that opens path and holds an exclusive lock on it (flock), as a serial program does,
// until this object goes. Locked() says whether the child got the lock.
class NodeLockHolder {
 public:
  explicit NodeLockHolder(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      if (::write(ready[1], &locked, 1) != 1) ::_exit(1);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char locked = 0;
    locked_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 1;
    ::close(ready[0]);
  }
  ~NodeLockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  NodeLockHolder(const NodeLockHolder&) = delete;
  NodeLockHolder& operator=(const NodeLockHolder&) = delete;

  bool Locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Runs work in a child process that has no root rights: a test running as root becomes user and
// group 65534 (nobody) there, with no other groups. The text work returned, or nothing when the
// child could not be made or could not give up root.
inline std::optional<std::string> AsNormalUser(const std::function<std::string()>& work) {
  int result[2];
  if (::pipe(result) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(101);
    const std::string text = work();
    const bool written = ::write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 102);
  }
  ::close(result[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; child > 0 && (n = ::read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(result[0]);
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return text;
}

}  // namespace qv::testing

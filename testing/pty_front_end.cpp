/*
 * Plays a device at the far end of a pseudo-terminal: each byte a host writes to the slave side
 * goes through the logger's Exchange, and the answers are written back. A background thread runs
 * Serve, while the test's calls change the line or read what was recorded. mutex_ guards the
 * holding settings, the held answers and the measurements, but not master_, so HangUp stops the
 * thread before it swaps descriptors. One byte in the wake pipe ends the thread, whether it waits
 * to read or to write.
 */
#include "testing/pty_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qv::testing {

PtyFrontEnd::PtyFrontEnd(SimulatedLogger& logger) : logger_(logger) {
  if (!OpenLine(master_, slave_, path_)) return;
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(master_);
    close(slave_);
    master_ = slave_ = -1;
    return;
  }
  const char* temp = std::getenv("TMPDIR");
  std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/qv-pty-XXXXXX";
  if (mkdtemp(folder.data())) {
    folder_ = folder;
    link_ = folder_ + "/line";
    LeadLinkTo(path_);
  }
  StartServing();
}

// The thread must end before the descriptors it polls are closed, and both links must go before
// rmdir, which removes only an empty folder.
PtyFrontEnd::~PtyFrontEnd() {
  StopServing();
  for (int fd : {master_, slave_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  if (!folder_.empty()) {
    unlink(link_.c_str());
    unlink((link_ + ".new").c_str());
    rmdir(folder_.c_str());
  }
}

bool PtyFrontEnd::OpenLine(int& master, int& slave, std::string& path) const {
  termios raw{};
  cfmakeraw(&raw);
  cfsetspeed(&raw, B9600);
  char name[256] = {};
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
    master = slave = -1;
    return false;
  }
  path = name;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // An id of -1 leaves the owner alone; otherwise a tty that HangUp opens later gets the owner
  // given to GiveTo.
  if (user_ != static_cast<uid_t>(-1)) (void)!chown(name, user_, group_);
  return true;
}

bool PtyFrontEnd::LeadLinkTo(const std::string& path) const {
  if (link_.empty()) return false;
  // Made beside it and renamed over it, so that the link is never missing.
  const std::string next = link_ + ".new";
  unlink(next.c_str());
  return symlink(path.c_str(), next.c_str()) == 0 && rename(next.c_str(), link_.c_str()) == 0;
}

bool PtyFrontEnd::GiveTo(uid_t user, gid_t group) {
  user_ = user, group_ = group;
  return master_ >= 0 && chown(path_.c_str(), user, group) == 0;
}

void PtyFrontEnd::StartServing() {
  thread_ = std::thread([this] { Serve(); });
}

void PtyFrontEnd::StopServing() {
  if (!thread_.joinable()) return;
  char stop = 1;
  (void)!write(wake_[1], &stop, 1);
  thread_.join();
  char drained[16];
  // Emptied so that the next Serve does not stop at once; the pipe is non-blocking, so the loop
  // ends when nothing is left.
  while (read(wake_[0], drained, sizeof drained) > 0) {
  }
}

void PtyFrontEnd::OpenerKilled() {
  // Exclusive mode set by an opener outlives it, because slave_ keeps the tty open; clearing it
  // lets others open the line again.
  if (slave_ >= 0) ioctl(slave_, TIOCNXCL);
}

bool PtyFrontEnd::SetOpenable(bool openable) {
  int lock = openable ? 0 : 1;
  return master_ >= 0 && ioctl(master_, TIOCSPTLCK, &lock) == 0;
}

bool PtyFrontEnd::HangUp() {
  if (master_ < 0) return false;
  if (hung_up_) return true;
  // The tty of the adapter plugged back later, locked until then.
  int master = -1, slave = -1;
  std::string path;
  // Opened while the old line still exists, so the new tty has another name, and a failure leaves
  // the old line being served.
  if (!OpenLine(master, slave, path)) return false;
  int lock = 1;
  if (ioctl(master, TIOCSPTLCK, &lock) != 0) {
    close(master);
    close(slave);
    return false;
  }
  StopServing();
  LeadLinkTo(path);
  // Closing the master side hangs the slave side up for every descriptor open on it; the tty goes.
  close(master_);
  close(slave_);
  master_ = master, slave_ = slave, path_ = path;
  {
    std::lock_guard guard(mutex_);
    held_.clear();
    held_count_ = 0;
  }
  hung_up_ = true;
  StartServing();
  return true;
}

void PtyFrontEnd::PlugBack() {
  if (!hung_up_ || !SetOpenable(true)) return;
  tcflush(slave_, TCIOFLUSH);
  hung_up_ = false;
}

void PtyFrontEnd::HoldAnswers(size_t group, std::chrono::milliseconds quiet) {
  std::lock_guard lock(mutex_);
  hold_group_ = group;
  hold_quiet_ = quiet;
}

std::vector<size_t> PtyFrontEnd::AnsweredGroups() const {
  std::lock_guard lock(mutex_);
  return groups_;
}

bool PtyFrontEnd::GroupOverrun() const {
  std::lock_guard lock(mutex_);
  return overrun_;
}

size_t PtyFrontEnd::LargestRead() const {
  std::lock_guard lock(mutex_);
  return largest_read_;
}

bool PtyFrontEnd::WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    // The stop byte stays in the pipe, so Serve still sees it when FlushHeld ignores this result.
    if (poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) return false;
  }
  return true;
}

void PtyFrontEnd::FlushHeld() {
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    if (held_count_ == 0) return;
    // Recorded before the write, so a host that has its answers also finds the group here. The
    // size counts bytes received, including those without an answer.
    groups_.push_back(held_count_);
    bytes.swap(held_);
    held_count_ = 0;
  }
  WriteAll(bytes);
}

void PtyFrontEnd::Serve() {
  unsigned char buffer[4096];
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (held_count_ > 0) timeout = static_cast<int>(hold_quiet_.count());
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) return;
    if (ready == 0) {
      FlushHeld();  // the host has gone quiet
      continue;
    }
    // A hang-up makes poll return at once, so the short wait on the wake pipe keeps this loop from
    // spinning.
    if (!(fds[0].revents & POLLIN)) {
      // Hang-up without data: nothing to serve until a host writes again.
      poll(fds + 1, 1, 20);
      if (fds[1].revents & POLLIN) return;
      continue;
    }
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) continue;
    {
      std::lock_guard lock(mutex_);
      if (static_cast<size_t>(n) > largest_read_) largest_read_ = static_cast<size_t>(n);
    }
    std::string out;
    for (ssize_t i = 0; i < n; ++i) {
      SimulatedAnswer answer = logger_.Exchange(buffer[i]);
      bool holding;
      {
        std::lock_guard lock(mutex_);
        holding = hold_group_ > 0;
        if (holding) {
          if (answer.byte) held_.push_back(static_cast<char>(*answer.byte));
          ++held_count_;
          // With a group of 8 and a read of 10 bytes, the eighth byte sets this since two more
          // follow; 8 is flushed, and the last two wait for the quiet time.
          if (held_count_ == hold_group_ && i + 1 < n) overrun_ = true;
        }
      }
      if (holding) {
        bool full;
        {
          std::lock_guard lock(mutex_);
          full = held_count_ >= hold_group_;
        }
        if (full) {
          // Bytes beyond a full group that are already waiting mean the host did not wait.
          pollfd check{master_, POLLIN, 0};
          if (i + 1 == n && poll(&check, 1, 50) > 0 && (check.revents & POLLIN)) {
            std::lock_guard lock(mutex_);
            overrun_ = true;
          }
          FlushHeld();
        }
        continue;
      }
      // Earlier answers go out before the sleep, so the delay holds back only this answer and
      // later ones. If the second of three bytes has a delay, the first answer leaves at once and
      // the other two leave together.
      if (answer.delay.count() > 0) {
        if (!WriteAll(out)) return;
        out.clear();
        std::this_thread::sleep_for(answer.delay);
      }
      if (answer.byte) out.push_back(static_cast<char>(*answer.byte));
    }
    if (!WriteAll(out)) return;
  }
}

}  // namespace qv::testing

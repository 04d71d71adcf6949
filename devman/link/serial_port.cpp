/*
 * Drives one tty on Linux with the behaviour of a Windows serial port. Open takes the port
 * exclusively and resets its state, and the other calls work on that descriptor until Close. The
 * descriptor is non-blocking, so Write and Read try the transfer first and wait in poll only when
 * nothing moves, for as long as the stored time-outs allow. Errors and poll results feed a single
 * hang-up flag, which ends both loops early and stays set until the port is closed or opened
 * again.
 */
#include "devman/link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll; -1 waits without limit.
int MillisecondsLeft(const std::optional<Clock::time_point>& deadline) {
  // The result goes straight to poll: -1 for no deadline, 0 once it has passed. A longer wait is
  // cut to 60,000,000 ms so that it fits an int; the callers' loops then work out the rest again.
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000'000 ? 60'000'000 : static_cast<int>(left);
}

// A missing deadline means no limit, so the other one wins; only when both are missing is the wait
// unlimited.
std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

}  // namespace

// Releases the port but leaves its line settings as they are.
SerialPort::~SerialPort() { Close(); }

SerialPort::OpenResult SerialPort::Open(const std::string& path) {
  Close();
  // O_NONBLOCK keeps open from waiting for a carrier and makes read and write return EAGAIN, on
  // which the loops below rely. O_NOCTTY keeps the port from becoming the controlling terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // EBUSY is what a tty gives when another opener has set TIOCEXCL on it.
  if (fd < 0) return errno == EBUSY ? OpenResult::InUse : OpenResult::Failed;
  if (!isatty(fd)) {
    close(fd);
    return OpenResult::Failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so the reason is saved first.
    int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? OpenResult::InUse : OpenResult::Failed;
  }
  ioctl(fd, TIOCEXCL);
  fd_ = fd;
  hung_up_ = false;
  timeouts_ = COMMTIMEOUTS{};
  return OpenResult::Opened;
}

void SerialPort::Close() {
  if (fd_ < 0) return;
  // The exclusive flag belongs to the tty, not to this descriptor: clear it, or the next opening
  // fails while any other descriptor keeps the tty alive.
  ioctl(fd_, TIOCNXCL);
  // The lock belongs to the open file description, which a forked child may share. Unlocking
  // explicitly frees it even while such a copy stays open.
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
  hung_up_ = false;
}

void SerialPort::NoteError(int error) {
  // EIO: the tty was hung up, or the other side of a pseudo-terminal closed; ENODEV and ENXIO: the
  // device itself is gone.
  if (error == EIO || error == ENODEV || error == ENXIO) hung_up_ = true;
}

void SerialPort::NotePoll(short revents) {
  if (revents & POLLHUP) hung_up_ = true;
}

bool SerialPort::GetAttributes(termios& settings) const { return fd_ >= 0 && tcgetattr(fd_, &settings) == 0; }

bool SerialPort::SetAttributes(const termios& settings) { return fd_ >= 0 && tcsetattr(fd_, TCSANOW, &settings) == 0; }

bool SerialPort::GetCommState(DCB& dcb) const {
  termios t;
  if (!GetAttributes(t)) return false;
  dcb = DcbFromTermios(t);
  return true;
}

bool SerialPort::SetCommState(const DCB& dcb) {
  termios current, wanted;
  if (!GetAttributes(current) || !TermiosFromDcb(dcb, current, wanted) || !SetAttributes(wanted)) return false;
  // Modem lines: not every tty has them (a pseudo-terminal has none), so failures do not count.
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  // Only the values 0 and 1 switch a line; with any other value the line is left as it is.
  if (dcb.fDtrControl == 0) ioctl(fd_, TIOCMBIC, &dtr);
  if (dcb.fDtrControl == 1) ioctl(fd_, TIOCMBIS, &dtr);
  if (dcb.fRtsControl == 0) ioctl(fd_, TIOCMBIC, &rts);
  if (dcb.fRtsControl == 1) ioctl(fd_, TIOCMBIS, &rts);
  return true;
}

bool SerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  if (fd_ < 0) return false;
  timeouts_ = timeouts;
  return true;
}

bool SerialPort::Write(const uint8_t* bytes, size_t count) {
  if (fd_ < 0) return false;
  std::optional<Clock::time_point> deadline;
  // Computed in 64 bits, since the product can exceed 32. With a multiplier of 2, a constant of
  // 100 and 50 bytes the limit is 200 ms. A total of 0 sets no deadline, and the write waits as
  // long as it takes.
  uint64_t total = uint64_t(timeouts_.WriteTotalTimeoutMultiplier) * count + timeouts_.WriteTotalTimeoutConstant;
  if (total > 0) deadline = Clock::now() + std::chrono::milliseconds(total);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      NoteError(errno);
      return false;
    }
    int wait = MillisecondsLeft(deadline);
    // Bytes already accepted are not taken back, so false can mean that part of the data went out.
    if (wait == 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return false;
    NotePoll(p.revents);
    if (hung_up_) return false;
  }
  return true;
}

// Waits without a time limit; the write time-outs do not apply here.
bool SerialPort::Drain() {
  if (fd_ < 0) return false;
  if (tcdrain(fd_) == 0) return true;
  NoteError(errno);
  return false;
}

size_t SerialPort::Read(uint8_t* buffer, size_t count, const std::function<bool()>& abandon) {
  if (fd_ < 0 || count == 0) return 0;
  const COMMTIMEOUTS& t = timeouts_;
  // This combination of values means no waiting at all: the read returns what is already queued.
  bool immediate = t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
                   t.ReadTotalTimeoutConstant == 0;
  std::optional<Clock::time_point> total_deadline;
  if (!immediate) {
    uint64_t total = uint64_t(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
    if (total > 0) total_deadline = Clock::now() + std::chrono::milliseconds(total);
  }
  bool use_interval = !immediate && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword;
  std::optional<Clock::time_point> interval_deadline;
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd_, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      // The interval runs from the latest bytes, so it starts only once something has arrived.
      // Without a total time-out the wait for the first byte is therefore unlimited.
      if (use_interval) interval_deadline = Clock::now() + std::chrono::milliseconds(t.ReadIntervalTimeout);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      NoteError(errno);
      break;
    }
    if (immediate) break;
    int wait = MillisecondsLeft(Earliest(total_deadline, interval_deadline));
    if (wait == 0) break;
    if (abandon) {
      if (abandon()) break;
      // Cuts the wait into slices so that abandon is asked again even when no data comes. The
      // deadlines still decide when the read ends.
      if (wait < 0 || wait > kAbandonCheck) wait = kAbandonCheck;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) NotePoll(p.revents);
    if (ready > 0 && (p.revents & (POLLERR | POLLNVAL))) break;
    // The line is gone: what it still holds is read, then the read ends.
    if (ready > 0 && hung_up_ && (!(p.revents & POLLIN) || n == 0)) break;
  }
  return done;
}

// A closed port or a failed query counts as an empty queue.
size_t SerialPort::QueuedInput() const {
  int queued = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCINQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

void SerialPort::Purge(bool receive, bool transmit) {
  if (fd_ < 0) return;
  if (receive && transmit) tcflush(fd_, TCIOFLUSH);
  else if (receive) tcflush(fd_, TCIFLUSH);
  else if (transmit) tcflush(fd_, TCOFLUSH);
}

}  // namespace qv

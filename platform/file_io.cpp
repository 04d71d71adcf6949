/*
 * Puts one question, FileCallFails, in front of the system calls, so that an installed decision
 * can stand in for the kernel's answer. The four range functions hand Transfer a small lambda
 * around read, write, pread or pwrite, and Transfer repeats it until the range is done. The
 * decision is shared by all threads behind a mutex, with an atomic flag beside it that must follow
 * each change of the decision.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

namespace qv {
namespace {

// One call moves at most this much, which every kernel accepts.
constexpr size_t kLargestCall = SSIZE_MAX;

// The installed failure decision. The flag spares the lock on every call when none is installed.
std::atomic<bool> failure_installed{false};
std::mutex failure_mutex;
// The lock guards the object, not just its creation: callers hold failure_mutex for as long as
// they use the reference.
FileCallFailure& InstalledFailure() {
  static FileCallFailure* failure = new FileCallFailure;  // never destroyed: calls may come late
  return *failure;
}

// call takes the bytes done so far and the size to ask for, and returns what read or write would.
// With n = 10 and a first call that moves 4, the second is asked for 6 at offset 4. For n = 0 no
// call is made and the result is ok.
template <typename Call>
IoCount Transfer(size_t n, bool writing, Call call) {
  IoCount count;
  while (count.bytes < n) {
    // Asked again in each round, so a decision can let the first part of a range through and fail
    // the rest; count.bytes then tells how much was moved.
    if (FileCallFails(writing ? FileCall::kWrite : FileCall::kRead)) {
      count.ok = false;
      break;
    }
    const ssize_t moved = call(count.bytes, std::min(n - count.bytes, kLargestCall));
    if (moved < 0 && errno == EINTR) continue;
    // A write that moves nothing would be repeated forever, so it ends the loop as an error, while
    // a read of 0 bytes is the normal end.
    if (moved < 0 || (moved == 0 && writing)) {
      count.ok = false;
      break;
    }
    if (moved == 0) break;  // the end of the file
    count.bytes += static_cast<size_t>(moved);
  }
  return count;
}

}  // namespace

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpen: return "open";
    case FileCall::kRead: return "read";
    case FileCall::kWrite: return "write";
    case FileCall::kFsync: return "fsync";
    case FileCall::kClose: return "close";
    case FileCall::kRename: return "rename";
    case FileCall::kLink: return "link";
    case FileCall::kChmod: return "chmod";
  }
  return "?";
}

FileCallFailure SetFileCallFailure(FileCallFailure failure) {
  std::lock_guard lock(failure_mutex);
  FileCallFailure previous = std::move(InstalledFailure());
  // The move above leaves the old function in an unspecified state; this assignment makes it
  // definite again before the flag is derived from it.
  InstalledFailure() = std::move(failure);
  failure_installed = static_cast<bool>(InstalledFailure());
  return previous;
}

bool FileCallFails(FileCall call, const char* path) {
  if (!failure_installed.load(std::memory_order_relaxed)) return false;
  int error = 0;
  {
    // The decision runs with the lock held, so it must not call these wrappers or
    // SetFileCallFailure itself: the mutex is not recursive.
    std::lock_guard lock(failure_mutex);
    // Tested again because the decision may have been removed between the look at the flag and the
    // lock.
    if (InstalledFailure()) error = InstalledFailure()(call, path);
  }
  if (error == 0) return false;
  errno = error;
  return true;
}

int OpenFile(const char* path, int flags, mode_t mode) {
  if (FileCallFails(FileCall::kOpen, path)) return -1;
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int CloseFile(int fd) {
  if (FileCallFails(FileCall::kClose)) {
    // The real close may set errno too, so the decision's error is saved and put back.
    const int error = errno;
    ::close(fd);  // the descriptor is gone all the same, as after a real failed close
    errno = error;
    return -1;
  }
  // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
  // one another thread has just opened.
  return ::close(fd);
}

int SyncFile(int fd) {
  if (FileCallFails(FileCall::kFsync)) return -1;
  return ::fsync(fd);
}

int RenameFile(const char* from, const char* to) {
  if (FileCallFails(FileCall::kRename, from)) return -1;
  return ::rename(from, to);
}

int LinkFile(const char* from, const char* to) {
  if (FileCallFails(FileCall::kLink, from)) return -1;
  return ::link(from, to);
}

int ChangeFileMode(int fd, mode_t mode) {
  if (FileCallFails(FileCall::kChmod)) return -1;
  return ::fchmod(fd, mode);
}

IoCount ReadAll(int fd, void* destination, size_t n) {
  auto* out = static_cast<unsigned char*>(destination);
  return Transfer(n, false, [&](size_t done, size_t size) { return ::read(fd, out + done, size); });
}

IoCount ReadAllAt(int fd, void* destination, size_t n, int64_t position) {
  auto* out = static_cast<unsigned char*>(destination);
  return Transfer(n, false, [&](size_t done, size_t size) {
    return ::pread(fd, out + done, size, static_cast<off_t>(position + static_cast<int64_t>(done)));
  });
}

IoCount WriteAll(int fd, const void* source, size_t n) {
  const auto* in = static_cast<const unsigned char*>(source);
  return Transfer(n, true, [&](size_t done, size_t size) { return ::write(fd, in + done, size); });
}

IoCount WriteAllAt(int fd, const void* source, size_t n, int64_t position) {
  const auto* in = static_cast<const unsigned char*>(source);
  return Transfer(n, true, [&](size_t done, size_t size) {
    return ::pwrite(fd, in + done, size, static_cast<off_t>(position + static_cast<int64_t>(done)));
  });
}

}  // namespace qv

// Test support: bytes held in memory under a file name that every file call takes (an anonymous
// memory file, named through /proc/self/fd), so that a fuzz entry point hands its input to a reader
// of files without writing it to a disk and syncing it there for every input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace qv::testing {

class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the contents; false when the memory file could not be made or written.
  bool Assign(std::string_view bytes) {
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t written = ::pwrite(fd_, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
      if (written <= 0) return false;
      at += static_cast<size_t>(written);
    }
    return true;
  }
  // The name under which the contents open as a file of their own.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace qv::testing

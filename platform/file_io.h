// Reading and writing all of a byte range on a POSIX file descriptor: the system calls may be
// interrupted by a signal (EINTR) or move fewer bytes than asked; these loops go on until the range
// is done, the file ends (reading) or a real error comes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

struct IoCount {
  size_t bytes = 0;  // moved before the end, or before the error
  bool ok = true;    // false when a call failed (errno tells why) or a write made no progress
};

// Reads n bytes from the current position; fewer only when the file ends first.
IoCount ReadAll(int fd, void* destination, size_t n);
// The same at a file position, leaving the current position alone.
IoCount ReadAllAt(int fd, void* destination, size_t n, int64_t position);
// Writes n bytes at the current position.
IoCount WriteAll(int fd, const void* source, size_t n);
// The same at a file position, leaving the current position alone.
IoCount WriteAllAt(int fd, const void* source, size_t n, int64_t position);

}  // namespace qv

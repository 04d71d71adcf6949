// Reading and writing all of a byte range on a POSIX file descriptor: the system calls may be
// interrupted by a signal (EINTR) or move fewer bytes than asked; these loops go on until the range
// is done, the file ends (reading) or a real error comes.
//
// The file calls that saves and loads make (open, read, write, fsync, close, rename, link, chmod)
// go through the wrappers below, so that a test can make any one of them fail (SetFileCallFailure,
// installed through ScopedOverride) and check that nothing is lost.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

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

enum class FileCall { kOpen, kRead, kWrite, kFsync, kClose, kRename, kLink, kChmod };
const char* FileCallName(FileCall call);

// Decides, before each file call, whether it fails: 0 lets it run, any other value is the errno it
// fails with. path is the file named by the call (the first of two), null for calls on a
// descriptor. None is installed outside tests.
using FileCallFailure = std::function<int(FileCall call, const char* path)>;
// Installs a decision (an empty one removes it); returns the previous one.
FileCallFailure SetFileCallFailure(FileCallFailure failure);
// True (with errno set) when the installed decision fails this call; for calls made outside the
// wrappers (mkostemp opens a file).
bool FileCallFails(FileCall call, const char* path = nullptr);

int OpenFile(const char* path, int flags, mode_t mode = 0);
// Closes the descriptor in every case; -1 when the close reported an error.
int CloseFile(int fd);
int SyncFile(int fd);
int RenameFile(const char* from, const char* to);
int LinkFile(const char* from, const char* to);
int ChangeFileMode(int fd, mode_t mode);

}  // namespace qv

// Telling whether a file was rewritten since it was last read, without reading it every time.
//
// File times only move with the system's clock tick (several milliseconds on many kernels), and a
// file replaced twice within one tick may get the inode that was just freed: same size, same times,
// other contents. A stamp alone is therefore trusted only once the file's last change lies a few
// seconds back; until then the contents decide.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace qv {

struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& other) const;
};

// The stamp of the file now; exists is false when it cannot be examined.
FileStamp StampOf(const std::string& path);

// True when the file's last change lies far enough back that a later rewrite must change the stamp.
bool StampIsSettled(const FileStamp& stamp);

// A fingerprint of the file's bytes (64-bit FNV-1a); 0 when it cannot be read.
uint64_t ContentFingerprint(const std::string& path);

// The stamp of a file as it was read, and the check whether it has been rewritten since: a changed
// stamp says so at once; an equal stamp of a file changed within the last seconds is confirmed by
// its contents.
class FileChangeCheck {
 public:
  // Notes the file as it is now (call it when its contents are read); false when its contents were
  // needed to tell a later change and could not be read.
  bool Take(const std::string& path);
  // True when the file was rewritten since Take. When its contents would decide but cannot be read,
  // false with unknown (when given) set.
  bool Changed(const std::string& path, bool* unknown = nullptr);

 private:
  FileStamp stamp_;
  bool settled_ = false;
  uint64_t fingerprint_ = 0;
};

}  // namespace qv

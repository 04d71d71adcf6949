/*
 * Compares what stat reports first and hashes the contents only while the file's last change is
 * too recent for the stamp to decide. FileChangeCheck keeps the stamp, whether it was settled, and
 * the fingerprint from Take; Changed measures the file against these, so Take has to come first,
 * with the same path.
 */
#include "platform/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_io.h"

namespace qv {

bool FileStamp::operator==(const FileStamp& other) const {
  return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
  }
  return stamp;
}

bool StampIsSettled(const FileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Whole seconds are compared, so the real margin is between one and two seconds: a change at
  // 10.9 counts as settled at 12.0, 1.1 seconds later.
  return stamp.changed.tv_sec + 2 <= now.tv_sec;
}

uint64_t ContentFingerprint(const std::string& path) {
  const int fd = OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t hash = 14695981039346656037ull;
  unsigned char buffer[65536];
  for (;;) {
    const IoCount count = ReadAll(fd, buffer, sizeof buffer);
    if (!count.ok) {
      hash = 0;
      break;
    }
    for (size_t i = 0; i < count.bytes; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
    // A short count means the end of the file. A file of exactly 65536 bytes takes a second round,
    // which reads 0 bytes and leaves the hash as it is.
    if (count.bytes < sizeof buffer) break;
  }
  CloseFile(fd);
  return hash;
}

bool FileChangeCheck::Take(const std::string& path) {
  stamp_ = StampOf(path);
  settled_ = StampIsSettled(stamp_);
  // For a settled or missing file 0 means not needed, for a recent one not readable; the return
  // value keeps the two apart.
  fingerprint_ = settled_ || !stamp_.exists ? 0 : ContentFingerprint(path);
  return settled_ || !stamp_.exists || fingerprint_ != 0;
}

bool FileChangeCheck::Changed(const std::string& path, bool* unknown) {
  if (unknown) *unknown = false;
  const FileStamp now = StampOf(path);
  if (!(now == stamp_)) return true;
  if (settled_ || !now.exists) return false;
  const uint64_t fingerprint = ContentFingerprint(path);
  if (fingerprint == 0 || fingerprint_ == 0) {
    // The contents could not be read: whether the file changed is not known.
    if (unknown) *unknown = true;
    return false;
  }
  if (fingerprint != fingerprint_) return true;
  // The contents matched, so once the stamp is old enough later checks can rely on it and skip the
  // hashing.
  settled_ = StampIsSettled(now);
  return false;
}

}  // namespace qv

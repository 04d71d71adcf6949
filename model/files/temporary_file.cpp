#include "model/files/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/special_folders.h"

namespace qv {
namespace {

constexpr const char* kDefaultPrefix = "TMP";
constexpr const char* kExtension = ".TMP";
constexpr size_t kUniqueLength = 6;  // the XXXXXX of mkostemps

std::mutex naming_mutex;
TemporaryFileNaming& InstalledNaming() {
  static auto* naming = new TemporaryFileNaming;  // never destroyed: names may be picked late
  return *naming;
}

// The folder and prefix for a name picked now.
TemporaryFileNaming CurrentNaming() {
  TemporaryFileNaming naming;
  {
    std::lock_guard lock(naming_mutex);
    naming = InstalledNaming();
  }
  // The environment's folder as it is now (a lookup of one variable), so that a name never lands in
  // a folder an earlier part of the process chose and may since have removed.
  if (naming.folder.empty()) naming.folder = SpecialFolderPath(SpecialFolder::kTemp);
  if (naming.folder.size() > 1 && naming.folder.back() == '/') naming.folder.pop_back();
  if (naming.prefix.empty()) naming.prefix = kDefaultPrefix;
  return naming;
}

std::string PathIn(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

// True for the names this unit picks with the prefix: the prefix, six letters and digits, ".TMP".
bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  const size_t extension_at = prefix.size() + kUniqueLength;
  if (name.size() != extension_at + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(extension_at, 4, kExtension) != 0)
    return false;
  return std::all_of(name.begin() + static_cast<ptrdiff_t>(prefix.size()),
                     name.begin() + static_cast<ptrdiff_t>(extension_at), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                     });
}

// A write lock on the whole file, owned by the open file description: it conflicts with every
// other description, in this process as in others, and goes when the last descriptor of this one
// is closed, which the end of the process does however it ends.
bool LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when the name leads to the file open as fd.
bool NamesFile(const std::string& name, int fd) {
  struct stat by_name {}, by_descriptor {};
  return ::stat(name.c_str(), &by_name) == 0 && ::fstat(fd, &by_descriptor) == 0 &&
         by_name.st_dev == by_descriptor.st_dev && by_name.st_ino == by_descriptor.st_ino;
}

// The files this process holds locked, with the descriptors that hold the locks.
struct HeldFile {
  std::string name;
  int fd;
};
std::mutex held_mutex;
std::vector<HeldFile>& HeldFiles() {
  static auto* files = new std::vector<HeldFile>;  // never destroyed: files may be released late
  return *files;
}

void Hold(std::string name, int fd) {
  std::lock_guard lock(held_mutex);
  std::vector<HeldFile>& files = HeldFiles();
  // A file removed or renamed by other means no longer needs its lock, and an open descriptor would
  // keep a removed file's space taken.
  std::erase_if(files, [](const HeldFile& file) {
    if (NamesFile(file.name, file.fd)) return false;
    ::close(file.fd);
    return true;
  });
  files.push_back({std::move(name), fd});
}

void Release(const std::string& name) {
  std::lock_guard lock(held_mutex);
  std::erase_if(HeldFiles(), [&](const HeldFile& file) {
    if (file.name != name) return false;
    ::close(file.fd);
    return true;
  });
}

}  // namespace

TemporaryFileNaming SetTemporaryFileNaming(TemporaryFileNaming naming) {
  std::lock_guard lock(naming_mutex);
  TemporaryFileNaming previous = std::move(InstalledNaming());
  InstalledNaming() = std::move(naming);
  return previous;
}

tTemporaryFileName::~tTemporaryFileName() {
  if (!keep_ && !name_.empty()) RemoveTemporaryFile(name_);
}

void tTemporaryFileName::CreateName(bool keep) {
  keep_ = keep;
  const TemporaryFileNaming naming = CurrentNaming();
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string pattern = PathIn(naming.folder, naming.prefix + "XXXXXX" + kExtension);
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) break;
    if (!LockWhole(fd)) {
      const bool taken = errno == EAGAIN || errno == EACCES;
      ::close(fd);
      // Another process cleaning up took the new file for a stale one before it was locked, and
      // removes it: pick another name.
      if (taken) continue;
      // A file system without these locks: no process can tell the file stale either.
      name_ = pattern;
      return;
    }
    // Removed between its creation and the lock.
    if (!NamesFile(pattern, fd)) {
      ::close(fd);
      continue;
    }
    Hold(pattern, fd);
    name_ = std::move(pattern);
    return;
  }
  name_.clear();
  keep_ = true;
}

const std::string& tTemporaryFileName::GetName() {
  if (name_.empty()) CreateName(false);
  return name_;
}

tTemporaryFile::~tTemporaryFile() { Close(); }

bool tTemporaryFile::Create() {
  const std::string& name = GetName();
  if (name.empty()) return false;
  return OpenWrite(name, FILE_ATTRIBUTE_TEMPORARY);
}

bool RemoveTemporaryFile(const std::string& name) {
  // Removed before the lock goes, so that no other process ever sees it unlocked.
  const bool removed = ::unlink(name.c_str()) == 0;
  Release(name);
  return removed;
}

size_t RemoveStaleTemporaryFiles() {
  const TemporaryFileNaming naming = CurrentNaming();
  DIR* folder = ::opendir(naming.folder.c_str());
  if (!folder) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryName(name, naming.prefix)) continue;
    const std::string path = PathIn(naming.folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A lock that can be had means that no process holds the file, this one included.
    if (LockWhole(fd) && NamesFile(path, fd) && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(folder);
  return removed;
}

}  // namespace qv

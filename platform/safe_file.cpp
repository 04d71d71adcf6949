/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, so the
 * old contents stay in place until the new ones are complete. FileReplacement is used in the order
 * construct, WriteAll, Commit; its destructor removes the temporary file unless Commit succeeded.
 * ReplaceFileContents runs these steps in one call, and ReadWholeFile is the reading side.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop_text.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace qv {
namespace {

// Reads errno, so call it before any cleanup that could change it.
std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " \"" + TextFromDesktopName(DesktopName(path)) + "\": " + std::strerror(errno);
}

}  // namespace

// Renaming onto a link would replace the link, so the file it leads to is looked up first. A
// dangling link gives the path of its missing target; a loop or an unreadable link gives path
// unchanged.
std::string FileBehindLinks(const std::string& path) {
  // As many links as the kernel follows before it reports a loop.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // Some file systems report a size of 0 for links, hence the extra room.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    // readlink cuts a long target without an error, so a full buffer counts as failure.
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) return path;
    link.resize(static_cast<size_t>(length));
    // A relative target starts from the link's own folder: /a/b pointing to c means /a/c.
    if (link[0] != '/') {
      const std::string directory = DirectoryPart(current);
      if (!directory.empty()) link = JoinPath(directory, link);
    }
    current = std::move(link);
  }
  return path;
}

FileReplacement::FileReplacement(std::string target) : target_(FileBehindLinks(target)) {
  std::string directory = DirectoryPart(target_);
  std::string hidden_name(1, '.');
  hidden_name += FileNamePart(target_);
  hidden_name += ".XXXXXX";
  // The same folder keeps both names on one file system, which rename requires.
  std::string pattern = JoinPath(directory.empty() ? "." : directory, hidden_name);
  fd_ = FileCallFails(FileCall::kOpen, pattern.c_str()) ? -1 : mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = ErrnoText("cannot create a temporary file beside", target_);
    return;
  }
  // Set only once the file exists, since the destructor unlinks whatever is named here.
  temporary_ = pattern;
  struct stat st;
  mode_t mode = 0666;
  if (::stat(target_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so the second call puts it back. A mask of 022
    // turns 0666 into 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  // A replacement with other permissions than the file it replaces (0600 from mkostemp where 0644
  // was) would change who may read it: that is a failure like any other.
  if (ChangeFileMode(fd_, mode) != 0) {
    error_ = ErrnoText("cannot set the permissions of", temporary_);
    CloseFile(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) CloseFile(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool FileReplacement::WriteAll(std::string_view bytes) {
  if (fd_ < 0) return false;
  // Qualified because the member of the same name hides the free function.
  if (!qv::WriteAll(fd_, bytes.data(), bytes.size()).ok) {
    error_ = ErrnoText("cannot write", temporary_);
    return false;
  }
  return true;
}

bool FileReplacement::Commit() {
  if (fd_ < 0) return false;
  // Flushed before the rename, so that a crash cannot leave the target's name on unwritten
  // contents.
  if (SyncFile(fd_) != 0) {
    error_ = ErrnoText("cannot flush", temporary_);
    return false;
  }
  int fd = fd_;
  // Cleared before closing, so the destructor does not close the descriptor again, even when
  // CloseFile fails.
  fd_ = -1;
  if (CloseFile(fd) != 0) {
    error_ = ErrnoText("cannot close", temporary_);
    return false;
  }
  if (RenameFile(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = ErrnoText("cannot replace", target_);
    return false;
  }
  // The temporary name is gone now; clearing it leaves the destructor nothing to unlink.
  temporary_.clear();
  return true;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* error) {
  FileReplacement replacement(path);
  bool ok = replacement.ok() && replacement.WriteAll(bytes) && replacement.Commit();
  if (!ok && error) *error = replacement.error();
  return ok;
}

// On failure bytes is empty, and missing tells an absent file (ENOENT) from one that cannot be
// opened.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error, bool* missing) {
  if (missing) *missing = false;
  bytes.clear();
  int fd = OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    if (error) *error = ErrnoText("cannot open", path);
    return false;
  }
  // A buffer of the file's size (and one byte more, to see the end in the same call); a file that
  // grows meanwhile is read on in steps.
  struct stat st;
  size_t step = 65536;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) step = static_cast<size_t>(st.st_size) + 1;
  for (;;) {
    const size_t had = bytes.size();
    bytes.resize(had + step);
    const IoCount count = ReadAll(fd, bytes.data() + had, step);
    bytes.resize(had + count.bytes);
    if (!count.ok) {
      if (error) *error = ErrnoText("cannot read", path);
      CloseFile(fd);
      bytes.clear();
      return false;
    }
    // A short count means the end: a file of 100 bytes is asked for 101 and finishes in one round.
    if (count.bytes < step) break;
    step = 65536;
  }
  CloseFile(fd);
  return true;
}

}  // namespace qv

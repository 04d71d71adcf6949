#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace qv {
namespace {

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

FileReplacement::FileReplacement(std::string target) : target_(std::move(target)) {
  std::string directory = DirectoryPart(target_);
  std::string hidden_name(1, '.');
  hidden_name += FileNamePart(target_);
  hidden_name += ".XXXXXX";
  std::string pattern = JoinPath(directory.empty() ? "." : directory, hidden_name);
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = ErrnoText("cannot create a temporary file beside", target_);
    return;
  }
  temporary_ = pattern;
  struct stat st;
  mode_t mode = 0666;
  if (::stat(target_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  fchmod(fd_, mode);
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool FileReplacement::WriteAll(std::string_view bytes) {
  if (fd_ < 0) return false;
  if (!qv::WriteAll(fd_, bytes.data(), bytes.size()).ok) {
    error_ = ErrnoText("cannot write", temporary_);
    return false;
  }
  return true;
}

bool FileReplacement::Commit() {
  if (fd_ < 0) return false;
  if (::fsync(fd_) != 0) {
    error_ = ErrnoText("cannot flush", temporary_);
    return false;
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error_ = ErrnoText("cannot close", temporary_);
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = ErrnoText("cannot replace", target_);
    return false;
  }
  temporary_.clear();
  return true;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* error) {
  FileReplacement replacement(path);
  bool ok = replacement.ok() && replacement.WriteAll(bytes) && replacement.Commit();
  if (!ok && error) *error = replacement.error();
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = ErrnoText("cannot open", path);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const IoCount count = ReadAll(fd, buffer, sizeof buffer);
    if (!count.ok) {
      if (error) *error = ErrnoText("cannot read", path);
      ::close(fd);
      return false;
    }
    bytes.append(buffer, count.bytes);
    if (count.bytes < sizeof buffer) break;
  }
  ::close(fd);
  return true;
}

}  // namespace qv

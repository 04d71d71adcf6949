#include "model/files/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

#include "platform/special_folders.h"

namespace qv {
namespace {

std::mutex directory_mutex;
std::string cached_directory;

std::string TemporaryDirectory() {
  std::lock_guard lock(directory_mutex);
  if (cached_directory.empty()) cached_directory = SpecialFolderPath(SpecialFolder::kTemp);
  return cached_directory;
}

}  // namespace

void ForgetTemporaryDirectory() {
  std::lock_guard lock(directory_mutex);
  cached_directory.clear();
}

tTemporaryFileName::~tTemporaryFileName() {
  if (!keep_ && !name_.empty()) ::unlink(name_.c_str());
}

void tTemporaryFileName::CreateName(bool keep) {
  keep_ = keep;
  std::string directory = TemporaryDirectory();
  std::string pattern = (directory == "/" ? "" : directory) + "/TMPXXXXXX.TMP";
  int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    name_.clear();
    keep_ = true;
    return;
  }
  ::close(fd);
  name_ = pattern;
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

}  // namespace qv

#include "model/files/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/special_folders.h"

namespace qv {

tTemporaryFileName::~tTemporaryFileName() {
  if (!keep_ && !name_.empty()) ::unlink(name_.c_str());
}

void tTemporaryFileName::CreateName(bool keep) {
  keep_ = keep;
  // The folder as the environment names it now (a lookup of one variable), so that a name never
  // lands in a folder an earlier part of the process chose and may since have removed.
  const std::string directory = SpecialFolderPath(SpecialFolder::kTemp);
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

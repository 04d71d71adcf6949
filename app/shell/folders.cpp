#include "app/shell/folders.h"

#include <sys/stat.h>

#include <cstring>

namespace qv::app {
namespace {

constexpr size_t kMaxPath = 260;

}  // namespace

bool DirectoryExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void CreateDirectoryPath(const std::string& path) {
  // The part above the last separator first, unless that separator opens the path or follows
  // another separator (the root, or a doubled separator).
  size_t last = path.find_last_of('/');
  if (last != std::string::npos && last > 0 && path[last - 1] != '/' && path[last - 1] != ':')
    CreateDirectoryPath(path.substr(0, last));
  ::mkdir(path.c_str(), 0777);
}

void ForceDirectory(const char* path) {
  if (!path || !*path) return;
  size_t length = std::strlen(path);
  if (length >= kMaxPath) return;
  std::string folder(path, length);
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!DirectoryExists(folder)) CreateDirectoryPath(folder);
}

}  // namespace qv::app

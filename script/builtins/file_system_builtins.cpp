// Built-ins 120-123 and 126: renaming, deleting and copying files, changing the current directory
// and listing the entries that match a pattern. Each is a thin, synchronous wrapper around one
// system service; success and failure come back only as the result.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "script/builtins.h"
#include "script/builtins/directory_search_internal.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/owned_variable.h"
#include "script/run_time_module.h"

namespace qv::script {
namespace {

using namespace detail::system;

void AssignFlag(pcVariable* result, bool flag) { pcbVariableAssignDouble(result, flag ? 1.0 : 0.0); }

// Renaming refuses an existing target, as the scripts' original platform does, so that a script
// cannot replace a file by accident. Where the file system cannot refuse atomically, the target is
// looked for first.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void FileRename(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string from = PathText(arguments, count, 0);
  std::string to = PathText(arguments, count, 1);
  AssignFlag(result, RenameWithoutReplacing(from, to));
}

// Deletes files only: an empty directory is removed by a directory operation, not by this one.
void FileDelete(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string name = PathText(arguments, count, 0);
  AssignFlag(result, !name.empty() && ::unlink(name.c_str()) == 0);
}

void DirSetCurrent(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string directory = PathText(arguments, count, 0);
  AssignFlag(result, !directory.empty() && ::chdir(directory.c_str()) == 0);
}

// Copies through a temporary file beside the target that is renamed over it at the end, so a
// failed copy leaves an existing target whole. The copy gets the source's permissions. A read-only
// target (no write permission bit, or none for this user) is kept, as the scripts' original
// platform keeps read-only files.
bool CopyFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat status {};
  bool ok = ::fstat(source, &status) == 0 && S_ISREG(status.st_mode);
  struct stat target {};
  if (ok && ::stat(to.c_str(), &target) == 0)
    ok = S_ISREG(target.st_mode) && (target.st_mode & 0222) != 0 && ::access(to.c_str(), W_OK) == 0;
  if (ok) {
    FileReplacement replacement(to);
    ok = replacement.ok() && ::fchmod(replacement.fd(), status.st_mode & 07777) == 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
      ssize_t n = ::read(source, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      ok = replacement.WriteAll(std::string_view(buffer.data(), size_t(n)));
    }
    ok = ok && replacement.Commit();
  }
  ::close(source);
  return ok;
}

void FileCopy(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string from = PathText(arguments, count, 0);
  std::string to = PathText(arguments, count, 1);
  AssignFlag(result, CopyFile(from, to));
}

// Entries with the hidden, system, volume or directory attribute are listed only when the mask
// holds that attribute; read-only and archive entries count as normal files.
void FilesFind(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string pattern = SystemText(arguments, count, 0);
  uint32_t mask = count >= 2 ? static_cast<uint32_t>(Integer(arguments, count, 1)) : 0;
  constexpr uint32_t kSpecial = kAttributeHidden | kAttributeSystem | kAttributeVolume | kAttributeDirectory;
  std::vector<std::string> names;
  SearchDirectory(pattern, [&](const std::string& name, uint32_t attributes) {
    if ((attributes & kSpecial & ~mask) == 0) names.push_back(name);
    return true;
  });
  if (names.empty()) {
    pcbVariableAssignDouble(result, 0.0);
    return;
  }
  OwnedVariable list = OwnedVariable::ArrayOf(nullptr, 0);
  for (const std::string& name : names) {
    OwnedVariable element;
    AssignText(element.get(), name);
    pcbVariablePushBack(list.get(), element.get());
  }
  pcbVariableAssignVariable(result, list.get());
}

}  // namespace

void AddFileSystemBuiltIns(BuiltInTable& table) {
  table[120] = FileRename;
  table[121] = FileDelete;
  table[122] = DirSetCurrent;
  table[123] = FileCopy;
  table[126] = FilesFind;
}

}  // namespace qv::script

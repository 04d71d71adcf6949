// Directory search for the file-search built-ins.
#include "script/builtins/directory_search_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "platform/paths.h"
#include "script/file_names.h"

namespace qv::script::detail::system {
namespace {

// Folds ASCII letters only; every other byte must match exactly.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Works on bytes, so '?' takes one byte of a multi-byte character. Example: "a*bc" on "abbc" first
// tries the star as empty, fails at the second 'b', then lets the star take one byte and matches.
bool Match(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtracking point for the last '*': linear in practice, never
  // exponential on patterns with many stars.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: the star takes one more byte and the rest of the pattern starts
      // over behind it.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

uint32_t AttributesOf(int directory, const char* name) {
  struct stat status {};
  // Links are followed first, so a link to a folder counts as a folder. When the target is gone,
  // the second call describes the link itself, which ends up as system.
  if (::fstatat(directory, name, &status, 0) != 0 && ::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return kAttributeSystem;
  uint32_t attributes = 0;
  if (S_ISDIR(status.st_mode))
    attributes |= kAttributeDirectory;
  else if (!S_ISREG(status.st_mode))
    attributes |= kAttributeSystem;
  // Looks at the write bits of owner, group and others: mode 0444 is read-only, 0644 is not.
  if ((status.st_mode & 0222) == 0) attributes |= kAttributeReadOnly;
  std::string_view n(name);
  if (n.size() > 0 && n[0] == '.' && n != "." && n != "..") attributes |= kAttributeHidden;
  return attributes;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (Match(pattern, name)) return true;
  // "read.*" fails on "read" for want of a dot, so the pattern is tried again as "read"; names
  // that have a dot get no second try.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos && Match(pattern.substr(0, pattern.size() - 2), name);
}

bool SearchDirectory(std::string_view pattern,
                     const std::function<bool(const std::string& name, uint32_t attributes)>& visit) {
  size_t name_start = pcFileNamePart(pattern);
  std::string_view name_pattern = pattern.substr(name_start);
  std::string directory = NormalizeSeparators(pattern.substr(0, name_start));
  if (directory.empty()) directory = ".";
  // A pattern that ends in its directory part names no entry and fails like an unreadable
  // directory.
  if (name_pattern.empty()) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(directory.c_str()), ::closedir);
  if (!stream) return false;
  while (dirent* entry = ::readdir(stream.get())) {
    // The entries "." and ".." are not filtered out, so visit must expect them.
    if (!MatchesPattern(name_pattern, entry->d_name)) continue;
    // Attributes are looked up relative to the open directory, so the bare entry name is enough.
    if (!visit(entry->d_name, AttributesOf(::dirfd(stream.get()), entry->d_name))) break;
  }
  return true;
}

}  // namespace qv::script::detail::system

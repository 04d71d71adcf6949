// File names of the run time.
#include "script/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/paths.h"

namespace qv::script {
namespace {

// Splits path texts at offsets, joins pieces into new names and probes the disk for the first name
// that opens. The position functions return offsets, and the string functions cut at them, so both
// sides must end the text at the same zero byte. A search walks directories outermost and
// extensions innermost, opening each candidate in turn. No state is kept between calls.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A text handed to these helpers ends at its first zero byte.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// The entries are views into the list, so its text must outlive them. An empty list still gives
// one empty entry, and "a;" gives "a" and "", so a search always makes at least one try.
std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(';', start);
    entries.push_back(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return entries;
    start = end + 1;
  }
}

bool StandsForName(std::string_view entry) { return entry.empty() || entry[0] == '*'; }

// A directory opens for reading here as well, but it is no file: it does not count.
bool CanOpenForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The status is taken from the open descriptor, so it describes the very file that was opened,
  // even if the path changes meanwhile.
  struct stat status {};
  bool isFile = ::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
  ::close(fd);
  return isFile;
}

}  // namespace

size_t pcSkipDrive(std::string_view path) {
  path = UpToZero(path);
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // \\server\share: up to the separator after the share name.
    size_t server = path.find_first_of("\\/", 2);
    // Without a share the whole text counts as drive; "\\srv\share\a.txt" gives 11, the separator
    // after the share.
    if (server == std::string_view::npos) return path.size();
    size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string_view::npos ? path.size() : share;
  }
  return 0;
}

size_t pcFileNamePart(std::string_view path) {
  path = UpToZero(path);
  size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  // With no separator a drive's colon ends the path part: "C:a.txt" gives 2.
  size_t colon = path.rfind(':');
  return colon == std::string_view::npos ? 0 : colon + 1;
}

size_t pcExtensionPart(std::string_view path) {
  path = UpToZero(path);
  size_t name = pcFileNamePart(path);
  size_t dot = path.rfind('.');
  // A dot before the name belongs to a directory: "dir.d/file" has its dot at 3 and its name at 6,
  // so the result is the size, 10.
  return dot == std::string_view::npos || dot < name ? path.size() : dot;
}

std::string pcChangeExtension(std::string_view path, std::string_view extension) {
  path = UpToZero(path);
  extension = UpToZero(extension);
  std::string result(path.substr(0, pcExtensionPart(path)));
  // An empty extension still adds the dot: "a.txt" becomes "a.".
  if (extension.empty() || extension[0] != '.') result += '.';
  result += extension;
  return result;
}

std::string pcFullPath(std::string_view path) {
  path = UpToZero(path);
  if (path.empty()) return {};
  return AbsolutePath(NormalizeSeparators(path));
}

std::string pcDirectoryOf(std::string_view path) {
  path = UpToZero(path);
  size_t name = pcFileNamePart(path);
  if (name == 0) return {};
  std::string_view directory = path.substr(0, name);
  // Only one separator goes, so "/a" gives "", the same as a path without a directory; pcPathOf
  // keeps the "/".
  if (IsSeparator(directory.back())) directory.remove_suffix(1);
  return std::string(directory);
}

std::string pcDriveOf(std::string_view path) { return std::string(UpToZero(path).substr(0, pcSkipDrive(path))); }
std::string pcExtensionOf(std::string_view path) { return std::string(UpToZero(path).substr(pcExtensionPart(path))); }
std::string pcFileNameOf(std::string_view path) { return std::string(UpToZero(path).substr(pcFileNamePart(path))); }
std::string pcPathOf(std::string_view path) { return std::string(UpToZero(path).substr(0, pcFileNamePart(path))); }

std::string pcJoinPath(std::string_view path, std::string_view directory) {
  directory = UpToZero(directory);
  std::string result(directory);
  // The joint takes the directory's own separator (its last one), so that a directory written
  // with backslashes stays in one style; a directory without any gets this system's '/'.
  if (!result.empty() && !IsSeparator(result.back())) {
    const size_t last = result.find_last_of("\\/");
    result += last == std::string::npos ? '/' : result[last];
  }
  // Just the name part is joined; directories inside the path are dropped.
  result += pcFileNameOf(path);
  return result;
}

std::string pcFindFileWithExtensions(std::string_view name, std::string_view extensions) {
  name = UpToZero(name);
  for (std::string_view entry : SplitList(UpToZero(extensions))) {
    // An entry replaces an extension the name already has: "a.b" with ".SLL" tries "a.SLL".
    std::string candidate = StandsForName(entry) ? std::string(name) : pcChangeExtension(name, entry);
    if (!candidate.empty() && CanOpenForReading(candidate)) return candidate;
  }
  return {};
}

std::string pcSearchPathList(std::string_view name, std::string_view extensions, std::string_view directories) {
  name = UpToZero(name);
  for (std::string_view entry : SplitList(UpToZero(directories))) {
    std::string base = StandsForName(entry) ? std::string(name) : pcJoinPath(name, entry);
    // All extensions are tried in one directory before the next, so directory order outranks
    // extension order.
    std::string found = pcFindFileWithExtensions(base, extensions);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace qv::script

/*
 * Takes paths apart and joins them as plain text, accepting both '/' and '\\' as separators, and
 * builds on that to find the program's data, explain why a file cannot be used and look files up
 * by name. The text functions do not touch the disk; the later ones use the error-code forms of
 * std::filesystem, so a failing file system call gives a fallback result instead of an exception.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/desktop_text.h"

namespace qv {

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

std::string NormalizeSeparators(std::string_view path) {
  std::string result(path);
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

// A name that starts with a separator replaces the directory, and an empty directory gives the
// name alone, not a path from the root.
std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string n = NormalizeSeparators(name);
  if (directory.empty() || (!n.empty() && n.front() == '/')) return n;
  std::string result = NormalizeSeparators(directory);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  size_t skip = 0;
  while (skip < n.size() && n[skip] == '/') ++skip;
  // Only the root still ends in '/' here, so "/" and "etc" give "/etc" rather than "//etc".
  if (result.back() != '/') result.push_back('/');
  result.append(n, skip, std::string::npos);
  return result;
}

static size_t LastSeparator(std::string_view path) {
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping and an
  // empty path never enters the loop.
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) return i;
  return std::string_view::npos;
}

std::string FileNamePart(std::string_view path) {
  size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string DirectoryPart(std::string_view path) {
  size_t sep = LastSeparator(path);
  if (sep == std::string_view::npos) return {};
  // The root is its own case: for "/a" the general cut would give an empty string, which means no
  // directory at all.
  if (sep == 0) return "/";
  return NormalizeSeparators(path.substr(0, sep));
}

// The result includes the dot: "a.tar.gz" gives ".gz", and ".profile" is all extension.
std::string ExtensionPart(std::string_view path) {
  std::string name = FileNamePart(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot);
}

std::string ChangeExtension(std::string_view path, std::string_view extension) {
  size_t sep = LastSeparator(path);
  size_t dot = path.rfind('.');
  std::string result(path);
  // A dot counts only behind the last separator: "run.1/data" with ".txt" becomes
  // "run.1/data.txt", not "run.txt". The extension brings its own dot, and an empty one just
  // removes the old.
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) result.resize(dot);
  result.append(extension);
  return result;
}

std::string WithoutTrailingSeparator(std::string_view path) {
  std::string result(path);
  while (result.size() > 1 && IsPathSeparator(result.back())) result.pop_back();
  return result;
}

bool HasExtension(std::string_view path, std::string_view extension) {
  return EqualsIgnoreCase(ExtensionPart(path), extension);
}

std::string AbsolutePath(std::string_view path) {
  std::error_code error;
  std::filesystem::path p = std::filesystem::absolute(NormalizeSeparators(path), error);
  if (error) return NormalizeSeparators(path);
  // Normalizing works on the text alone: "a/../b" becomes "b" even where a is a symbolic link, and
  // the file need not exist.
  return p.lexically_normal().string();
}

std::string ProgramDirectory() {
  std::error_code error;
  // On Linux this link names the running executable, whatever the current directory or the command
  // line says.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return exe.parent_path().string();
}

std::string DataDirectoryFor(const std::string& program_directory) {
  std::error_code error;
  const std::filesystem::path shared =
      (std::filesystem::path(program_directory) / ".." / "share" / "quorvik").lexically_normal();
  // With an empty program directory the shared path would be relative to the current directory, so
  // it is not accepted.
  if (!program_directory.empty() && std::filesystem::is_directory(shared, error)) return shared.string();
  return program_directory;
}

std::string ProgramDataDirectory() { return DataDirectoryFor(ProgramDirectory()); }

// Moves a path beside the program to the data directory, keeping its file name.
std::string ProgramDataPath(const std::string& program_path) {
  return JoinPath(DataDirectoryFor(DirectoryPart(program_path)), FileNamePart(program_path));
}

std::string HelpPagePath(const std::string& data_directory, std::string_view page) {
  return JoinPath(JoinPath(data_directory, "help"), page);
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string WhyFileIsUnreadable(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // This is also false when the status could not be determined, for example below a folder that
  // may not be searched, so the error code decides between missing and unreadable.
  if (!std::filesystem::exists(status)) {
    if (!error || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
      return "does not exist";
    return "cannot be read: " + error.message();
  }
  if (std::filesystem::is_directory(status)) return "is a folder, not a file";
  if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  return {};
}

std::string WhyFileCannotBeSaved(const std::string& path) {
  std::string folder = DirectoryPart(path);
  // A bare file name is saved into the current directory.
  if (folder.empty()) folder = ".";
  // Creating an entry takes both write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
  return "The folder " + TextFromDesktopName(DesktopName(folder)) + " does not take new files (" +
         std::strerror(errno) + "): choose another folder.";
}

// Tries the two exact spellings first, which needs no listing. The scan after them finds files
// whose extension differs in letter case, such as "plot.CFG" for "plot" and ".cfg"; the stem must
// still match exactly.
std::string FindFileByName(const std::string& folder, std::string_view name, std::string_view extension) {
  namespace fs = std::filesystem;
  // The name is a text of the suite; the file on disk spells it as the desktop does, or (written by
  // a single-byte system) with the text's own bytes.
  const std::string utf8 = DesktopNameFromText(name).spelling();
  for (const std::string& spelling : {std::string(name), utf8}) {
    const std::string exact = JoinPath(folder, spelling + std::string(extension));
    if (FileExists(exact)) return exact;
  }
  std::error_code error;
  // Incrementing with an error code ends the loop when the folder cannot be read further, where ++
  // would throw.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    const std::string stem = ChangeExtension(FileNamePart(path), "");
    // Kept apart from the loop's error, so an entry that cannot be examined is passed over without
    // ending the scan.
    std::error_code kind_error;
    if (HasExtension(path, extension) && (stem == name || stem == utf8) && it->is_regular_file(kind_error))
      return path;
  }
  return {};
}

}  // namespace qv

/*
 * Finds how much room the file system under a path has, and rounds, formats and words the figures
 * for the user. GetRootPath turns a path, even of a file not yet created, into the top directory
 * of its file system. Query hands that to the installed query, or to statvfs when none is set, and
 * the public getters pick from the figures it fills. The installed query is kept between calls and
 * guarded by query_mutex. EnoughDiskSpace compares and composes the message, which CheckDiskSpace
 * puts to the user.
 */
#include "model/files/disk_space.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <mutex>

#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/windows_1252.h"

namespace qv {
namespace {

constexpr const char* kTextBytesRequiredOnDrive = " Bytes required on drive ";
constexpr const char* kTextOnly = ". Only ";
constexpr const char* kTextBytesAvailable = " Bytes are available.";
constexpr const char* kTextContinue = " Still continue operation?";
constexpr const char* kCaptionConfirmation = "Confirmation";

bool QueryFileSystem(const std::string& root, DiskFigures& figures) {
  struct statvfs vfs;
  if (::statvfs(root.c_str(), &vfs) != 0) return false;
  // Block counts are in units of f_frsize: 1000 available blocks of 4096 give 4096000 bytes.
  // f_bavail leaves out the blocks reserved for privileged users, which f_bfree includes.
  uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  figures.free_available = uint64_t{vfs.f_bavail} * unit;
  figures.total = uint64_t{vfs.f_blocks} * unit;
  figures.total_free = uint64_t{vfs.f_bfree} * unit;
  figures.cluster_size = static_cast<uint32_t>(unit);
  // The preferred transfer size rather than the unit of the counts; tInOutBinaryFile::Open takes
  // it as its block size.
  figures.sector_size = static_cast<uint32_t>(vfs.f_bsize != 0 ? vfs.f_bsize : unit);
  return true;
}

std::mutex query_mutex;
// Callers hold query_mutex for as long as they use the reference.
DiskQuery& InstalledQuery() {
  static DiskQuery query;
  return query;
}

bool Query(const std::string& path, DiskFigures& figures) {
  figures = DiskFigures{};
  std::string root = GetRootPath(path);
  if (root.empty()) return false;
  DiskQuery query;
  {
    std::lock_guard lock(query_mutex);
    // Copied so that the query runs without the lock; one that called SetDiskQuery itself would
    // otherwise block on the mutex.
    query = InstalledQuery();
  }
  bool ok = query ? query(root, figures) : QueryFileSystem(root, figures);
  // Drops what a failing query may have filled in, so getters that ignore the result hand out 0.
  if (!ok) figures = DiskFigures{};
  return ok;
}

}  // namespace

DiskQuery SetDiskQuery(DiskQuery query) {
  std::lock_guard lock(query_mutex);
  DiskQuery previous = std::move(InstalledQuery());
  InstalledQuery() = std::move(query);
  return previous;
}

std::string GetRootPath(const std::string& path) {
  if (path.empty()) return {};
  std::string current = AbsolutePath(NormalizeSeparators(path));
  struct stat st;
  // The file about to be written may not exist yet: start at the nearest part that does.
  while (::stat(current.c_str(), &st) != 0) {
    if (current == "/") return {};
    std::string parent = DirectoryPart(current);
    current = parent.empty() ? "/" : parent;
  }
  // Walk up while the parent lies on the same file system.
  while (current != "/") {
    std::string parent = DirectoryPart(current);
    if (parent.empty()) parent = "/";
    struct stat parent_st;
    // A change of device number marks a mount point. With /home on its own file system, a missing
    // /home/u/x.dat starts at /home/u, climbs to /home and stops there, because / lies on another
    // device.
    if (::stat(parent.c_str(), &parent_st) != 0 || parent_st.st_dev != st.st_dev) break;
    current = parent;
  }
  return current;
}

bool GetDiskSpace(const std::string& path, uint64_t& free_available, uint64_t& total, uint64_t& total_free) {
  DiskFigures figures;
  bool ok = Query(path, figures);
  free_available = figures.free_available;
  total = figures.total;
  total_free = figures.total_free;
  return ok;
}

uint64_t GetDiskFreeBytes(const std::string& path) {
  DiskFigures figures;
  Query(path, figures);
  return figures.free_available;
}

uint32_t GetClusterSize(const std::string& path) {
  DiskFigures figures;
  return Query(path, figures) ? figures.cluster_size : 0;
}

uint32_t GetSectorSize(const std::string& path) {
  DiskFigures figures;
  return Query(path, figures) ? figures.sector_size : 0;
}

uint32_t RoundToClusterSize(const std::string& path, uint32_t n) {
  uint32_t cluster = GetClusterSize(path);
  // Also keeps the remainder below from dividing by 0. With a cluster of 4096, 10000 becomes 10000
  // - 1808 + 4096 = 12288.
  if (cluster == 0) cluster = 65536;
  if (n % cluster == 0) return n;
  uint64_t rounded = uint64_t{n} - n % cluster + cluster;
  // Past 4 GiB the 32-bit figure would wrap to a small size; the largest figure is the honest one.
  return rounded > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rounded);
}

std::string FormatWithThousandsSeparators(uint64_t value) {
  std::string digits = std::to_string(value);
  const lconv* conventions = std::localeconv();
  std::string separator = conventions && conventions->thousands_sep ? conventions->thousands_sep : "";
  const char* grouping = conventions && conventions->grouping ? conventions->grouping : "";
  if (separator.empty() || grouping[0] <= 0 || grouping[0] == CHAR_MAX) return digits;
  // Texts are kept in Windows-1252; the locale may give its separator in UTF-8.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "UTF-8") == 0) separator = Windows1252FromUtf8(separator);

  // Groups from the right: each grouping entry gives a group size, the last one repeats.
  std::string result;
  size_t end = digits.size();
  size_t group_index = 0;
  int group = grouping[0];
  // The strict comparison keeps a separator from leading the number. With group sizes 3 then 2 and
  // a comma, 1234567 yields ",567", then ",34", and the remaining "12" goes in front: "12,34,567".
  while (end > static_cast<size_t>(group)) {
    result.insert(0, separator + digits.substr(end - group, group));
    end -= group;
    if (grouping[group_index + 1] != 0) {
      ++group_index;
      if (grouping[group_index] == CHAR_MAX) break;
      group = grouping[group_index];
    }
  }
  return digits.substr(0, end) + result;
}

// EDQUOT is a used-up quota: the disk may have room left, but not for this user.
bool IsDiskFullError(int error) { return error == ENOSPC || error == EDQUOT; }

std::string DiskFullText(const std::string& what, const std::string& path) {
  return "The disk is full: " + what + " cannot be written to \"" + TextFromDesktopName(DesktopName(path)) +
         "\" (on \"" + TextFromDesktopName(DesktopName(GetRootPath(path))) + "\").";
}

bool EnoughDiskSpace(const std::string& path, uint32_t needed, std::string* error) {
  // A failed query arrives as 0 free bytes, so it counts as a shortage whenever needed is above 0.
  uint64_t free = GetDiskFreeBytes(path);
  if (uint64_t{needed} <= free) return true;
  if (error) {
    *error = FormatWithThousandsSeparators(needed) + kTextBytesRequiredOnDrive + GetRootPath(path) + kTextOnly +
             FormatWithThousandsSeparators(free) + kTextBytesAvailable;
  }
  return false;
}

// True also when the user chose to go on despite a shortage, so callers must still expect writes
// to fail.
bool CheckDiskSpace(const std::string& path, uint32_t needed) {
  std::string shortage;
  if (EnoughDiskSpace(path, needed, &shortage)) return true;
  return CurrentUserInterface().MessageBox(shortage + kTextContinue, kCaptionConfirmation, MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

}  // namespace qv

// Disk figures for the drive (here: the mounted file system) that holds a path, and the check that
// precedes every large write: when the space is short, the user is asked whether to go on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

struct DiskFigures {
  uint64_t free_available = 0;  // free bytes this program may use
  uint64_t total = 0;
  uint64_t total_free = 0;
  uint32_t cluster_size = 0;  // allocation unit
  uint32_t sector_size = 0;   // block size for window-sized file access
};

// Answers the figures of the file system at a root; false when it cannot be queried.
using DiskQuery = std::function<bool(const std::string& root, DiskFigures& figures)>;
// Replaces how the figures are found (tests fake a full disk); an empty query restores the file
// system's own answer. Returns the previous query.
DiskQuery SetDiskQuery(DiskQuery query);

// True when the write of needed bytes to path may go ahead: enough space, or the user said Yes.
bool CheckDiskSpace(const std::string& path, uint32_t needed);
// The same without asking, for writes off the user interface's thread: false when the space is
// short, and error says how short ("<n> Bytes required on drive <root>. Only <m> Bytes are available.").
bool EnoughDiskSpace(const std::string& path, uint32_t needed, std::string* error = nullptr);
// True for the error number of a write that found no room: the disk is full or the user's quota
// is used up.
bool IsDiskFullError(int error);
// The message for such a write: "The disk is full: <what> cannot be written to "<path>" (on
// "<mount point>")."
std::string DiskFullText(const std::string& what, const std::string& path);
// n rounded up to whole clusters of the path's file system (65,536-byte clusters when unknown).
uint32_t RoundToClusterSize(const std::string& path, uint32_t n);
// Free bytes available to the program on the path's file system; 0 when unknown.
uint64_t GetDiskFreeBytes(const std::string& path);
// The three figures of the path's file system, all 0 and false when it cannot be queried.
bool GetDiskSpace(const std::string& path, uint64_t& free_available, uint64_t& total, uint64_t& total_free);
// The mount point that holds the path (made absolute; missing tail parts are ignored).
std::string GetRootPath(const std::string& path);
// Bytes per cluster and per sector; 0 when unknown.
uint32_t GetClusterSize(const std::string& path);
uint32_t GetSectorSize(const std::string& path);

// Formats a whole number with the thousands separators of the user's locale (the C library's
// current numeric locale), as texts shown to the user do.
std::string FormatWithThousandsSeparators(uint64_t value);

}  // namespace qv

/*
 * Turns a mount point or device name into an eject command for the disk beneath it. Eject looks
 * the name up in the mount table, checks the file system type and the requesting user, and follows
 * the entry's device number through sysfs to the whole disk. These checks come before any change
 * to the system. Only then is the volume unmounted, and only after a successful unmount is the
 * disk's node opened and the command sent. The table, the sysfs root, the device folder and the
 * unmount step are all given to the constructor, so the same path can run on substitutes.
 */
#include "devaccess/spti/volume_eject.h"

#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace qv::spti {
namespace {

// The mount table escapes blanks and a few other characters as a backslash and three octal digits.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The bound leaves room for three digits after the backslash; a shorter or non-octal sequence
    // is copied as it stands. For example \040 is octal 40, which is 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        // Skips the digits; the loop's own increment passes the backslash.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool IsFat(const std::string& file_system) {
  return file_system == "vfat" || file_system == "msdos" || EqualsIgnoreCase(file_system.substr(0, 3), "fat");
}

// A file that is missing or unreadable gives an empty string, which IsRemovableDisk takes as not
// removable.
std::string ReadFirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::vector<MountEntry> ReadMountTable(const std::string& mountinfo_path) {
  std::vector<MountEntry> entries;
  std::ifstream in(mountinfo_path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // The number of fields ahead of the lone "-" varies, so they are gathered until it appears.
    // Index 2 is the device number, 4 the mount point and 5 the mount options. A line without the
    // "-" uses up the stream, so the next extraction fails and the line is skipped.
    std::vector<std::string> before;
    std::string field;
    while (fields >> field && field != "-") before.push_back(field);
    std::string file_system, source;
    if (!(fields >> file_system >> source) || before.size() < 5) continue;
    std::string super_options;
    fields >> super_options;
    MountEntry entry;
    if (std::sscanf(before[2].c_str(), "%u:%u", &entry.major, &entry.minor) != 2) continue;
    entry.options = before.size() > 5 ? before[5] : std::string();
    // Joins both lists because uid= is among the file system's options: "rw,nosuid" and
    // "rw,uid=1000" become "rw,nosuid,rw,uid=1000", which UserMayUnmount searches.
    if (!super_options.empty()) entry.options += (entry.options.empty() ? "" : ",") + super_options;
    entry.mount_point = Unescape(before[4]);
    entry.file_system = file_system;
    entry.source = Unescape(source);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<MountEntry> FindMount(const std::string& mountinfo_path, const std::string& path) {
  std::error_code error;
  // Resolving links lets a symbolic link to /dev/sdb1 match that source. On an error the result is
  // empty, which matches no entry, and the path as given still counts. The first match in table
  // order wins.
  const std::string wanted = std::filesystem::weakly_canonical(path, error).string();
  for (MountEntry& entry : ReadMountTable(mountinfo_path)) {
    if (entry.mount_point == path || entry.mount_point == wanted || entry.source == path || entry.source == wanted)
      return std::move(entry);
  }
  return std::nullopt;
}

std::string BlockDiskPath(const std::string& sysfs_root, unsigned major, unsigned minor) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path device =
      fs::canonical(sysfs_root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), error);
  if (error) return {};
  // A partition's directory lies inside its disk's and holds a "partition" file, so 8:17 leads to
  // sdb1 and then to sdb. A whole-disk device lacks the file and is kept.
  if (fs::exists(device / "partition", error)) device = device.parent_path();
  return device.string();
}

bool IsRemovableDisk(const std::string& disk_path) {
  // Without the empty check, a failed lookup would read a file named "removable" in the working
  // directory.
  return !disk_path.empty() && ReadFirstLine(std::filesystem::path(disk_path) / "removable") == "1";
}

// The nodes are held by reference and must outlive the ejector.
SystemVolumeEjector::SystemVolumeEjector(ScsiNodes& nodes, std::string mountinfo_path, std::string sysfs_root,
                                         std::string dev_root, Unmount unmount)
    : nodes_(nodes),
      mountinfo_path_(std::move(mountinfo_path)),
      sysfs_root_(std::move(sysfs_root)),
      dev_root_(std::move(dev_root)),
      unmount_(std::move(unmount)) {}

bool SystemVolumeEjector::UnmountVolume(const MountEntry& entry) {
  const std::string udisksctl = FindProgramOnPath("udisksctl");
  if (!udisksctl.empty()) {
    int status = 0;
    // When udisksctl is found its answer is final: a failure does not fall through to umount2.
    return RunProgram(udisksctl, {"unmount", "--block-device", entry.source, "--no-user-interaction"}, status) &&
           status == 0;
  }
  return ::umount2(entry.mount_point.c_str(), UMOUNT_NOFOLLOW) == 0;
}

bool UserMayUnmount(const MountEntry& entry, uid_t user) {
  if (user == 0) return true;
  // This value is not a valid user id, so it is refused before it can be compared with an option.
  if (user == static_cast<uid_t>(-1)) return false;
  std::istringstream options(entry.options);
  std::string option;
  // Compared with whole options, so user 100 does not match uid=1000.
  const std::string owner = "uid=" + std::to_string(user);
  while (std::getline(options, option, ','))
    if (option == owner) return true;
  passwd record{};
  passwd* found = nullptr;
  // The record's strings live in this buffer, so it must last until the name is copied. A failed
  // lookup or an empty name refuses the user.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(user, &record, buffer.data(), buffer.size(), &found) != 0 || !found || !*found->pw_name) return false;
  const std::string name = found->pw_name;
  // The closing slash keeps user "al" from matching /media/alice/STICK, and the length test
  // excludes the folder itself.
  for (const std::string& folder : {"/media/" + name + "/", "/run/media/" + name + "/"})
    if (entry.mount_point.compare(0, folder.size(), folder) == 0 && entry.mount_point.size() > folder.size())
      return true;
  return false;
}

bool SystemVolumeEjector::Eject(const std::string& path, uid_t requester) {
  namespace fs = std::filesystem;
  const std::optional<MountEntry> entry = FindMount(mountinfo_path_, path);
  if (!entry || !IsFat(entry->file_system) || !UserMayUnmount(*entry, requester)) return false;
  // The volume's disk: the device itself, or the disk a partition belongs to.
  const std::string device = BlockDiskPath(sysfs_root_, entry->major, entry->minor);
  if (!IsRemovableDisk(device)) return false;
  // The command goes to the whole disk, so a volume on sdb1 gives /dev/sdb.
  const std::string disk_node = dev_root_ + "/" + fs::path(device).filename().string();

  // Unmounting comes first so that the file system is no longer in use when the medium goes. A
  // failure after this point returns false with the volume left unmounted.
  if (!unmount_(*entry)) return false;
  std::unique_ptr<ScsiDevice> disk = nodes_.Open(disk_node);
  if (!disk) return false;
  ScsiCommand eject;
  eject.cdb[0] = 0x1B;  // START STOP UNIT
  eject.cdb[4] = 0x02;  // load/eject, start 0: eject the medium
  eject.cdb_length = 6;
  eject.direction = ScsiDirection::None;
  eject.timeout_ms = 10000;
  // Success needs both a completed call and SCSI status 0, GOOD.
  return disk->Execute(eject) && eject.status == 0;
}

}  // namespace qv::spti

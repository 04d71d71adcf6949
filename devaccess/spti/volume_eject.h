// Ejecting a removable FAT volume (a CompactFlash card in a card reader) named by its device or its
// mount point: the volume must be a mounted FAT file system on a removable disk that the requesting
// user could unmount (UserMayUnmount); it is unmounted
// (through udisksctl when that is installed, so the desktop sees it go) and the disk then gets the
// SCSI START STOP UNIT command with its eject bit.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devaccess/spti/scsi_device.h"
#include "devaccess/spti/spti_protocol.h"

namespace qv::spti {

struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;
  std::string file_system;
  std::string source;
  // The mount's own options and the file system's, comma-separated ("rw,nosuid,uid=1000,...").
  std::string options;
};

// True when the user could unmount the volume: root; the user the volume was mounted for (its files
// belong to that user: the option uid=<user>); or the user under whose folder the desktop mounted it
// (/media/<name>/... or /run/media/<name>/...).
bool UserMayUnmount(const MountEntry& entry, uid_t user);

// Reads every entry of the mount table (the format of /proc/self/mountinfo), in its order; empty
// when it cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& mountinfo_path);

// Reads the mount table and finds the entry whose mount point or source device is path.
std::optional<MountEntry> FindMount(const std::string& mountinfo_path, const std::string& path);

// The disk of a block device number in a sysfs tree (the device itself, or the disk its partition
// belongs to); empty when sysfs does not know it.
std::string BlockDiskPath(const std::string& sysfs_root, unsigned major, unsigned minor);
// True when the disk's "removable" attribute is 1.
bool IsRemovableDisk(const std::string& disk_path);

class SystemVolumeEjector : public VolumeEjector {
 public:
  using Unmount = std::function<bool(const MountEntry&)>;
  // The defaults are the running system's; tests give a mount table and a sysfs tree of their own.
  explicit SystemVolumeEjector(ScsiNodes& nodes, std::string mountinfo_path = "/proc/self/mountinfo",
                               std::string sysfs_root = "/sys", std::string dev_root = "/dev",
                               Unmount unmount = UnmountVolume);
  bool Eject(const std::string& path, uid_t requester) override;

  // Unmounts through udisksctl when it is on the PATH, otherwise with umount2.
  static bool UnmountVolume(const MountEntry& entry);

 private:
  ScsiNodes& nodes_;
  std::string mountinfo_path_;
  std::string sysfs_root_;
  std::string dev_root_;
  Unmount unmount_;
};


}  // namespace qv::spti

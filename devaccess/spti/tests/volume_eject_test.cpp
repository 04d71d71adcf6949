// Ejecting a removable FAT volume, on a mount table and a sysfs tree of the test's own and a
// simulated disk that records the START STOP UNIT command.
#include <pwd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devaccess/spti/volume_eject.h"
#include "testing/scratch_directory.h"
#include "testing/simulated_scsi_target.h"

namespace qv::spti {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh mount table, sysfs tree and set of simulated nodes, so that Eject runs
// its real lookups on made-up data. Only the unmount step is replaced, by a callback that records
// the mount point.
class VolumeEject : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(mountinfo_) << "22 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
                              << "36 22 8:17 / /media/card rw,nosuid - vfat /dev/sdb1 rw\n"
                              << "37 22 8:33 / /media/my\\040stick rw - vfat /dev/sdc1 rw\n"
                              << "38 22 8:49 / /media/ntfs rw - ntfs3 /dev/sdd1 rw\n"
                              << "39 22 8:3 / /data rw - vfat /dev/sda3 rw\n"
                              << "40 22 8:65 / /media/CARD rw,nosuid - vfat /dev/sde1 rw,uid=1000,gid=1000\n"
                              << "41 22 8:81 / /media/nobody/STICK rw - vfat /dev/sdf1 rw\n";
    Disk("sdb", "8:17", true);
    Disk("sdc", "8:33", true);
    Disk("sdd", "8:49", true);
    Disk("sda", "8:3", false);
    Disk("sde", "8:65", true);
    Disk("sdf", "8:81", true);
    // Every node but /dev/sdc leads to card_, so an empty card_ trace shows that none of those
    // five disks received a command.
    nodes_.Add("/dev/sdb", card_, false);
    nodes_.Add("/dev/sdc", stick_, false);
    nodes_.Add("/dev/sdd", card_, false);
    nodes_.Add("/dev/sda", card_, false);
    nodes_.Add("/dev/sde", card_, false);
    nodes_.Add("/dev/sdf", card_, false);
  }

  // A disk with one partition (number 1, or 3 for sda) whose device numbers are given.
  void Disk(const std::string& name, const std::string& numbers, bool removable) {
    const fs::path disk = fs::path(scratch_.path()) / "devices/usb" / "block" / name;
    const fs::path partition = disk / (name + (name == "sda" ? "3" : "1"));
    fs::create_directories(partition);
    // BlockDiskPath asks only whether this file exists, so the same content serves sda3 too.
    std::ofstream(partition / "partition") << "1\n";
    std::ofstream(disk / "removable") << (removable ? "1\n" : "0\n");
    fs::create_directories(sys_ / "dev/block");
    // The link stands in for the one sysfs keeps by device number: 8:17 resolves to
    // .../block/sdb/sdb1, whose parent holds the "removable" file.
    fs::create_directory_symlink(partition, sys_ / "dev/block" / numbers);
  }

  // Requester 0 is root, which passes the user check at once, so tests that leave it out exercise
  // the other conditions. The mount point is recorded even when the callback reports failure.
  bool Eject(const std::string& path, bool unmounts = true, uid_t requester = 0) {
    SystemVolumeEjector ejector(nodes_, mountinfo_, sys_.string(), "/dev", [&](const MountEntry& entry) {
      unmounted_.push_back(entry.mount_point);
      return unmounts;
    });
    return ejector.Eject(path, requester);
  }

  // Must stay the first member: the initializers of mountinfo_ and sys_ call it, and members are
  // initialized in order of declaration. For the same reason logger_ precedes the two targets.
  qv::testing::ScratchDirectory scratch_;
  std::string mountinfo_ = scratch_.File("mountinfo");
  fs::path sys_ = fs::path(scratch_.path()) / "sys";
  qv::testing::SimulatedLogger logger_;
  qv::testing::SimulatedScsiTarget card_{logger_};
  qv::testing::SimulatedScsiTarget stick_{logger_};
  qv::testing::SimulatedScsiNodes nodes_;
  std::vector<std::string> unmounted_;
};

TEST_F(VolumeEject, RemovableFatVolumesAreUnmountedThenEjected) {
  EXPECT_TRUE(Eject("/media/card"));
  EXPECT_EQ(unmounted_, std::vector<std::string>{"/media/card"});
  EXPECT_EQ(card_.TraceText(), std::vector<std::string>{"START STOP"});
  EXPECT_TRUE(card_.Ejected());

  // The mount table holds my\040stick, so the next check also covers the unescaping.
  EXPECT_TRUE(Eject("/dev/sdc1"));  // by its device, with a blank in its mount point
  EXPECT_EQ(unmounted_.back(), "/media/my stick");
  EXPECT_TRUE(stick_.Ejected());
}

TEST_F(VolumeEject, OtherVolumesAreLeftAlone) {
  // In turn: not FAT, FAT on a fixed disk, the ext4 root, and two names without an entry in the
  // table.
  for (const char* path : {"/media/ntfs", "/data", "/", "/media/none", "/dev/sdz1"}) {
    EXPECT_FALSE(Eject(path)) << path;
  }
  EXPECT_TRUE(unmounted_.empty());
  EXPECT_TRUE(card_.Trace().empty());
}

TEST_F(VolumeEject, OnlyAUserWhoCouldUnmountTheVolumeMayEjectIt) {
  // Mounted for user 1000 (its files belong to that user), and by the desktop under nobody's folder.
  EXPECT_FALSE(Eject("/dev/sde1", true, 1001));
  EXPECT_FALSE(Eject("/media/card", true, 1000));  // mounted for nobody in particular
  EXPECT_FALSE(Eject("/media/nobody/STICK", true, 1000));
  // The id -1 is refused before the options or the account database are consulted.
  EXPECT_FALSE(Eject("/media/CARD", true, static_cast<uid_t>(-1)));
  EXPECT_TRUE(unmounted_.empty());
  EXPECT_TRUE(card_.Trace().empty());
  EXPECT_TRUE(Eject("/dev/sde1", true, 1000));
  if (const passwd* nobody = ::getpwnam("nobody")) {
    EXPECT_TRUE(Eject("/media/nobody/STICK", true, nobody->pw_uid));
  }
  // Refused requests add nothing, so the count is one for sde1 plus one if this system has a
  // nobody account.
  EXPECT_EQ(unmounted_.size(), ::getpwnam("nobody") ? 2u : 1u);
}

TEST_F(VolumeEject, AVolumeThatStaysMountedIsNotEjected) {
  // The callback returns false, so Eject must stop before it opens the disk's node.
  EXPECT_FALSE(Eject("/media/card", false));
  EXPECT_TRUE(card_.Trace().empty());
}

}  // namespace
}  // namespace qv::spti

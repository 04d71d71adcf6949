/*
 * Checks how card volumes are found, how serial numbers map to folders and back, and how sizes and
 * list entries are worded. The volume tests write a fake sysfs tree with AddDisk and a matching
 * mountinfo file, then pass both paths to GetCardVolumes, so the disks of the machine running them
 * play no part. The folder tests work on a temporary card root, where MakeCardFilePath and
 * ListCardLoggers must agree on which names belong to a logger.
 */
#include "deviceops/card/card_volumes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/settings/settings.h"
#include "testing/card_file_builder.h"
#include "testing/environment_scope.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class CardVolumesTest : public ::testing::Test {
 protected:
  testing::SettingsScope settings_;
  // Keeps card roots set in the tester's own environment out of the results; a test that wants
  // roots sets the variable again in a narrower scope.
  testing::EnvironmentScope no_roots_{kCardRootsVariable, nullptr};
};

// A disk in a fake sysfs tree: /sys/dev/block/M:m and /sys/class/block/<name> name it (or its
// partition); an MMC disk's card tells its type ("SD" or "MMC") in device/type.
void AddDisk(const std::string& sysfs, const std::string& name, const std::string& number, bool removable,
             const std::string& partition = "", const std::string& partition_number = "",
             const std::string& card_type = "") {
  const fs::path disk = fs::path(sysfs) / "devices" / name;
  fs::create_directories(disk);
  // Only the disk gets a "removable" file. A partition's folder lies inside the disk's, so for
  // sdb1 the answer has to be found one level up, at sdb.
  std::ofstream(disk / "removable") << (removable ? "1\n" : "0\n");
  if (!card_type.empty()) {
    fs::create_directories(disk / "device");
    std::ofstream(disk / "device/type") << card_type << "\n";
  }
  fs::create_directories(fs::path(sysfs) / "dev/block");
  fs::create_directories(fs::path(sysfs) / "class/block");
  fs::create_symlink(disk, fs::path(sysfs) / "dev/block" / number);
  fs::create_symlink(disk, fs::path(sysfs) / "class/block" / name);
  if (!partition.empty()) {
    fs::create_directories(disk / partition);
    std::ofstream(disk / partition / "partition") << "1\n";
    fs::create_symlink(disk / partition, fs::path(sysfs) / "dev/block" / partition_number);
    fs::create_symlink(disk / partition, fs::path(sysfs) / "class/block" / partition);
  }
}

TEST_F(CardVolumesTest, VolumesAreRemovableCardFileSystemsAndTheExtraRoots) {
  const std::string sysfs = settings_.File("sys");
  AddDisk(sysfs, "sdb", "8:16", true, "sdb1", "8:17");
  AddDisk(sysfs, "sdc", "8:32", true);
  AddDisk(sysfs, "sda", "8:0", false, "sda1", "8:1");
  AddDisk(sysfs, "sdd", "8:48", true, "sdd1", "8:49");
  const std::string mountinfo = settings_.File("mountinfo");
  // \040 is mountinfo's octal escape for a space, so the first card must come out as "CARD A". The
  // exfat line has the optional field "shared:1" before the "-", which means the file system type
  // cannot be found by counting fields from the left. sda1 falls out as a fixed disk and sdd1
  // because of its ext4.
  std::ofstream(mountinfo) << "21 1 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
                              "22 1 8:17 / /media/me/CARD\\040A rw - vfat /dev/sdb1 rw\n"
                              "23 1 8:32 / /media/me/EX rw shared:1 - exfat /dev/sdc rw\n"
                              "24 1 8:49 / /media/me/LINUX rw - ext4 /dev/sdd1 rw\n";
  const std::string extra = settings_.File("extra");
  fs::create_directories(extra);
  ASSERT_TRUE(WriteSettingString("Options", kCardRootsSetting, "/nowhere/gone"));
  // The variable holds a colon-separated list. The trailing slash of the first root must be
  // dropped, and the second root is already mounted from /dev/sdc, so it must appear once, with
  // its device. The root from the settings is still a candidate although its folder does not
  // exist.
  testing::EnvironmentScope roots(kCardRootsVariable, (extra + "/:/media/me/EX").c_str());

  const std::vector<CardVolume> candidates = GetCardVolumes({mountinfo, sysfs});
  const std::vector<CardVolume> expected = {
      {"/dev/sdb1", "/media/me/CARD A", "/media/me/CARD A"},
      {"/dev/sdc", "/media/me/EX", "/media/me/EX"},
      {"/nowhere/gone", "/nowhere/gone", "/nowhere/gone"},
      {extra, extra, extra},
  };
  // Results come ordered by mount path, and where the temporary extra folder falls in that order
  // depends on the machine, so the expectation is sorted here.
  std::vector<CardVolume> sorted = expected;
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.MountPath < b.MountPath; });
  EXPECT_EQ(candidates, sorted);
  // Of those only the extra folder exists here.
  EXPECT_EQ(GetReadableCardVolumes({mountinfo, sysfs}), (std::vector<CardVolume>{{extra, extra, extra}}));
}

// A laptop's cards: one in the machine's own SD slot, whose disk the kernel reports as not
// removable, and an exFAT card served through FUSE, whose mount has a device number of its own. A
// soldered-in eMMC chip and a FUSE-mounted fixed disk hold no card, nor does a network file system.
TEST_F(CardVolumesTest, CardsInBuiltInSlotsAndThroughFuseAreVolumes) {
  const std::string sysfs = settings_.File("sys");
  AddDisk(sysfs, "mmcblk0", "179:0", false, "mmcblk0p1", "179:1", "SD");
  AddDisk(sysfs, "mmcblk1", "179:32", false, "mmcblk1p1", "179:33", "MMC");
  AddDisk(sysfs, "sdb", "8:16", true, "sdb1", "8:17");
  AddDisk(sysfs, "sda", "8:0", false, "sda2", "8:2");
  const std::string mountinfo = settings_.File("mountinfo");
  // No disk in the tree has the number 0:52, so the card behind the first fuseblk line can only be
  // traced through its source, /dev/sdb1, and class/block. The same route shows sda2 to be on a
  // fixed disk.
  std::ofstream(mountinfo) << "30 1 179:1 / /media/me/SDCARD rw - vfat /dev/mmcblk0p1 rw\n"
                              "31 1 179:33 / /boot/efi rw - vfat /dev/mmcblk1p1 rw\n"
                              "32 1 0:52 / /media/me/EXFAT rw - fuseblk /dev/sdb1 rw,user_id=1000\n"
                              "33 1 0:53 / /media/me/WINDOWS rw - fuseblk /dev/sda2 rw,user_id=0\n"
                              "34 1 0:54 / /media/me/NET rw - fuse.sshfs me@host:/ rw\n";
  // EXFAT comes first although its mount is listed later: the order is by path.
  EXPECT_EQ(GetCardVolumes({mountinfo, sysfs}), (std::vector<CardVolume>{
                                                    {"/dev/sdb1", "/media/me/EXFAT", "/media/me/EXFAT"},
                                                    {"/dev/mmcblk0p1", "/media/me/SDCARD", "/media/me/SDCARD"},
                                                }));
}

TEST_F(CardVolumesTest, FolderAndFilePaths) {
  const CardVolume volume{"/dev/sdb1", "/media/card", "/media/card"};
  struct Case {
    uint32_t serial;
    const char* folder;
  };
  // Up to 99999999 the folder name is the serial in eight decimal digits. Larger serials do not
  // fit, so they become eight hex digits with ".H": 100000000 is 0x05f5e100. kNoCardSerial stands
  // for the card folder itself and adds no level.
  const Case cases[] = {
      {4711, "/media/card/QUORVIK/VOXL/00004711"},
      {99999999, "/media/card/QUORVIK/VOXL/99999999"},
      {100000000, "/media/card/QUORVIK/VOXL/05f5e100.H"},
      {0xFFFFFFFE, "/media/card/QUORVIK/VOXL/fffffffe.H"},
      {kNoCardSerial, "/media/card/QUORVIK/VOXL"},
  };
  for (const Case& c : cases) {
    std::string folder, file;
    ASSERT_TRUE(MakeCardFolderPath(volume, c.serial, folder));
    ASSERT_TRUE(MakeCardFilePath(volume, c.serial, file));
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(file, std::string(c.folder) + "/00000001.ZMF");
  }
  // A mount path of 5000 characters is refused, and a refusal must leave the output string
  // untouched.
  std::string path = "unchanged";
  EXPECT_FALSE(MakeCardFolderPath({"x", std::string(5000, 'a'), "x"}, 1, path));
  EXPECT_EQ(path, "unchanged");
}

TEST_F(CardVolumesTest, PathsTakeTheSpellingOnTheCard) {
  testing::CardRootScope card;
  fs::create_directories(card.Root() + "/quorvik/Voxl/05F5E100.h");
  std::ofstream(card.Root() + "/quorvik/Voxl/05F5E100.h/00000001.zmf") << "x";
  const CardVolume volume{card.Root(), card.Root(), card.Root()};
  std::string path;
  ASSERT_TRUE(MakeCardFilePath(volume, 100000000, path));
  EXPECT_EQ(path, card.Root() + "/quorvik/Voxl/05F5E100.h/00000001.zmf");
  EXPECT_TRUE(IsExistingFile(path));
  // No folder exists for 4711, so the levels found on the card keep their spelling and the missing
  // ones take the default, including the upper-case "ZMF".
  ASSERT_TRUE(MakeCardFilePath(volume, 4711, path));
  EXPECT_EQ(path, card.Root() + "/quorvik/Voxl/00004711/00000001.ZMF");
  EXPECT_EQ(ListCardLoggers(volume), (std::vector<uint32_t>{100000000}));
}

TEST_F(CardVolumesTest, ListingTakesOnlyLoggerFolders) {
  testing::CardRootScope card;
  const CardVolume volume{card.Root(), card.Root(), card.Root()};
  EXPECT_EQ(ListCardLoggers(volume), std::nullopt);  // no card folder: no card
  card.MakeFolder();
  EXPECT_EQ(ListCardLoggers(volume), std::vector<uint32_t>{});
  // A name counts with exactly eight decimal digits, or with eight hex digits plus ".H" in either
  // case. So 1234567 and 123456789 fail on length, and 0000471A because hex needs the suffix.
  // ffffffef.H is the highest serial taken here; fffffff0.H and ffffffff.H are refused. 00000001
  // and 00000001.H both mean 1, and the sorted list keeps both.
  for (const char* name : {"00004711", "05F5E100.h", "00000001", "00000001.H", "99999999", "1234567", "123456789",
                           "0000471A", "ffffffff.H", "fffffff0.H", "ffffffef.H", "0000471.H", "00004711.HH",
                           "0000471g.H", "00004711.x"})
    card.MakeFolder(0, name);
  std::ofstream(card.CardFolder() + "/00004712") << "a file, not a folder";
  EXPECT_EQ(ListCardLoggers(volume),
            (std::vector<uint32_t>{1, 1, 4711, 99999999, 100000000, 0xFFFFFFEF}));
}

TEST_F(CardVolumesTest, SizeTexts) {
  // The unit is chosen before rounding, which is to the nearest whole number: 1535 / 1024 is just
  // under 1.5 and gives 1 KB, 1536 gives 2 KB. 1048575 is still below the MB limit, so it reads
  // "1024 KB" and not "1 MB".
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},          {1023, "1023"},          {1024, "1 KB"},       {1535, "1 KB"},
      {1536, "2 KB"},    {1048575, "1024 KB"},    {1048576, "1 MB"},    {4294967295, "4096 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatCardSize(bytes), text) << bytes;
}

TEST_F(CardVolumesTest, ListEntries) {
  using S = CardMeasurementState;
  const CardVolume e{"/dev/sdb1", "/media/E", "/media/E"};
  EXPECT_EQ(FormatCardListEntry(e, 4711, S::CardMeasurementSaved, 12582912),
            "/media/E: VOXL1 S/N 4711 (12 MB, already saved)");
  EXPECT_EQ(FormatCardListEntry(e, kNoCardSerial, S::CardMeasurementUnsaved, 655360), "/media/E: VOXL1 (640 KB)");
  // Serial 0 is an ordinary logger number and is printed; only kNoCardSerial leaves out the S/N
  // part.
  EXPECT_EQ(FormatCardListEntry(e, 0, S::CardMeasurementSpecial, 100), "/media/E: VOXL1 S/N 0 (100)");
}

}  // namespace
}  // namespace qv

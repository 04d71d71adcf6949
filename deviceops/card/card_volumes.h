// Where card loggers' CompactFlash cards are found: the card volumes (mounted FAT or exFAT file
// systems on removable disks or in SD card slots, plus extra card roots that a setting or the
// environment names), the card folder "QUORVIK/VOXL" on a volume with one subfolder per logger
// serial number, the path of a logger's card file "00000001.ZMF", and the texts of the list entries
// that show card measurements.
//
// Card file systems are case-insensitive, folders elsewhere (the extra roots) need not be: the
// fixed folder and file names are matched without regard to case, and an existing entry's own
// spelling is used in the paths formed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deviceops/card/card_file.h"
#include "platform/desktop_text.h"

namespace qv {

// One card volume. Identifier names it for the eject (its block device, or the root itself for an
// extra card root); MountPath is where its files lie; DisplayPrefix, the folder as a text, starts its
// list entries.
struct CardVolume {
  std::string Identifier;
  std::string MountPath;
  std::string DisplayPrefix;
  bool operator==(const CardVolume&) const = default;
};

// The serial number that stands for the card folder itself (a card file for any logger).
inline constexpr uint32_t kNoCardSerial = 0xFFFFFFFF;
// Serial numbers from here up are never listed.
inline constexpr uint32_t kFirstInvalidCardSerial = 0xFFFFFFF0;
inline constexpr const char* kCardFileName = "00000001.ZMF";

// Where the volumes are looked up. The defaults are the running system's; tests give their own.
struct CardVolumeSources {
  std::string mountinfo = "/proc/self/mountinfo";
  std::string sysfs = "/sys";
};

// Extra card roots: the setting "CardRoots" under "Options" and the environment variable
// QUORVIK_CARD_ROOTS, each a list of folders separated by ':'.
inline constexpr const char* kCardRootsSetting = "CardRoots";
inline constexpr const char* kCardRootsVariable = "QUORVIK_CARD_ROOTS";

// The extra card roots of the setting, then those of the environment, each once.
std::vector<DesktopName> GetExtraCardRoots();
// The volume mounted at the folder; its identifier is the folder itself unless given.
CardVolume CardVolumeAt(const DesktopName& mount, const std::string& identifier = {});

// The candidate volumes: every mounted vfat, msdos or exfat file system, or block file system served
// through FUSE (fuseblk: exFAT without the kernel's), whose disk takes cards (a removable disk, or an
// SD card in a built-in slot: an "mmcblk" disk with a card of type SD), then the extra card roots;
// sorted by mount path, each mount path once.
std::vector<CardVolume> GetCardVolumes(const CardVolumeSources& sources = {});
// The candidates whose file system can be read now.
std::vector<CardVolume> GetReadableCardVolumes(const CardVolumeSources& sources = {});

// The logger folder of the serial number on the volume (the card folder for kNoCardSerial): eight
// decimal digits up to 99999999, else eight lower-case hexadecimal digits and ".H". False when the
// path would be longer than the system allows.
bool MakeCardFolderPath(const CardVolume& volume, uint32_t serial, std::string& path);
// The card file in that folder.
bool MakeCardFilePath(const CardVolume& volume, uint32_t serial, std::string& path);
bool IsExistingDirectory(const std::string& path);
bool IsExistingFile(const std::string& path);

// The serial numbers of the logger folders on the volume, ascending (duplicates kept: "00000001"
// and "00000001.H" are both 1). No value when the volume has no card folder; an empty list when the
// folder cannot be read or holds no logger folder.
std::optional<std::vector<uint32_t>> ListCardLoggers(const CardVolume& volume);

// The size text: bytes below 1 KB, KB below 1 MB, else MB, rounded to the nearest unit.
std::string FormatCardSize(uint64_t bytes);
// One list entry: "<prefix>: VOXL1 S/N 4711 (12 MB, already saved)"; no "S/N" part for
// kNoCardSerial, the suffix only for a saved measurement (state 4).
std::string FormatCardListEntry(const CardVolume& volume, uint32_t serial, CardMeasurementState state,
                                uint32_t end_of_data);

}  // namespace qv

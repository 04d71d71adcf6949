#include "deviceops/card/card_volumes.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devaccess/spti/volume_eject.h"
#include "deviceops/card/card_strings.h"
#include "model/settings/settings.h"
#include "platform/ascii_text.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCardFolder[] = {"QUORVIK", "VOXL"};

bool IsCardFileSystem(const std::string& type) { return type == "vfat" || type == "msdos" || type == "exfat"; }

// A file system of a block device served through FUSE ("fuseblk", or "fuseblk.<kind>" where the
// program names its kind), as exFAT cards are mounted where the kernel has no exFAT of its own.
bool IsFuseBlockFileSystem(const std::string& type) { return type == "fuseblk" || type.starts_with("fuseblk."); }

std::string FirstLineOf(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A disk that takes memory cards: a removable one (a card reader, a USB stick), or an SD card in a
// slot built into the machine, which the kernel reports as not removable: an MMC-bus disk
// ("mmcblk<n>") whose card says it is an SD card (a soldered-in eMMC chip says "MMC").
bool IsCardDisk(const std::string& disk_path) {
  if (spti::IsRemovableDisk(disk_path)) return true;
  const fs::path disk(disk_path);
  return !disk_path.empty() && disk.filename().string().starts_with("mmcblk") &&
         FirstLineOf(disk / "device/type") == "SD";
}

// The disk of a mount's block device named by its source ("/dev/sdb1", or a link to it such as
// /dev/disk/by-uuid/...), through the sysfs tree's block class: a FUSE mount has a device number of
// its own, not the disk's.
std::string DiskOfSource(const std::string& sysfs, const std::string& source) {
  if (!source.starts_with("/dev/")) return {};
  std::error_code error;
  fs::path device = fs::canonical(source, error);
  if (error) device = source;
  fs::path node = fs::canonical(fs::path(sysfs) / "class/block" / device.filename(), error);
  if (error) return {};
  if (fs::exists(node / "partition", error)) node = node.parent_path();
  return node.string();
}

void AddRoots(std::vector<DesktopName>& roots, const std::string& list) {
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(':', begin);
    if (end == std::string::npos) end = list.size();
    std::string root(TrimAsciiSpace(std::string_view(list).substr(begin, end - begin)));
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!root.empty() && std::find(roots.begin(), roots.end(), DesktopName(root)) == roots.end())
      roots.emplace_back(root);
    begin = end + 1;
  }
}

// The entry of the folder whose name equals name without regard to case; name itself when there is
// none (the path of something still to be made).
std::string EntryIgnoringCase(const std::string& folder, const std::string& name) {
  std::error_code error;
  if (fs::exists(fs::path(folder) / name, error)) return name;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (EqualsIgnoreCase(entry, name)) return entry;
  }
  return name;
}

std::string CardFolderOf(const CardVolume& volume) {
  std::string path = volume.MountPath;
  for (const char* part : kCardFolder) path += "/" + EntryIgnoringCase(path, part);
  return path;
}

std::string SerialFolderName(uint32_t serial) {
  char text[16];
  if (serial <= 99999999)
    std::snprintf(text, sizeof text, "%08u", serial);
  else
    std::snprintf(text, sizeof text, "%08x.H", serial);
  return text;
}

bool IsDigits(std::string_view text, bool hexadecimal) {
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hexadecimal && letter)) return false;
  }
  return true;
}

// The serial number of a logger folder's name, or none for any other name.
std::optional<uint32_t> SerialOfFolderName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    if (name.size() != 8 || !IsDigits(name, false)) return std::nullopt;
    return static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
  }
  if (dot != 8 || name.size() != 10 || (name[9] != 'h' && name[9] != 'H') || !IsDigits(name.substr(0, 8), true))
    return std::nullopt;
  const auto value = static_cast<uint32_t>(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
  if (value >= kFirstInvalidCardSerial) return std::nullopt;
  return value;
}

bool FitsSystemPath(const std::string& path) { return path.size() < PATH_MAX; }

}  // namespace

std::vector<CardVolume> GetCardVolumes(const CardVolumeSources& sources) {
  std::vector<CardVolume> volumes;
  for (const spti::MountEntry& entry : spti::ReadMountTable(sources.mountinfo)) {
    std::string disk;
    if (IsCardFileSystem(entry.file_system))
      disk = spti::BlockDiskPath(sources.sysfs, entry.major, entry.minor);
    else if (IsFuseBlockFileSystem(entry.file_system))
      disk = DiskOfSource(sources.sysfs, entry.source);
    else
      continue;
    if (!IsCardDisk(disk)) continue;
    volumes.push_back(CardVolumeAt(DesktopName(entry.mount_point), entry.source));
  }
  for (const DesktopName& root : GetExtraCardRoots()) volumes.push_back(CardVolumeAt(root));
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const CardVolume& a, const CardVolume& b) { return a.MountPath < b.MountPath; });
  volumes.erase(std::unique(volumes.begin(), volumes.end(),
                            [](const CardVolume& a, const CardVolume& b) { return a.MountPath == b.MountPath; }),
                volumes.end());
  return volumes;
}

CardVolume CardVolumeAt(const DesktopName& mount, const std::string& identifier) {
  return {identifier.empty() ? mount.spelling() : identifier, mount.spelling(), TextFromDesktopName(mount)};
}

std::vector<DesktopName> GetExtraCardRoots() {
  std::vector<DesktopName> roots;
  // The setting is a text of the suite, the environment spells folders as the desktop does.
  AddRoots(roots, DesktopNameFromText(ReadSettingString("Options", kCardRootsSetting)).spelling());
  if (const char* variable = std::getenv(kCardRootsVariable)) AddRoots(roots, variable);
  return roots;
}

std::vector<CardVolume> GetReadableCardVolumes(const CardVolumeSources& sources) {
  std::vector<CardVolume> volumes = GetCardVolumes(sources);
  std::erase_if(volumes, [](const CardVolume& volume) {
    struct statvfs figures;
    return ::statvfs(volume.MountPath.c_str(), &figures) != 0 || !IsExistingDirectory(volume.MountPath);
  });
  return volumes;
}

bool MakeCardFolderPath(const CardVolume& volume, uint32_t serial, std::string& path) {
  std::string folder = CardFolderOf(volume);
  if (serial != kNoCardSerial) folder += "/" + EntryIgnoringCase(folder, SerialFolderName(serial));
  if (!FitsSystemPath(folder)) return false;
  path = std::move(folder);
  return true;
}

bool MakeCardFilePath(const CardVolume& volume, uint32_t serial, std::string& path) {
  std::string folder;
  if (!MakeCardFolderPath(volume, serial, folder)) return false;
  folder += "/" + EntryIgnoringCase(folder, kCardFileName);
  if (!FitsSystemPath(folder)) return false;
  path = std::move(folder);
  return true;
}

bool IsExistingDirectory(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

std::optional<std::vector<uint32_t>> ListCardLoggers(const CardVolume& volume) {
  const std::string folder = CardFolderOf(volume);
  if (!IsExistingDirectory(folder)) return std::nullopt;
  std::vector<uint32_t> serials;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    if (!it->is_directory(kind_error)) continue;
    if (std::optional<uint32_t> serial = SerialOfFolderName(it->path().filename().string())) serials.push_back(*serial);
  }
  std::sort(serials.begin(), serials.end());
  return serials;
}

std::string FormatCardSize(uint64_t bytes) {
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bytes));
  else if (bytes < 1048576)
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 512) / 1024));
  else
    std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>((bytes + 524288) / 1048576));
  return text;
}

std::string FormatCardListEntry(const CardVolume& volume, uint32_t serial, CardMeasurementState state,
                                uint32_t end_of_data) {
  std::string entry = volume.DisplayPrefix + ": VOXL1 ";
  if (serial != kNoCardSerial) entry += "S/N " + std::to_string(serial) + " ";
  entry += "(" + FormatCardSize(end_of_data);
  if (state == CardMeasurementState::CardMeasurementSaved) entry += CardString(CardStringId::kAlreadySaved);
  return entry + ")";
}

}  // namespace qv

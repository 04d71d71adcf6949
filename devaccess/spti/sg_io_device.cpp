/*
 * Finds SCSI nodes, opens them and sends commands to them with the Linux SG_IO ioctl.
 * UsbStorageNodes picks candidate paths out of sysfs, Open turns a path into a device object after
 * checking the node's type, and Execute translates a ScsiCommand into an sg_io_hdr_t and the
 * outcome back. The device object owns its descriptor and closes it when destroyed. A separate
 * check reads the process's effective capabilities from /proc.
 */
#include "devaccess/spti/sg_io_device.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>

namespace qv {
namespace {

constexpr unsigned kScsiGenericMajor = 21;
// SG_IO reports a check condition with sense data this way; everything else in driver_status is a
// transport failure.
constexpr unsigned kDriverSense = 0x08;

// Linux spreads SCSI disks over sixteen block majors: 8, 65 to 71 and 128 to 135.
bool IsScsiDiskMajor(unsigned major) {
  return major == 8 || (major >= 65 && major <= 71) || (major >= 128 && major <= 135);
}

class SgIoDevice : public ScsiDevice {
 public:
  explicit SgIoDevice(int fd) : fd_(fd) {}
  ~SgIoDevice() override { ::close(fd_); }

  bool Execute(ScsiCommand& command) override {
    // Results are cleared first, so a command that fails below leaves no values from an earlier
    // run.
    command.status = 0;
    command.transferred = 0;
    command.sense_length = 0;
    if (command.cdb_length == 0 || command.cdb_length > 16) return false;
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = command.cdb_length;
    header.cmdp = command.cdb;
    switch (command.direction) {
      case ScsiDirection::In:
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        break;
      case ScsiDirection::Out:
        header.dxfer_direction = SG_DXFER_TO_DEV;
        break;
      case ScsiDirection::None:
        header.dxfer_direction = SG_DXFER_NONE;
        break;
    }
    // A direction with zero length is sent as no data phase; dxfer_len then stays 0, and so does
    // transferred.
    if (command.direction != ScsiDirection::None && command.data_length > 0) {
      header.dxferp = command.data;
      header.dxfer_len = command.data_length;
    } else {
      header.dxfer_direction = SG_DXFER_NONE;
    }
    header.sbp = command.sense;
    header.mx_sb_len = command.sense ? command.sense_capacity : 0;
    header.timeout = command.timeout_ms;
    int result;
    do {
      result = ::ioctl(fd_, SG_IO, &header);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return false;
    // The sense flag is masked out, so a check condition still returns true with its status and
    // sense, while a host error or another driver bit returns false.
    if (header.host_status != 0 || (header.driver_status & ~kDriverSense) != 0) return false;
    command.status = header.status;
    // resid is the part of the requested length that did not move: 36 requested with resid 20
    // gives 16 transferred. The clamp keeps a negative or oversized resid from pushing the result
    // outside 0 to dxfer_len.
    int resid = std::clamp<int>(header.resid, 0, static_cast<int>(header.dxfer_len));
    command.transferred = header.dxfer_len - static_cast<unsigned>(resid);
    command.sense_length = std::min<uint8_t>(header.sb_len_wr, command.sense_capacity);
    return true;
  }

 private:
  int fd_;
};

}  // namespace

bool IsScsiNode(mode_t mode, dev_t device) {
  if (S_ISCHR(mode)) return major(device) == kScsiGenericMajor;
  if (S_ISBLK(mode)) return IsScsiDiskMajor(major(device));
  return false;
}

SgIoNodes::SgIoNodes(std::string sysfs_root, std::string dev_root)
    : sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)) {}

std::vector<std::string> SgIoNodes::UsbStorageNodes() {
  namespace fs = std::filesystem;
  std::vector<std::pair<unsigned long, std::string>> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(sysfs_root_ + "/class/scsi_generic", error)) {
    const std::string name = entry.path().filename().string();
    // The length allows one to eight digits after the prefix, so std::stoul below cannot overflow.
    if (name.size() < 3 || name.size() > 10 || name.compare(0, 2, "sg") != 0) continue;
    if (!std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::error_code ignored;
    // Links are resolved so that the string searched below is the place in the device tree, not
    // the class path.
    const fs::path device = fs::canonical(entry.path() / "device", ignored);
    if (ignored) continue;
    // A device of a USB storage interface sits below a USB controller in the device tree.
    if (device.string().find("/usb") == std::string::npos) continue;
    found.emplace_back(std::stoul(name.substr(2)), dev_root_ + "/" + name);
  }
  // Pairs sort by number first, so sg2 comes before sg10; sorting the paths as text would reverse
  // them.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

std::unique_ptr<ScsiDevice> SgIoNodes::Open(const std::string& path) {
  // Look before opening: opening some other devices has effects of its own.
  struct stat before{};
  if (::stat(path.c_str(), &before) != 0 || !IsScsiNode(before.st_mode, before.st_rdev)) return nullptr;
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  // The node opened must be the node looked at.
  struct stat after{};
  if (::fstat(fd, &after) != 0 || after.st_rdev != before.st_rdev || after.st_mode != before.st_mode) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SgIoDevice>(fd);
}

SgIoNodes& SystemScsiNodes() {
  static SgIoNodes nodes;
  return nodes;
}

bool ProcessHasRawScsiAccess() {
  constexpr unsigned kCapSysRawio = 17;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 7, "CapEff:") != 0) continue;
    unsigned long long mask = 0;
    try {
      mask = std::stoull(line.substr(7), nullptr, 16);
    } catch (...) {
      return false;
    }
    // For the mask 0000000000020000, shifting right by 17 leaves 1, so the capability is present.
    return (mask >> kCapSysRawio) & 1;
  }
  return false;
}

}  // namespace qv

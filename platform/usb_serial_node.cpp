#include "platform/usb_serial_node.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

namespace qv {

namespace {

constexpr const char* kUsbPrefix = "usb:";

std::mutex root_mutex;
std::string& Root() {
  static std::string root = "/sys";
  return root;
}

std::string CurrentRoot() {
  std::lock_guard lock(root_mutex);
  return Root();
}

// The first line of an attribute file; empty when it cannot be read.
std::string Attribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The node the tree names for the device in dir: /dev/ and its uevent's DEVNAME, else its folder's name.
std::string DeviceNode(const std::filesystem::path& dir) {
  std::ifstream uevent(dir / "uevent");
  for (std::string line; std::getline(uevent, line);)
    if (line.starts_with("DEVNAME=")) return "/dev/" + line.substr(8);
  return "/dev/" + dir.filename().string();
}

// The key of the USB device that holds the device in dir: the nearest folder above it with the USB
// device's vendor and product (its interfaces have none) gives them and its serial number.
std::string KeyOfDevice(const std::filesystem::path& dir, const std::filesystem::path& root) {
  for (std::filesystem::path at = dir.parent_path(); at.has_relative_path() && at != root; at = at.parent_path()) {
    std::error_code error;
    if (!std::filesystem::exists(at / "idVendor", error) || !std::filesystem::exists(at / "idProduct", error))
      continue;
    const std::string vendor = Attribute(at / "idVendor"), product = Attribute(at / "idProduct");
    const std::string serial = Attribute(at / "serial");
    if (vendor.empty() || product.empty() || serial.empty()) return {};
    return kUsbPrefix + vendor + ":" + product + ":" + serial;
  }
  return {};
}

}  // namespace

std::string SetSysfsRoot(std::string root) {
  std::lock_guard lock(root_mutex);
  return std::exchange(Root(), std::move(root));
}

std::string UsbSerialKey(const std::string& path) {
  struct stat node {};
  if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return {};
  const std::filesystem::path root = CurrentRoot();
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::canonical(
      root / "dev" / "char" / (std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev))), error);
  if (error || DeviceNode(dir) != path) return {};
  return KeyOfDevice(dir, std::filesystem::canonical(root, error));
}

std::string UsbSerialNode(const std::string& key) {
  if (!key.starts_with(kUsbPrefix)) return {};
  const std::filesystem::path root = CurrentRoot();
  std::error_code error;
  const std::filesystem::path real_root = std::filesystem::canonical(root, error);
  for (const auto& entry : std::filesystem::directory_iterator(root / "class" / "tty", error)) {
    std::error_code link_error;
    const std::filesystem::path dir = std::filesystem::canonical(entry.path(), link_error);
    if (!link_error && KeyOfDevice(dir, real_root) == key) return DeviceNode(dir);
  }
  return {};
}

}  // namespace qv

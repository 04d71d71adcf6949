/*
 * Builds the ordered list of serial device paths and derives a lasting key for a device.
 * Candidates come from udev and from a plain look through /dev, so a path may turn up twice;
 * OrderSerialDevices then drops repeats and names that don't parse. Keys are worked out
 * separately, from the most specific identity to the bare path.
 */
#include "devman/ports/serial_devices.h"

#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "platform/usb_serial_node.h"

namespace qv {

namespace {

constexpr const char* kKinds[] = {"ttyS", "ttyUSB", "ttyACM"};

// The kind (index into kKinds) and number of a device path "/dev/<kind><number>"; false otherwise.
bool SerialDeviceOrder(const std::string& path, size_t& kind, unsigned long& number) {
  constexpr std::string_view kDev = "/dev/";
  if (path.compare(0, kDev.size(), kDev) != 0) return false;
  const std::string_view name = std::string_view(path).substr(kDev.size());
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    const std::string_view prefix = kKinds[k];
    // A bare prefix such as "/dev/ttyS" has no number and is passed over.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    unsigned long n = 0;
    for (char c : name.substr(prefix.size())) {
      // The bound is tested before the multiplication, so n never exceeds 10000009 and can't
      // overflow. "/dev/ttyUSB12" gives kind 1, number 12.
      if (c < '0' || c > '9' || n > 1000000) return false;
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    kind = k;
    number = n;
    return true;
  }
  return false;
}

// udev's tty devices of the three kinds; a "ttyS" device only when its port type is not 0 (unknown:
// no UART behind the node).
void AddUdevDevices(std::vector<std::string>& paths) {
  udev* context = udev_new();
  // Without udev this adds nothing, and AddDevNodes still supplies the USB nodes.
  if (!context) return;
  udev_enumerate* enumerate = udev_enumerate_new(context);
  if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "tty") >= 0 &&
      udev_enumerate_scan_devices(enumerate) >= 0) {
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
      udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
      if (!device) continue;
      const char* node = udev_device_get_devnode(device);
      const char* name = udev_device_get_sysname(device);
      const bool uart = name && std::strncmp(name, "ttyS", 4) == 0;
      const char* type = uart ? udev_device_get_sysattr_value(device, "type") : nullptr;
      // The strings belong to the device, so the path is copied before the unref below. A "ttyS"
      // device with no readable type is left out too.
      if (node && !(uart && (!type || std::strcmp(type, "0") == 0))) paths.emplace_back(node);
      udev_device_unref(device);
    }
  }
  if (enumerate) udev_enumerate_unref(enumerate);
  udev_unref(context);
}

// Matches by prefix alone, leaving the check of the number to OrderSerialDevices. "ttyS" nodes are
// not taken here, as a name can't show whether a UART exists.
void AddDevNodes(std::vector<std::string>& paths) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) paths.push_back(entry.path().string());
  }
}

class UdevSerialDevices : public SerialDeviceListing {
 public:
  std::vector<std::string> SerialDevices() override {
    std::vector<std::string> paths;
    AddUdevDevices(paths);
    AddDevNodes(paths);
    return OrderSerialDevices(paths);
  }
};

}  // namespace

std::vector<std::string> OrderSerialDevices(const std::vector<std::string>& paths) {
  std::vector<std::tuple<size_t, unsigned long, std::string>> found;
  for (const std::string& path : paths) {
    size_t kind = 0;
    unsigned long number = 0;
    if (SerialDeviceOrder(path, kind, number)) found.emplace_back(kind, number, path);
  }
  // Sorting by number puts ttyUSB2 before ttyUSB10, which plain text order would reverse. It also
  // makes equal kind and number neighbours, as std::unique needs.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto& a, const auto& b) { return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b); }),
              found.end());
  std::vector<std::string> ordered;
  for (auto& entry : found) ordered.push_back(std::move(std::get<2>(entry)));
  return ordered;
}

std::string SerialDeviceListing::SerialDeviceKey(const std::string& path, const std::string& by_id_directory) {
  if (std::string key = UsbSerialKey(path); !key.empty()) return key;
  std::error_code error;
  // Both sides are resolved to their real node, so a path that is itself a link still matches.
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (!error) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(by_id_directory, error)) {
      std::error_code link_error;
      // A dangling link sets link_error and is skipped without ending the search.
      if (std::filesystem::canonical(entry.path(), link_error) == target && !link_error)
        names.push_back(entry.path().filename().string());
    }
    // Several links (one per interface name udev knows) give the same key each time.
    if (!names.empty()) return "by-id:" + *std::min_element(names.begin(), names.end());
  }
  return path;
}

SerialDeviceListing& ProcessSerialDevices() {
  static UdevSerialDevices devices;
  return devices;
}

}  // namespace qv

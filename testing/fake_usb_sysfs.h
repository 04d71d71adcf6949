// Test support: a folder laid out like the kernel's device tree (/sys) with USB serial adapters on
// it, each a tty of a USB device whose node is a given device node (a pseudo-terminal stands in for
// the adapter's node), pointed at by the adapter lookups (platform/usb_serial_node.h) for the
// object's life.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scoped_override.h"
#include "platform/usb_serial_node.h"
#include "testing/scratch_directory.h"

namespace qv::testing {

class FakeUsbSysfs {
 public:
  FakeUsbSysfs() : root_("qv_sysfs"), scope_(SetSysfsRoot, root_.path()) {}

  // The tty name (ttyUSB0) of a USB device with vendor, product and serial number ("" for none) on
  // the USB port usb_port, whose node is the character device at node. False when the node cannot
  // be read.
  bool AddAdapter(const std::string& name, const std::string& node, const std::string& vendor,
                  const std::string& product, const std::string& serial, int usb_port = 1) {
    struct stat info {};
    if (stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    namespace fs = std::filesystem;
    const fs::path root = root_.path();
    const std::string device = "1-" + std::to_string(usb_port);
    const fs::path usb = root / "devices/pci0000:00/0000:00:14.0/usb1" / device;
    const fs::path tty = usb / (device + ":1.0") / name / "tty" / name;
    fs::create_directories(tty);
    std::ofstream(usb / "idVendor") << vendor << "\n";
    std::ofstream(usb / "idProduct") << product << "\n";
    if (!serial.empty()) std::ofstream(usb / "serial") << serial << "\n";
    std::ofstream(tty / "uevent") << "MAJOR=" << major(info.st_rdev) << "\nMINOR=" << minor(info.st_rdev)
                                  << "\nDEVNAME=" << node.substr(std::string("/dev/").size()) << "\n";
    fs::create_directories(root / "dev/char");
    fs::create_directories(root / "class/tty");
    std::error_code error;
    fs::create_directory_symlink(tty, root / "dev/char" / (std::to_string(major(info.st_rdev)) + ":" +
                                                           std::to_string(minor(info.st_rdev))), error);
    fs::create_directory_symlink(tty, root / "class/tty" / name, error);
    return !error;
  }

 private:
  ScratchDirectory root_;
  ScopedOverride<std::string> scope_;
};

}  // namespace qv::testing

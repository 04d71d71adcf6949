// Device changes from the kernel through a udev monitor. Serial and parallel ports arriving or
// leaving become port events named by their node; every other change of the watched kinds (USB,
// SCSI generic and block devices, where USB storage loggers appear) becomes a nodes change.
#include <fcntl.h>
#include <libudev.h>

#include <cstring>

#include "devman/ports/scan_port.h"

namespace qv {
namespace {

class UdevChangeSource : public DeviceChangeSource {
 public:
  UdevChangeSource(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
  ~UdevChangeSource() override {
    udev_monitor_unref(monitor_);
    udev_unref(context_);
  }

  int Descriptor() const override { return udev_monitor_get_fd(monitor_); }

  std::vector<DeviceChange> ReadChanges() override {
    std::vector<DeviceChange> changes;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      changes.push_back(Translate(device));
      udev_device_unref(device);
    }
    return changes;
  }

 private:
  static DeviceChange Translate(udev_device* device) {
    DeviceChange change;
    const char* action = udev_device_get_action(device);
    const char* subsystem = udev_device_get_subsystem(device);
    const char* node = udev_device_get_devnode(device);
    const bool port = subsystem && (std::strcmp(subsystem, "tty") == 0 || std::strcmp(subsystem, "parport") == 0);
    if (port && node && action && std::strcmp(action, "add") == 0) {
      change.kind = DeviceChange::Kind::PortArrival;
      change.port_name = PortNameOfDeviceNode(node);
    } else if (port && node && action && std::strcmp(action, "remove") == 0) {
      change.kind = DeviceChange::Kind::PortRemoval;
      change.port_name = PortNameOfDeviceNode(node);
    } else if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
      change.kind = DeviceChange::Kind::NodesChanged;
    } else {
      change.kind = DeviceChange::Kind::Other;
    }
    return change;
  }

  udev* context_;
  udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<DeviceChangeSource> OpenUdevChangeSource(std::string* error) {
  udev* context = udev_new();
  if (!context) {
    if (error) *error = "udev is not available.";
    return nullptr;
  }
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (!monitor) {
    udev_unref(context);
    if (error) *error = "The udev monitor cannot be created.";
    return nullptr;
  }
  for (const char* subsystem : {"tty", "parport", "scsi_generic", "block", "usb"})
    udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, nullptr);
  if (udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    if (error) *error = "The udev monitor cannot receive device changes.";
    return nullptr;
  }
  // Reads return at once when nothing waits.
  const int fd = udev_monitor_get_fd(monitor);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_unique<UdevChangeSource>(context, monitor);
}

}  // namespace qv

// Device changes from the kernel through a udev monitor. Serial and parallel ports arriving or
// leaving become port events named by their node; every other change of the watched kinds (USB,
// SCSI generic and block devices, where USB storage loggers appear) becomes a nodes change.
#include <fcntl.h>
#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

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
    return UdevDeviceChange(udev_device_get_action(device), udev_device_get_subsystem(device),
                            udev_device_get_devnode(device));
  }

  udev* context_;
  udev_monitor* monitor_;
};

// Serial device nodes made and removed in a device folder: the kernel makes a USB serial adapter's
// node in /dev when it finds the adapter, also where no udev daemon runs to announce it.
class DeviceFolderChangeSource : public DeviceChangeSource {
 public:
  DeviceFolderChangeSource(int fd, std::string folder) : fd_(fd), folder_(std::move(folder)) {}
  ~DeviceFolderChangeSource() override { close(fd_); }

  int Descriptor() const override { return fd_; }

  std::vector<DeviceChange> ReadChanges() override {
    std::vector<DeviceChange> changes;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len ? event->name : "";
        if (name.rfind("ttyUSB", 0) != 0 && name.rfind("ttyACM", 0) != 0 && name.rfind("ttyS", 0) != 0) continue;
        DeviceChange change;
        change.kind = event->mask & (IN_CREATE | IN_MOVED_TO) ? DeviceChange::Kind::PortArrival
                                                              : DeviceChange::Kind::PortRemoval;
        change.port_name = folder_ + "/" + name;
        changes.push_back(change);
      }
    }
    return changes;
  }

 private:
  int fd_;
  std::string folder_;
};

}  // namespace

std::unique_ptr<DeviceChangeSource> OpenDeviceFolderChangeSource(const std::string& folder, std::string* error) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    if (error) *error = "The device folder " + folder + " cannot be watched: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return std::make_unique<DeviceFolderChangeSource>(fd, folder);
}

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

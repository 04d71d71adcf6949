// The machine's serial devices, which the device manager numbers as its COM ports: COM1 is the
// first of them, COM2 the second, and so on, unless a port's "InternalName" names another device.
#pragma once

#include <string>
#include <vector>

namespace qv {

class SerialDeviceListing {
 public:
  virtual ~SerialDeviceListing() = default;
  // Device paths in the order of the COM ports (OrderSerialDevices).
  virtual std::vector<std::string> SerialDevices() = 0;
  // What tells the device on the path apart from others across unplugs and restarts
  // (SerialDeviceKey with the listing's folder of stable names).
  virtual std::string DeviceKey(const std::string& path) { return SerialDeviceKey(path, by_id_directory); }

  // The folder of the stable names udev gives serial devices.
  std::string by_id_directory = "/dev/serial/by-id";

  // The key of a serial device: for a node of a USB device with a serial number, "usb:" and its
  // vendor, product and serial number ("usb:0403:6001:A1B2C3"); else, when a link in by_id_directory
  // leads to it, "by-id:" and the link's name; else the path itself (a device told apart by its
  // path only).
  static std::string SerialDeviceKey(const std::string& path, const std::string& by_id_directory);
};

// The serial devices as udev knows them: the tty devices "ttyS<n>" whose UART is there (the kernel
// keeps nodes for ports that have none), "ttyUSB<n>" (USB serial adapters) and "ttyACM<n>" (USB
// modems and loggers that present themselves as one). Nodes "/dev/ttyUSB<n>" and "/dev/ttyACM<n>"
// that udev does not list (a machine without udev's device database, a link made by hand) are
// taken as well.
SerialDeviceListing& ProcessSerialDevices();

// The paths that name serial devices of those kinds, without repeats, in a stable order: "ttyS"
// devices first, then "ttyUSB", then "ttyACM", each kind by its number. Other paths are left out.
std::vector<std::string> OrderSerialDevices(const std::vector<std::string>& paths);

}  // namespace qv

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

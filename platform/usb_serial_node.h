// USB serial adapters told apart by their USB device, as the kernel's device tree (sysfs) shows
// them: the key of the adapter behind a tty node, "usb:" and its USB device's vendor, product and
// serial number ("usb:0403:6001:A1B2C3"), and the other way, the node of the adapter with a key.
// The device manager keeps a port's number for an adapter under its key, and KORAX finds the node
// of such a port through the same key. Tests point the tree's root at a folder of their own laid
// out like /sys (SetSysfsRoot, through ScopedOverride).
#pragma once

#include <string>

namespace qv {

// Replaces the folder the device tree is read from ("/sys"); returns the one it replaced.
std::string SetSysfsRoot(std::string root);

// The key of the USB device behind the tty node at path; empty when the node is no USB device's, the
// device has no serial number, or the path is not the node the tree names for the device (a link
// made by hand to another device's node).
std::string UsbSerialKey(const std::string& path);

// The node of the tty whose USB device has the key; empty when no tty listed has it.
std::string UsbSerialNode(const std::string& key);

}  // namespace qv

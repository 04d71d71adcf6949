/*
 * Turns a port name into the path of its device node and, when that node cannot be had, into a
 * sentence for the user. The path comes from the machine's registry first and from the user's
 * remembered adapters second. The node is then checked in its present state, and only missing
 * rights or another program holding it give a text. At each stage an empty string means that there
 * is nothing to say.
 */
#include "model/driver/port_node.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/registry.h"
#include "platform/serial_node.h"
#include "platform/usb_serial_node.h"

namespace qv {

namespace {

constexpr const char* kPortsKey = "SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Ports";
constexpr const char* kAdaptersKey = "SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Adapters";
constexpr const char* kByIdPrefix = "by-id:";
constexpr const char* kDeviceManagerProgram = "qvdevman";

// The number n of "COM<n>"; 0 for other names.
long ComNumber(const std::string& port) {
  // The size test leaves at least one character after the prefix, and all of the rest must be a
  // number: "com12" gives 12, "COM3x" gives 0. A sign is accepted, so "COM-3" gives -3, which
  // PortNodePath turns away together with 0.
  if (port.size() < 4 || !EqualsIgnoreCase(port.substr(0, 3), "COM")) return 0;
  char* end = nullptr;
  const long number = std::strtol(port.c_str() + 3, &end, 10);
  return end && *end == '\0' ? number : 0;
}

}  // namespace

std::string PortNodePath(const std::string& port) {
  {
    Registry machine(HKEY_LOCAL_MACHINE);
    std::string internal;
    // A name that is no path falls through to the adapters. "/dev/ttyS0,9600" becomes
    // "/dev/ttyS0"; without a comma, find returns npos and substr keeps the whole name.
    if (machine.OpenKeyReadOnly(std::string(kPortsKey) + "\\" + port) && machine.ReadString("InternalName", internal) &&
        internal.starts_with('/'))
      return internal.substr(0, internal.find(','));
  }
  const long number = ComNumber(port);
  if (number <= 0) return "";
  Registry user(HKEY_CURRENT_USER);
  if (!user.OpenKeyReadOnly(kAdaptersKey)) return "";
  for (const std::string& key : user.GetValueNames()) {
    int32_t remembered = 0;
    if (!user.ReadInteger(key, remembered) || remembered != number) continue;
    // Returned without looking whether the link exists. The USB branch below differs: when it
    // finds no node, the loop goes on to another adapter remembered under the same number.
    if (key.starts_with(kByIdPrefix)) return "/dev/serial/by-id/" + key.substr(std::string(kByIdPrefix).size());
    // An adapter known by its USB serial number: its node, while it is plugged in.
    if (std::string node = UsbSerialNode(key); !node.empty()) return node;
  }
  return "";
}

std::string PortNodeProblemText(const std::string& port) { return PortNodeProblemText(port, PortNodePath(port)); }

std::string PortNodeProblemText(const std::string& port, const std::string& path) {
  if (path.empty()) return "";
  const SerialNodeCheck node = CheckSerialNode(path);
  switch (node.state) {
    case SerialNodeCheck::State::NoRights:
      return "You may not open " + port + ": its node " + TextFromDesktopName(DesktopName(path)) +
             " belongs to the user \"" + TextFromDesktopName(DesktopName(node.owner)) + "\" and the group \"" +
             TextFromDesktopName(DesktopName(node.group)) +
             "\", and you have no right to read and write it. You need rights "
             "to it, for example membership of the group \"" +
             TextFromDesktopName(DesktopName(node.group)) + "\" (ask the machine's administrator). ";
    case SerialNodeCheck::State::InUse:
      // The device manager holds the ports it keeps open itself: that is no other program.
      if (node.holder_program == kDeviceManagerProgram || node.holder == getpid()) return "";
      return port + " is in use by another program, which holds its node " + TextFromDesktopName(DesktopName(path)) +
             ": close that program. ";
    default:
      return "";
  }
}

}  // namespace qv

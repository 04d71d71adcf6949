// The device node behind a port name of the device manager, and what to tell the user when the
// node is there but this user cannot have it. The device manager reports such a port only as absent
// or silent; KORAX runs as the same user, so it looks at the node itself before it calls a port
// unplugged, missing or without a logger.
#pragma once

#include <string>

namespace qv {

// The node a port opens, as the device manager finds it: the port's "InternalName" in the machine
// hive when that is a device path (line settings after a comma dropped), else the node of the
// adapter the user's hive remembers for the port, by the stable name udev gave it or by its USB
// serial number (while it is plugged in). Empty when none names one (then nothing more can be said
// of the port).
std::string PortNodePath(const std::string& port);

// One sentence, ending in ". ", when the port's node exists but this user may not open it (naming
// the node, its owner and group) or another program holds it; empty otherwise.
std::string PortNodeProblemText(const std::string& port);
// The same for the port's node at path.
std::string PortNodeProblemText(const std::string& port, const std::string& path);

}  // namespace qv

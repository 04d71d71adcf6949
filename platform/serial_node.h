// What stands between this process and a serial port's device node: whether the node is there,
// whether this user may open it for reading and writing, and whether another program holds it (an
// exclusive lock, or the tty's exclusive mode). The node is opened without waiting and without
// becoming the controlling terminal, and closed again at once; nothing is set on the line.
#pragma once

#include <string>

namespace qv {

struct SerialNodeCheck {
  enum class State {
    Usable,    // opened, and nobody holds it
    Missing,   // no node at the path
    NoRights,  // the node is there, but this user may not open it for reading and writing
    InUse,     // another program holds it
    Other,     // it could not be opened for another reason (not a tty, an I/O error)
  };
  State state = State::Missing;
  std::string owner;  // the node's owner and group by name (their numbers when they have none)
  std::string group;
  // For a node in use: the process that holds its exclusive lock and its program's name (as the
  // kernel keeps it, 15 bytes at most); 0 and empty when the lock's holder is not known.
  int holder = 0;
  std::string holder_program;
};

SerialNodeCheck CheckSerialNode(const std::string& path);

}  // namespace qv

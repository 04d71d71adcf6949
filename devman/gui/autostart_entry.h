// Starting the device manager at log-on: an XDG autostart entry, "autostart/qvdevman.desktop" below
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). The entry runs the command
// line the machine's settings name ("Path" under the device manager's key).
#pragma once

#include <string>

namespace qv {

// The entry's file.
std::string AutostartEntryPath();
// True when the entry exists and names a command.
bool AutostartEntryPresent();
// The command line the entry runs; empty when there is none.
std::string AutostartCommand();
// Writes the entry for a command line (replacing the file safely); false when it cannot be written.
bool WriteAutostartEntry(const std::string& command_line);
// Removes the entry; false when there was none or it cannot be removed.
bool RemoveAutostartEntry();

}  // namespace qv

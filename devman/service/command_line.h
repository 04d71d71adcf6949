// The device manager's command line and its activation file.
//
// Switches are recognised after "-" or "/", without regard to case: "RegServer" writes the activation
// file and ends, "UnregServer" removes it and ends, "Automation" (the bus started the manager: it ends
// after its last client) and "Embedding" leave it alone; a start with none of the four refreshes it.
// "-show", a plain case-sensitive part of the command line, shows the window, or asks a running
// instance to show its own. "--help" (also "-help", "-h", "/?") prints the usage and ends, touching
// neither the activation file nor the bus.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct StartOptions {
  bool register_server = false;
  bool unregister_server = false;
  bool automation = false;
  bool embedding = false;
  bool show = false;
  bool help = false;
};

// What "--help" prints.
std::string UsageText();

// arguments: the program's arguments without the program name.
StartOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The file's text: the bus name and the program started with its automation switch. The path is
// quoted for the bus's command-line reader when it holds anything but plain path characters. Empty
// for a path with a line break or a zero byte, which no Exec= line can carry.
std::string ActivationFileText(const std::string& program_path);
// Writes (replacing safely) or removes the file; false with the reason in error on failure.
bool WriteActivationFile(const std::string& program_path, std::string* error = nullptr);
bool RemoveActivationFile(std::string* error = nullptr);

// The running program's absolute path.
std::string OwnProgramPath();

}  // namespace qv

// Starting outside programs: the program is run directly with an argument vector, never through a
// shell, so names with blanks, quotes or shell characters reach it unchanged.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Runs the program (a path) with the arguments, waits for it to end and stores its exit status.
// The status is what the system passes on: 0 to 255, so a larger code of the program arrives as
// its low byte. False when the program cannot be started or did not end by exiting (a signal).
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, int& exit_code);

}  // namespace qv

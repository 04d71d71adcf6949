// Finding and starting the device manager program when the bus cannot start it (no activation
// file, or a bus without activation). The program is looked for in this order: the QVDEVMAN
// environment variable, the Exec= program of the activation file, qvdevman beside the calling
// program, qvdevman on PATH; the first that exists as an executable file is started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The program of the activation file's Exec= line (its first word, quotes and escapes read as the
// bus reads them); empty when the text has none.
std::string ActivationExecProgram(std::string_view file_text);

// Every place to look, in order (entries that cannot be formed are left out).
std::vector<std::string> ManagerProgramCandidates();
// The first candidate that is an executable file; empty when there is none.
std::string FindManagerProgram();

// Starts the program with its automation switch, detached from the caller (it is not the caller's
// child, so nothing is left to reap when it ends). False when it could not be started.
bool StartManagerProgram(const std::string& program);

}  // namespace qv

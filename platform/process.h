// Starting outside programs: the program is run directly with an argument vector, never through a
// shell, so names with blanks, quotes or shell characters reach it unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Runs the program (a path) with the arguments, waits for it to end and stores its exit status.
// The status is what the system passes on: 0 to 255, so a larger code of the program arrives as
// its low byte. False when the program cannot be started or did not end by exiting (a signal).
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, int& exit_code);

// Runs the program with the argument vector exactly as given: its first entry is by convention the
// program's name, and nothing is added in front. A program name without '/' is looked up along
// PATH. Waits for the program to end and stores its exit status (0 to 255); a program ended by a
// signal reports 128 + the signal's number, as shells do. False when it cannot be started.
bool RunProgramWithArgumentVector(const std::string& program, const std::vector<std::string>& argument_vector,
                                  int& exit_code);

// The full name of a program found along PATH (/usr/bin:/bin when PATH is unset); empty when it is
// not there.
std::string FindProgramOnPath(const std::string& name);

// Splits a command line into its words without a shell: blanks and tabs separate words, double
// quotes group blanks into a word and are removed, and \" stands for a quote character. Nothing
// else is special (no variables, wildcards, pipes, redirections or command separators), and a
// backslash before any other character stays as it is, so Windows-style paths pass unchanged.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace qv

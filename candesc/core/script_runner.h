// Running a compiled script once in the script run time, as the conversion of CAN databases needs
// it: the script's function 0 with the given texts as arguments. The run time's errors are shown in
// an error box with its own message and title.
#pragma once

#include <cstdint>

struct pcRunTimeModule;

namespace qv::candesc {

// No run-time object could be made.
inline constexpr int32_t kScriptErrorNoRunTime = 100;
// Fewer than two strings in the argument vector.
inline constexpr int32_t kScriptErrorNoScript = 101;

// vector as a command line: element 0 unused, element 1 the compiled script, elements 2 and up the
// script's arguments. Returns the script's result truncated to an integer, minus the error number
// of a failed load or run, or kScriptErrorNoRunTime.
int32_t RunScript(int count, const char* const* vector);

// Shows the run time's message for the error number (0: its last error) with its title, and
// returns the number shown.
int32_t ShowScriptError(pcRunTimeModule* rtm, int32_t number);

}  // namespace qv::candesc

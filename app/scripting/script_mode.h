// The command line's script mode: a compiled script named as the first argument drives the program
// through the application-wide script object, whose entry function is called with 1.0 right after
// loading (before the main window exists), then with 2.0 when start-up is complete and with 3.0
// immediately after; the program ends when that call returns. Script mode shows no error box.
#pragma once

#include <string>
#include <string_view>

#include "app/scripting/script_host.h"

namespace qv::app {

// The application-wide script object: it serves script mode and the script event functions of
// chart windows. It holds no run-time object until script mode loads a script.
KoraxScript& ApplicationScript();

// True when a script is loaded in the application-wide object.
bool InScriptMode();

// True when a command-line argument names a script for script mode: its extension (from the last
// '.' of the file name) begins with ".sx" in any letter case (".sx", ".SXW", ...).
bool IsScriptModeArgument(std::string_view argument);

// Loads the script into the object and, when it loaded, calls its entry function with 1.0. False
// when the script does not load (the program then carries on in normal mode).
bool StartScriptMode(Script& script, const std::string& path);
// Calls the entry function with 2.0 and then with 3.0.
void CompleteScriptMode(Script& script);

}  // namespace qv::app

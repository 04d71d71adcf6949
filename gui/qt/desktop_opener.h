// Showing a file, or an address ("https://...", "mailto:..."), with the desktop's program for it, as a
// double click in the file manager would, never through a shell; and saying so, naming the file,
// when the desktop has no program for it.
#pragma once

#include <functional>
#include <string>

namespace qv::gui {

// The sentence for a file or address the desktop has no program for, e.g. "The help page \"...\"
// cannot be shown: the desktop has no program set up to show it." what names the kind ("The help
// page", "The address"); detail, when given, follows in brackets.
std::string NoDesktopProgramText(const std::string& what, const std::string& target, const std::string& detail = {});

// Hands target to the desktop. False, with NoDesktopProgramText in *error, when no program could be
// started for it. Where xdg-open is installed it is the program started, and its exit code tells
// whether it found a program to show the file: when it ends without one, failed_later (if set)
// receives the sentence then, once the message loop runs.
bool ShowWithDesktop(const std::string& target, const std::string& what,
                     std::function<void(const std::string& sentence)> failed_later, std::string* error = nullptr);

// ShowWithDesktop that reports either failure in an error box (caption "Error") of the current user
// interface; false when it failed at once.
bool ShowWithDesktopOrSay(const std::string& target, const std::string& what);

}  // namespace qv::gui

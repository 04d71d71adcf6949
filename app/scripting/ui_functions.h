// Host functions of the module "KORAX" that talk to the user and run other scripts: running a
// script file from a script (10), the main window's status text (33), the message box (35) and the
// open-file dialog (36). They reach the user only through the user-interface services.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv::app {

// Host function numbers of this group.
inline constexpr uint16_t kHostRunScript = 10;
inline constexpr uint16_t kHostStatusText = 33;
inline constexpr uint16_t kHostVariablesEditor = 34;
inline constexpr uint16_t kHostMessageBox = 35;
inline constexpr uint16_t kHostOpenFileDialog = 36;

// Bits of the file dialog's options argument; options the dialog here offers are mapped, the others
// are accepted and ignored.
inline constexpr uint32_t kDialogAllowMultiSelect = 1u << 0;
inline constexpr uint32_t kDialogFileMustExist = 1u << 3;
inline constexpr uint32_t kDialogOverwritePrompt = 1u << 13;

// Function 34 opens the variables editor on the active document through the opener the main window
// installs: caption, selection text and mode (2: the wizard's buttons "<&Back" and "&Forward>").
// The opener returns false when nothing was opened (no active document, or its pending edits were
// refused), else true with forward set when the editor was left with "&Forward>".
using VariablesEditorOpener =
    std::function<bool(const std::string& caption, const std::string& selection, int32_t mode, bool& forward)>;
VariablesEditorOpener SetVariablesEditorOpener(VariablesEditorOpener opener);

// Installs the bodies of functions 10, 33, 34, 35 and 36.
void InstallUserInterfaceFunctions();

// Where function 10 finds the named script: a name with a directory part is kept when that file
// exists, else only its file name is kept; a name without directory part is looked for in the
// calling script's folder, then in the script folder, and otherwise stays as it is for the run
// time's own search.
std::string ResolveCalledScript(const std::string& name, const std::string& caller_directory,
                                const std::string& script_directory);

// The main window's status text as scripts read it: the main window installs the reader of its
// status bar; without one the text last set through function 33 is read.
using StatusTextReader = std::function<std::string()>;
StatusTextReader SetStatusTextReader(StatusTextReader reader);

}  // namespace qv::app

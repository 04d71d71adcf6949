// KORAX put together: what main() runs and what the program's integration tests build, so that a
// test meets the program's own hooks, services and commands. Batch mode ("--" switches) needs no
// display and makes no window; normal and script mode build the main window with its hooks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/qt/program_hooks.h"
#include "model/files/temporary_file.h"
#include "platform/scoped_override.h"

namespace qv::app {

class TMainForm;
class TSplashForm;

// What "korax --help" prints: the ways to start the program and its switches.
inline constexpr const char* kCommandLineHelp =
    "Usage: korax [document ...]          start KORAX and open the documents\n"
    "       korax <script.sxw>            run the compiled script, the main window hidden\n"
    "       korax --convert_txt <text file> [<output file>]\n"
    "                                     convert a column text measurement into a document\n"
    "                                     (the text file's name with \".krx\" when no output is named)\n"
    "       korax --help                  show this text\n";

// True when the first argument makes the run a batch run.
bool IsBatchRun(const std::vector<std::string>& arguments);

// In normal and script mode, the first argument that begins with "-" and names no file or folder:
// a switch the program does not know ("-h"), refused before any window like an unknown "--" switch.
// Empty when there is none.
std::string UnknownSwitch(const std::vector<std::string>& arguments);

// Batch mode: "--convert_txt" turns a column text into a document (the input name with ".krx", or
// the output named after it); "--help" prints kCommandLineHelp; any other "--" switch, and
// "--convert_txt" without a file, end at once with the switch named on standard error. No window, no
// device manager, no display. Returns the exit code: 0 for a conversion done and for "--help", 1 for
// a failed conversion (also of a binary file, which is no text), 2 for a switch not understood or an
// argument more than the switch takes; the reason goes to standard error, where every
// message and every question answered for the user goes as well. Like the other modes, it first
// makes the user's folders the program writes to where they are missing, with the default files,
// names its temporary files "KRX..." in its "Temp" folder and removes those that an earlier run left
// there when it was killed.
int RunBatchMode(const std::vector<std::string>& arguments);

// Normal and script mode: the user's folders the program writes to (made where missing, with the
// default files; a new user's first programming writes its parameter file there), the temporary
// files' naming (as in batch mode, stale ones removed), the process-wide hooks, the main window with its commands, the splash
// window and the device manager's client, in the order start-up needs them. A script named as the
// first argument is loaded and called with its first phase before the main window exists.
class KoraxProgram {
 public:
  // with_device_manager: false runs without the device manager's client (no drivers, no add-device
  // dialog, no change notification).
  explicit KoraxProgram(std::vector<std::string> arguments, bool with_device_manager = true);
  ~KoraxProgram();
  KoraxProgram(const KoraxProgram&) = delete;
  KoraxProgram& operator=(const KoraxProgram&) = delete;

  TMainForm& main_form() { return *main_form_; }
  TSplashForm* splash() { return splash_.get(); }
  DriverDirectory& drivers() { return devices_->drivers(); }

  // The end of start-up: script mode runs the script's remaining phases; normal mode shows the
  // main window at its stored place, lets the splash close and opens the documents of the command
  // line (a script named first that did not load is reported as Tools > Execute Script reports it,
  // not opened as a document). The message loop is the caller's (normal mode only).
  void Start();

 private:
  std::vector<std::string> arguments_;
  // The first argument named a script that did not load: Start reports it instead of opening it.
  bool script_not_loaded_ = false;
  // Put back when the program ends, after everything that names temporary files.
  std::optional<ScopedOverride<TemporaryFileNaming>> temporary_naming_;
  std::unique_ptr<ProgramUserInterface> user_interface_;
  std::unique_ptr<TMainForm> main_form_;
  std::unique_ptr<TSplashForm> splash_;
  std::unique_ptr<ProgramDevices> devices_;
  std::unique_ptr<MainWindowHooks> window_hooks_;
};

// The program: batch mode without any display; otherwise the application, KoraxProgram and the
// message loop (normal mode). Returns the exit code.
int RunKorax(int argc, char* argv[]);

}  // namespace qv::app

// Programming a device from the main window, its calibration command, the online display and the
// script host: the device's "SkipCheck" and "ProgramPrompt" settings, the confirmation, the
// remembered question whether the device manager searches the hardware first, then the checks,
// files and driver script of deviceops/paramfile in the "Program Device" dialog, whose messages are
// shown when the programming fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "deviceops/paramfile/program_device.h"

namespace qv {
class DriverDirectory;
class tDevice;
}  // namespace qv

namespace qv::app {

inline constexpr const char* kUpdateQdmQuestion =
    "Should the Quorvik Device Manager search for connected hardware automatically?";

// The "Program Device" dialog (DevParPresenter behind a window). It appears when it is created and
// goes when it is destroyed.
class ProgramDialog {
 public:
  virtual ~ProgramDialog() = default;
  // Names the device being programmed and lets the dialog paint; programming goes on at once.
  virtual void ShowProgramming(const std::string& id) = 0;
  // The messages; each call replaces the previous ones.
  virtual void SetMessage(const std::string& text) = 0;
  // Shows the messages page modally until the user closes it.
  virtual void ShowMessagesModal() = 0;
};

// What the caller brings: the program's device lists, the document and its windows.
struct ProgramDeviceContext {
  DriverDirectory* drivers = nullptr;  // null: no device manager
  ProgramHost* host = nullptr;  // logger access, companion copy, progress, view
  std::string document_caption;
  std::string document_file;  // empty for a document never saved under its own name
  uint32_t device_number = 0;
  std::string program_dir;  // where the driver scripts lie
  double now = 0.0;  // the time of a successful programming
  // Every named input is recorded, whatever the device's "Activate unused input signals" says.
  bool activate_unused = false;
  // The command the user chose, which the sentences of a failure name as the way back.
  ProgrammingCommand command = ProgrammingCommand::kProgramDevice;
  std::function<void()> write_to_card;  // the command "&Write to CF Card..."
  std::function<void()> show_item;  // shows the document's selected item again after a search
  // Creates the dialog; without one programming runs unseen.
  std::function<std::unique_ptr<ProgramDialog>()> create_dialog;
  // Runs the windows while the search for the device waits for the device manager, until ended()
  // holds; false when the user stopped the search. Without it the search waits for each answer.
  std::function<bool(const std::function<bool()>& ended)> wait_for_search;
};

// What the status bar says when the user stopped the search before programming.
std::string SearchStoppedText(const std::string& id);

// Programs the device; true when it was programmed or could be skipped. A null device is false.
bool ProgramDevice(ProgramDeviceContext& context, tDevice* device, bool allow_skip);

// Runs a driver script through the script host: ran is false when the host could not load or run
// it (result is then the host's negated error number).
ScriptRunResult RunDriverScript(const std::string& script, const std::string& argument);

}  // namespace qv::app

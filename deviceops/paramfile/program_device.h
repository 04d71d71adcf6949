// Programming a device: the checks that the right logger is registered and answers on the device's
// port, the parameter file in the "DriverTemp" directory, the companion document copy and the
// device's driver script. The dialogs and questions around it belong to the program; this part
// decides, and reports its result and the message to show.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "model/driver/device_manager_client.h"

namespace qv {

class DriverDirectory;
class tDevice;

// How a driver script run ended. ran is false when the script could not be loaded or its run failed
// in the script host; result is then the host's error number.
struct ScriptRunResult {
  bool ran = false;
  int32_t result = 0;
};

// The command the user chose that programs the logger first. A sentence that names a way back after
// a failed programming names this command: choosing it again programs the logger again for it.
enum class ProgrammingCommand { kProgramDevice, kCalibrateDevice, kGoOnline };

// What the user does to program the logger again for command, as a sentence's beginning ("Choose
// Program Device again"); ProgramAgainText(command, false) as a sentence's middle ("choose ...").
std::string ProgramAgainText(ProgrammingCommand command, bool sentence_start = true);

// What programming needs of the program around it.
class ProgramHost {
 public:
  virtual ~ProgramHost() = default;
  // The registered device list (connected devices first, then one offline entry per driver) and the
  // driver compatibility; null when there is no device manager.
  virtual const DriverDirectory* Drivers() = 0;
  // The client's table of connected devices.
  virtual std::span<const tF6DeviceInfo> DeviceTable() = 0;
  // Opens entry index of the device table; 0 when the port is in use or cannot be opened.
  virtual uint32_t OpenLogger(uint32_t index) = 0;
  // False when the device manager has the port but finds no device there any more (unplugged,
  // switched off, its node removed); true for a present port (it may be busy) and for a port the
  // manager does not have.
  virtual bool PortPresent(const std::string& port) = 0;
  // The logger's identity record; false when it does not answer.
  virtual bool ReadIdentity(uint32_t handle, std::string& record) = 0;
  virtual void CloseLogger(uint32_t handle) = 0;
  // Whether the device manager ended since the last OpenLogger that worked began (before one, since
  // DeviceTable was read): the open or the reads failed for that reason, not for the logger's.
  // (Pure, so that no host that wraps another drops it.)
  virtual bool ManagerEnded() = 0;
  // Whether that end was the session bus's own (DeviceManagerClient's SessionBusEnded).
  virtual bool SessionBusEnded() = 0;
  // Shows the device manager's window.
  virtual void ShowDeviceManager() = 0;
  // Shows the device in the document so that the user can choose its port.
  virtual void BringDeviceIntoView() = 0;
  // Saves the document without its measurements into the file.
  virtual bool SaveCompanion(const std::string& path) = 0;
  // Shows the progress label ("Programming MX40P...") before the files are written.
  virtual void ShowProgress(const std::string& label) = 0;
  // Runs the compiled script with one argument.
  virtual ScriptRunResult RunScript(const std::string& script, const std::string& argument) = 0;
};

struct ProgramRequest {
  bool allow_skip = false;
  bool skip_check = false;  // the device's "SkipCheck" setting
  std::string driver_temp;  // the "DriverTemp" directory
  std::string program_dir;  // where the driver scripts lie
  std::string document_file;  // empty for a document never saved
  uint32_t device_number = 0;
  double now = 0.0;  // the time stored in the programming record on success
  // Every named input is recorded, whatever the device's "Activate unused input signals" says (the
  // online chart of a device without signal groups); the device's setting stays as the user left it.
  bool activate_unused = false;
  // The device manager's configuration handle of the device table the checks read (0: none); kept
  // with the programming record.
  uint32_t config_handle = 0;
  // What the user chose; its sentences name it as the way back.
  ProgrammingCommand command = ProgrammingCommand::kProgramDevice;
};

struct ProgramResult {
  bool ok = false;
  bool skipped = false;  // already programmed and unchanged: nothing was written
  std::string message;  // the last message; shown to the user when not ok
  std::string summary;  // when ok: what was done, a sentence for the status bar
};

// The label shown while programming: the Id in place of the "*" of the text, or in front of it.
std::string ProgrammingLabel(const std::string& text, const std::string& id);

// The driver script of the driver text in the directory: the file whose name equals the driver text
// and ".DRV" regardless of case; the exact name when none matches.
std::string FindDriverScript(const std::string& directory, const std::string& driver);

// Runs the checks and programs the device (not for "VOXL1" devices, which the caller writes through
// the card). Sets the device's programming record: the time and the flag activate unused input
// signals after success, cleared after a failure.
ProgramResult ProgramDeviceSteps(tDevice& device, const ProgramRequest& request, ProgramHost& host);

}  // namespace qv

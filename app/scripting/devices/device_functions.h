// Host functions of the module "KORAX" for the devices of the active document and for the
// "Save Measurement" read-out dialog: the device count (12), programming (13) and calibrating (14) a
// device, its port name (15), its flag "Activate &unused input signals" (16) and its driver
// identifier (26); creating a read-out dialog (27), destroying it (28), a logger's information (29)
// and saving its measurement (30). They reach the main window only through the device host it
// installs; without one they return their default results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/rtm.h"

namespace qv {
class Document;
class LoggerClient;
class TDevReadMeasurementController;
class TreeNode;
}  // namespace qv

namespace qv::app {

// Host function numbers of this group.
inline constexpr uint16_t kHostDeviceCount = 12;
inline constexpr uint16_t kHostProgramDevice = 13;
inline constexpr uint16_t kHostCalibrateDevice = 14;
inline constexpr uint16_t kHostDevicePort = 15;
inline constexpr uint16_t kHostActivateUnusedInputs = 16;
inline constexpr uint16_t kHostDeviceDriver = 26;
inline constexpr uint16_t kHostCreateReadOut = 27;
inline constexpr uint16_t kHostDestroyReadOut = 28;
inline constexpr uint16_t kHostLoggerInformation = 29;
inline constexpr uint16_t kHostSaveLoggerMeasurement = 30;

// A read-out dialog that a script holds: its logic and the client it reaches the loggers through.
// Scripts only ever see its handle.
class ScriptReadOutDialog {
 public:
  virtual TDevReadMeasurementController& Controller() = 0;
  virtual LoggerClient& Client() = 0;
  // Lets the dialog's controls follow the controller after a script changed its state.
  virtual void ShowState() {}

 protected:
  ~ScriptReadOutDialog() = default;
};

// What these functions need of the main window.
class ScriptDeviceHost {
 public:
  virtual ~ScriptDeviceHost() = default;
  // The document of the active document window; null when there is none.
  virtual Document* ActiveDocument() = 0;
  // Programs the device of the node (a device node of the active document) also when it was
  // programmed before; true on success.
  virtual bool ProgramDevice(TreeNode* device_node) = 0;
  // Calibrates the device of the node, programming it first when it has not been; the dialog's offer
  // to program it again afterwards is shown only when offer_reprogram is set. True when the
  // calibration was confirmed.
  virtual bool CalibrateDevice(TreeNode* device_node, bool offer_reprogram) = 0;
  // A new read-out dialog owned by the main window and not shown, its logger list filled and the
  // first logger read; null when no loggers can be reached.
  virtual ScriptReadOutDialog* CreateReadOutDialog() = 0;
  // Destroys a dialog that CreateReadOutDialog made.
  virtual void DestroyReadOutDialog(ScriptReadOutDialog* dialog) = 0;
};

// Installs the main window's host (null removes it) and returns the previous one.
ScriptDeviceHost* SetScriptDeviceHost(ScriptDeviceHost* host);

// Installs the bodies of functions 12 to 16 and 26 to 30.
void InstallDeviceFunctions();

// The device nodes of the document: the children of its device root that carry a device, in tree
// order.
std::vector<TreeNode*> DocumentDeviceNodes(const Document& document);

// The target files of saving a logger's measurement from the script's names argument. A logger with
// several sub-measurements (count of them) saves all into one file when names is a text, that text
// being the one target; otherwise each gets its own file, named by elements 0 to count - 1 of names
// converted to text (a missing element: an empty name). A logger with a single block always saves
// into one file: names itself when it is a text, else its element 0.
struct ReadOutTargets {
  bool one_file = true;
  std::vector<std::string> names;
};
ReadOutTargets ReadOutTargetNames(const pcVariable* names, bool several, uint32_t count);

}  // namespace qv::app

// The calibration command of the main window (and of the script host): the device is programmed
// first, an unchanged device may be skipped; then its signals are calibrated in the calibration
// dialog, whose values are applied when it closes with OK and may be programmed into the device at
// once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace qv {
class Document;
class tDevice;
}  // namespace qv

namespace qv::app {

// The calibration dialog as the command uses it.
class CalibrationDialog {
 public:
  static constexpr int32_t kOk = 1;

  virtual ~CalibrationDialog() = default;
  // Loads the device's signals into the dialog's grid and opens the connection to the logger.
  virtual void LoadDevice(Document& document, tDevice& device) = 0;
  // The rows of the signal grid, its title row included.
  virtual int RowCount() const = 0;
  // Hides the check box "&Program device automatically with new calibration values".
  virtual void HideAutoProgram() = 0;
  // Shows the dialog modally; kOk when it closed with OK.
  virtual int32_t ShowModal() = 0;
  virtual void CloseDevice() = 0;
  // Writes the calibrated values into the device.
  virtual void ApplyCalibration() = 0;
  // The dialog changed values of the device.
  virtual bool ValuesChanged() const = 0;
  // The check box that programs the device again is ticked.
  virtual bool AutoProgram() const = 0;
};

struct CalibrationContext {
  // Programs the device (ProgramDevice of the main window); true when it was programmed or skipped.
  std::function<bool(bool allow_skip)> program;
  // Creates the dialog; null (or no function) when the program has none.
  std::function<std::unique_ptr<CalibrationDialog>()> create_dialog;
  // Shows the editor page of the document's selected node again.
  std::function<void()> show_item;
};

// Calibrates the device (null: false); true when the dialog closed with OK. interactive: the menu
// command, which offers to program the device again with the new values. A device without a named
// input is neither programmed nor calibrated: the user is told what to do instead.
bool CalibrateDevice(CalibrationContext& context, Document& document, tDevice* device, bool interactive);

}  // namespace qv::app

#include "app/ui/device_calibration.h"

#include "deviceops/calibration/calibrate_controller.h"

namespace qv::app {

bool CalibrateDevice(CalibrationContext& context, Document& document, tDevice* device, bool interactive) {
  if (!device) return false;
  // Without a named input there is nothing to calibrate, whatever programming would record: said
  // before the logger is searched for and programmed.
  if (!TDevCalibrateController::HasNamedInput(*device)) {
    TDevCalibrateController::ShowNoSignals();
    return false;
  }
  // The dialog, and with it its link to the device manager, is made before programming: a manager
  // that ends during programming's last calls, unseen by them, is then told as ending while the
  // logger is opened for calibration, not as a logger that does not answer.
  std::unique_ptr<CalibrationDialog> dialog = context.create_dialog ? context.create_dialog() : nullptr;
  // A device already programmed with these settings need not be programmed again.
  if (!context.program || !context.program(true)) return false;
  if (!dialog) return false;
  dialog->LoadDevice(document, *device);
  // The title row alone: no signal to calibrate.
  if (dialog->RowCount() < 2) return false;
  if (!interactive) dialog->HideAutoProgram();
  bool result = false;
  if (dialog->ShowModal() == CalibrationDialog::kOk) {
    result = true;
    dialog->CloseDevice();
    dialog->ApplyCalibration();
    if (dialog->ValuesChanged() && context.show_item) context.show_item();
    // Programming again is the user's choice, whether or not a value changed.
    if (interactive && dialog->AutoProgram()) context.program(false);
  }
  dialog->CloseDevice();
  return result;
}

}  // namespace qv::app

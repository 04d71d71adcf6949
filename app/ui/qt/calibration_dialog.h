// The calibration command's dialog (CalibrationDialog) as the "Calibrate Signals" window over the
// add-device lists and a logger client: the device manager's client library in the program, any
// client in tests.
#pragma once

#include <memory>

#include "app/ui/device_calibration.h"

class QWidget;

namespace qv {
class DriverDirectory;
class LoggerClient;
class TDevCalibrateForm;
}  // namespace qv

namespace qv::app {

class QtCalibrationDialog : public CalibrationDialog {
 public:
  // Reaches the loggers through the device manager's client library.
  QtCalibrationDialog(DriverDirectory& drivers, QWidget* owner);
  // Reaches them through the client, which outlives the dialog.
  QtCalibrationDialog(DriverDirectory& drivers, LoggerClient& client, QWidget* owner);
  // Closes the logger when the caller has not.
  ~QtCalibrationDialog() override;

  TDevCalibrateForm& form() { return *form_; }

  // CalibrationDialog
  void LoadDevice(Document& document, tDevice& device) override;
  int RowCount() const override;
  void HideAutoProgram() override;
  int32_t ShowModal() override;
  void CloseDevice() override;
  void ApplyCalibration() override;
  bool ValuesChanged() const override;
  bool AutoProgram() const override;

 private:
  std::unique_ptr<LoggerClient> own_client_;
  std::unique_ptr<TDevCalibrateForm> form_;
};

}  // namespace qv::app

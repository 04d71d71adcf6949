// The "Calibrate Signals" window: the signal grid (name, live value, unit), the logger's text, the
// buttons of the two-point and the offset calibration, the check box that programs the device again,
// OK and Cancel. Its rules live in TDevCalibrateController; this form shows the controller's view,
// forwards the user's clicks and, while the logger is open, asks the controller for the live values
// every 100 ms.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

#include "deviceops/calibration/calibrate_controller.h"

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qv {

class TDevCalibrateForm : public QDialog {
  Q_OBJECT

 public:
  // How often the live values are read while the logger is open.
  static constexpr int kPollInterval = 100;  // ms

  TDevCalibrateForm(DriverDirectory& directory, LoggerClient& client, QWidget* owner = nullptr);
  // Closes the logger when the caller has not.
  ~TDevCalibrateForm() override;

  TDevCalibrateController& controller() { return controller_; }
  // Whether the live values are being read.
  bool Polling() const { return timer_.isActive(); }

  // The controller's operations, shown in the widgets afterwards.
  void LoadDevice(tDevice& device);
  void CloseDevice();
  void ApplyCalibration();
  void UpdateValues();

  // Shows the window modally and returns its result (1 OK, 2 Cancel).
  int ShowModal();

  // Shows the controller's view in the widgets.
  void Push();

 protected:
  // Esc presses Cancel.
  void reject() override;

 private:
  // Takes the user's selection and check box into the view, runs the handler and shows the result.
  void Handle(void (TDevCalibrateController::*handler)());
  void PushValues();

  TDevCalibrateController controller_;
  QTableWidget* grid_ = nullptr;
  QGroupBox* memo_group_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QPushButton* max_ = nullptr;
  QPushButton* min_ = nullptr;
  QPushButton* zero_ = nullptr;
  QCheckBox* auto_program_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer timer_;
  bool pushing_ = false;
};

}  // namespace qv

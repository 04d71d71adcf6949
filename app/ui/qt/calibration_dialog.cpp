/*
 * Adapts the calibration window to the CalibrationDialog interface. The calls go to the form or
 * straight to its controller, whose view holds the state that the row count and the check box are
 * read from; the class itself keeps only the form and, in one case, the client.
 */
#include "app/ui/qt/calibration_dialog.h"

#include "app/exchange/export_number.h"
#include "deviceops/qdm/qdm_logger_client.h"
#include "deviceops/qt/calibrate_form.h"

namespace qv::app {

// The form takes a reference to the client, so own_client_ must stay declared before form_.
QtCalibrationDialog::QtCalibrationDialog(DriverDirectory& drivers, QWidget* owner)
    : own_client_(std::make_unique<QdmLoggerClient>()),
      form_(std::make_unique<TDevCalibrateForm>(drivers, *own_client_, owner)) {}

// own_client_ stays null here; the caller keeps ownership of the client.
QtCalibrationDialog::QtCalibrationDialog(DriverDirectory& drivers, LoggerClient& client, QWidget* owner)
    : form_(std::make_unique<TDevCalibrateForm>(drivers, client, owner)) {}

QtCalibrationDialog::~QtCalibrationDialog() {
  // The window goes before the client it reaches the logger through.
  form_.reset();
}

void QtCalibrationDialog::LoadDevice(Document&, tDevice& device) {
  // The live values are shown with the user's decimal separator.
  form_->controller().DecimalSeparator = UserDecimalSeparator();
  form_->LoadDevice(device);
}

int QtCalibrationDialog::RowCount() const { return static_cast<int>(form_->controller().view.StringGrid.size()); }

// Changing the view alone does not reach the window; Push hands it on.
void QtCalibrationDialog::HideAutoProgram() {
  form_->controller().view.AutoProgramCheckBoxVisible = false;
  form_->Push();
}

int32_t QtCalibrationDialog::ShowModal() { return form_->ShowModal(); }

void QtCalibrationDialog::CloseDevice() { form_->CloseDevice(); }

void QtCalibrationDialog::ApplyCalibration() { form_->ApplyCalibration(); }

bool QtCalibrationDialog::ValuesChanged() const { return form_->controller().CalibrationChanged != 0; }

bool QtCalibrationDialog::AutoProgram() const { return form_->controller().view.AutoProgramCheckBox; }

}  // namespace qv::app

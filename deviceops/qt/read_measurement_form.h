// The "Save Measurement" window: the logger list, the "Info" page of the selected logger, the
// comment, the one-file box and the command buttons. Its rules live in
// TDevReadMeasurementController; this form shows the controller's view and forwards the user's
// clicks; the comment and the one-file box reach the controller's view as the user edits them.
#pragma once

#include <QDialog>
#include <functional>

#include "deviceops/readout/read_measurement_controller.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace qv {

class TDevReadMeasurementForm : public QDialog {
  Q_OBJECT

 public:
  // Lists the loggers at once (the first one is read) and stays registered with the add-device
  // list until destroyed.
  TDevReadMeasurementForm(DriverDirectory& directory, LoggerClient& client, const tReadMeasurementHooks& hooks,
                          QWidget* owner = nullptr);
  ~TDevReadMeasurementForm() override;

  TDevReadMeasurementController& controller() { return controller_; }
  // Shows the controller's view in the widgets.
  void Push();

  // Shows the window modally (gui::ExecModal); returns the modal result.
  int ExecModal();

 protected:
  void reject() override;
  // The note under the list keeps the height its wrapped lines need.
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Takes the list's selection into the view, runs the command and closes when it ended the dialog.
  void Handle(void (TDevReadMeasurementController::*command)());
  // The list's selection into the view (the comment and the one-file box follow each edit).
  void Take();

  TDevReadMeasurementController controller_;
  QListWidget* list_ = nullptr;
  QLabel* hint_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  QLabel* par_file_name_ = nullptr;
  QLabel* percentage_ = nullptr;
  QLabel* max_rec_size_ = nullptr;
  QLabel* measurements_label_ = nullptr;
  QLabel* measurements_ = nullptr;
  QCheckBox* already_saved_ = nullptr;
  QCheckBox* finished_ = nullptr;
  QPlainTextEdit* comment_ = nullptr;
  QCheckBox* one_file_ = nullptr;
  QPushButton* update_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* search_ = nullptr;
  QPushButton* close_ = nullptr;
  bool pushing_ = false;
};

}  // namespace qv

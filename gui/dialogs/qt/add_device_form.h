// The add-device dialog "Add Device": the list of connected and offline devices and the buttons
// "&Add", "&Manager...", "&Search..." and "Cancel". Its rules live in AddDevicePresenter; the
// document's insert on "Devices" opens it through the AddDeviceDialog interface.
#pragma once

#include <QDialog>

#include "gui/dialogs/core/add_device_presenter.h"
#include "gui/qt/binder.h"
#include "model/document/document.h"
#include "model/driver/driver_directory.h"

class QLabel;
class QListWidget;

namespace qv::gui {

class TAddDeviceForm : public QDialog, public AddDeviceDialog {
  Q_OBJECT

 public:
  explicit TAddDeviceForm(DriverDirectory& directory, QWidget* parent = nullptr);
  ~TAddDeviceForm() override;

  AddDevicePresenter& presenter() { return presenter_; }
  // Shows the list of the directory as it is now.
  void Refresh();

  // Shows the dialog modally for the document; "&Add" adds to it.
  void Execute(Document& document) override;

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc and closing the window are "Cancel".
  void reject() override;

 private:
  // Runs a handler with the list's current selection in the view-model, then closes the dialog
  // when the handler ended it.
  void Handle(void (AddDevicePresenter::*handler)());
  // Grows the dialog to show the whole note where the screen allows; the rest of it scrolls.
  void FitHint();

  AddDevicePresenter presenter_;
  Binder binder_;
  QListWidget* list_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace qv::gui

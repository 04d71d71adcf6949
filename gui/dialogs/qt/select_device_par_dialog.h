// The selection dialog "Import Parameter Set" of the device-settings import: the chosen document,
// the list of its stored devices, the list of device entries to import as, "OK" and "Cancel". Its
// rules live in SelectDeviceParPresenter; the import opens it through the SelectDeviceParDialog
// interface.
#pragma once

#include <QDialog>
#include <functional>

#include "gui/dialogs/core/select_device_par_presenter.h"
#include "gui/qt/binder.h"
#include "model/devicerecord/device_import.h"

class QListWidget;

namespace qv::gui {

class TSelectDeviceParDialog : public QDialog, public SelectDeviceParDialog {
  Q_OBJECT

 public:
  explicit TSelectDeviceParDialog(QWidget* owner = nullptr);

  SelectDeviceParPresenter& presenter() { return presenter_; }

  void SetFileName(const std::string& file_name) override;
  PortListControl& ListBox() override { return list_box_; }
  PortListControl& DevListBox() override { return dev_list_box_; }
  // Shows the dialog modally (ExecModal) and returns its modal result.
  int32_t ShowModal() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc and closing the window are "Cancel".
  void reject() override;

 private:
  // Takes the lists' selections into the view-model, runs the handler and closes the dialog when
  // the handler ended it.
  void Handle(void (SelectDeviceParPresenter::*handler)());
  // Pushes the view-model to the widgets without taking their selection changes back meanwhile.
  void Push();
  void TakeSelection(QListWidget* list);

  SelectDeviceParPresenter presenter_;
  Binder binder_;
  ViewModelListControl list_box_;
  ViewModelListControl dev_list_box_;
  QListWidget* list_ = nullptr;
  QListWidget* dev_list_ = nullptr;
  bool pushing_ = false;
};

}  // namespace qv::gui

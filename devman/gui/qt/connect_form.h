// The manual link dialog (`TConnectForm`): the thin form over ConnectFormPresenter. It opens at the
// manager window's left and top, only as wide as the device list until a device with several
// parameter sets is chosen.
#pragma once

#include <QDialog>

#include "devman/gui/connect_form_presenter.h"
#include "gui/qt/binder.h"

class QListWidget;

namespace qv {

class TConnectForm : public QDialog {
  Q_OBJECT

 public:
  TConnectForm(tCommunication& table, int port, WindowPlacement window, QWidget* parent = nullptr);

  ConnectFormPresenter& presenter() { return presenter_; }

 private:
  void Push();

  ConnectFormPresenter presenter_;
  gui::Binder binder_;
  QListWidget* devices_ = nullptr;
  QListWidget* sets_ = nullptr;
  bool pushing_ = false;
};

}  // namespace qv

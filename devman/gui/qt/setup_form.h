// The port properties dialog (`TSetupForm`): the thin form over SetupFormPresenter, with the pages
// "General", "LPT Properties" and "COM Properties" (the pages that do not fit the port are hidden).
#pragma once

#include <QDialog>

#include "devman/gui/setup_form_presenter.h"
#include "gui/qt/binder.h"

class QTabWidget;

namespace qv {

class TSetupForm : public QDialog {
  Q_OBJECT

 public:
  TSetupForm(tCommunication& table, int port, QWidget* parent = nullptr);

  SetupFormPresenter& presenter() { return presenter_; }
  QTabWidget* Pages() const { return pages_; }

 private:
  void Push();

  SetupFormPresenter presenter_;
  gui::Binder binder_;
  QTabWidget* pages_ = nullptr;
};

}  // namespace qv

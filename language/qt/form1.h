// Wexla's dialog: the languages in a list inside a group box, OK (the default button) and Cancel
// (also Esc). The rules live in Form1Presenter; this class builds the widgets and forwards the user's
// actions.
#pragma once

#include <QDialog>

#include "gui/qt/binder.h"
#include "language/core/form1_presenter.h"

class QListWidget;

namespace qv::language {

class Form1 : public QDialog {
  Q_OBJECT

 public:
  Form1(std::string ini_path, std::string exe_dir, uint16_t user_lang_id, QWidget* parent = nullptr);

  Form1Presenter& presenter() { return presenter_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc and closing the window are Cancel.
  void reject() override;

 private:
  void Push();
  void Close();

  Form1Presenter presenter_;
  gui::Binder binder_;
  QListWidget* list_box_ = nullptr;
};

}  // namespace qv::language

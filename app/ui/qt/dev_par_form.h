// The "Program Device" dialog: a notebook with the page "Info" (the label "InitText" that names the
// device being programmed) and the page "Message" (the group "Messages" with the text box "Message"
// and the button "Close"). Its state lives in DevParPresenter; the dialog has no owner, stays on
// top, is centred on the screen and appears as soon as it is made.
#pragma once

#include <QDialog>
#include <functional>

#include "app/ui/dev_par_presenter.h"
#include "app/ui/device_programming.h"
#include "gui/qt/binder.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace qv::app {

class TDevParForm : public QDialog, public ProgramDialog {
  Q_OBJECT

 public:
  TDevParForm();

  DevParPresenter& presenter() { return presenter_; }

  // ProgramDialog
  void ShowProgramming(const std::string& id) override;
  void SetMessage(const std::string& text) override;
  void ShowMessagesModal() override;

 protected:
  // Esc presses Close, the cancel button.
  void reject() override;

 private:
  void CloseButtonClick();
  // Shows the presenter's state: the binder's controls, the page and the text box.
  void Show();

  DevParPresenter presenter_;
  gui::Binder binder_;
  QStackedWidget* notebook_;
  QWidget* message_page_;
  QLabel* init_text_;
  QPlainTextEdit* message_;
};

}  // namespace qv::app

// The question box: a question in a group box, the buttons Yes, No and Cancel and the check box
// "&Do not ask again" (while ticked the buttons read "&Always" and "Ne&ver").
#pragma once

#include <QDialog>

#include "gui/core/message_form_presenter.h"
#include "gui/qt/binder.h"

namespace qv::gui {

class MessageForm : public QDialog {
  Q_OBJECT

 public:
  explicit MessageForm(QWidget* parent = nullptr);

  // Sets the question up; see MessageFormPresenter::Fill.
  void Fill(const std::string& text, const std::string& caption, bool checked, bool no_default);
  MessageFormPresenter& presenter() { return presenter_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc and closing the window answer Cancel.
  void reject() override;

 private:
  void Close();

  MessageFormPresenter presenter_;
  Binder binder_;
};

// Shows the question box modally; returns 6, 7 or 2, with 0x8000 added when the check box is ticked
// and the box was not cancelled.
int32_t ShowMessageFormModal(const std::string& text, const std::string& caption, bool checked, bool no_default,
                             QWidget* parent = nullptr);

}  // namespace qv::gui

/*
 * Builds the question dialog and ties its controls to the presenter through the binder. Fill hands
 * the question to the presenter, and showEvent lets it prepare for display; both then push its
 * view to the controls. An answer is recorded in the presenter first, and Close then ends the
 * dialog with the result held there.
 */
#include "gui/qt/message_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt/modal_display.h"

namespace qv::gui {
namespace {

QPushButton* Button(const char* name) {
  auto* button = new QPushButton;
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

MessageForm::MessageForm(QWidget* parent) : QDialog(parent), binder_(*this, presenter_.view()) {
  setObjectName("MessageForm");
  // The original size is the starting size; the layout grows the window where the texts need more.
  resize(504, 159);

  auto* group = new QGroupBox;
  group->setObjectName("GroupBox");
  auto* label = new QLabel;
  label->setObjectName("Label");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(label);

  auto* remember = new QCheckBox;
  remember->setObjectName("Remember");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(remember);
  buttons->addStretch();
  for (const char* name : {"YesButton", "NoButton", "CancelButton"}) buttons->addWidget(Button(name));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);

  // Handlers are attached by object name, so this comes after the layouts have made the controls
  // children of the dialog.
  binder_.OnUser("Remember", [this] { presenter_.RememberClick(); });
  binder_.OnUser("YesButton", [this] {
    presenter_.YesButtonClick();
    Close();
  });
  binder_.OnUser("NoButton", [this] {
    presenter_.NoButtonClick();
    Close();
  });
  binder_.OnUser("CancelButton", [this] {
    presenter_.CancelButtonClick();
    Close();
  });
  binder_.Push();
}

void MessageForm::Fill(const std::string& text, const std::string& caption, bool checked, bool no_default) {
  presenter_.Fill(text, caption, checked, no_default);
  binder_.Push();
}

void MessageForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  presenter_.FormShow();
  binder_.Push();
}

// Goes through the presenter instead of QDialog::reject, so that the dialog's result and the
// presenter's agree however the box is cancelled.
void MessageForm::reject() {
  presenter_.CancelButtonClick();
  Close();
}

void MessageForm::Close() { done(presenter_.modal_result()); }

int32_t ShowMessageFormModal(const std::string& text, const std::string& caption, bool checked, bool no_default,
                             QWidget* parent) {
  MessageForm form(parent);
  form.Fill(text, caption, checked, no_default);
  ExecModal(form);
  // The answer is read from the presenter, not from ExecModal's return value, because it also
  // carries the check box: Yes with the box ticked gives 6 + 0x8000 = 0x8006.
  return form.presenter().Result();
}

}  // namespace qv::gui

#include "app/ui/qt/dev_par_form.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/qt/modal_display.h"

namespace qv::app {

TDevParForm::TDevParForm()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      binder_(*this, presenter_.view()) {
  setObjectName("DevParForm");
  // The original size is the starting size; the layout grows the window where the texts need more.
  resize(366, 196);

  notebook_ = new QStackedWidget(this);
  notebook_->setObjectName("Notebook");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notebook_);

  auto* info = new QWidget;
  info->setObjectName(kDevParInfoPage);
  auto* info_layout = new QVBoxLayout(info);
  init_text_ = new QLabel(info);
  init_text_->setObjectName("InitText");
  init_text_->setAlignment(Qt::AlignCenter);
  info_layout->addStretch();
  info_layout->addWidget(init_text_);
  info_layout->addStretch();
  notebook_->addWidget(info);

  // Named apart from the memo "Message": the binder finds a control by its name, and would show this
  // page over the current one and leave the memo unbound.
  auto* page = new QWidget;
  page->setObjectName("MessagePage");
  message_page_ = page;
  auto* page_layout = new QVBoxLayout(page);
  page_layout->setContentsMargins(0, 0, 0, 0);
  auto* group = new QGroupBox(page);
  group->setObjectName("Group");
  auto* group_layout = new QVBoxLayout(group);
  message_ = new QPlainTextEdit(group);
  message_->setObjectName("Message");
  message_->setReadOnly(true);
  message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  group_layout->addWidget(message_);
  page_layout->addWidget(group, 1);
  auto* close = new QPushButton(page);
  close->setObjectName("CloseButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  buttons->addStretch();
  page_layout->addLayout(buttons);
  notebook_->addWidget(page);

  binder_.OnUser("CloseButton", [this] { CloseButtonClick(); });
  Show();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.center() - rect().center());
  }
  // Made visible: the dialog appears when it is created.
  show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TDevParForm::Show() {
  binder_.Push();
  const std::string& page = presenter_.view()["Notebook"].text;
  QWidget* shown = page == kDevParMessagePage
                       ? message_page_
                       : notebook_->findChild<QWidget*>(QString::fromLatin1(page.c_str()), Qt::FindDirectChildrenOnly);
  if (shown) notebook_->setCurrentWidget(shown);
  const QString memo = gui::Binder::ToMemoText(presenter_.view()["Message"].text);
  if (message_->toPlainText() != memo) message_->setPlainText(memo);
}

void TDevParForm::ShowProgramming(const std::string& id) {
  presenter_.ShowProgramming(id);
  Show();
  show();
  repaint();
  // Painted before the programming's next step, input held; it waits on nothing (gui/README.md).
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TDevParForm::SetMessage(const std::string& text) {
  presenter_.SetMessage(text);
  Show();
}

void TDevParForm::ShowMessagesModal() {
  hide();
  presenter_.ShowMessages();
  Show();
  gui::ExecModal(*this);
}

void TDevParForm::reject() { CloseButtonClick(); }

void TDevParForm::CloseButtonClick() {
  presenter_.CloseButtonClick();
  done(presenter_.modal_result());
}

}  // namespace qv::app

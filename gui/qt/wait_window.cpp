#include "gui/qt/wait_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt/modal_display.h"

namespace qv::gui {

WaitWindow::WaitWindow(const std::string& waiting_for)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(waiting_for),
      binder_(*this, presenter_.view()) {
  setObjectName("WaitForm");
  auto* text = new QLabel;
  text->setObjectName("WaitText");
  auto* remark = new QLabel;
  remark->setObjectName("WaitRemark");
  remark->setWordWrap(true);
  auto* note = new QLabel;
  note->setObjectName("CancelNote");
  note->setWordWrap(true);
  auto* cancel = new QPushButton;
  cancel->setObjectName("CancelButton");
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(remark);
  layout->addWidget(note);
  layout->addLayout(buttons);
  // The note, once shown, wraps within the width the window had without it.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  binder_.OnUser("CancelButton", [this] { CancelButtonClick(); });
  binder_.Push();
  // Wide enough for the note on two or three lines, and for the caption.
  note->setMinimumWidth(std::max(text->sizeHint().width(), note->fontMetrics().averageCharWidth() * 40));
  remark->setMinimumWidth(note->minimumWidth());
}

WaitWindow::~WaitWindow() { Dismiss(); }

void WaitWindow::Present() {
  if (presented_) return;
  presented_ = true;
  adjustSize();
  previous_active_ = PresentWithoutLoop(*this);
}

void WaitWindow::Dismiss() {
  if (!presented_) return;
  presented_ = false;
  DismissWithoutLoop(*this, previous_active_);
}

void WaitWindow::SetWaitingFor(const std::string& waiting_for) {
  presenter_.SetWaitingFor(waiting_for);
  binder_.Push();
}

void WaitWindow::SetStoppable(bool stoppable) {
  presenter_.SetStoppable(stoppable);
  binder_.Push();
}

void WaitWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  CancelButtonClick();
}

void WaitWindow::reject() { CancelButtonClick(); }

void WaitWindow::CancelButtonClick() {
  presenter_.CancelButtonClick();
  binder_.Push();
  FitWrapped("CancelNote");
}

void WaitWindow::SetRemark(const std::string& remark) {
  presenter_.SetRemark(remark);
  binder_.Push();
  FitWrapped("WaitRemark");
}

void WaitWindow::FitWrapped(const char* label) {
  // The window's minimum size does not follow a wrapped label's height for its width: the label gets
  // the height its lines take at the width it has, and the window grows to show it whole.
  auto* wrapped = findChild<QLabel*>(label);
  layout()->activate();
  wrapped->setMinimumHeight(wrapped->heightForWidth(std::max(wrapped->width(), wrapped->minimumWidth())));
  adjustSize();
}

}  // namespace qv::gui

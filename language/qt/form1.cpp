#include "language/qt/form1.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv::language {

Form1::Form1(std::string ini_path, std::string exe_dir, uint16_t user_lang_id, QWidget* parent)
    : QDialog(parent),
      presenter_(std::move(ini_path), std::move(exe_dir), user_lang_id),
      binder_(*this, presenter_.view()) {
  setObjectName("Form1");
  // The original size is the starting size; the layout grows the window where the texts need more.
  resize(387, 294);

  auto* group = new QGroupBox;
  group->setObjectName("GroupBox");
  list_box_ = new QListWidget;
  list_box_->setObjectName("ListBox");
  list_box_->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(list_box_);

  auto* ok = new QPushButton;
  ok->setObjectName("OkButton");
  auto* cancel = new QPushButton;
  cancel->setObjectName("CancelButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);

  // The list's click handler runs whenever the user moves the highlight, by mouse or by keys; the
  // binder's pushes are kept out of it (Push blocks the list's signals).
  connect(list_box_, &QListWidget::currentRowChanged, this, [this](int row) {
    presenter_.view()["ListBox"].item_index = row;
    presenter_.ListBoxClick();
    Push();
  });
  binder_.OnUser("OkButton", [this] {
    presenter_.OkButtonClick();
    Close();
  });
  binder_.OnUser("CancelButton", [this] {
    presenter_.CancelButtonClick();
    Close();
  });
  Push();
}

void Form1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // Started from another program, the dialog comes to the front.
  raise();
  activateWindow();
  presenter_.FormShow();
  Push();
  // With nothing to offer the dialog closes as soon as it is up.
  if (presenter_.modal_result() != 0) QMetaObject::invokeMethod(this, &Form1::Close, Qt::QueuedConnection);
}

void Form1::reject() {
  presenter_.CancelButtonClick();
  Close();
}

void Form1::Push() {
  QSignalBlocker block(list_box_);
  binder_.Push();
}

void Form1::Close() {
  if (presenter_.modal_result() != 0) done(presenter_.modal_result());
}

}  // namespace qv::language

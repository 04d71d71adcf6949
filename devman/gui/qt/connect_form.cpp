#include "devman/gui/qt/connect_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TConnectForm::TConnectForm(tCommunication& table, int port, WindowPlacement window, QWidget* parent)
    : QDialog(parent), presenter_(table, port, window), binder_(*this, presenter_.view()) {
  setObjectName("ConnectForm");
  auto* device_label = new QLabel;
  device_label->setObjectName("DeviceLabel");
  devices_ = new QListWidget;
  devices_->setObjectName("DeviceListBox");
  device_label->setBuddy(devices_);
  auto* dcb_label = new QLabel;
  dcb_label->setObjectName("DcbLabel");
  sets_ = new QListWidget;
  sets_->setObjectName("DcbListBox");
  dcb_label->setBuddy(sets_);
  auto* ok = new QPushButton;
  ok->setObjectName("OkButton");
  auto* cancel = new QPushButton;
  cancel->setObjectName("CloseButton");

  auto* left = new QVBoxLayout;
  left->addWidget(device_label);
  left->addWidget(devices_);
  auto* right = new QVBoxLayout;
  right->addWidget(dcb_label);
  right->addWidget(sets_);
  auto* lists = new QHBoxLayout;
  lists->addLayout(left);
  lists->addLayout(right);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addLayout(buttons);

  // A click in a list selects at once (the binder's list signal is activation).
  connect(devices_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (pushing_) return;
    presenter_.view()["DeviceListBox"].item_index = row;
    presenter_.DeviceListBoxClick();
    Push();
  });
  connect(sets_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!pushing_) presenter_.view()["DcbListBox"].item_index = row;
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    presenter_.OkButtonClick();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    presenter_.CloseButtonClick();
    reject();
  });

  presenter_.FormCreate();
  Push();
}

void TConnectForm::Push() {
  pushing_ = true;
  binder_.Push();
  const WindowPlacement& place = presenter_.Placement();
  // The placement's corner is where the window's frame lies: the dialog's frame goes there (move),
  // before it is shown and after. Placing the inner area there instead would shift a shown dialog up
  // and left by its frame each time it is widened.
  move(place.left, place.top);
  resize(place.width, place.height);
  pushing_ = false;
}

}  // namespace qv

#include "gui/dialogs/qt/add_device_form.h"

#include <QListWidget>
#include <QPushButton>

namespace qv::gui {
namespace {

QPushButton* Button(QWidget* parent, const char* name, int x, int width) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, 197, width, 27);
  return button;
}

}  // namespace

TAddDeviceForm::TAddDeviceForm(DriverDirectory& directory, QWidget* parent)
    : QDialog(parent), presenter_(directory), binder_(*this, presenter_.view()) {
  setObjectName("AddDeviceForm");
  setFixedSize(314, 235);
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox");
  list_->setGeometry(8, 12, 297, 173);
  QWidget* previous = list_;
  for (QPushButton* button : {Button(this, "Button1", 13, 69), Button(this, "Button3", 88, 69),
                              Button(this, "Button4", 163, 60), Button(this, "Button2", 232, 69)}) {
    button->setAutoDefault(false);
    setTabOrder(previous, button);
    previous = button;
  }

  binder_.OnUser("ListBox", [this] { Handle(&AddDevicePresenter::Button1Click); });
  binder_.OnUser("Button1", [this] { Handle(&AddDevicePresenter::Button1Click); });
  binder_.OnUser("Button3", [this] { Handle(&AddDevicePresenter::Button3Click); });
  binder_.OnUser("Button4", [this] { Handle(&AddDevicePresenter::Button4Click); });
  binder_.OnUser("Button2", [this] { Handle(&AddDevicePresenter::Button2Click); });
  binder_.Push();
}

void TAddDeviceForm::Refresh() {
  presenter_.ListChanged();
  binder_.Push();
}

void TAddDeviceForm::Handle(void (AddDevicePresenter::*handler)()) {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  presenter_.view()["ListBox"].item_index = selected.isEmpty() ? -1 : list_->row(selected.first());
  (presenter_.*handler)();
  if (presenter_.modal_result() != 0) done(presenter_.modal_result());
}

void TAddDeviceForm::Execute(Document& document) {
  presenter_.SetActiveDocument(&document);
  exec();
  presenter_.SetActiveDocument(nullptr);
}

void TAddDeviceForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  presenter_.FormActivate();
  binder_.Push();
}

void TAddDeviceForm::reject() {
  presenter_.Button2Click();
  done(presenter_.modal_result());
}

}  // namespace qv::gui

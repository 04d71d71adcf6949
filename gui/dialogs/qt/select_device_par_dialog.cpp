#include "gui/dialogs/qt/select_device_par_dialog.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "gui/qt/modal_display.h"

namespace qv::gui {
namespace {

// A list in a group box of its own, added to the row of lists.
QListWidget* ListIn(QWidget* parent, QHBoxLayout& row, const char* group_name, const char* list_name) {
  auto* group = new QGroupBox(parent);
  group->setObjectName(QString::fromLatin1(group_name));
  auto* list = new QListWidget(group);
  list->setObjectName(QString::fromLatin1(list_name));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  (new QVBoxLayout(group))->addWidget(list);
  row.addWidget(group);
  return list;
}

}  // namespace

TSelectDeviceParDialog::TSelectDeviceParDialog(QWidget* owner)
    : QDialog(owner),
      binder_(*this, presenter_.view()),
      list_box_(presenter_.view(), "ListBox", [this] { Push(); }),
      dev_list_box_(presenter_.view(), "DevListBox", [this] { Push(); }) {
  setObjectName("SelectDeviceParDialog");
  auto* source = new QLabel(this);
  source->setObjectName("Label1");
  auto* file_name = new QLabel(this);
  file_name->setObjectName("FileName");
  auto* top = new QHBoxLayout;
  top->addWidget(source);
  top->addWidget(file_name, 1);
  auto* lists = new QHBoxLayout;
  list_ = ListIn(this, *lists, "GroupBox1", "ListBox");
  dev_list_ = ListIn(this, *lists, "GroupBox2", "DevListBox");
  auto* ok = new QPushButton(this);
  ok->setObjectName("Button1");
  auto* cancel = new QPushButton(this);
  cancel->setObjectName("Button2");
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);
  // The original size is the starting size; the layout grows the window where the texts need more.
  resize(438, 257);

  // The view-model follows the user's choice in both lists at once, so that a refill of one list
  // while the dialog is open keeps the choice in the other.
  for (QListWidget* list : {list_, dev_list_}) {
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
      if (!pushing_) TakeSelection(list);
    });
  }
  binder_.OnUser("Button1", [this] { Handle(&SelectDeviceParPresenter::Button1Click); });
  binder_.OnUser("Button2", [this] { Handle(&SelectDeviceParPresenter::Button2Click); });
  Push();
}

void TSelectDeviceParDialog::Push() {
  pushing_ = true;
  binder_.Push();
  pushing_ = false;
}

void TSelectDeviceParDialog::TakeSelection(QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  presenter_.view()[list->objectName().toStdString()].item_index =
      selected.isEmpty() ? -1 : list->row(selected.first());
}

void TSelectDeviceParDialog::SetFileName(const std::string& file_name) {
  presenter_.SetFileName(file_name);
  Push();
}

int32_t TSelectDeviceParDialog::ShowModal() { return ExecModal(*this); }

void TSelectDeviceParDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  presenter_.FormShow();
  Push();
}

void TSelectDeviceParDialog::Handle(void (SelectDeviceParPresenter::*handler)()) {
  for (QListWidget* list : {list_, dev_list_}) TakeSelection(list);
  (presenter_.*handler)();
  if (presenter_.modal_result() != 0) done(presenter_.modal_result());
}

void TSelectDeviceParDialog::reject() {
  presenter_.Button2Click();
  done(presenter_.modal_result());
}

}  // namespace qv::gui

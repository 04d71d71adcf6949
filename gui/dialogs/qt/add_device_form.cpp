#include "gui/dialogs/qt/add_device_form.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "gui/qt/modal_display.h"
#include "gui/qt/scrolling_hint.h"

namespace qv::gui {
namespace {

QPushButton* Button(QWidget* parent, const char* name) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TAddDeviceForm::TAddDeviceForm(DriverDirectory& directory, QWidget* parent)
    : QDialog(parent), presenter_(directory), binder_(*this, presenter_.view()) {
  setObjectName("AddDeviceForm");
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox");
  // Shown instead of an empty list's silence when no driver description is installed.
  hint_ = new QLabel(this);
  hint_->setObjectName("Hint");
  hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QHBoxLayout;
  QWidget* previous = list_;
  for (QPushButton* button :
       {Button(this, "Button1"), Button(this, "Button3"), Button(this, "Button4"), Button(this, "Button2")}) {
    buttons->addWidget(button);
    setTabOrder(previous, button);
    previous = button;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  // The note names folders and ports, which may be long: it scrolls where the screen is too low.
  new ScrollingHint(layout, list_, hint_, this);
  layout->addLayout(buttons);
  // The original dialog's size is the starting size; the layout grows it where texts need more.
  resize(314, 235);

  binder_.OnUser("ListBox", [this] { Handle(&AddDevicePresenter::Button1Click); });
  binder_.OnUserSelect("ListBox", [this] { presenter_.LineChosen(); });
  // A click on the line already chosen chooses it as well.
  connect(list_, &QListWidget::itemPressed, this, [this] { presenter_.LineChosen(); });
  binder_.OnUser("Button1", [this] { Handle(&AddDevicePresenter::Button1Click); });
  binder_.OnUser("Button3", [this] { Handle(&AddDevicePresenter::Button3Click); });
  binder_.OnUser("Button4", [this] { Handle(&AddDevicePresenter::Button4Click); });
  binder_.OnUser("Button2", [this] { Handle(&AddDevicePresenter::Button2Click); });
  binder_.Push();
  // The device manager's notifications change the directory's list while the dialog is open: the
  // list box shows each new list at once, the chosen entry kept where it is still listed.
  presenter_.Shown = [this] {
    binder_.Push();
    FitHint();
    // An add that waited for the device manager has ended the dialog.
    if (presenter_.modal_result() != 0 && isVisible()) done(presenter_.modal_result());
  };
}

TAddDeviceForm::~TAddDeviceForm() { presenter_.Shown = nullptr; }

void TAddDeviceForm::Refresh() { presenter_.ListChanged(); }

void TAddDeviceForm::FitHint() {
  if (!hint_->isVisibleTo(this)) return;
  layout()->activate();
  GrowWithinScreen(*this, layout()->totalSizeHint().height());
}

void TAddDeviceForm::Handle(void (AddDevicePresenter::*handler)()) {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  presenter_.view()["ListBox"].item_index = selected.isEmpty() ? -1 : list_->row(selected.first());
  (presenter_.*handler)();
  if (presenter_.modal_result() != 0) done(presenter_.modal_result());
}

void TAddDeviceForm::Execute(Document& document) {
  presenter_.SetActiveDocument(&document);
  ExecModal(*this);
  presenter_.Closed();
  presenter_.SetActiveDocument(nullptr);
}

void TAddDeviceForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  presenter_.FormActivate();
  binder_.Push();
  FitHint();
}

void TAddDeviceForm::reject() {
  presenter_.Button2Click();
  done(presenter_.modal_result());
}

}  // namespace qv::gui

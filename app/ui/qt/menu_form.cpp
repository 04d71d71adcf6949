/*
 * Shows the state of a TMenuForm as a Qt dialog and reports clicks, double clicks and row changes
 * back to it. Load copies the form's fields into the widgets before either kind of display; a
 * click slot calls the form's handler and then lets CloseWhenRequested end the dialog if that
 * handler asked for it. The window keeps only a reference, so the form must outlive it.
 */
#include "app/ui/qt/menu_form.h"
#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::app {
namespace {

QFont BoldFont() {
  QFont font;
  font.setBold(true);
  font.setPixelSize(13);
  return font;
}

// A script's texts are only shown here; a file name among them reads as the system spells it.
QString ToQ(const std::string& text) { return gui::Binder::SuiteTextToQString(text); }

}  // namespace

MenuFormWindow::MenuFormWindow(TMenuForm& form, QWidget* parent) : QDialog(parent), form_(form) {
  setObjectName("MenuForm");
  setWindowFlags(Qt::Dialog);

  auto* group = new QGroupBox(this);
  notebook_ = new QStackedWidget(group);
  (new QVBoxLayout(group))->addWidget(notebook_);

  auto* empty = new QWidget;
  empty->setObjectName("Empty");
  message_ = new QLabel(empty);
  message_->setObjectName("Message");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setFont(BoldFont());
  (new QVBoxLayout(empty))->addWidget(message_);
  // Added first, so this page has index 0 and the list page index 1; Load picks pages by these
  // numbers, so the two addWidget calls must keep their order.
  notebook_->addWidget(empty);

  auto* menu = new QWidget;
  menu->setObjectName("Menu");
  list_ = new QListWidget(menu);
  list_->setObjectName("ListBox");
  list_->setFont(BoldFont());
  auto* menu_layout = new QVBoxLayout(menu);
  menu_layout->setContentsMargins(0, 0, 0, 0);
  menu_layout->addWidget(list_);
  notebook_->addWidget(menu);
  notebook_->setCurrentIndex(1);

  button1_ = new QPushButton(this);
  button1_->setObjectName("Button1");
  button2_ = new QPushButton(this);
  button2_->setObjectName("Button2");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button1_);
  buttons->addStretch();
  buttons->addWidget(button2_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);
  // The original size is the starting size; the layout grows the window where the texts need more.
  resize(375, 348);

  connect(button1_, &QPushButton::clicked, this, [this] {
    form_.Button1Click();
    CloseWhenRequested();
  });
  connect(button2_, &QPushButton::clicked, this, [this] {
    form_.Button2Click();
    CloseWhenRequested();
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    // Stored before the handler runs, so that the handler finds the list's current row in the
    // form.
    form_.selected = list_->currentRow();
    form_.ListBoxDblClick();
    CloseWhenRequested();
  });
  // Changes made by code, such as setCurrentRow in Load, arrive here too; the row is -1 when no
  // item is current.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { form_.selected = row; });
  Load();
}

void MenuFormWindow::Load() {
  setWindowTitle(ToQ(form_.caption));
  message_->setText(ToQ(form_.message));
  if (list_->count() != static_cast<int>(form_.items.size())) {
    list_->clear();
    for (const std::string& item : form_.items) list_->addItem(ToQ(item));
  }
  list_->setCurrentRow(form_.selected);
  button1_->setText(ToQ(form_.button1_caption));
  button2_->setText(ToQ(form_.button2_caption));
  button1_->setDefault(form_.button1_default);
  button2_->setDefault(form_.button2_default);
  button1_->setVisible(form_.buttons_visible);
  button2_->setVisible(form_.buttons_visible);
  notebook_->setCurrentIndex(form_.page == MenuPage::Empty ? 0 : 1);
}

void MenuFormWindow::ShowMessage() {
  Load();
  show();
  // Painted at once: the script goes on working while the message stands.
  repaint();
  // User input stays queued, so no click can run a form handler inside this call.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int32_t MenuFormWindow::ShowModal() {
  Load();
  const int result = gui::ExecModal(*this);
  return result == QDialog::Accepted ? kMenuResultOk : kMenuResultCancel;
}

void MenuFormWindow::keyPressEvent(QKeyEvent* event) {
  // Esc presses the cancel button, whichever of the two it is.
  if (event->key() == Qt::Key_Escape) {
    (form_.button1_cancel ? button1_ : button2_)->click();
    // QDialog must not see the key: it would reject the dialog itself, even when the button's
    // handler did not ask to close.
    return;
  }
  QDialog::keyPressEvent(event);
}

void MenuFormWindow::CloseWhenRequested() {
  if (!form_.close_requested) return;
  // Cleared before closing: a request left standing would end the next display at its first
  // handler, whatever that handler wanted.
  form_.close_requested = false;
  done(QDialog::Rejected);  // closing sets "Cancel"; the pressed button decides the choice
}

MenuFormViewFactory MenuFormWindows(QWidget* main_window) {
  // If the main window has gone by the time a menu is made, this reads null and the dialog gets no
  // parent.
  QPointer<QWidget> owner(main_window);
  return [owner](TMenuForm& form) -> std::unique_ptr<MenuFormView> {
    return std::make_unique<MenuFormWindow>(form, owner.data());
  };
}

}  // namespace qv::app

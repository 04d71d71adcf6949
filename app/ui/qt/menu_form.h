// The window of the script menu: a dialog with a list of items (or a message line) and two buttons.
// Its rules live in TMenuForm; this window shows its state and calls its handlers.
#pragma once

#include <QDialog>
#include <memory>

#include "app/scripting/script_menu.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace qv::app {

class MenuFormWindow : public QDialog, public MenuFormView {
 public:
  MenuFormWindow(TMenuForm& form, QWidget* parent);

  void ShowMessage() override;
  int32_t ShowModal() override;

  // Shows the form's state: caption, items, selection, buttons and page.
  void Load();

  QLabel* Message() const { return message_; }
  QListWidget* ListBox() const { return list_; }
  QPushButton* Button1() const { return button1_; }
  QPushButton* Button2() const { return button2_; }
  QStackedWidget* Notebook() const { return notebook_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Ends the modal display once a handler asked for it.
  void CloseWhenRequested();

  TMenuForm& form_;
  QStackedWidget* notebook_;
  QLabel* message_;
  QListWidget* list_;
  QPushButton* button1_;
  QPushButton* button2_;
};

// The factory that gives every script menu this window, owned by the main window (install it with
// SetMenuFormViewFactory).
MenuFormViewFactory MenuFormWindows(QWidget* main_window);

}  // namespace qv::app

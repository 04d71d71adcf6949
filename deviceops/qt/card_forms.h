// The two card dialogs' windows, "Select CF Card" and "Save Measurement from CF Card": thin Qt forms
// over the presenters of deviceops/card. Each shows its presenter's view through the binder,
// forwards the list clicks and buttons, runs the 500 ms timer that notices inserted and removed
// cards, and closes with the presenter's modal result.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "deviceops/card/card_dialogs.h"

class QListWidget;
class QPlainTextEdit;

namespace qv {

namespace gui {
class Binder;
}

// What both forms share: the binder, the timer and the handler runs.
class CardForm : public QDialog {
  Q_OBJECT

 public:
  CardForm(CardListPresenter& presenter, QWidget* owner);
  ~CardForm() override;

  // Shows the window modally (gui::ExecModal) and returns its result.
  int ShowModal();

  bool TimerActive() const { return timer_.isActive(); }
  // Runs one tick of the timer at once.
  void Tick() { Handle([this] { presenter_.TimerTimer(); }); }

 protected:
  // Builds the list box's connections and the binder once the controls exist.
  void Bind(QListWidget* list, std::function<void()> list_click);
  // Takes the user's state into the view, runs the handler, shows the result and closes when the
  // handler ended the dialog.
  void Handle(const std::function<void()>& handler);
  // Called before each handler: the form's own controls the binder does not carry.
  virtual void Take() {}
  // Runs FormShow once, then gives the window its starting size.
  void StartShowing(const std::function<void()>& form_show);
  // The smallest size that shows every control whole, after each change of what they show.
  void KeepContentsWhole();
  void reject() override;

  CardListPresenter& presenter_;
  std::unique_ptr<gui::Binder> binder_;
  QTimer timer_;
  bool shown_ = false;
};

class TCopyToCfCardForm : public CardForm {
  Q_OBJECT

 public:
  TCopyToCfCardForm(Document& document, TreeNode* selected, CardDialogServices services, QWidget* owner = nullptr);
  CopyToCfCardPresenter& presenter() { return presenter_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CopyToCfCardPresenter presenter_;
};

class TWriteFromCfCardForm : public CardForm {
  Q_OBJECT

 public:
  TWriteFromCfCardForm(CardMainWindowServices main_window, CardDialogServices services, QWidget* owner = nullptr);
  WriteFromCfCardPresenter& presenter() { return presenter_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void Take() override;

 private:
  WriteFromCfCardPresenter presenter_;
  QPlainTextEdit* memo_ = nullptr;
};

}  // namespace qv

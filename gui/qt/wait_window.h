// The wait window: shown while a command waits beside the window's thread for longer than a moment
// (RunBesideWindowThread). It names what is waited for and, presented application-modal, takes the
// keys and clicks meanwhile, so that no other window starts anything in the middle of the command.
// Its Cancel (button, Esc, close box) says that the wait cannot be cut short, or stops a wait that
// its command may leave.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

#include "gui/core/wait_presenter.h"
#include "gui/qt/binder.h"

namespace qv::gui {

class WaitWindow : public QDialog {
  Q_OBJECT

 public:
  explicit WaitWindow(const std::string& waiting_for);
  ~WaitWindow() override;

  // Shows it in front of the other windows, which take no input while it shows.
  void Present();
  // Hides it and gives the window active before back its activation.
  void Dismiss();
  // Names what is waited for now.
  void SetWaitingFor(const std::string& waiting_for);
  // Whether Cancel stops the wait under way.
  void SetStoppable(bool stoppable);

  WaitPresenter& presenter() { return presenter_; }
  // Shows why the wait takes longer than it should under what is waited for; empty hides it.
  void SetRemark(const std::string& remark);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void CancelButtonClick();
  // Grows the window to show a wrapped label whole at the width it has.
  void FitWrapped(const char* label);

  WaitPresenter presenter_;
  Binder binder_;
  QPointer<QWidget> previous_active_;
  bool presented_ = false;
};

}  // namespace qv::gui

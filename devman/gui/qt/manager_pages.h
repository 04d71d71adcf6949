// The Options, Info and Log pages of the device manager's window: built into the window's page
// control and bound to ManagerPagesPresenter. The Log page's tab follows the window presenter's
// "LogPage" (hidden), the Options page's tab the pages presenter's "OptionsPage".
#pragma once

#include <QObject>

#include "devman/gui/manager_pages_presenter.h"
#include "gui/qt/binder.h"

class QPlainTextEdit;
class QTabWidget;

namespace qv {

class ManagerPages : public QObject {
  Q_OBJECT

 public:
  // window: the manager's window (the widgets' parent, found by name); window_view: its presenter's
  // view-model (for the Log page's visibility).
  ManagerPages(QWidget& window, QTabWidget& pages, tCommunication& table, const gui::ViewModel& window_view);

  ManagerPagesPresenter& presenter() { return presenter_; }
  // Prepares the pages (the window's creation) and shows them.
  void Prepare();
  // The ports changed: the port list follows.
  void PortsChanged();
  void Push();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  QTabWidget& pages_;
  tCommunication& table_;
  const gui::ViewModel& window_view_;
  ManagerPagesPresenter presenter_;
  gui::Binder binder_;
  QWidget* options_ = nullptr;
  QWidget* info_ = nullptr;
  QWidget* log_ = nullptr;
  QPlainTextEdit* info_memo_ = nullptr;
  QPlainTextEdit* log_memo_ = nullptr;
  bool pushing_ = false;
};

}  // namespace qv

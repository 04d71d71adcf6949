// The device manager's window (`TQuorvikDeviceManager`) and its tray icon. The window shows the
// presenter's view-model and port grid and forwards the user's clicks; the manager's port side
// (PortManager) tells it when the grid was refilled and when the lock marks changed. It usually stays
// hidden: the title bar's minimize and close buttons, Minimize, and Close while clients hold the
// manager only hide it. The tray icon (where the desktop has a tray) shows the manager's state and
// opens the window; without a tray the window is all there is.
#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

#include "devman/gui/qt/manager_pages.h"
#include "devman/gui/manager_window_presenter.h"
#include "devman/ports/port_manager.h"
#include "gui/qt/binder.h"

class QTableWidget;

namespace qv {

class TQuorvikDeviceManager : public QWidget {
  Q_OBJECT

 public:
  // use_tray: put an icon in the tray (QSystemTrayIcon::isSystemTrayAvailable() in the program).
  TQuorvikDeviceManager(ManagerWindowHost& host, PortManager& ports, bool use_tray, QWidget* parent = nullptr);
  ~TQuorvikDeviceManager() override;

  ManagerWindowPresenter& presenter() { return presenter_; }
  // The Options, Info and Log pages.
  ManagerPages& pages() { return *pages_; }
  QSystemTrayIcon* TrayIcon() const { return tray_.get(); }
  QMenu* TrayMenu() const { return tray_menu_.get(); }

  // Shows the window, restored, in front and active.
  void ShowWindow();
  void HideWindow();
  // The manager's control message (0 show, 1 hide, 2 close without clients, 3 close).
  void ControlMessage(uint32_t command);
  // The tray icon shows the presenter's picture again (the manager began closing, for one).
  void RefreshTray();

  // The picture drawn for each tray state.
  static QIcon Picture(TrayPicture picture);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildWidgets();
  void BuildTray();
  void Push();
  void PushGrid();
  void Act(ManagerWindowPresenter::WindowRequest request);
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);

  ManagerWindowHost& host_;
  ManagerWindowPresenter presenter_;
  gui::Binder binder_;
  ManagerPages* pages_ = nullptr;
  bool pages_prepared_ = false;
  QTableWidget* grid_ = nullptr;
  bool pushing_ = false;
  std::unique_ptr<QMenu> tray_menu_;
  QAction* open_action_ = nullptr;
  QAction* deactivate_action_ = nullptr;
  QAction* close_action_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace qv

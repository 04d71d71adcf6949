#include "devman/gui/qt/manager_window_factory.h"

#include <QSystemTrayIcon>

namespace qv {

DeviceManagerWindow::DeviceManagerWindow(DeviceManager& manager, bool use_tray)
    : host_(manager), window_(host_, manager.Ports(), use_tray) {}

bool ShowWindowAtStart(bool show_switch, bool tray_available, bool started_by_bus) {
  return show_switch || (!tray_available && !started_by_bus);
}

std::unique_ptr<ManagerWindow> MakeManagerWindow(DeviceManager& manager, bool show) {
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  auto window = std::make_unique<DeviceManagerWindow>(manager, tray);
  if (ShowWindowAtStart(show, tray, manager.Automation())) window->ShowManagerWindow();
  return window;
}

}  // namespace qv

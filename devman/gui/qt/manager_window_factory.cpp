#include "devman/gui/qt/manager_window_factory.h"

#include <QSystemTrayIcon>

#include "gui/qt/qt_user_interface.h"

namespace qv {
namespace {

// The Qt message boxes and file dialogs, installed for the life of the program's window.
struct ProgramUserInterface {
  gui::QtUserInterface ui;
  UserInterfaceScope scope{ui};
};

// The program's window: the manager's window with the Qt user interface installed before it and
// removed after it, so that the window's questions and messages (disconnecting a port, a missing help
// file, saving the log) reach the user.
class ProgramManagerWindow : private ProgramUserInterface, public DeviceManagerWindow {
 public:
  ProgramManagerWindow(DeviceManager& manager, bool use_tray) : DeviceManagerWindow(manager, use_tray) {
    ui.SetMainWindow(&Window());
  }
};

}  // namespace

DeviceManagerWindow::DeviceManagerWindow(DeviceManager& manager, bool use_tray)
    : host_(manager), window_(host_, manager.Ports(), use_tray) {}

bool ShowWindowAtStart(bool show_switch, bool tray_available, bool started_by_bus) {
  return show_switch || (!tray_available && !started_by_bus);
}

std::unique_ptr<ManagerWindow> MakeManagerWindow(DeviceManager& manager, bool show) {
  return MakeManagerWindowForTray(manager, show, QSystemTrayIcon::isSystemTrayAvailable());
}

std::unique_ptr<ManagerWindow> MakeManagerWindowForTray(DeviceManager& manager, bool show, bool tray_available) {
  auto window = std::make_unique<ProgramManagerWindow>(manager, tray_available);
  if (ShowWindowAtStart(show, tray_available, manager.Automation())) window->ShowManagerWindow();
  return window;
}

}  // namespace qv

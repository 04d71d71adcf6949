// qvdevman: the device manager, with its window and tray icon.
#include "devman/gui/qt/manager_window_factory.h"
#include "devman/service/service_main.h"

int main(int argc, char** argv) {
  // The factory is overloaded (with a tray or without): the program's own is the one that asks.
  return qv::RunDeviceManager(argc, argv,
                              [](qv::DeviceManager& manager, bool show) { return qv::MakeManagerWindow(manager, show); });
}

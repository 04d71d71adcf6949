// qvdevman: the device manager, with its window and tray icon.
#include "devman/gui/qt/manager_window_factory.h"
#include "devman/service/service_main.h"

int main(int argc, char** argv) { return qv::RunDeviceManager(argc, argv, qv::MakeManagerWindow); }

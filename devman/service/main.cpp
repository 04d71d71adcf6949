// qvdevman: the device manager.
#include "devman/service/service_main.h"

int main(int argc, char** argv) { return qv::RunDeviceManager(argc, argv); }

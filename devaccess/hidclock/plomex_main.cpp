// plomex: sets the clock of the first present USB HID device of the maker (the vendor identifier of
// the machine setting, set_hid_device_clock.h) to the computer's local date and time. It takes no
// arguments; the result is the exit status: 0 set, 1 the device refused the report, 255 (the low
// byte of -1) no device of the maker found. A clock not set is said in one line on standard error.
#include <iostream>

#include "devaccess/hidclock/hidraw_interfaces.h"
#include "devaccess/hidclock/set_hid_device_clock.h"
#include "platform/registry.h"

int main() {
  // A damaged settings hive leaves the default vendor identifier; the tool shows nothing.
  qv::SetRegistryProblemHandler([](const std::string&) {});
  qv::hidclock::HidrawInterfaces interfaces;
  return qv::hidclock::PlomexMain(interfaces, qv::hidclock::ReadLocalClock, std::cerr);
}

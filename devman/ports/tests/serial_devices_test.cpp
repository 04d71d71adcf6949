#include "devman/ports/serial_devices.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SerialDevices, OrderedByKindThenNumberWithoutOtherNodes) {
  const std::vector<std::string> found = {"/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS1",
                                          "/dev/tty5",    "/dev/ttyS0",    "/dev/ttyUSB2", "/dev/ttyAMA0",
                                          "/dev/ttyUSB",  "/dev/ttyUSBx1", "/tmp/ttyUSB0", "/dev/pts/3"};
  EXPECT_EQ(OrderSerialDevices(found), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB2",
                                                                 "/dev/ttyUSB10", "/dev/ttyACM0"}));
  EXPECT_TRUE(OrderSerialDevices({}).empty());
}

}  // namespace
}  // namespace qv

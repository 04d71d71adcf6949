/*
 * Checks which serial device paths are kept and in what order, and which key identifies a device.
 * The key test uses pseudo-terminals as device nodes, describes two of them in a fake USB tree and
 * links them by stable name in a scratch folder.
 */
#include "devman/ports/serial_devices.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>

#include "testing/fake_usb_sysfs.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

TEST(SerialDevices, OrderedByKindThenNumberWithoutOtherNodes) {
  const std::vector<std::string> found = {"/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS1",
                                          "/dev/tty5",    "/dev/ttyS0",    "/dev/ttyUSB2", "/dev/ttyAMA0",
                                          "/dev/ttyUSB",  "/dev/ttyUSBx1", "/tmp/ttyUSB0", "/dev/pts/3"};
  // Twelve paths leave five: ttyUSB2 appears once though found twice, and precedes ttyUSB10
  // because the numbers are compared as numbers, not text.
  EXPECT_EQ(OrderSerialDevices(found), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB2",
                                                                 "/dev/ttyUSB10", "/dev/ttyACM0"}));
  EXPECT_TRUE(OrderSerialDevices({}).empty());
}

// The manager tells an adapter apart by its USB serial number as the device tree shows it (the
// lookup KORAX follows back to the node), else by its stable name, else by its path.
TEST(SerialDevices, KeysFollowTheSerialNumberThenTheStableNameThenThePath) {
  int masters[3] = {-1, -1, -1}, slaves[3] = {-1, -1, -1};
  std::string nodes[3];
  for (int i = 0; i < 3; ++i) {
    char name[256] = {};
    ASSERT_EQ(openpty(&masters[i], &slaves[i], name, nullptr, nullptr), 0);
    nodes[i] = name;
  }
  testing::FakeUsbSysfs tree;
  ASSERT_TRUE(tree.AddAdapter("ttyUSB0", nodes[0], "0403", "6001", "B7", 1));
  // With an empty serial number, this adapter's key must come from its link.
  ASSERT_TRUE(tree.AddAdapter("ttyUSB1", nodes[1], "067b", "2303", "", 2));
  testing::ScratchDirectory by_id;
  // Node 0 has both a serial number and a link, which proves the serial number wins; node 2 gets
  // neither and falls back to its path.
  for (int i = 0; i < 2; ++i)
    std::filesystem::create_symlink(nodes[i], by_id.File("usb-Maker_Cable_" + std::to_string(i) + "-if00-port0"));
  EXPECT_EQ(SerialDeviceListing::SerialDeviceKey(nodes[0], by_id.path()), "usb:0403:6001:B7");
  EXPECT_EQ(SerialDeviceListing::SerialDeviceKey(nodes[1], by_id.path()), "by-id:usb-Maker_Cable_1-if00-port0");
  EXPECT_EQ(SerialDeviceListing::SerialDeviceKey(nodes[2], by_id.path()), nodes[2]);
  // Closed only now, since a pseudo-terminal's node disappears with its descriptors.
  for (int i = 0; i < 3; ++i) {
    close(slaves[i]);
    close(masters[i]);
  }
}

}  // namespace
}  // namespace qv

#include "model/driver/port_node.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "model/driver/driver_directory.h"
#include "platform/registry.h"
#include "testing/fake_usb_sysfs.h"
#include "testing/node_holders.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

constexpr const char* kPorts = "\\SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Ports\\";

void SetInternalName(const std::string& port, const std::string& value) {
  Registry machine(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKey(kPorts + port, true));
  ASSERT_TRUE(machine.WriteString("InternalName", value));
}

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

TEST(PortNode, FindsTheNodeTheDeviceManagerOpens) {
  testing::SettingsScope settings;
  SetInternalName("COM1", "/dev/ttyUSB3,57600,n,8,1");
  SetInternalName("COM5", "\\\\.\\COM5");
  {
    Registry user(HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey("\\SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Adapters", true));
    ASSERT_TRUE(user.WriteInteger("by-id:usb-Maker_Cable_A1-if00-port0", 2));
    ASSERT_TRUE(user.WriteInteger("usb:0403:6001:B7", 3));
  }
  const struct {
    const char* port;
    const char* node;
  } cases[] = {
      {"COM1", "/dev/ttyUSB3"},                                     // its own device, line settings dropped
      {"COM2", "/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0"},  // the adapter remembered for it
      {"COM3", ""},  // remembered by serial number only: no node name to follow
      {"COM4", ""},  // nothing known
      {"COM5", ""},  // not a device path
      {"LPT1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PortNodePath(c.port), c.node) << c.port;
}

// The device manager reports a port it may not open as absent, and one another program holds as
// silent: the search's sentences say what stands in the way instead.
TEST(PortNode, SearchSaysInUseOrNoRightsInsteadOfUnpluggedOrSilent) {
  testing::SettingsScope settings;
  Pty held, fine;
  ASSERT_FALSE(held.path.empty());
  ASSERT_FALSE(fine.path.empty());
  SetInternalName("COM1", held.path);
  SetInternalName("COM2", fine.path);
  SearchReport report;
  report.searched = {"COM1", "COM2"};
  report.present_before = {"COM1", "COM2"};
  report.present_after = {"COM2"};

  EXPECT_EQ(PortNodeProblemText("COM1"), "");
  {
    testing::NodeLockHolder holder(held.path);
    ASSERT_TRUE(holder.Locked());
    const std::string in_use = "COM1 is in use by another program, which holds its node " + held.path + ": close that program. ";
    EXPECT_EQ(PortNodeProblemText("COM1"), in_use);
    EXPECT_EQ(NothingFoundText(report, "Search...", "."),
              in_use + "No logger answered on COM2. Check that the logger is connected and switched on, then press "
                       "\"Search...\" again.");
    report.searched = {"COM1"};
    EXPECT_EQ(NothingFoundText(report, "Search...", "."), in_use + "Then press \"Search...\" again.");
  }
  EXPECT_EQ(NothingFoundText(report, "Search...", "."),
            "The adapter of COM1 was unplugged during the search. Check that the logger is connected and switched on, "
            "then press \"Search...\" again.");

  // chmod 600 on root's node (on the test's own, chmod 000, when it does not run as root).
  ASSERT_EQ(chmod(held.path.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
  const auto said = testing::AsNormalUser([&] { return PortNodeProblemText("COM1", held.path); });
  ASSERT_TRUE(said) << "no child without root's rights could be run";
  EXPECT_EQ(said->rfind("You may not open COM1: its node " + held.path + " belongs to the user \"", 0), 0u) << *said;
  EXPECT_NE(said->find("you have no right to read and write it. You need rights to it, for example membership of "
                       "the group \""),
            std::string::npos)
      << *said;
  if (geteuid() == 0) {
    EXPECT_NE(said->find("belongs to the user \"root\""), std::string::npos) << *said;
  }
}

// A port remembered for a USB adapter by its serial number follows the adapter to its node while it
// is plugged in, and a node this user may not open is named there too.
TEST(PortNode, APortOfAnAdapterKnownByItsSerialNumberNamesItsNode) {
  testing::SettingsScope settings;
  Pty adapter;
  ASSERT_FALSE(adapter.path.empty());
  {
    Registry user(HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey("\\SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Adapters", true));
    ASSERT_TRUE(user.WriteInteger("usb:0403:6001:B7", 3));
  }
  EXPECT_EQ(PortNodePath("COM3"), "") << "unplugged: no node";
  testing::FakeUsbSysfs tree;
  ASSERT_TRUE(tree.AddAdapter("ttyUSB0", adapter.path, "0403", "6001", "B7"));
  const std::string node = PortNodePath("COM3");
  EXPECT_EQ(node, adapter.path);
  EXPECT_EQ(PortNodePath("COM2"), "");

  // The node is looked up here, its rights by a user who may not open it.
  ASSERT_EQ(chmod(adapter.path.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
  const auto said = testing::AsNormalUser([&] { return PortNodeProblemText("COM3", node); });
  ASSERT_TRUE(said) << "no child without root's rights could be run";
  EXPECT_EQ(said->rfind("You may not open COM3: its node " + adapter.path + " belongs to the user \"", 0), 0u)
      << *said;
}

}  // namespace
}  // namespace qv

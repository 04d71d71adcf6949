#include "platform/serial_node.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/usb_serial_node.h"
#include "testing/fake_usb_sysfs.h"
#include "testing/node_holders.h"

namespace qv {
namespace {

using State = SerialNodeCheck::State;

// A pseudo-terminal whose other side stays open for the test.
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

// The state a user without root's rights finds, as a number (a child process reports it as text).
std::optional<State> StateAsNormalUser(const std::string& path) {
  const auto text = testing::AsNormalUser([&] { return std::to_string(static_cast<int>(CheckSerialNode(path).state)); });
  if (!text || text->empty()) return std::nullopt;
  return static_cast<State>(std::stoi(*text));
}

TEST(SerialNode, FreeNodeIsUsableAndNamesItsOwner) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  const SerialNodeCheck check = CheckSerialNode(pty.path);
  EXPECT_EQ(check.state, State::Usable);
  EXPECT_FALSE(check.owner.empty());
  EXPECT_FALSE(check.group.empty());
  EXPECT_EQ(CheckSerialNode(pty.path + "-gone").state, State::Missing);
  EXPECT_EQ(CheckSerialNode("").state, State::Missing);
}

// chmod 600 on a node of another user (root's when the test runs as root): the node is there, the
// user may not open it, and the check names its owner and group.
TEST(SerialNode, NodeTheUserMayNotOpenIsNotCalledMissing) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Not running as root, the node is the test's own: taking its owner's rights away plays the case.
  ASSERT_EQ(chmod(pty.path.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
  const auto state = StateAsNormalUser(pty.path);
  ASSERT_TRUE(state) << "no child without root's rights could be run";
  EXPECT_EQ(*state, State::NoRights);
  const SerialNodeCheck seen = CheckSerialNode(pty.path);
  if (geteuid() == 0) {
    EXPECT_EQ(seen.owner, "root");
  }
  EXPECT_FALSE(seen.group.empty());
}

TEST(SerialNode, NodeHeldByAnotherProgramIsInUse) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  {
    testing::NodeLockHolder holder(pty.path);
    ASSERT_TRUE(holder.Locked());
    const SerialNodeCheck check = CheckSerialNode(pty.path);
    EXPECT_EQ(check.state, State::InUse);
    EXPECT_GT(check.holder, 0);
    EXPECT_NE(check.holder, getpid());
    EXPECT_EQ(check.holder_program, "platform_tests") << "the holder is a child of the test";
  }
  EXPECT_EQ(CheckSerialNode(pty.path).state, State::Usable) << "the lock went with its holder";

  // The tty's exclusive mode refuses every other opening but root's.
  ASSERT_EQ(chmod(pty.path.c_str(), 0666), 0);
  ASSERT_EQ(ioctl(pty.slave, TIOCEXCL), 0);
  const auto state = StateAsNormalUser(pty.path);
  ASSERT_TRUE(state) << "no child without root's rights could be run";
  EXPECT_EQ(*state, State::InUse);
  ioctl(pty.slave, TIOCNXCL);
}

// Two adapters on the tree, one without a serial number, and a node that is no adapter's: each
// node's key, and each key's node, as the device manager and KORAX look them up.
TEST(UsbSerialNode, KeysAndNodesOfTheAdaptersInTheDeviceTree) {
  Pty first, unnumbered, other;
  ASSERT_FALSE(first.path.empty() || unnumbered.path.empty() || other.path.empty());
  testing::FakeUsbSysfs tree;
  ASSERT_TRUE(tree.AddAdapter("ttyUSB0", first.path, "0403", "6001", "B7", 1));
  ASSERT_TRUE(tree.AddAdapter("ttyUSB1", unnumbered.path, "067b", "2303", "", 2));

  EXPECT_EQ(UsbSerialKey(first.path), "usb:0403:6001:B7");
  EXPECT_EQ(UsbSerialKey(unnumbered.path), "");  // no serial number: told apart otherwise
  EXPECT_EQ(UsbSerialKey(other.path), "");       // no USB device's node
  EXPECT_EQ(UsbSerialKey("/no/such/node"), "");
  // A link made by hand to the adapter's node is not the node the tree names.
  const std::string link = std::filesystem::temp_directory_path() / ("qv_link_" + std::to_string(getpid()));
  std::filesystem::create_symlink(first.path, link);
  EXPECT_EQ(UsbSerialKey(link), "");
  std::filesystem::remove(link);

  EXPECT_EQ(UsbSerialNode("usb:0403:6001:B7"), first.path);
  EXPECT_EQ(UsbSerialNode("usb:0403:6001:B8"), "");
  EXPECT_EQ(UsbSerialNode("usb:067b:2303:"), "");
  EXPECT_EQ(UsbSerialNode("by-id:usb-Maker_Cable_B7-if00-port0"), "");
}

}  // namespace
}  // namespace qv

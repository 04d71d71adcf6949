// The device-manager functions of the module "KORAX" called from assembled scripts against the real
// device manager program on a private bus, with simulated loggers on pseudo-terminals: the device
// table, handles, identities cached and read anew, blocks, commands and values, the manager's control
// and port probing, the port names, and the failure values once the manager has gone.
// Like the client library's own bus tests, each test needs a process of its own (ctest runs them so):
// the bus library reads the session bus address once per process.
#include "app/scripting/devices/device_manager_functions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/scripting/devices/tests/host_call.h"
#include "devclient/qdm_client.h"
#include "platform/byte_order.h"
#include "script/tests/test_values.h"
#include "testing/device_manager_on_bus.h"
#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

using qv::script::testing::Show;
using testing::Element;

class DeviceManagerFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::testing::TestApplication();
    InstallDeviceManagerFunctions();
    env = std::make_unique<qv::testing::DeviceManagerOnBus>(QV_QVDEVMAN);
    ASSERT_TRUE(env->ok());
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) QdmDestroy();  // whatever a failed test left connected
    env.reset();
  }

  ScriptValue Call(uint32_t function, const std::vector<ScriptValue>& arguments = {}) {
    return testing::CallHostFunction(scratch, function, arguments);
  }
  std::string Run(uint32_t function, const std::vector<ScriptValue>& arguments = {}) {
    return Show(Call(function, arguments).get());
  }
  // The position of the port's entry in the device table as function 40 gives it, or -1.
  int DeviceOn(const std::string& port) {
    const ScriptValue table = Call(40);
    for (uint32_t i = 0; i < table.Size(); ++i)
      if (Element(Element(table, i), 0).Text() == port) return static_cast<int>(i);
    return -1;
  }
  qv::testing::SimulatedLogger& Logger(int i) { return env->loggers[i].logger; }

  qv::testing::ScratchDirectory scratch;
  std::unique_ptr<qv::testing::DeviceManagerOnBus> env;
};

TEST_F(DeviceManagerFunctionsTest, TheTableHandlesIdentitiesAndPortsPassThrough) {
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  EXPECT_EQ(Run(41), "1");
  ASSERT_TRUE(QdmUpdate());
  EXPECT_EQ(Run(42), "1");

  // One entry: COM1's logger as the manager stored it.
  const ScriptValue table = Call(40);
  ASSERT_EQ(table.Size(), 1u) << Show(table.get());
  const ScriptValue entry = Element(table, 0);
  ASSERT_EQ(entry.Size(), 6u);
  const std::string stored(reinterpret_cast<const char*>(env->stored.bytes.data()), tF6DeviceInfo::kIdentitySize);
  EXPECT_EQ(Element(entry, 0).Text(), "COM1");
  EXPECT_EQ(Element(entry, 1).Text(), "MX40");
  EXPECT_EQ(Element(entry, 4).Text(), stored);
  EXPECT_TRUE(Element(entry, 4).IsText());
  EXPECT_EQ(Element(entry, 3).Number(), static_cast<double>(LoadLE32(stored.data() + 5)));
  EXPECT_EQ(Element(entry, 5).Number(), 1.0);

  // COM2's logger becomes known: the table is stale and opening fails until it is read again.
  EXPECT_EQ(Run(53, {ScriptValue("COM2")}), "1");
  EXPECT_EQ(Run(42), "0");
  EXPECT_EQ(Run(43, {ScriptValue(0.0)}), "0");
  ASSERT_TRUE(QdmUpdate());
  EXPECT_EQ(Call(40).Size(), 2u);
  const int com1 = DeviceOn("COM1");
  ASSERT_GE(com1, 0);
  EXPECT_EQ(Run(43, {ScriptValue(5.0)}), "0");
  EXPECT_EQ(Run(43, {ScriptValue(-1.0)}), "0");
  const ScriptValue h = Call(43, {ScriptValue(static_cast<double>(com1))});
  ASSERT_NE(h.Number(), 0.0);

  // The information cached by the manager and read anew from the device agree.
  const std::string cached = Run(45, {h});
  EXPECT_EQ(cached, Show(entry.get()));
  EXPECT_EQ(Run(46, {h}), cached);

  // Values: written, read back, all 32 bits, and a key the logger does not know (its answer is no
  // number).
  Logger(0).SetDword("SY", 0);
  Logger(0).SetLineAnswer("QQ?", "?");
  EXPECT_EQ(Run(51, {h, ScriptValue("SY"), ScriptValue(1.0)}), "1");
  EXPECT_EQ(Logger(0).Dword("SY"), 1u);
  EXPECT_EQ(Run(50, {h, ScriptValue("SY")}), "1");
  Logger(0).SetDword("AB", 0xFFFFFFFFu);
  EXPECT_EQ(Run(50, {h, ScriptValue("AB")}), "4.29497e+09");
  EXPECT_EQ(Call(50, {h, ScriptValue("AB")}).Number(), 4294967295.0);
  EXPECT_EQ(Run(51, {h, ScriptValue("AB"), ScriptValue(-2.0)}), "1");
  EXPECT_EQ(Logger(0).Dword("AB"), 0xFFFFFFFEu);
  EXPECT_EQ(Run(50, {h, ScriptValue("QQ")}), "-1");
  EXPECT_EQ(Run(49, {h, ScriptValue("SY?")}), "\"1\"");
  EXPECT_EQ(Run(49, {h, ScriptValue("QQ?")}), "\"?\"");

  // Blocks keep their zero bytes both ways; a number is written as its text.
  Logger(0).SetMemory(std::string("\0\x01\xFF\0abcdef", 10));
  EXPECT_EQ(Call(47, {h, ScriptValue(0.0), ScriptValue(6.0)}).Text(), std::string("\0\x01\xFF\0ab", 6));
  EXPECT_EQ(Run(48, {h, ScriptValue(1.0), ScriptValue(std::string_view("x\0y", 3))}), "1");
  EXPECT_EQ(Run(48, {h, ScriptValue(6.0), ScriptValue(12.0)}), "1");
  EXPECT_EQ(Logger(0).MemoryAt(0, 10), std::string("\0x\0yab12ef", 10));

  // The manager's control codes answer 0; 16 probes every port.
  EXPECT_EQ(Run(52, {ScriptValue(16.0)}), "0");
  EXPECT_EQ(Run(52, {ScriptValue(2.0), ScriptValue(7.0)}), "0");
  EXPECT_EQ(Run(53, {ScriptValue("COM9")}), "0");

  // The ports that are present, and all of them; behind the test's ports, the machine's own serial
  // devices have theirs.
  // (present: those the test's user may open).
  auto listed = [](const std::string& names) {
    std::string list;
    for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) list += ", \"" + names.substr(at, names.find('\0', at) - at) + "\"";
    return list;
  };
  EXPECT_EQ(Run(54), "[\"COM1\", \"COM2\"" + listed(qv::testing::MachinePortNamesFrom(4, true)) + "]");
  EXPECT_EQ(Run(54, {ScriptValue(1.0)}), "[\"COM1\", \"COM2\", \"COM3\"" + listed(qv::testing::MachinePortNamesFrom(4)) + "]");

  // A closed handle fails everywhere; function 44 leaves the result alone.
  EXPECT_EQ(Run(44, {h}), "0");
  EXPECT_EQ(Run(50, {h, ScriptValue("SY")}), "-1");
  EXPECT_EQ(Run(47, {h, ScriptValue(0.0), ScriptValue(4.0)}), "\"\"");
  EXPECT_EQ(Run(48, {h, ScriptValue(0.0), ScriptValue("z")}), "0");
  EXPECT_EQ(Run(49, {h, ScriptValue("SY?")}), "\"\"");
  EXPECT_EQ(Run(51, {h, ScriptValue("SY"), ScriptValue(0.0)}), "0");
  EXPECT_EQ(Run(45, {h}), "[\"\", \"\", \"\", 0, \"\", 0]");
  EXPECT_EQ(Logger(0).Dword("SY"), 1u);
  QdmDestroy();
}

TEST_F(DeviceManagerFunctionsTest, AnIdentityThatCannotBeReadGivesEmptyFieldsBesidePortAndDriver) {
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  const ScriptValue h = Call(43, {ScriptValue(0.0)});
  ASSERT_NE(h.Number(), 0.0);
  // The manager hands over a zero-filled record for a device that does not answer: an empty identity,
  // whose raw record is an empty text too.
  Logger(0).SetSilent(true);
  EXPECT_EQ(Run(46, {h}), "[\"COM1\", \"\", \"\", 0, \"\", 1]");
  Run(44, {h});
  QdmDestroy();
}

TEST_F(DeviceManagerFunctionsTest, WithoutPortsTheNamesAreAnEmptyText) {
  qv::testing::PortInstallation::SetPortCounts(0, 0, 0);
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmAvailable());
  // The machine's own serial devices are COM ports whatever the configuration counts (present:
  // those the test's user may open).
  EXPECT_EQ(Run(54), qv::testing::MachineComPortNames(true));
  EXPECT_EQ(Run(54, {ScriptValue(1.0)}), qv::testing::MachineComPortNames());
  QdmDestroy();
}

TEST_F(DeviceManagerFunctionsTest, AManagerThatHasGoneLeavesEveryFailureValue) {
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  const ScriptValue h = Call(43, {ScriptValue(0.0)});
  ASSERT_NE(h.Number(), 0.0);
  env->manager->Stop();
  env->manager.reset();
  EXPECT_FALSE(QdmUpdate());
  const ScriptValue zero(0.0);
  struct Row {
    uint16_t function;
    std::vector<ScriptValue> arguments;
    const char* expected;
  };
  const Row rows[] = {
      {40, {}, "0"},  // an empty table is the number 0, not an empty array
      {41, {}, "1"},  // the connection is held until the library ends
      {42, {}, "0"},
      {43, {zero}, "0"},
      {45, {h}, "[\"\", \"\", \"\", 0, \"\", 0]"},
      {46, {h}, "[\"\", \"\", \"\", 0, \"\", 0]"},
      {47, {h, zero, ScriptValue(4.0)}, "\"\""},
      {48, {h, zero, ScriptValue("ab")}, "0"},
      {49, {h, ScriptValue("SY?")}, "\"\""},
      {50, {h, ScriptValue("SY")}, "-1"},
      {51, {h, ScriptValue("SY"), zero}, "0"},
      {52, {ScriptValue(16.0)}, "0"},
      {53, {ScriptValue("COM1")}, "0"},
  };
  for (const Row& row : rows) EXPECT_EQ(Run(row.function, row.arguments), row.expected) << "function " << row.function;
  // The port names are asked once more when the manager does not answer, which starts it again: the
  // script then gets the new manager's ports.
  EXPECT_NE(Run(54), "\"\"");
  QdmDestroy();
  EXPECT_EQ(Run(41), "0");
}

TEST(DeviceInformation, ReadsTheIdentityFieldsWithinTheRecord) {
  std::string identity(493, '\0');
  identity.replace(0, 3, "F6B");
  identity.replace(5, 4, std::string("\x01\x02\x03\x04", 4));
  identity.replace(10, 5, "MX40R");
  identity.replace(259, 6, "second");
  EXPECT_EQ(Show(DeviceInformation("COM1", identity, 3).get()),
            Show(ScriptValue::Array({ScriptValue("COM1"), ScriptValue("MX40R"), ScriptValue("second"),
                                     ScriptValue(67305985.0), ScriptValue(identity), ScriptValue(3.0)})
                     .get()));
  // A record cut short is read as far as it goes; texts without their zero end at the record's end.
  EXPECT_EQ(Show(DeviceInformation("p", identity.substr(0, 13), 0).get()),
            Show(ScriptValue::Array({ScriptValue("p"), ScriptValue("MX4"), ScriptValue(""), ScriptValue(67305985.0),
                                     ScriptValue(identity.substr(0, 13)), ScriptValue(0.0)})
                     .get()));
  EXPECT_EQ(Show(DeviceInformation("p", "", 2).get()), "[\"p\", \"\", \"\", 0, \"\", 2]");
}

TEST(SplitPortNames, EndAtTheFirstEmptyName) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(SplitPortNames(std::string_view("COM1\0COM2\0\0", 11)), (Names{"COM1", "COM2"}));
  EXPECT_EQ(SplitPortNames(std::string_view("\0", 1)), Names{});
  EXPECT_EQ(SplitPortNames(""), Names{});
  EXPECT_EQ(SplitPortNames(std::string_view("A\0\0B\0", 5)), Names{"A"});
  EXPECT_EQ(SplitPortNames("COM1"), Names{"COM1"});
}

}  // namespace
}  // namespace qv::app

#include "model/driver/driver_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/driver/tests/driver_test_support.h"
#include "model/ui/ui_services.h"

namespace qv {
namespace {

using testing::Description;
using testing::DriverFixture;

using testing::SimpleText;

std::vector<std::pair<std::string, std::string>> Entries(const DriverDirectory& d) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const tDeviceLinkage& e : d.Devices) entries.emplace_back(SimpleText(e.DriverId), SimpleText(e.Port));
  return entries;
}

class DriverDirectoryTest : public DriverFixture {};

TEST_F(DriverDirectoryTest, ReadsEveryDriverUnderItsOwnLock) {
  AddDriver("[Info]\nId=A1\nCompatible=B1\nPlugInCompatible=C1\nDriver=F6B\n[English]\nShortName=A\nLongName=Alpha\n");
  // Without "English" texts the language that "Info" names holds them.
  AddDriver("[Info]\nId=B1\nLanguage=Deutsch\n[Deutsch]\nShortName=B\nLongName=Beta\n");
  ReadDrivers();
  ASSERT_EQ(drivers.Drivers.size(), 2u);
  const tDeviceInfo& a = drivers.Drivers[0];
  EXPECT_EQ(SimpleText(a.Id), "A1");
  EXPECT_EQ(SimpleText(a.Compatible), "B1");
  EXPECT_EQ(SimpleText(a.PlugInCompatible), "C1");
  EXPECT_EQ(SimpleText(a.Driver), "F6B");
  EXPECT_EQ(SimpleText(a.ShortName), "A");
  EXPECT_EQ(SimpleText(a.LongName), "Alpha");
  EXPECT_EQ(SimpleText(drivers.Drivers[1].LongName), "Beta");
  EXPECT_EQ(SimpleText(drivers.Drivers[1].Compatible), "");
  EXPECT_EQ(client.reads_outside_lock, 0);
  EXPECT_EQ(client.open_locks(), 0);

  EXPECT_EQ(drivers.FindDriver("B1"), 2u);
  EXPECT_EQ(drivers.FindDriver("b1"), 0u);
  EXPECT_EQ(drivers.FindDriver("C1"), 0u);

  // Read again: the list is replaced, not extended.
  ReadDrivers();
  EXPECT_EQ(drivers.Drivers.size(), 2u);
}

TEST_F(DriverDirectoryTest, WithoutClientThereIsNothing) {
  DriverDirectory none;
  none.ReadDriverList();
  none.UpdateDeviceList();
  EXPECT_TRUE(none.Drivers.empty());
  EXPECT_TRUE(none.Lines.empty());
  EXPECT_EQ(none.FindDriver(""), 0u);
}

TEST_F(DriverDirectoryTest, ConnectedDevicesFirstThenEveryDriverOffline) {
  AddDriver(Description("ALPHA", "", "F6", "Alpha"));
  AddDriver(Description("BETA", "", "F6", "Beta"));
  ReadDrivers();
  client.Connect("COM1", 2);
  client.Connect("COM2", 0);  // no driver: no line
  client.Connect("COM3", 3);  // beyond the driver list: no line either
  int notified = 0;
  drivers.NotifyTarget = [&] { ++notified; };
  drivers.UpdateDeviceList();
  EXPECT_EQ(drivers.Lines, (std::vector<std::string>{"Beta (COM1)", "Alpha (Offline)", "Beta (Offline)"}));
  // One entry per table entry and driver; those of devices without a line stay empty at the end.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"BETA", "COM1"}, {"ALPHA", ""}, {"BETA", ""}, {"", ""}, {"", ""}};
  EXPECT_EQ(Entries(drivers), expected);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(client.updates, 1);
}

TEST_F(DriverDirectoryTest, CompatibilityIsAWholeItemTest) {
  AddDriver("[Info]\nId=X\nCompatible=X,YZ\nPlugInCompatible=P,Q\n");
  AddDriver("[Info]\nId=XX\nCompatible=XX,AA\n");
  AddDriver("[Info]\nId=S\nCompatible=A, B\n");
  AddDriver("[Info]\nId=E\nCompatible=A,,B\n");
  AddDriver("[Info]\nId=N\n");
  ReadDrivers();
  struct Case {
    const char* connected;
    const char* configured;
    bool compatible;
  } cases[] = {
      {"A", "A", true},  // equal Ids, even without such a driver
      {"X", "YZ", true},  {"X", "Y", false},  {"X", "Z", false}, {"X", "X", true},
      {"XX", "A", false}, {"XX", "AA", true}, {"S", "B", false}, {"S", " B", true},
      {"E", "", true},    {"N", "", true},    {"X", "", false},  {"Q", "YZ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drivers.IsCompatible(c.connected, c.configured), c.compatible) << c.connected << " / " << c.configured;
  }
  EXPECT_TRUE(drivers.IsPlugInCompatible("X", "Q"));
  EXPECT_FALSE(drivers.IsPlugInCompatible("X", "YZ"));
  EXPECT_TRUE(IsWholeListItem(",A", ""));
  EXPECT_TRUE(IsWholeListItem("A,", ""));
  EXPECT_FALSE(IsWholeListItem("A", ""));
}

TEST_F(DriverDirectoryTest, SearchesPortsAndShowsWhatItDoes) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  AddDriver(Description("ALPHA", "", "F6", "Alpha"));
  ReadDrivers();
  client.PlaceLogger("/dev/ttyS1", 1);
  client.present_ports = {"/dev/ttyS0", "/dev/ttyS1"};

  EXPECT_FALSE(drivers.SearchPort("/dev/ttyS0"));  // nobody answers there
  EXPECT_TRUE(drivers.SearchPort("/dev/ttyS1"));
  EXPECT_EQ(drivers.Lines, (std::vector<std::string>{"Alpha (/dev/ttyS1)", "Alpha (Offline)"}));
  EXPECT_EQ(ui.status_texts(),
            (std::vector<std::string>{"Search Hardware at /dev/ttyS0...", "Search Hardware at /dev/ttyS1..."}));

  // A long port name is cut with the text to 255 characters.
  drivers.SearchPort(std::string(300, 'p'));
  EXPECT_EQ(ui.status_texts().back().size(), 255u);

  client.probed_ports.clear();
  drivers.SearchHardware();
  EXPECT_EQ(client.probed_ports, client.present_ports);
  EXPECT_EQ(ui.status_texts().back(), "");

  // A port the manager marks absent (its device was away when it was last opened) is searched too:
  // the manager probes it when asked, and a logger back on it is found.
  client.absent_ports = {"/dev/ttyS2"};
  client.PlaceLogger("/dev/ttyS2", 1);
  client.probed_ports.clear();
  EXPECT_EQ(drivers.SearchHardware(), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}));
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}));
  EXPECT_EQ(drivers.Lines, (std::vector<std::string>{"Alpha (/dev/ttyS1)", "Alpha (/dev/ttyS2)", "Alpha (Offline)"}));

  // Port names that cannot be read: only the status text is cleared.
  client.port_names_readable = false;
  client.probed_ports.clear();
  const size_t shown = ui.status_texts().size();
  drivers.SearchHardware();
  EXPECT_TRUE(client.probed_ports.empty());
  EXPECT_EQ(ui.status_texts().size(), shown + 1);
  EXPECT_EQ(ui.status_texts().back(), "");
}

TEST(DeviceTableEntry, PortNameAndDriverNumberSitAtTheirOffsets) {
  tF6DeviceInfo entry;
  entry.SetPortName("COM7");
  entry.SetDriverNumber(0x01020304);
  EXPECT_EQ(entry.bytes[493], 'C');
  EXPECT_EQ(entry.bytes[497], 0);
  EXPECT_EQ(entry.bytes[749], 0x04);
  EXPECT_EQ(entry.bytes[752], 0x01);
  EXPECT_EQ(entry.PortName(), "COM7");
  EXPECT_EQ(entry.DriverNumber(), 0x01020304u);
  // A port name without its zero byte ends before the driver number.
  std::fill(entry.bytes.begin() + 493, entry.bytes.begin() + 749, 'x');
  EXPECT_EQ(entry.PortName(), std::string(256, 'x'));
  entry.SetPortName(std::string(400, 'y'));
  EXPECT_EQ(entry.PortName(), std::string(255, 'y'));
  EXPECT_EQ(entry.DriverNumber(), 0x01020304u);
}

}  // namespace
}  // namespace qv

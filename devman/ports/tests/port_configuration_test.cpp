// The port table's configuration: the INI file and its parameter sets, "drivers.ini" and the
// descriptions, the registry's ports, devices and options, and damaged inputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "devman/ports/tests/port_test_support.h"

namespace qv {
namespace {

using qv::testing::PortInstallation;

// Builds a port table in a simulated installation and checks what it makes of its files and
// registry values. A test first writes files and registry values, then calls MakeTable, which
// reads the INI file and the driver list, and, where ports matter, ReadRegistry, which adds the
// ports, their stored devices and the options. Input changed after those calls needs a new table.
// Damaged input is expected to give a usable default and a line in install_.log, so several tests
// count the log lines as well as checking the values.
class PortConfiguration : public ::testing::Test {
 protected:
  // A device record named name, packed for the registry.
  static std::string PackedDevice(const std::string& name) {
    tDeviceIDTag id;
    // Copies the three characters without a terminating zero; the name, the version and the byte
    // at kFrameSize are set separately.
    std::memcpy(id.bytes.data(), "F6B", 3);
    id.bytes[tDeviceIDTag::kFrameSize] = 2;
    id.SetName(name);
    id.SetVersion(120);
    uint8_t packed[271];
    size_t length = PackDeviceIdentity(id, packed, sizeof packed);
    // The length is passed explicitly because the packed record is binary: a zero byte inside it
    // would otherwise end the string early. Only the bytes PackDeviceIdentity reports are taken,
    // not the whole buffer.
    return std::string(reinterpret_cast<const char*>(packed), length);
  }
  // Opens the port's key under the current user's device list, creating it if needed, and lets the
  // callback write the values. ASSERT_TRUE leaves only this function when the key cannot be
  // opened: the callback is then skipped and the failure recorded, but the calling test runs on.
  static void StoreDevice(const std::string& port, const std::function<void(Registry&)>& write) {
    Registry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(std::string(tCommunication::kDevicesKey) + "\\" + port, true));
    write(registry);
  }

  // gtest makes a new fixture for each test, so the log starts afresh. The tables are locals of
  // the test bodies and are destroyed before this member; that order matters because a modified
  // table still writes to the registry when it is destroyed.
  PortInstallation install_;
};

TEST_F(PortConfiguration, DefaultTableHoldsEightSerialThreeParallelAndOneUsbPort) {
  install_.WriteStandardFiles();
  // The USB port is expected in the table even with no logger plugged in: 8 COM + 3 LPT + 1 USB =
  // 12.
  install_.plug.SetPlugged(false);
  auto table = install_.MakeTable();
  table->ReadRegistry();
  ASSERT_EQ(table->GetPortCount(), 12u);
  const char* names[] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "LPT1", "LPT2", "LPT3", "PELIX1"};
  for (int i = 0; i < 12; ++i) {
    auto port = table->Port(i);
    EXPECT_EQ(port->name, names[i]);
    EXPECT_EQ(port->display_name, names[i]);
    // Without serial devices on the machine, the COM ports have nothing to open.
    EXPECT_EQ(port->internal_name, i < 8 ? std::string() : std::string("\\\\.\\") + names[i]);
    EXPECT_EQ(port->timeout, 100u);
    EXPECT_EQ(port->lpt.control_value, -1);
    EXPECT_EQ(port->lpt.port_type, 2);
    EXPECT_EQ(port->lpt.port_mode, 3);
  }
  // 4 is the default when nothing is stored. Other tests store a different value to tell an option
  // that was read from one that was not.
  EXPECT_EQ(table->Options().SingleScanPriority, 4);
}

// The machine's serial devices get the free COM ports in their order; "InternalName" gives one a
// device of its own, and every device gets a port when the stored count is smaller.
TEST_F(PortConfiguration, TheMachinesSerialDevicesAreTheComPorts) {
  install_.WriteStandardFiles();
  install_.serial_devices.paths = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
  // Only two COM ports are stored, but five are needed: one for the device named below and four
  // for the listed ones. The table has to grow past the stored count.
  PortInstallation::SetPortCounts(2, 0, 0);
  PortInstallation::SetInternalName("COM2", "/dev/serial/by-id/logger");
  auto table = install_.MakeTable();
  table->ReadRegistry();
  ASSERT_EQ(table->GetPortCount(), 5u);
  // COM2 is taken by its own device, so the list flows around it: ttyS0 goes to COM1, then
  // ttyUSB0, ttyUSB1 and ttyACM0 go to COM3, COM4 and COM5.
  const char* expected[] = {"/dev/ttyS0", "/dev/serial/by-id/logger", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(table->Port(i)->name, "COM" + std::to_string(i + 1));
    EXPECT_EQ(table->Port(i)->internal_name, expected[i]) << i;
  }
  // A device event names the port by its device path.
  EXPECT_EQ(table->FindPortByName("/dev/ttyUSB1"), 3);
}

TEST_F(PortConfiguration, PortKeysAndOptionsAreRead) {
  install_.WriteStandardFiles();
  // Two COM ports and one LPT port put COM1, COM2 and LPT1 at indexes 0, 1 and 2, which the checks
  // below rely on.
  PortInstallation::SetPortCounts(2, 1, 0);
  const std::string lpt = std::string(tCommunication::kPortsKey) + "\\LPT1";
  // Wider than a port address on purpose: 0x10278 must come back as 0x278, with bit 16 dropped.
  PortInstallation::SetMachine(lpt, "BaseAddr", 0x10278);
  PortInstallation::SetMachine(lpt, "ControlPortValue", 0x24);
  PortInstallation::SetMachine(lpt, "LptType", 4);
  PortInstallation::SetMachine(lpt, "IgnoreWindowsAPI", 1);
  PortInstallation::SetMachineText(std::string(tCommunication::kPortsKey) + "\\COM2", "DisplayName", "Bench");
  PortInstallation::SetInternalName("COM2", "/dev/ttyUSB3");
  PortInstallation::SetMachine(std::string(tCommunication::kPortsKey) + "\\COM2", "Suspended", 1);
  PortInstallation::SetMachine("SOFTWARE\\Quorvik\\Device Manager", "SingleScanPriority", 2);
  PortInstallation::SetMachine("SOFTWARE\\Quorvik\\Device Manager", "ForcedClosePossible", 1);
  PortInstallation::SetMachineText("SOFTWARE\\Quorvik\\Device Manager", "HideOptions", "not a number");
  PortInstallation::SetMachine("SOFTWARE\\Quorvik\\Device Manager", "ComByteMode", 1);
  auto table = install_.MakeTable();
  table->ReadRegistry();
  ASSERT_EQ(table->GetPortCount(), 3u);
  EXPECT_EQ(table->Port(1)->display_name, "Bench");
  EXPECT_EQ(table->Port(1)->internal_name, "/dev/ttyUSB3");
  EXPECT_TRUE(table->Port(1)->suspended);
  EXPECT_EQ(table->Port(2)->lpt.base_address, 0x278);
  EXPECT_EQ(table->Port(2)->lpt.control_value, 0x24);
  EXPECT_EQ(table->Port(2)->lpt.port_type, 4);
  EXPECT_TRUE(table->Port(2)->lpt.ignore_windows);
  EXPECT_EQ(table->Options().SingleScanPriority, 2);
  EXPECT_TRUE(table->Options().ForcedClosePossible);
  EXPECT_FALSE(table->Options().HideOptions);  // a value of the wrong type keeps the default
  // This value sits under the same key as the options but is delivered through the link settings,
  // not through Options().
  EXPECT_TRUE(install_.link_settings.ComByteMode);
}

TEST_F(PortConfiguration, NoPortsLeaveTheTableEmptyAndTheOptionsUnread) {
  install_.WriteStandardFiles();
  PortInstallation::SetPortCounts(0, 0, 0);
  // A stored value other than the default makes the check meaningful: seeing 4 at the end shows
  // that ReadRegistry stopped before the options.
  PortInstallation::SetMachine("SOFTWARE\\Quorvik\\Device Manager", "SingleScanPriority", 1);
  auto table = install_.MakeTable();
  table->ReadRegistry();
  EXPECT_EQ(table->GetPortCount(), 0u);
  EXPECT_EQ(table->Options().SingleScanPriority, 4);
}

TEST_F(PortConfiguration, AStoredPortCountAboveTheCapIsCutAndReported) {
  install_.WriteStandardFiles();
  PortInstallation::SetPortCounts(2000000000, 1, 0);
  auto table = install_.MakeTable();
  table->ReadRegistry();
  // 256 COM ports are kept and one LPT port follows: 256 + 1 = 257. COM256 is therefore at index
  // 255 and LPT1 at 256. Without the cap the stored number would ask for two billion entries.
  ASSERT_EQ(table->GetPortCount(), 257u);
  EXPECT_EQ(table->Port(255)->name, "COM256");
  EXPECT_EQ(table->Port(256)->name, "LPT1");
  ASSERT_EQ(install_.log.size(), 1u);
  EXPECT_EQ(install_.log[0], "The stored number of COM ports is 2000000000; 256 are used.");
}

TEST_F(PortConfiguration, IniFileAndParameterSets) {
  install_.WriteStandardFiles();
  auto table = install_.MakeTable();
  // ReadRegistry is not called in this test: the version, the parameter sets and the drivers are
  // all there once the table is made.
  EXPECT_EQ(table->IniPath(), install_.ProgramPath() + ".INI");
  EXPECT_EQ(table->MajorVersion(), 1);
  EXPECT_EQ(table->MinorVersion(), 2);
  EXPECT_EQ(table->Release(), 3);
  ASSERT_EQ(table->ComParameterSets().size(), 2u);
  EXPECT_EQ(table->ComParameterSets()[0].name, "slow");
  EXPECT_EQ(table->ComParameterSets()[0].dcb, qv::testing::DcbOf(19200));
  EXPECT_EQ(table->ComParameterSets()[0].timeout, 60u);
  EXPECT_EQ(table->ComParameterSets()[1].name, "fast");
  EXPECT_EQ(table->ComParameterSets()[1].timeout, 300u);
  ASSERT_EQ(table->LptParameterSets().size(), 1u);
  // A parameter set for a parallel port carries no serial line settings, so callers must check
  // HasLineSettings before using its dcb.
  EXPECT_FALSE(HasLineSettings(table->LptParameterSets()[0].dcb));
  ASSERT_EQ(table->DriverCount(), 2u);
  EXPECT_EQ(table->Driver(1)->name, "Other");
  EXPECT_EQ(table->Driver(1)->description, "other");
  EXPECT_EQ(table->Driver(1)->third, "y");
  EXPECT_EQ(table->Driver(1)->fourth, 2);
  // Undamaged files must log nothing; the tests that count log lines depend on this.
  EXPECT_TRUE(install_.log.empty());
}

// The files the suite ships: the configuration and an empty driver list; the example descriptions,
// copied beside them as their README says, give the manager three drivers with their names and items.
TEST_F(PortConfiguration, TheShippedDriverListIsEmptyAndTheExamplesCopiedBesideItGiveThreeDrivers) {
  namespace fs = std::filesystem;
  const fs::path data = fs::path(QV_SOURCE_DIR) / "devman" / "data";
  const auto copy = [&](const fs::path& from, const std::string& name) {
    // drivers.ini is copied twice, first the empty list and then the example. Without
    // overwrite_existing the second copy would throw.
    fs::copy_file(from / name, install_.program.File(name),
                  fs::copy_options::overwrite_existing);
  };
  copy(data, "qvdevman.INI");
  copy(data, "drivers.ini");
  {
    // The inner scope ends this table before the files are replaced. The driver list is read when
    // a table is made, so the examples need a new one.
    auto table = install_.MakeTable();
    EXPECT_EQ(table->MajorVersion(), 1);
    EXPECT_EQ(table->DriverCount(), 0u);
  }
  for (const char* name : {"drivers.ini", "mx40r.DAT", "mx40.DAT", "voxl1.DAT"}) copy(data / "examples", name);
  auto table = install_.MakeTable();
  ASSERT_EQ(table->DriverCount(), 3u);
  // The names the loggers report, and the names shown.
  const std::string names[] = {"MX40R", "MX40", "VOXL1"};
  const std::string long_names[] = {"Logger MX40R", "Logger MX40", "Card Logger"};
  for (size_t driver = 0; driver < 3; ++driver) {
    EXPECT_EQ(table->Driver(driver)->name, names[driver]);
    // The description must be locked before its strings and list sizes can be read. Each lock is
    // paired with an unlock, so no driver stays locked when the loop moves on.
    ASSERT_TRUE(table->LockDriverInfo(driver));
    std::string value;
    EXPECT_TRUE(table->GetDriverInfoString(driver, 2, "LongName", -1, value));
    EXPECT_EQ(value, long_names[driver]);
    EXPECT_EQ(table->GetDriverInfoListSize(driver, 1, "AnalogIn"), 4u) << driver;
    EXPECT_EQ(table->GetDriverInfoListSize(driver, 1, "DigitalIn"), 2u) << driver;
    ASSERT_TRUE(table->UnlockDriverInfo(driver));
  }
  EXPECT_TRUE(install_.log.empty());
}

TEST_F(PortConfiguration, InvalidIniFilesGiveNoSetsAndNoDrivers) {
  // In turn: an Id in the wrong case, a major version of 0, no Id at all, and an empty section.
  // Each one alone is enough to reject the whole file.
  const char* versions[] = {"Id=qvdevman\r\nMajorVersion=1", "Id=QVDEVMAN\r\nMajorVersion=0", "MajorVersion=1", ""};
  for (const char* version : versions) {
    install_.WriteStandardFiles();
    // The [Scan] entry is a valid one, so an empty set list can only come from the rejected
    // version section.
    install_.WriteFile("qvdevman.INI", std::string("[Version]\r\n") + version +
                                           "\r\n[Scan]\r\nComDCB0=\"a\"," + qv::testing::DcbLiteral(9600) + ",100\r\n");
    // Clears the log so that the count below covers this round's table alone.
    install_.log.clear();
    auto table = install_.MakeTable();
    // An empty path is how the table shows that its INI file was not accepted. The driver list
    // then stays empty too, although the standard drivers.ini is in place.
    EXPECT_TRUE(table->IniPath().empty()) << version;
    EXPECT_TRUE(table->ComParameterSets().empty()) << version;
    EXPECT_EQ(table->DriverCount(), 0u) << version;
    EXPECT_EQ(install_.log.size(), 1u) << version;
  }
}

TEST_F(PortConfiguration, DamagedParameterSetsAndDriverLinesAreReportedAndUsable) {
  install_.WriteStandardFiles();
  // ComDCB3 is left out on purpose. The sets must still reach up to ComDCB4, so the table holds
  // five of them.
  install_.WriteFile("qvdevman.INI",
                     "[Version]\r\nId=QVDEVMAN\r\nMajorVersion=1\r\n[Scan]\r\n"
                     "ComDCB0=\"no time-out\"," + qv::testing::DcbLiteral(9600) + "\r\n"
                     "ComDCB1=\"zero\"," + qv::testing::DcbLiteral(9600) + ",0\r\n"
                     "ComDCB2=\"short\",\"\\x1c\\0\\0\\0\\x80\\x25\",abc\r\n"
                     "ComDCB4=\"after a gap\"," + qv::testing::DcbLiteral(4800) + ",250\r\n"
                     "\x01\xff garbage without a key\r\n");
  // There is no DriverCount here, so the two drivers expected below must be found from the
  // numbered entries themselves.
  install_.WriteFile("drivers.ini", "[Drivers]\r\nDriver0=\"MX40\"\r\nDriver1=\"Other\",\"other\"\r\n");
  auto table = install_.MakeTable();
  const auto& sets = table->ComParameterSets();
  ASSERT_EQ(sets.size(), 5u);
  // A missing or zero time-out would switch the link's limits off: the default takes its place.
  EXPECT_EQ(sets[0].timeout, kDefaultPortTimeout);
  EXPECT_EQ(sets[1].timeout, kDefaultPortTimeout);
  EXPECT_EQ(sets[2].timeout, kDefaultPortTimeout);
  // Six bytes were given in the file. They are kept at the start and the remaining bytes are zero,
  // so the expected value starts out zeroed.
  DcbBytes short_dcb{};
  short_dcb[0] = 0x1C;
  short_dcb[4] = 0x80;
  short_dcb[5] = 0x25;
  EXPECT_EQ(sets[2].dcb, short_dcb);
  // The missing ComDCB3 becomes a set with no name and no line settings. It holds its place so
  // that ComDCB4 stays at index 4 and indexes match the entry numbers.
  EXPECT_EQ(sets[3].name, "");
  EXPECT_FALSE(HasLineSettings(sets[3].dcb));
  EXPECT_EQ(sets[4].timeout, 250u);
  ASSERT_EQ(table->DriverCount(), 2u);
  // A driver line without a description keeps its driver, and the driver keeps its number; only
  // the description is empty.
  EXPECT_EQ(table->Driver(0)->description, "");
  // One line for each damaged entry, each naming the file and the entry.
  ASSERT_EQ(install_.log.size(), 6u);
  EXPECT_NE(install_.log[0].find("ComDCB0"), std::string::npos);
  EXPECT_NE(install_.log[0].find("qvdevman.INI"), std::string::npos);
  EXPECT_NE(install_.log[5].find("drivers.ini"), std::string::npos);
  // Damage in the files must not reach the ports: the registry still gives the default twelve.
  install_.plug.SetPlugged(false);
  table->ReadRegistry();
  EXPECT_EQ(table->GetPortCount(), 12u);
}

TEST_F(PortConfiguration, ADriverCountBeyondTheFileIsCutAndReported) {
  install_.WriteStandardFiles();
  install_.WriteFile("drivers.ini", "[Drivers]\r\nDriverCount=100000\r\nDriver0=\"MX40\",\"mx40\"\r\n");
  auto table = install_.MakeTable();
  // The stored 100000 is cut to 3, which is still more than the single driver listed. Drivers 1
  // and 2 exist with empty names, so code that walks the drivers must cope with nameless ones.
  ASSERT_EQ(table->DriverCount(), 3u);
  EXPECT_EQ(table->Driver(0)->name, "MX40");
  EXPECT_EQ(table->Driver(2)->name, "");
  // The count's line first, then one line for each of the two entries that name no description.
  ASSERT_EQ(install_.log.size(), 3u);
  EXPECT_NE(install_.log[0].find("DriverCount is 100000"), std::string::npos);
}

TEST_F(PortConfiguration, StoredDevicesComeBackOnlyFromTheirOwnIdValue) {
  install_.WriteStandardFiles();
  PortInstallation::SetPortCounts(3, 0, 0);
  StoreDevice("COM1", [](Registry& r) {
    r.WriteBinary("ID", PackedDevice("MX40"));
    // The 28 bytes form a complete set of line settings and are accepted. The five bytes of
    // "short" stored for COM3 are not, and leave that port without line settings.
    r.WriteBinary("dcb", std::string(reinterpret_cast<const char*>(qv::testing::DcbOf(9600).data()), 28));
    r.WriteString("DcbDisplayName", "fast");
    r.WriteInteger("Timeout", 300);
  });
  // No ID is stored, so the port has no device. The zero time-out is replaced by the default and
  // reported.
  StoreDevice("COM2", [](Registry& r) { r.WriteInteger("Timeout", 0); });
  StoreDevice("COM3", [](Registry& r) {
    r.WriteBinary("ID", PackedDevice("mx40"));  // a driver name in another case is not this device's
    r.WriteBinary("dcb", "short");
  });
  auto table = install_.MakeTable();
  table->ReadRegistry();
  auto com1 = table->Port(0), com2 = table->Port(1), com3 = table->Port(2);
  EXPECT_EQ(com1->identity.Name(), "MX40");
  // "MX40" matches the first entry of the driver list, so the port refers to driver 0. For "mx40"
  // on COM3 the identity is kept, but the driver is -1, which must not be used as an index.
  EXPECT_EQ(com1->driver, 0);
  EXPECT_EQ(com1->line_settings, qv::testing::DcbOf(9600));
  EXPECT_EQ(com1->line_settings_name, "fast");
  EXPECT_EQ(com1->timeout, 300u);
  EXPECT_FALSE(com2->identity.HoldsDevice());
  EXPECT_EQ(com2->timeout, kDefaultPortTimeout);
  EXPECT_EQ(com3->identity.Name(), "mx40");
  EXPECT_EQ(com3->driver, -1);
  EXPECT_FALSE(HasLineSettings(com3->line_settings));
  // Reading a stored device whose driver is known locks that driver's description. COM1 accounts
  // for the one lock; COM3 matched no driver and adds none.
  EXPECT_EQ(table->Driver(0)->lock_count, 1u);
  EXPECT_EQ(install_.log.size(), 2u);  // the zero time-out and the short line settings
}

TEST_F(PortConfiguration, DamagedStoredIdentityGivesNoDevice) {
  install_.WriteStandardFiles();
  PortInstallation::SetPortCounts(1, 0, 0);
  std::string damaged = PackedDevice("MX40");
  // Flips a single bit inside the packed record. That is enough for the whole identity to be
  // dropped: the port reads as all zero rather than as a device with a slightly wrong name.
  damaged[12] ^= 0x40;
  StoreDevice("COM1", [&](Registry& r) { r.WriteBinary("ID", damaged); });
  auto table = install_.MakeTable();
  table->ReadRegistry();
  EXPECT_TRUE(table->Port(0)->identity.IsAllZero());
  ASSERT_EQ(install_.log.size(), 1u);
  EXPECT_NE(install_.log[0].find("COM1"), std::string::npos);
}

TEST_F(PortConfiguration, DeviceListIsWrittenBackAndRestored) {
  install_.WriteStandardFiles();
  PortInstallation::SetPortCounts(3, 0, 0);
  StoreDevice("COM1", [](Registry& r) {
    r.WriteBinary("ID", PackedDevice("MX40"));
    r.WriteString("DcbDisplayName", "fast");
    r.WriteInteger("Timeout", 300);
  });
  // A manual link to "<unknown device>": manually linked and suspended, no device.
  StoreDevice("COM2", [](Registry& r) { r.WriteInteger("ManuallyLinked", -1); });
  // A manual link of 1 with no ID beside it names no device. It is not carried over, which is why
  // COM3 is missing from the list written back.
  StoreDevice("COM3", [](Registry& r) { r.WriteInteger("ManuallyLinked", 1); });
  {
    auto table = install_.MakeTable();
    table->ReadRegistry();
    EXPECT_TRUE(table->Port(1)->manually_linked);
    EXPECT_TRUE(table->Port(1)->suspended);
    // Nothing was changed through the table, so this call alone causes the list to be written when
    // the table goes out of scope.
    table->SetModified();
  }  // written at the end
  Registry registry(HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKeyReadOnly(tCommunication::kDevicesKey));
  // The old list is replaced, not added to: COM3 had a key before and has none now.
  EXPECT_EQ(registry.GetKeyNames(), (std::vector<std::string>{"COM1", "COM2"}));
  // The leading backslash makes the path start at the root key. The device list is already open
  // here, and the path repeats it in full.
  ASSERT_TRUE(registry.OpenKeyReadOnly(std::string("\\") + tCommunication::kDevicesKey + "\\COM2"));
  // Only ManuallyLinked was stored for COM2, but the whole set of values is written. "ID" is left
  // out because the port has no device.
  EXPECT_EQ(registry.GetValueNames(), (std::vector<std::string>{"dcb", "DcbDisplayName", "Timeout", "ManuallyLinked"}));
  int32_t linked = 0;
  EXPECT_TRUE(registry.ReadInteger("ManuallyLinked", linked));
  // The -1 has to survive the round trip: it brings the port back as both linked and suspended
  // when the next table reads it.
  EXPECT_EQ(linked, -1);

  auto table = install_.MakeTable();
  table->ReadRegistry();
  EXPECT_EQ(table->Port(0)->identity.Name(), "MX40");
  EXPECT_EQ(table->Port(0)->line_settings_name, "fast");
  EXPECT_EQ(table->Port(0)->timeout, 300u);
  EXPECT_TRUE(table->Port(1)->manually_linked);
  EXPECT_TRUE(table->Port(1)->suspended);
  EXPECT_FALSE(table->Port(1)->identity.HoldsDevice());
  EXPECT_FALSE(table->Port(2)->manually_linked);
}

TEST_F(PortConfiguration, DeviceListIsNotWrittenUnlessModified) {
  install_.WriteStandardFiles();
  PortInstallation::SetPortCounts(1, 0, 0);
  StoreDevice("COM1", [](Registry& r) { r.WriteBinary("ID", PackedDevice("MX40")); });
  {
    auto table = install_.MakeTable();
    table->ReadRegistry();
    // Blanks the identity in memory only. SetIdentity does not mark the list as modified, so a
    // caller that wants the change kept must also call SetModified.
    table->SetIdentity(0, tDeviceIDTag{});
  }
  auto table = install_.MakeTable();
  table->ReadRegistry();
  // The second table still finds the device, so the first one left the registry as it was.
  EXPECT_EQ(table->Port(0)->identity.Name(), "MX40");
}

TEST_F(PortConfiguration, DriverDescriptionsAreReadOnlyWhileLocked) {
  install_.WriteStandardFiles();
  auto table = install_.MakeTable();
  std::string value = "unchanged";
  // Without a lock the call fails and leaves the caller's string untouched, so the result must be
  // checked before the value is used.
  EXPECT_FALSE(table->GetDriverInfoString(0, 2, "ShortName", -1, value));
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(table->GetDriverInfoListSize(0, 1, "Channels"), 0u);
  ASSERT_TRUE(table->LockDriverInfo(0));
  // Only drivers 0 and 1 exist; a number past the end is refused.
  EXPECT_FALSE(table->LockDriverInfo(2));
  EXPECT_TRUE(table->GetDriverInfoString(0, 2, "ShortName", -1, value));
  EXPECT_EQ(value, "MX");  // "English" has a ShortName
  EXPECT_TRUE(table->GetDriverInfoString(0, 0, "Language", -1, value));
  EXPECT_EQ(value, "German");
  // The index selects a numbered entry, here number 2 of Groups; -1 in the other calls reads the
  // key without a number.
  EXPECT_TRUE(table->GetDriverInfoString(0, 1, "Groups", 2, value));
  EXPECT_EQ(value, "c");
  // True means that the description could be read, not that the key exists: a missing key gives
  // true and an empty string. Section 3 and a null key, by contrast, are refused.
  EXPECT_TRUE(table->GetDriverInfoString(0, 1, "Missing", -1, value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(table->GetDriverInfoString(0, 3, "ShortName", -1, value));
  EXPECT_FALSE(table->GetDriverInfoString(0, 0, nullptr, -1, value));
  // A count value counts; numbered entries without one do not.
  EXPECT_EQ(table->GetDriverInfoListSize(0, 1, "Channels"), 3u);
  // Groups does have numbered entries, as the read of number 2 showed, but no count value, so its
  // size is 0.
  EXPECT_EQ(table->GetDriverInfoListSize(0, 1, "Groups"), 0u);
  // This gives back the only lock, so the same read that worked before fails again on the next
  // line.
  ASSERT_TRUE(table->UnlockDriverInfo(0));
  EXPECT_FALSE(table->GetDriverInfoString(0, 2, "ShortName", -1, value));
  EXPECT_TRUE(table->UnlockDriverInfo(0));  // below 0 it stays at 0
  EXPECT_EQ(table->Driver(0)->lock_count, 0u);
}

TEST_F(PortConfiguration, LanguageSectionFallsBackToTheDescriptionsLanguage) {
  install_.WriteStandardFiles();
  // English is present but its ShortName is empty, which counts as having none. The section then
  // falls back to German, the language named under [Info].
  install_.WriteFile("mx40.DAT", "[Info]\r\nLanguage0=German\r\n[English]\r\nShortName=\r\n[German]\r\nShortName=MXde\r\n");
  auto table = install_.MakeTable();
  ASSERT_TRUE(table->LockDriverInfo(0));
  std::string value;
  EXPECT_TRUE(table->GetDriverInfoString(0, 2, "ShortName", -1, value));
  EXPECT_EQ(value, "MXde");
  EXPECT_EQ(table->Driver(0)->language_section, "German");
  // A driver whose description file is missing reads empty values.
  ASSERT_TRUE(table->LockDriverInfo(1));
  EXPECT_TRUE(table->GetDriverInfoString(1, 2, "ShortName", -1, value));
  EXPECT_EQ(value, "");
  // The lock on driver 1 succeeded without its file, so a successful lock does not prove that
  // there is a description; callers see empty strings and a size of 0.
  EXPECT_EQ(table->GetDriverInfoListSize(1, 1, "Channels"), 0u);
}

}  // namespace
}  // namespace qv

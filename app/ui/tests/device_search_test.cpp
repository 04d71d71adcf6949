#include "app/ui/device_search.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "model/device/device.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "platform/registry.h"
#include "testing/fake_device_manager_client.h"
#include "testing/node_holders.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

class DeviceSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    alpha = client.AddDriverText(scratch.File("a.dat"), "[Info]\nId=A1\n[English]\nShortName=A\nLongName=Alpha\n");
    beta = client.AddDriverText(scratch.File("b.dat"), "[Info]\nId=B1\n[English]\nShortName=B\nLongName=Beta\n");
    drivers.ReadDriverList();
    device.Id = tSimpleString("A1");
  }
  void SetPort(const char* port) { device.Port = tSimpleString(port); }
  std::string Port() const { return std::string(device.Port.text(), device.Port.length()); }

  testing::ScratchDirectory scratch;
  testing::FakeDeviceManagerClient client;
  DriverDirectory drivers{&client};
  ScriptedUserInterface user_interface;
  UserInterfaceScope scope{user_interface};
  tDevice device;
  uint32_t alpha = 0, beta = 0;
};

TEST_F(DeviceSearch, CandidatesAreOwnPortCompatibleThenOtherDevicesThenTheManagersPorts) {
  SetPort("COM1");
  client.Connect("COM2", beta);
  client.Connect("COM3", alpha);
  client.Connect("COM1", alpha);
  client.present_ports = {"LPT1", "COM2", "USB1", "COM1"};
  client.absent_ports = {"COM5"};  // its logger was away when it was last opened
  drivers.UpdateDeviceList();
  EXPECT_EQ(DeviceSearchCandidates(drivers, device),
            (std::vector<std::string>{"COM1", "COM3", "COM2", "LPT1", "USB1", "COM5"}));
}

TEST_F(DeviceSearch, SerialAndParallelPortsFollowTheCommunicationOptions) {
  client.present_ports = {"COM1", "LPT1", "USB1"};
  client.PlaceLogger("COM1", alpha);
  client.PlaceLogger("LPT1", alpha);
  client.PlaceLogger("USB1", alpha);

  device.CommOptions = 2;
  EXPECT_TRUE(FindDevicePort(drivers, device));
  EXPECT_EQ(Port(), "LPT1");
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"LPT1"}));

  SetPort("");
  client.probed_ports.clear();
  device.CommOptions = 0;
  EXPECT_TRUE(FindDevicePort(drivers, device));
  EXPECT_EQ(Port(), "USB1");
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"USB1"}));
  EXPECT_EQ(user_interface.status_texts().back(), "");
}

TEST_F(DeviceSearch, AFailingOwnPortIsRescannedFirstAndAnIncompatibleDeviceDoesNotCount) {
  SetPort("COM1");
  device.CommOptions = 1;
  client.present_ports = {"COM1", "COM2", "COM3"};
  client.PlaceLogger("COM2", beta);
  client.PlaceLogger("COM3", alpha);
  EXPECT_TRUE(FindDevicePort(drivers, device));
  EXPECT_EQ(Port(), "COM3");
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"COM1", "COM1", "COM2", "COM3"}));
  EXPECT_EQ(user_interface.status_texts().front(), "Search A1 at COM1...");
}

// Beside the windows each port's probe is one of the directory's searches, waited for by the
// windows: one that another search holds waits for its end; a stop leaves the remaining ports.
TEST_F(DeviceSearch, BesideTheWindowsTheSearchWaitsForTheManagerAndStopsWhenTheUserSaysSo) {
  SetPort("COM1");
  device.CommOptions = 1;
  client.present_ports = {"COM1", "COM2", "COM3"};
  client.PlaceLogger("COM3", alpha);
  client.hold_probes = true;
  drivers.StartSearchHardware([](const SearchReport&) {});  // the add-device dialog's
  int waits = 0;
  SearchBeside beside;
  beside.wait = [&](const std::function<bool()>& ended) {
    ++waits;
    while (!ended()) client.AnswerProbe();
    return true;
  };
  EXPECT_TRUE(FindDevicePort(drivers, device, nullptr, &beside));
  EXPECT_EQ(Port(), "COM3");
  EXPECT_FALSE(beside.stopped);
  // The dialog's search first, then the own port (twice, as without the windows) and the port where
  // that search found a compatible logger.
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM1", "COM1", "COM3"}));
  EXPECT_EQ(user_interface.status_texts().back(), "");

  // Stopped during the second check (the own port's again): COM3, where the logger is, is not tried
  // and the device keeps its port.
  SetPort("COM1");
  client.probed_ports.clear();
  waits = 0;
  beside.wait = [&](const std::function<bool()>& ended) {
    if (++waits == 2) return false;
    while (!ended()) client.AnswerProbe();
    return true;
  };
  beside.stopped_text = "stopped";
  std::vector<std::string> searched;
  EXPECT_FALSE(FindDevicePort(drivers, device, &searched, &beside));
  EXPECT_TRUE(beside.stopped);
  EXPECT_EQ(Port(), "COM1");
  EXPECT_EQ(searched, std::vector<std::string>{"COM1"});
  // The probe under way ends in the directory alone, which leaves the sentence of the stop said.
  EXPECT_TRUE(drivers.Searching());
  client.AnswerProbe();
  EXPECT_FALSE(drivers.Searching());
  EXPECT_EQ(user_interface.status_texts().back(), "stopped");
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"COM1", "COM1"}));
}

TEST_F(DeviceSearch, NothingFoundLeavesThePortAndAnEmptyStatusBar) {
  device.CommOptions = 3;
  client.present_ports = {"COM1"};
  EXPECT_FALSE(FindDevicePort(drivers, device));
  EXPECT_EQ(Port(), "");
  EXPECT_EQ(user_interface.status_texts().back(), "");
}

// The manager's table may list twelve serial ports on a machine with one: every one is searched, but
// the message names only the ports that exist, or says that none does.
TEST_F(DeviceSearch, NotFoundNamesOnlyThePortsThatExist) {
  device.CommOptions = 1;
  client.present_ports = {"COM1"};
  for (int i = 2; i <= 12; ++i) client.absent_ports.push_back("COM" + std::to_string(i));
  std::vector<std::string> searched;
  EXPECT_FALSE(FindDevicePort(drivers, device, &searched));
  EXPECT_EQ(searched.size(), 12u);
  EXPECT_EQ(PresentPorts(drivers), std::vector<std::string>{"COM1"});
  const std::string one = DeviceNotFoundText("A1", searched, PresentPorts(drivers), true);
  EXPECT_EQ(one.rfind("A1 not found!\n\nNo A1 answered on the port searched: COM1.\n\n", 0), 0u) << one;

  client.present_ports = {"COM1", "COM3"};
  EXPECT_NE(DeviceNotFoundText("A1", searched, PresentPorts(drivers), true).find("on the ports searched: COM1, COM3."),
            std::string::npos);

  client.present_ports.clear();
  EXPECT_NE(DeviceNotFoundText("A1", searched, PresentPorts(drivers), true)
                .find("None of the ports the device manager knows for this logger exists on this machine."),
            std::string::npos);
  EXPECT_NE(DeviceNotFoundText("A1", {}, {}, true).find("knows no port that this logger may use"), std::string::npos);

  // An end during the search names it, whatever the ports say; when the session bus ended, no manager
  // comes back, and the sentence does not promise one.
  const std::string ended =
      "A1 not found!\n\nThe device manager ended while COM1 was being searched, so the search could not finish. ";
  EXPECT_EQ(DeviceNotFoundText("A1", searched, {"COM1"}, true, "COM1"),
            ended + "Choose Program Device again: the device manager is started again and searches the ports once more.");
  // The way back is the command the user chose, which programs the logger again for it.
  EXPECT_EQ(DeviceNotFoundText("A1", searched, {"COM1"}, true, "COM1", false, ProgrammingCommand::kCalibrateDevice),
            ended + "Choose Calibrate Device again: the device manager is started again and searches the ports once "
                    "more.");
  const std::string online = DeviceNotFoundText("A1", searched, {"COM1"}, true, "", false, ProgrammingCommand::kGoOnline);
  EXPECT_TRUE(online.ends_with("\"Update all ports\") and close the chart and choose View > Diagram (F4) again."))
      << online;
  EXPECT_EQ(DeviceNotFoundText("A1", searched, {"COM1"}, true, "COM1", true),
            "A1 not found!\n\nThe session bus ended while COM1 was being searched, so the search could not finish. "
            "No device manager can be reached without it: save your work, quit KORAX and start it again in a "
            "desktop session.");
}

// A port another program holds is not "missing" (the manager reports it absent) nor silent: the
// message says it is in use and names its node.
TEST_F(DeviceSearch, NotFoundSaysWhenAnotherProgramHoldsThePort) {
  testing::SettingsScope settings;
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  {
    Registry machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Ports\\COM2", true));
    ASSERT_TRUE(machine.WriteString("InternalName", name));
  }
  {
    testing::NodeLockHolder holder(name);
    ASSERT_TRUE(holder.Locked());
    const std::string in_use = "COM2 is in use by another program, which holds its node " + std::string(name) +
                               ": close that program. ";
    EXPECT_EQ(DeviceNotFoundText("A1", {"COM1", "COM2"}, {}, true),
              "A1 not found!\n\n" + in_use + "Then choose Program Device again.");
    const std::string both = DeviceNotFoundText("A1", {"COM1", "COM2"}, {"COM1", "COM2"}, true);
    EXPECT_EQ(both.rfind("A1 not found!\n\n" + in_use + "No A1 answered on the port searched: COM1.\n\n", 0), 0u) << both;
  }
  EXPECT_NE(DeviceNotFoundText("A1", {"COM1", "COM2"}, {}, true)
                .find("None of the ports the device manager knows for this logger exists on this machine."),
            std::string::npos);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace qv::app

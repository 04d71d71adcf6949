// The device manager window's rules without a display, against simulated loggers on
// pseudo-terminals: the grid and its lock marks, the button rules, Update port (at once and in a
// scan), Disconnect with the forced-disconnect question, Connect, hiding instead of
// closing, and the tray picture.
#include "devman/gui/manager_window_presenter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "devman/gui/tests/window_test_support.h"
#include "devman/link/serial_port.h"
#include "testing/node_holders.h"
#include "model/ui/ui_services.h"

namespace qv {
namespace {

using qv::testing::kCom1;
using qv::testing::kCom2;
using qv::testing::kCom3;
using Request = ManagerWindowPresenter::WindowRequest;

class ManagerWindowPresenterTest : public ::testing::Test {
 protected:
  // The manager's start: the table, the window's creation, the first grid.
  void Start() {
    table_ = installation_.install.MakeTable();
    table_->SetLockWait(std::chrono::milliseconds(500));
    host_ = std::make_unique<qv::testing::InlineWindowHost>(*table_);
    presenter_ = std::make_unique<ManagerWindowPresenter>(*host_);
    host_->SetPresenter(presenter_.get());
    presenter_->FormCreate();
    host_->Start();
  }
  void TearDown() override {
    presenter_.reset();
    host_.reset();
    table_.reset();
  }

  // Every port scanned, as Update all ports does it for free ports.
  void ScanAll() {
    for (int port : {kCom1, kCom2, kCom3}) host_->StartScan(port);
  }
  const ManagerWindowPresenter::GridRow& Row(int row) const { return presenter_->Grid().at(static_cast<size_t>(row)); }
  bool Enabled(const char* control) { return presenter_->view()[control].enabled; }
  // A client opens the port.
  void OpenByClient(int port) {
    ASSERT_TRUE(table_->LockPort(port, true));
    table_->SetOpenedByClient(port, true);
    host_->RefreshPortMarks();
  }

  qv::testing::WindowInstallation installation_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  std::unique_ptr<tCommunication> table_;
  std::unique_ptr<qv::testing::InlineWindowHost> host_;
  std::unique_ptr<ManagerWindowPresenter> presenter_;
};

TEST_F(ManagerWindowPresenterTest, GridShowsPortsStatesAndDevices) {
  Start();
  ASSERT_EQ(presenter_->Grid().size(), 4u);
  EXPECT_EQ(Row(0), (ManagerWindowPresenter::GridRow{"", "Port", "Status", "Device", "", ""}));
  // Each port with the device it opens.
  const std::string com1 = "COM1 (" + installation_.loggers[kCom1].pty.path() + ")";
  const std::string com3 = "COM3 (" + installation_.loggers[kCom3].pty.path() + ")";
  EXPECT_EQ(Row(1), (ManagerWindowPresenter::GridRow{"", com1, "unused", "", "0", "0"}));
  EXPECT_EQ(Row(3), (ManagerWindowPresenter::GridRow{"", com3, "unused", "", "0", "2"}));
  EXPECT_EQ(host_->published, std::vector<uint32_t>{1});

  presenter_->UpdateAllButtonClick();
  EXPECT_EQ(host_->update_all, 1);
  ScanAll();
  // Found with the INI's first parameter set: its name in parentheses.
  EXPECT_EQ(Row(1)[2], "offline");
  EXPECT_EQ(Row(1)[3], "MX40 (slow)");
  EXPECT_EQ(Row(2)[3], "MX80 (slow)");
  EXPECT_EQ(Row(3)[2], "unused");
  EXPECT_EQ(Row(3)[3], "");
  EXPECT_EQ(host_->published, (std::vector<uint32_t>{1, 2, 3}));

  // A device known without a parameter set's name shows its type name alone.
  table_->SetIdentity(kCom3, table_->Port(kCom1)->identity);
  host_->UpdatePortGrid(true);
  EXPECT_EQ(Row(3)[3], "MX40");
  EXPECT_EQ(presenter_->SelectedPortIndex(), kCom1);
}

// Update port on the empty row says that there is no port to update; Connect and Disconnect do
// nothing.
TEST_F(ManagerWindowPresenterTest, WithoutPresentPortsOneEmptyRowAndTheCommandsDoNothing) {
  qv::testing::PortInstallation::SetPortCounts(0, 0, 0);
  Start();
  ASSERT_EQ(presenter_->Grid().size(), 2u);
  EXPECT_EQ(Row(1), ManagerWindowPresenter::GridRow{});
  EXPECT_EQ(presenter_->SelectedPortIndex(), 0);
  bool dialog_shown = false;
  presenter_->SetManualLinkDialog([&](int) { return dialog_shown = true; });
  presenter_->UpdateButtonClick();
  presenter_->ConnectButtonClick();
  presenter_->DisconnectButtonClick();
  EXPECT_FALSE(dialog_shown);
  EXPECT_EQ(host_->published, std::vector<uint32_t>{1});
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, NoPortListedText(*table_));
  EXPECT_EQ(ui_.shown()[0].text.rfind("No port is listed", 0), 0u);
}

// Ports come and go above the chosen one: the choice stays with its port, and Update port searches
// that port. When the chosen port itself goes, a row that is listed is chosen.
TEST_F(ManagerWindowPresenterTest, TheChosenPortStaysChosenWhenRowsMove) {
  Start();
  presenter_->CommStringGridSelectCell(2);
  ASSERT_EQ(presenter_->SelectedPortIndex(), kCom2);
  auto went = [&](int port, bool gone) {
    table_->SetRemoved(port, gone);
    table_->ProbeAllPorts();
    host_->UpdatePortGrid(true);
  };
  went(kCom1, true);
  EXPECT_EQ(presenter_->SelectedRow(), 1);
  EXPECT_EQ(presenter_->SelectedPortIndex(), kCom2);
  presenter_->UpdateButtonClick();
  EXPECT_EQ(host_->scans, std::vector<int>{kCom2});
  went(kCom1, false);
  EXPECT_EQ(presenter_->SelectedRow(), 2);
  EXPECT_EQ(presenter_->SelectedPortIndex(), kCom2);
  went(kCom2, true);
  EXPECT_NE(presenter_->SelectedPortIndex(), kCom2);
  EXPECT_TRUE(presenter_->SelectedPortIndex() == kCom1 || presenter_->SelectedPortIndex() == kCom3);
}

TEST_F(ManagerWindowPresenterTest, LockMarksFollowThePortLock) {
  Start();
  ASSERT_TRUE(table_->LockPort(kCom2, true));
  host_->RefreshPortMarks();
  EXPECT_EQ(Row(1)[0], "");
  EXPECT_EQ(Row(2)[0], "*");
  // A refill moves nothing: the mark stays with its port's row.
  host_->UpdatePortGrid(true);
  EXPECT_EQ(Row(2)[0], "*");
  ASSERT_TRUE(table_->LockPort(kCom2, false));
  host_->RefreshPortMarks();
  EXPECT_EQ(Row(2)[0], "");

  // Taken once the other program has let it go, a port shown "in use" shows its state at once.
  table_->ClosePortLink(kCom2);
  auto other = std::make_unique<SerialPort>();
  ASSERT_EQ(other->Open(installation_.loggers[kCom2].pty.path()), SerialPort::OpenResult::Opened);
  table_->ProbeAllPorts();
  host_->UpdatePortGrid(true);
  ASSERT_EQ(Row(2)[2], "in use");
  other.reset();
  ASSERT_TRUE(table_->LockPort(kCom2, true));
  host_->RefreshPortMarks();
  EXPECT_EQ(Row(2)[0], "*");
  EXPECT_EQ(Row(2)[2], "unused");
  ASSERT_TRUE(table_->LockPort(kCom2, false));
}

TEST_F(ManagerWindowPresenterTest, ButtonsFollowTheSelectedPort) {
  Start();
  ScanAll();  // COM1 and COM2 known, COM3 free
  OpenByClient(kCom2);
  table_->SetManuallyLinked(kCom3, true);
  host_->RefreshPortMarks();
  struct Case {
    int row;
    bool update, disconnect, connect;
  };
  for (const Case& c : {Case{1, true, true, true},     // device known
                        Case{2, true, true, false},    // opened by a client (locked)
                        Case{3, false, true, true}}) {  // manually linked
    presenter_->CommStringGridSelectCell(c.row);
    EXPECT_EQ(Enabled("UpdateButton"), c.update) << c.row;
    EXPECT_EQ(Enabled("DisconnectButton"), c.disconnect) << c.row;
    EXPECT_EQ(Enabled("ConnectButton"), c.connect) << c.row;
  }
  table_->SetManuallyLinked(kCom3, false);
  presenter_->CommStringGridSelectCell(3);
  EXPECT_FALSE(Enabled("DisconnectButton"));  // free, no device

  // A port another program holds cannot be connected by hand.
  SerialPort other;
  ASSERT_EQ(other.Open(installation_.loggers[kCom1].pty.path()), SerialPort::OpenResult::Opened);
  table_->ProbeAllPorts();
  host_->UpdatePortGrid(true);
  presenter_->CommStringGridSelectCell(1);
  EXPECT_EQ(Row(1)[2], "in use");
  EXPECT_FALSE(Enabled("ConnectButton"));
}

TEST_F(ManagerWindowPresenterTest, UpdatePortScansInAScanThread) {
  Start();
  presenter_->CommStringGridSelectCell(2);
  presenter_->UpdateButtonClick();
  EXPECT_EQ(host_->scans, std::vector<int>{kCom2});
  EXPECT_EQ(table_->Port(kCom2)->identity.Name(), "MX80");
  EXPECT_EQ(Row(2)[3], "MX80 (slow)");
  // The device found is published, and the update's end once more.
  EXPECT_EQ(host_->published, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(table_->LockedPortCount(), 0);
  EXPECT_EQ(Row(2)[0], "");
  EXPECT_FALSE(table_->Link(kCom2)->IsOpen());
  EXPECT_TRUE(table_->Modified());
  EXPECT_TRUE(ui_.shown().empty());

  // The same device again: checked, and as it answers the same it stays; the update's end is
  // published all the same. A logger that no longer answers on the port is forgotten, and the user
  // told that nothing answered.
  presenter_->UpdateButtonClick();
  EXPECT_EQ(host_->scans, (std::vector<int>{kCom2, kCom2}));
  EXPECT_EQ(host_->published.size(), 4u);
  EXPECT_EQ(Row(2)[3], "MX80 (slow)");
  EXPECT_TRUE(ui_.shown().empty());
  installation_.loggers[kCom2].logger.SetSilent(true);
  presenter_->UpdateButtonClick();
  EXPECT_EQ(Row(2)[3], "");
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, UpdateRefusal(kNothingAnswered, "COM2"));
}

// What the scan of an Update port met, said once it has ended, at the first click: another program
// took the port after it was listed, nothing answers on a free line, the port's device went (its
// line hung up and cannot be opened, as a pulled adapter's).
TEST_F(ManagerWindowPresenterTest, UpdatePortSaysWhatItsScanMet) {
  Start();
  SerialPort other;
  struct Case {
    const char* name;
    int row;
    std::function<void()> make, undo;
    UpdateRefused said;
    const char* state_after;  // the port's row afterwards, "" when it left the grid
  };
  const Case cases[] = {
      {"taken by another program after it was listed", 1,
       [&] { ASSERT_EQ(other.Open(installation_.loggers[kCom1].pty.path()), SerialPort::OpenResult::Opened); },
       [&] { other.Close(); }, kRefusedInUse, "in use"},
      {"nothing answers", 3, [] {}, [] {}, kNothingAnswered, "unused"},
      {"its device went", 1, [&] { ASSERT_TRUE(installation_.loggers[kCom1].pty.HangUp()) << "the line could not be hung up"; },
       [&] { installation_.loggers[kCom1].pty.PlugBack(); }, kDeviceWent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_->ProbeAllPorts();
    host_->UpdatePortGrid(true);
    presenter_->CommStringGridSelectCell(c.row);
    const int port = presenter_->SelectedPortIndex();
    const std::string name = table_->Port(port)->name;
    ASSERT_EQ(Row(c.row)[2], "unused") << "listed as free";
    c.make();
    const size_t told = ui_.shown().size(), published = host_->published.size();
    presenter_->UpdateButtonClick();
    ASSERT_EQ(ui_.shown().size(), told + 1);
    EXPECT_EQ(ui_.shown().back().text, UpdateRefusal(c.said, name));
    EXPECT_GT(host_->published.size(), published) << "the update's end is published";
    std::string shown_state;
    for (size_t r = 1; r < presenter_->Grid().size(); ++r)
      if (Row(static_cast<int>(r))[5] == std::to_string(port)) shown_state = Row(static_cast<int>(r))[2];
    EXPECT_EQ(shown_state, c.state_after);
    c.undo();
  }
}

// A port whose node is there but that the user may not open fails to open as a pulled adapter's
// does: Update port and Update all ports name the node with its owner and group, not an unplug.
TEST_F(ManagerWindowPresenterTest, APortTheUserMayNotOpenIsNamedWithItsRightsNotAsUnplugged) {
  Start();
  presenter_->CommStringGridSelectCell(1);
  ASSERT_EQ(presenter_->SelectedPortIndex(), kCom1);
  const std::string node = installation_.loggers[kCom1].pty.path();
  struct stat before {};
  ASSERT_EQ(stat(node.c_str(), &before), 0);
  // chmod 600 on root's node (on the test's own, chmod 000, when it does not run as root).
  ASSERT_EQ(chmod(node.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
  const auto said = qv::testing::AsNormalUser([&] {
    presenter_->UpdateButtonClick();
    const std::string update = ui_.shown().empty() ? "" : ui_.shown().back().text;
    // Update all ports: when the search met it, and afterwards, with the port out of the grid.
    return update + "\n" + UpdateAllText(*table_, {{kCom1, ScanOutcome::kDeviceWent}, {kCom2, ScanOutcome::kDeviceKnown}}) +
           "\n" + UpdateAllText(*table_, {});
  });
  ASSERT_EQ(chmod(node.c_str(), before.st_mode & 07777), 0);
  ASSERT_TRUE(said) << "no child without root's rights could be run";
  const std::string rights = "You may not open COM1: its node " + node + " belongs to the user \"";
  const std::string way_back = "Then click \"Update all ports\": the port is listed again.";
  const size_t first = said->find('\n'), second = said->find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  const std::string update = said->substr(0, first), all = said->substr(first + 1, second - first - 1),
                    none = said->substr(second + 1);
  EXPECT_EQ(update.rfind(rights, 0), 0u) << update;
  EXPECT_TRUE(update.ends_with(way_back)) << update;
  EXPECT_EQ(all.rfind("Update all ports has ended. Devices answered on COM2. " + rights, 0), 0u) << all;
  EXPECT_TRUE(all.ends_with(way_back)) << all;
  EXPECT_EQ(all.find("Unplugged"), std::string::npos) << all;
  EXPECT_EQ(none.rfind("Update all ports found no port to search: every port is in use, linked by hand or hidden, or "
                       "none is connected. " + rights, 0),
            0u)
      << none;

  EXPECT_EQ(none.find("  "), std::string::npos) << none;

  // With its rights back the port is no longer named so.
  EXPECT_EQ(PortRightsText(*table_->Port(kCom1)), "");
}

// A known logger's port that another program holds: a client's opening that finds it held shows the
// port in use (not "offline"), and Update port names the program's hold on its node.
TEST_F(ManagerWindowPresenterTest, AKnownPortAnotherProgramHoldsShowsInUseAndUpdateNamesTheHold) {
  Start();
  presenter_->CommStringGridSelectCell(1);
  ASSERT_EQ(presenter_->SelectedPortIndex(), kCom1);
  presenter_->UpdateButtonClick();
  ASSERT_EQ(Row(1)[2], "offline");
  const std::string node = installation_.loggers[kCom1].pty.path();
  qv::testing::NodeLockHolder holder(node);
  ASSERT_TRUE(holder.Locked());

  EXPECT_FALSE(table_->LockPort(kCom1, true));  // as a client's OpenDevice takes the port
  host_->RefreshPortMarks();
  EXPECT_EQ(Row(1)[2], "in use");
  const size_t told = ui_.shown().size();
  presenter_->UpdateButtonClick();
  ASSERT_EQ(ui_.shown().size(), told + 1);
  EXPECT_EQ(ui_.shown().back().text, "COM1 is in use by another program, which holds its node " + node + ": close that program.");
}

// With no port this user may open, the grid holds one empty row, and Update port on it says why
// nothing is listed instead of doing nothing without a word.
TEST_F(ManagerWindowPresenterTest, UpdatePortOnTheEmptyRowSaysWhyNoPortIsListed) {
  Start();
  std::vector<std::pair<std::string, mode_t>> nodes;
  for (int port : {kCom1, kCom2, kCom3}) {
    const std::string node = installation_.loggers[port].pty.path();
    struct stat before {};
    ASSERT_EQ(stat(node.c_str(), &before), 0);
    nodes.emplace_back(node, before.st_mode & 07777);
    ASSERT_EQ(chmod(node.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
  }
  const auto said = qv::testing::AsNormalUser([&] {
    table_->ProbeAllPorts();
    host_->UpdatePortGrid(true);
    if (presenter_->Grid().size() != 2 || !presenter_->SelectedRowIsEmpty()) return std::string("a port is listed");
    presenter_->UpdateButtonClick();
    return ui_.shown().empty() ? std::string("nothing said") : ui_.shown().back().text;
  });
  for (const auto& [node, mode] : nodes) ASSERT_EQ(chmod(node.c_str(), mode), 0);
  ASSERT_TRUE(said) << "no child without root's rights could be run";
  EXPECT_EQ(said->rfind("No port is listed, so there is none to update. You may not open COM1: its node " +
                            installation_.loggers[kCom1].pty.path(),
                        0),
            0u)
      << *said;
  EXPECT_NE(said->find("You may not open COM3"), std::string::npos) << *said;
  EXPECT_TRUE(said->ends_with("Then click \"Update all ports\": the ports are listed again.")) << *said;
}

// The commands that cannot act on the chosen port say why and change nothing: Connect on a hidden
// port names the way to show it, Connect and Disconnect while a scan holds the port, Update all
// ports while the ports are deactivated.
TEST_F(ManagerWindowPresenterTest, CommandsThatCannotActSayWhy) {
  Start();
  ScanAll();  // COM1 and COM2 known, COM3 free
  bool dialog_shown = false;
  presenter_->SetManualLinkDialog([&](int) { return dialog_shown = true; });
  struct Case {
    const char* name;
    int row;
    std::function<void()> make, click, undo;
    UpdateRefused said;
  };
  auto connect = [&] { presenter_->ConnectButtonClick(); };
  auto check = [&] { ASSERT_TRUE(table_->LockPort(kCom1, true)); };
  auto checked = [&] {
    table_->ClosePortLink(kCom1);
    ASSERT_TRUE(table_->LockPort(kCom1, false));
  };
  const Case cases[] = {
      {"Connect on a hidden port", 3, [&] { table_->SetSuspended(kCom3, true); }, connect,
       [&] { table_->SetSuspended(kCom3, false); }, kRefusedSuspended},
      {"Connect while a scan holds the port", 1, check, connect, checked, kRefusedBeingChecked},
      {"Disconnect while a scan holds the port", 1, check, [&] { presenter_->DisconnectButtonClick(); }, checked,
       kRefusedBeingChecked},
      {"Update all ports while deactivated", 1, [&] { host_->active = false; }, [&] { presenter_->UpdateAllButtonClick(); },
       [&] { host_->active = true; }, kRefusedAllDeactivated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presenter_->CommStringGridSelectCell(c.row);
    const std::string port = c.said == kRefusedAllDeactivated ? "" : table_->Port(presenter_->SelectedPortIndex())->name;
    c.make();
    const size_t told = ui_.shown().size();
    c.click();
    ASSERT_EQ(ui_.shown().size(), told + 1);
    EXPECT_EQ(ui_.shown().back().text, UpdateRefusal(c.said, port));
    c.undo();
  }
  EXPECT_FALSE(dialog_shown);
  EXPECT_EQ(host_->update_all, 0);
  EXPECT_FALSE(table_->Port(kCom1)->suspended);
  EXPECT_EQ(table_->Port(kCom1)->identity.Name(), "MX40");
  EXPECT_NE(UpdateRefusal(kRefusedSuspended, "COM3").find("\"Hide port from Quorvik Device Manager\""), std::string::npos);
}

// Update all ports says at its end what it met where a port found no device; when every port
// answered the grid says it, and a round without a port to search says so too.
TEST_F(ManagerWindowPresenterTest, UpdateAllPortsSaysWhatItMetAtItsEnd) {
  Start();
  using Outcomes = std::vector<std::pair<int, ScanOutcome>>;
  const struct {
    Outcomes outcomes;
    std::string said;
  } cases[] = {
      {{{kCom1, ScanOutcome::kDeviceKnown}, {kCom2, ScanOutcome::kDeviceKnown}}, ""},
      {{{kCom2, ScanOutcome::kNothingAnswered}, {kCom1, ScanOutcome::kDeviceKnown}},
       "Update all ports has ended. Devices answered on COM1. No device answered on COM2: check that the logger is "
       "connected and switched on."},
      {{{kCom1, ScanOutcome::kDeviceWent}, {kCom2, ScanOutcome::kInUse}},
       "Update all ports has ended. Unplugged during the search: COM1. Not searched, being in use or checked: COM2."},
      {{}, "Update all ports found no port to search: every port is in use, linked by hand or hidden, or none is "
           "connected."},
  };
  for (const auto& c : cases) {
    const size_t told = ui_.shown().size();
    presenter_->UpdateAllButtonClick();
    ASSERT_TRUE(host_->update_all_ended);
    host_->update_all_ended(c.outcomes);
    ASSERT_EQ(ui_.shown().size(), told + (c.said.empty() ? 0 : 1));
    if (!c.said.empty()) { EXPECT_EQ(ui_.shown().back().text, c.said); }
  }
  EXPECT_NE(UpdateRefusal(kRefusedAllDeactivated, "").find("start it again"), std::string::npos);
}

// Update port that cannot search says why, and sends nothing.
TEST_F(ManagerWindowPresenterTest, UpdatePortThatCannotSearchSaysWhy) {
  Start();
  ScanAll();  // COM1 and COM2 known, COM3 free
  const size_t scans = host_->scans.size();
  struct Case {
    const char* name;
    int row;
    std::function<void()> make, undo;
    UpdateRefused reason;
  };
  SerialPort other;
  const Case cases[] = {
      {"deactivated", 1, [&] { host_->active = false; }, [&] { host_->active = true; }, kRefusedDeactivated},
      {"manually linked", 3, [&] { table_->SetManuallyLinked(kCom3, true); }, [&] { table_->SetManuallyLinked(kCom3, false); },
       kRefusedManuallyLinked},
      {"suspended", 3, [&] { table_->SetSuspended(kCom3, true); }, [&] { table_->SetSuspended(kCom3, false); }, kRefusedSuspended},
      {"opened by a client", 2, [&] { OpenByClient(kCom2); },
       [&] {
         table_->SetOpenedByClient(kCom2, false);
         table_->LockPort(kCom2, false);
       },
       kRefusedOpenedByClient},
      {"being checked", 1, [&] { ASSERT_TRUE(table_->LockPort(kCom1, true)); },
       [&] {
         table_->ClosePortLink(kCom1);
         table_->LockPort(kCom1, false);
       },
       kRefusedBeingChecked},
      {"in use by another program", 1,
       [&] {
         ASSERT_EQ(other.Open(installation_.loggers[kCom1].pty.path()), SerialPort::OpenResult::Opened);
         table_->ProbeAllPorts();
         host_->UpdatePortGrid(true);
       },
       [&] { other.Close(); }, kRefusedInUse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    presenter_->CommStringGridSelectCell(c.row);
    const std::string port = table_->Port(presenter_->SelectedPortIndex())->name;
    const size_t told = ui_.shown().size();
    presenter_->UpdateButtonClick();
    ASSERT_EQ(ui_.shown().size(), told + 1);
    EXPECT_EQ(ui_.shown().back().text, UpdateRefusal(c.reason, port));
    EXPECT_EQ(host_->scans.size(), scans);
    c.undo();
  }
  EXPECT_EQ(table_->Port(kCom1)->identity.Name(), "MX40") << "nothing was forgotten on the way";
}

TEST_F(ManagerWindowPresenterTest, UpdatePortInAScanThreadWhenTheOptionSaysSo) {
  installation_.SetOption("OwnSingleScanThread", 1);
  Start();
  presenter_->CommStringGridSelectCell(1);
  presenter_->UpdateButtonClick();
  EXPECT_EQ(host_->scans, std::vector<int>{kCom1});
  EXPECT_EQ(Row(1)[3], "MX40 (slow)");
}

TEST_F(ManagerWindowPresenterTest, UpdatePortOfAPortHeldElsewhereWaitsUntilItIsFree) {
  Start();
  auto other = std::make_unique<SerialPort>();
  ASSERT_EQ(other->Open(installation_.loggers[kCom1].pty.path()), SerialPort::OpenResult::Opened);
  table_->ProbeAllPorts();
  host_->UpdatePortGrid(true);
  presenter_->CommStringGridSelectCell(1);
  presenter_->UpdateButtonClick();
  EXPECT_EQ(table_->GetPortState(kCom1), kPortInUseByOtherProgram);
  EXPECT_EQ(host_->published, std::vector<uint32_t>{1});
  other.reset();
  presenter_->UpdateButtonClick();
  EXPECT_EQ(table_->GetPortState(kCom1), kPortDeviceKnown);
  EXPECT_EQ(Row(1)[2], "offline");
}

TEST_F(ManagerWindowPresenterTest, DisconnectOfAClientsPortAsksOnlyWhenForcingIsAllowed) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    installation_.SetOption("ForcedClosePossible", allowed ? 1 : 0);
    Start();
    OpenByClient(kCom2);
    presenter_->CommStringGridSelectCell(2);
    if (allowed) {
      ui_.Answer(IDNO);
      ui_.Answer(IDYES);
    }
    presenter_->DisconnectButtonClick();  // No: nothing happens
    if (!allowed) {
      // Nothing is asked; the user is told why the port stays.
      ASSERT_EQ(ui_.shown().size(), 1u);
      EXPECT_EQ(ui_.shown()[0].text, UpdateRefusal(kRefusedOpenedByClient, "COM2"));
      EXPECT_EQ(ui_.shown()[0].flags & MB_YESNO, 0u);
      EXPECT_EQ(table_->GetPortState(kCom2), kPortOpenedByClient);
      TearDown();
      continue;
    }
    ASSERT_EQ(ui_.shown().size(), 2u) << "the sentence of the round without forcing, and the question";
    EXPECT_EQ(ui_.shown()[1].text, "ATTENTION: You are about to force port COM2 offline which is already used by an "
                                   "application. Do you really want to force this port offline?");
    EXPECT_EQ(ui_.shown()[1].caption, "Quorvik Device Manager");
    EXPECT_EQ(ui_.shown()[1].flags, 0x104u);
    EXPECT_EQ(table_->GetPortState(kCom2), kPortOpenedByClient);
    presenter_->DisconnectButtonClick();  // Yes
    EXPECT_FALSE(table_->Port(kCom2)->opened_by_client);
    EXPECT_FALSE(table_->Port(kCom2)->locked);
    EXPECT_FALSE(table_->Link(kCom2)->IsOpen());
    EXPECT_EQ(Row(2)[0], "");
    EXPECT_EQ(Row(2)[2], "unused");
  }
}

TEST_F(ManagerWindowPresenterTest, DisconnectForgetsADeviceAndAManualLink) {
  Start();
  ScanAll();
  host_->published.clear();
  presenter_->CommStringGridSelectCell(1);
  presenter_->DisconnectButtonClick();
  EXPECT_FALSE(table_->Port(kCom1)->identity.HoldsDevice());
  EXPECT_EQ(Row(1)[2], "unused");
  EXPECT_EQ(host_->published.size(), 1u);

  table_->SetManuallyLinked(kCom3, true);
  ASSERT_TRUE(table_->SetPortOffline(kCom3, true));
  presenter_->CommStringGridSelectCell(3);
  presenter_->DisconnectButtonClick();
  EXPECT_FALSE(table_->Port(kCom3)->manually_linked);
  EXPECT_FALSE(table_->Port(kCom3)->suspended);
  EXPECT_EQ(host_->published.size(), 2u);
}

TEST_F(ManagerWindowPresenterTest, ConnectSuspendsThePortAndACancelGivesItsFlagBack) {
  Start();
  std::vector<int> asked;
  bool confirm = false;
  presenter_->SetManualLinkDialog([&](int port) {
    asked.push_back(port);
    EXPECT_TRUE(table_->Port(port)->suspended);
    return confirm;
  });
  presenter_->CommStringGridSelectCell(3);
  presenter_->ConnectButtonClick();
  EXPECT_EQ(asked, std::vector<int>{kCom3});
  EXPECT_FALSE(table_->Port(kCom3)->suspended);
  EXPECT_EQ(host_->published, std::vector<uint32_t>{1});

  // A manual link that is suspended keeps its flag through a cancel.
  table_->SetManuallyLinked(kCom3, true);
  ASSERT_TRUE(table_->SetPortOffline(kCom3, true));
  presenter_->ConnectButtonClick();
  EXPECT_TRUE(table_->Port(kCom3)->suspended);

  confirm = true;
  presenter_->ConnectButtonClick();
  EXPECT_TRUE(table_->Modified());
  EXPECT_EQ(host_->published, (std::vector<uint32_t>{1, 2}));

  // A suspended port without a manual link is not offered (the user is told how to show it).
  table_->SetManuallyLinked(kCom3, false);
  presenter_->ConnectButtonClick();
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(ui_.shown().size(), 1u);
}

TEST_F(ManagerWindowPresenterTest, CloseOnlyHidesWhileClientsHoldTheManager) {
  Start();
  EXPECT_EQ(presenter_->OkButtonClick(), Request::Hide);
  EXPECT_EQ(presenter_->CloseButtonClick(), Request::Close);
  host_->clients = 1;
  EXPECT_EQ(presenter_->CloseButtonClick(), Request::Hide);
  struct Case {
    uint32_t command;
    int32_t clients;
    Request request;
  };
  for (const Case& c : {Case{0, 1, Request::Show}, Case{1, 0, Request::Hide}, Case{2, 1, Request::None},
                        Case{2, 0, Request::Close}, Case{3, 1, Request::Close}, Case{4, 0, Request::None}}) {
    host_->clients = c.clients;
    EXPECT_EQ(presenter_->ControlMessage(c.command), c.request) << c.command << " " << c.clients;
  }
}

TEST_F(ManagerWindowPresenterTest, TrayPictureFollowsClosingDeactivationAndLocks) {
  struct Case {
    bool closing, deactivated;
    int32_t locked;
    TrayPicture picture;
  };
  for (const Case& c : {Case{false, false, 0, TrayPicture::TrayIcon}, Case{false, false, 2, TrayPicture::TrayIcon},
                        Case{false, true, 0, TrayPicture::TrayIconStop2}, Case{false, true, 1, TrayPicture::TrayIconStop1},
                        Case{true, true, 0, TrayPicture::TrayIconAbort}, Case{true, false, 1, TrayPicture::TrayIconAbort}})
    EXPECT_EQ(ChooseTrayPicture(c.closing, c.deactivated, c.locked), c.picture);

  Start();
  EXPECT_EQ(presenter_->CurrentTrayPicture(), TrayPicture::TrayIcon);
  EXPECT_EQ(presenter_->TrayTip(), "Quorvik Device Manager");
  // The deactivate controls are hidden; the tray menu entry toggles the box and the manager's state.
  EXPECT_FALSE(presenter_->view()["DeactivateCheckBox"].visible);
  EXPECT_FALSE(presenter_->view()["DeactivateMenu"].visible);
  presenter_->DeactivateMenuClick();
  EXPECT_FALSE(host_->active);
  EXPECT_TRUE(presenter_->view()["DeactivateCheckBox"].checked);
  ASSERT_TRUE(table_->LockPort(kCom1, true));
  host_->RefreshPortMarks();
  EXPECT_EQ(presenter_->CurrentTrayPicture(), TrayPicture::TrayIconStop1);
  ASSERT_TRUE(table_->LockPort(kCom1, false));
  host_->RefreshPortMarks();
  EXPECT_EQ(presenter_->CurrentTrayPicture(), TrayPicture::TrayIconStop2);
  // Active again (a client's SetStatus): the next refresh of the marks shows the normal picture.
  host_->active = true;
  ASSERT_TRUE(table_->LockPort(kCom1, true));
  host_->RefreshPortMarks();
  EXPECT_EQ(presenter_->CurrentTrayPicture(), TrayPicture::TrayIcon);
  EXPECT_FALSE(presenter_->view()["DeactivateCheckBox"].checked);
  ASSERT_TRUE(table_->LockPort(kCom1, false));
  host_->closing = true;
  presenter_->UpdateTrayPicture();
  EXPECT_EQ(presenter_->CurrentTrayPicture(), TrayPicture::TrayIconAbort);
}

TEST_F(ManagerWindowPresenterTest, HelpOpensTheHelpPageInTheDataFolderOrSaysItIsMissing) {
  Start();
  std::vector<std::string> opened;
  presenter_->SetHelpViewer([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  presenter_->HelpButtonClick();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_NE(ui_.shown()[0].text.find("help/qdm.html"), std::string::npos) << ui_.shown()[0].text;
  std::filesystem::create_directories(installation_.install.program.File("help"));
  installation_.install.WriteFile("help/qdm.html", "help");
  presenter_->HelpButtonClick();
  EXPECT_EQ(opened, std::vector<std::string>{installation_.install.program.File("help/qdm.html")});
  EXPECT_EQ(ui_.shown().size(), 1u);
  // A desktop with no program for the page: said so, naming the page.
  presenter_->SetHelpViewer([](const std::string&) { return false; });
  presenter_->HelpButtonClick();
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[1].text, "The help file \"" + installation_.install.program.File("help/qdm.html") +
                                     "\" cannot be shown: the desktop has no program set up to show it.");
  // Without its INI file the manager still finds the help beside the program.
  opened.clear();
  TearDown();
  ASSERT_TRUE(std::filesystem::remove(installation_.install.program.File("qvdevman.INI")));
  Start();
  presenter_->SetHelpViewer([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  presenter_->HelpButtonClick();
  EXPECT_EQ(opened, std::vector<std::string>{installation_.install.program.File("help/qdm.html")});
}

}  // namespace
}  // namespace qv

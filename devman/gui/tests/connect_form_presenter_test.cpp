// The manual link dialog's rules: which devices a port is offered, the parameter list, and what OK
// leaves on the port (a device with its set, or "<unknown device>").
#include "devman/gui/connect_form_presenter.h"

#include <gtest/gtest.h>

#include "devman/gui/devman_strings.h"
#include "devman/gui/manager_window_presenter.h"
#include "devman/gui/tests/dialog_test_support.h"
#include "devman/gui/tests/window_test_support.h"
#include "model/ui/ui_services.h"

namespace qv {
namespace {

using namespace qv::testing;

// Left, top, width and height. The dialog takes over 40, 30 and 319 at once, while the width of
// 451 is reached when the list of sets becomes visible.
constexpr WindowPlacement kWindow{40, 30, 451, 319};

class ConnectFormPresenterTest : public ::testing::Test {
 protected:
  // Replaces any earlier dialog but keeps the table, so what a former OK did to a port is still
  // there at the next opening.
  ConnectFormPresenter& Open(int port) {
    dialog_ = std::make_unique<ConnectFormPresenter>(*table_, port, kWindow);
    dialog_->FormCreate();
    return *dialog_;
  }
  // Setting the index alone runs no handler, so the click is called by hand, after the index it
  // depends on.
  void Choose(int item) {
    dialog_->view()["DeviceListBox"].item_index = item;
    dialog_->DeviceListBoxClick();
  }
  const gui::ControlState& Control(const char* name) { return dialog_->view()[name]; }

  // The order matters: table_ is made from installation_, and the dialog is given a reference to
  // the table, so it has to be destroyed first.
  DialogInstallation installation_;
  std::unique_ptr<tCommunication> table_ = installation_.MakeTable();
  std::unique_ptr<ConnectFormPresenter> dialog_;
};

// The serial and the parallel port are offered different devices, with "Both" on either list; the
// third port is offered even "Neither" and "No flags". Item 0 is the unknown device and is
// preselected.
TEST_F(ConnectFormPresenterTest, OffersDevicesByTheFlagsOfThePortsKind) {
  const std::string unknown = "<unknown device>";
  struct Case {
    int port;
    std::vector<std::string> offered;
  } cases[] = {
      {kDlgCom1, {unknown, "Com only", "Both"}},
      {kDlgLpt1, {unknown, "Lpt only", "Both"}},
      {kDlgPelix1, {unknown, "Com only", "Lpt only", "Both", "Neither", "No flags"}},
  };
  for (const Case& c : cases) {
    Open(c.port);
    EXPECT_EQ(Control("DeviceListBox").items, c.offered) << c.port;
    EXPECT_EQ(Control("DeviceListBox").item_index, 0);
    EXPECT_FALSE(Control("DcbListBox").visible);
    EXPECT_FALSE(Control("DcbLabel").visible);
  }
  // The loop ended on another port, so COM1 is opened again for the caption and the placement.
  Open(kDlgCom1);
  EXPECT_EQ(dialog_->view().caption, "Connect COM1 ");
  EXPECT_EQ(dialog_->Placement().left, 40);
  EXPECT_EQ(dialog_->Placement().top, 30);
  EXPECT_EQ(dialog_->Placement().width, ConnectFormPresenter::kNarrowWidth);
  EXPECT_EQ(dialog_->Placement().height, 319);
}

TEST_F(ConnectFormPresenterTest, ADeviceWithOneSetIsLinkedWithItWithoutTheList) {
  ASSERT_TRUE(table_->SetPortOffline(kDlgCom1, true));  // as the Connect port command leaves it
  Open(kDlgCom1);
  Choose(1);  // "Com only"
  EXPECT_TRUE(Control("DcbListBox").items.empty());
  EXPECT_FALSE(Control("DcbListBox").visible);
  EXPECT_EQ(dialog_->Placement().width, ConnectFormPresenter::kNarrowWidth);

  dialog_->OkButtonClick();
  // This is a copy of the port's state, so it is fetched after OK; one taken earlier would still
  // show the old values.
  const tCommTag port = *table_->Port(kDlgCom1);
  EXPECT_EQ(port.identity.Name(), "MX40");
  EXPECT_EQ(port.line_settings_name, "one");
  EXPECT_EQ(port.line_settings, DcbOf(9600));
  EXPECT_EQ(port.timeout, 250u);
  EXPECT_TRUE(port.manually_linked);
  // The port went in offline; linking a device has to lift the suspension.
  EXPECT_FALSE(port.suspended);
  EXPECT_EQ(port.driver, 0);  // "MX40" in drivers.ini
}

TEST_F(ConnectFormPresenterTest, SeveralSetsShowTheListWithThePreselectedSet) {
  Open(kDlgCom1);
  Choose(2);  // "Both"
  EXPECT_EQ(Control("DcbListBox").items, (std::vector<std::string>{"a", "b"}));
  // Index 1 is "b", so OK without a click in this list must link the second set, as checked below.
  EXPECT_EQ(Control("DcbListBox").item_index, 1);
  EXPECT_TRUE(Control("DcbListBox").visible);
  EXPECT_TRUE(Control("DcbLabel").visible);
  EXPECT_EQ(dialog_->Placement().width, 451);

  // A device with one set empties the list, which stays visible.
  Choose(1);
  EXPECT_TRUE(Control("DcbListBox").items.empty());
  EXPECT_TRUE(Control("DcbListBox").visible);

  // Coming back to the device has to refill the emptied list and preselect "b" anew, which the
  // link below depends on.
  Choose(2);
  dialog_->OkButtonClick();
  const tCommTag port = *table_->Port(kDlgCom1);
  EXPECT_EQ(port.identity.Name(), "MX80");
  EXPECT_EQ(port.line_settings_name, "b");
  EXPECT_EQ(port.line_settings, DcbOf(38400));
  // The set's time-out of 0 would switch the link's limits off: the default is used.
  EXPECT_EQ(port.timeout, kDefaultPortTimeout);
}

TEST_F(ConnectFormPresenterTest, ADeviceWithoutASetForThePortsKindLeavesThePortAsItWas) {
  ASSERT_TRUE(table_->SetPortOffline(kDlgLpt1, true));
  Open(kDlgLpt1);
  Choose(1);  // "Lpt only": no "LptDCB"
  dialog_->OkButtonClick();
  const tCommTag port = *table_->Port(kDlgLpt1);
  // No set means no link: the port holds no device and stays suspended, although OK was pressed.
  EXPECT_FALSE(port.identity.HoldsDevice());
  EXPECT_TRUE(port.manually_linked);
  EXPECT_TRUE(port.suspended);

  // "Both" has one parallel set: linked with it, without the list.
  Open(kDlgLpt1);
  // The port is still suspended from the first half, so the last check shows that this link lifts
  // it.
  Choose(2);
  EXPECT_FALSE(Control("DcbListBox").visible);
  dialog_->OkButtonClick();
  EXPECT_EQ(table_->Port(kDlgLpt1)->identity.Name(), "MX80");
  EXPECT_EQ(table_->Port(kDlgLpt1)->line_settings_name, "l");
  EXPECT_EQ(table_->Port(kDlgLpt1)->timeout, 90u);
  EXPECT_FALSE(table_->Port(kDlgLpt1)->suspended);
}

TEST_F(ConnectFormPresenterTest, AnInvalidIniFileOffersOnlyTheUnknownDevice) {
  // The file lists a device under [Devices], so the bare offer checked below cannot be explained
  // by an empty section.
  installation_.install.WriteFile("qvdevman.INI", "[Version]\r\nId=OTHER\r\nMajorVersion=1\r\n[Devices]\r\n"
                                                  "Device0=\"Com only\",\"comdev\",3\r\n");
  // Made anew once the file is replaced. No dialog is open at this point, so none refers to the
  // table that goes away.
  table_ = installation_.MakeTable();
  Open(kDlgCom1);
  EXPECT_EQ(Control("DeviceListBox").items, std::vector<std::string>{"<unknown device>"});
  dialog_->OkButtonClick();
  EXPECT_TRUE(table_->Port(kDlgCom1)->manually_linked);
}

// Through the window's Connect port command: "<unknown device>" leaves COM1 manually linked,
// suspended and without a device, shown as "in use".
TEST(ConnectPortCommand, UnknownDeviceLeavesThePortSuspendedAndInUse) {
  WindowInstallation installation;
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  auto table = installation.install.MakeTable();
  // Host and window need each other: the window is built on the host, which is then given the
  // window before FormCreate and Start run.
  InlineWindowHost host(*table);
  ManagerWindowPresenter window(host);
  host.SetPresenter(&window);
  window.FormCreate();
  host.Start();
  // Takes the place of the modal dialog: it runs the real presenter on the window's table and
  // presses OK without choosing, which leaves item 0 selected.
  window.SetManualLinkDialog([&](int port) {
    ConnectFormPresenter dialog(*table, port, kWindow);
    dialog.FormCreate();
    EXPECT_EQ(dialog.view()["DeviceListBox"].items.at(0), DevManString(kStrUnknownDevice));
    dialog.OkButtonClick();
    return true;
  });
  // Row 1 is COM1, the port checked below; it has to be selected before the button is pressed.
  window.CommStringGridSelectCell(1);
  window.ConnectButtonClick();

  const tCommTag port = *table->Port(kCom1);
  EXPECT_TRUE(port.manually_linked);
  EXPECT_TRUE(port.suspended);
  EXPECT_FALSE(port.identity.HoldsDevice());
  EXPECT_EQ(window.Grid().at(1)[2], "in use");
  EXPECT_EQ(window.Grid().at(1)[3], "");
}

}  // namespace
}  // namespace qv

#include "gui/dialogs/core/add_device_presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/driver/device_manager_client.h"
#include "model/driver/tests/driver_test_support.h"
#include "model/ui/ui_services.h"

namespace qv::gui {
namespace {

using qv::testing::Description;

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

// Two drivers, Alpha and Beta, and a logger of Beta connected on COM1.
class AddDevicePresenterTest : public qv::testing::DriverFixture {
 protected:
  void SetUp() override {
    AddDriver(Description("ALPHA", "AnalogInCount=1\n", "F6", "Alpha"));
    AddDriver(Description("BETA", "", "F6", "Beta"));
    AddDriver(Description("BROKEN", "AnalogInCount=99999\n", "F6", "Broken"));
    ReadDrivers();
    client.Connect("COM1", 2);
    drivers.UpdateDeviceList();
  }

  // No logger listed; a search checks COM1 and COM3 and finds one of the driver on COM3, each port
  // answered when the test says so (client.AnswerProbe).
  void LoggerOnlyASearchFinds(int driver) {
    client.Disconnect("COM1");
    drivers.UpdateDeviceList();
    client.present_ports = {"COM1", "COM3"};
    client.PlaceLogger("COM3", driver);
    client.hold_probes = true;
  }

  std::vector<tDevice*> Devices() {
    std::vector<tDevice*> devices;
    for (size_t i = 0; i < doc.DevicesRoot()->ChildCount(); ++i) {
      devices.push_back(doc.GetDevice(doc.DevicesRoot()->Child(i)));
    }
    return devices;
  }

  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
};

TEST_F(AddDevicePresenterTest, ShowsTheDirectorysLinesAndFollowsThem) {
  AddDevicePresenter presenter(drivers);
  const ViewModel& view = presenter.view();
  EXPECT_EQ(view.caption, "Add Device");
  EXPECT_EQ(view.Find("ListBox")->items,
            (std::vector<std::string>{"Beta (COM1)", "Alpha (Offline)", "Beta (Offline)", "Broken (Offline)"}));
  EXPECT_TRUE(view.Find("Button1")->is_default);

  // Coming forward, the dialog chooses the first line for the keys to start from.
  presenter.view()["ListBox"].item_index = 2;
  presenter.FormActivate();
  EXPECT_EQ(presenter.view()["ListBox"].item_index, 0);
  EXPECT_EQ(presenter.view().focus, "ListBox");

  // A notification rebuilds the directory's list, and the dialog's list follows.
  client.Connect("COM2", 1);
  drivers.UpdateDeviceList();
  EXPECT_EQ(presenter.view()["ListBox"].items.front(), "Beta (COM1)");
  EXPECT_EQ(presenter.view()["ListBox"].items[1], "Alpha (COM2)");
}

TEST_F(AddDevicePresenterTest, AddsTheChosenDeviceOnItsPort) {
  AddDevicePresenter presenter(drivers);
  presenter.SetActiveDocument(&doc);
  presenter.FormActivate();
  presenter.view()["ListBox"].item_index = 0;
  ASSERT_FALSE(doc.Modified);
  presenter.Button1Click();
  EXPECT_EQ(presenter.modal_result(), AddDevicePresenter::kModalOk);
  EXPECT_TRUE(doc.Modified) << "a new device is work that closing must ask about";
  ASSERT_EQ(Devices().size(), 1u);
  EXPECT_EQ(Text(Devices()[0]->Id), "BETA");
  EXPECT_EQ(Text(Devices()[0]->Port), "COM1");

  presenter.FormActivate();
  presenter.view()["ListBox"].item_index = 1;
  presenter.Button1Click();
  ASSERT_EQ(Devices().size(), 2u);
  EXPECT_EQ(Text(Devices()[1]->Id), "ALPHA");
  EXPECT_EQ(Text(Devices()[1]->Port), "");  // offline
  EXPECT_EQ(Devices()[1]->AnalogIn.size(), 1u);
}

TEST_F(AddDevicePresenterTest, WithoutDocumentOrSelectionTheDialogStaysOpen) {
  AddDevicePresenter presenter(drivers);
  presenter.FormActivate();
  presenter.view()["ListBox"].item_index = 1;
  presenter.Button1Click();  // no document window
  EXPECT_EQ(presenter.modal_result(), 0);
  EXPECT_EQ(presenter.view().focus, "ListBox");

  presenter.SetActiveDocument(&doc);
  presenter.view()["ListBox"].item_index = -1;
  presenter.Button1Click();  // nothing chosen
  EXPECT_EQ(presenter.modal_result(), 0);
  EXPECT_TRUE(Devices().empty());
  EXPECT_FALSE(doc.Modified);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(AddDevicePresenterTest, ARefusedDescriptionIsReportedAndAddsNothing) {
  AddDevicePresenter presenter(drivers);
  presenter.SetActiveDocument(&doc);
  presenter.FormActivate();
  presenter.view()["ListBox"].item_index = 3;  // Broken (Offline)
  presenter.Button1Click();
  EXPECT_EQ(presenter.modal_result(), 0);
  EXPECT_TRUE(Devices().empty());
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Add Device");
  EXPECT_NE(ui.shown()[0].text.find("AnalogIn"), std::string::npos) << ui.shown()[0].text;
}

TEST_F(AddDevicePresenterTest, ManagerSearchAndCancel) {
  AddDevicePresenter presenter(drivers);
  presenter.Button3Click();
  EXPECT_EQ(client.controls, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));

  client.present_ports = {"COM3"};
  client.PlaceLogger("COM3", 1);
  presenter.Button4Click();
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"COM3"}));
  EXPECT_TRUE(presenter.view()["Button4"].enabled);
  EXPECT_EQ(presenter.view()["ListBox"].items[1], "Alpha (COM3)");
  EXPECT_EQ(ui.status_texts(), (std::vector<std::string>{"Search Hardware at COM3...", ""}));

  presenter.Button2Click();
  EXPECT_EQ(presenter.modal_result(), AddDevicePresenter::kModalCancel);
}

// A search that finds no logger says which ports it searched, or that the manager lists none.
TEST_F(AddDevicePresenterTest, ASearchThatFindsNoLoggerSaysWhereItLooked) {
  client.Disconnect("COM1");
  drivers.UpdateDeviceList();
  AddDevicePresenter presenter(drivers);
  int shown = 0;
  presenter.Shown = [&] { ++shown; };
  for (const std::vector<std::string>& ports : {std::vector<std::string>{"COM1", "COM3"}, std::vector<std::string>{}}) {
    client.present_ports = ports;
    presenter.Button4Click();
    EXPECT_EQ(client.probed_ports.size(), 2u);
    EXPECT_TRUE(presenter.view()["Hint"].visible);
    EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::NothingFoundText(SearchReport::OfPresentPorts(ports)));
  }
  EXPECT_NE(AddDevicePresenter::NothingFoundText(SearchReport::OfPresentPorts({"COM1", "COM3"})).find("COM1, COM3"), std::string::npos);
  EXPECT_GE(shown, 2) << "the open window shows what the search found";
}

// After the session bus ended no manager lists or finds a logger: the hint names the bus and its way
// back, not a logger to connect.
TEST_F(AddDevicePresenterTest, AfterTheSessionBusEndedTheHintNamesTheBus) {
  client.Disconnect("COM1");
  drivers.UpdateDeviceList();
  AddDevicePresenter presenter(drivers);
  EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::NoConnectedDeviceText());
  client.session_bus_ended = true;
  drivers.UpdateDeviceList();
  EXPECT_TRUE(presenter.view()["Hint"].visible);
  EXPECT_EQ(presenter.view()["Hint"].text, ManagerEndText(true, "", ""));
  EXPECT_NE(presenter.view()["Hint"].text.find("The session bus ended"), std::string::npos);
}

// The device manager ends while the dialog shows a logger it found, or while it is idle: the line
// goes with the manager's list, and the hint names the manager's end rather than a logger to
// connect, until the user's next command.
TEST_F(AddDevicePresenterTest, AManagerThatEndsWhileTheDialogShowsIsNamedUntilTheUserActs) {
  AddDevicePresenter presenter(drivers);
  presenter.FormActivate();
  EXPECT_FALSE(presenter.view()["Hint"].visible);
  for (const bool logger_listed : {true, false}) {
    SCOPED_TRACE(logger_listed ? "a logger listed" : "idle");
    client.Disconnect("COM1");
    ++client.manager_ends;
    drivers.UpdateDeviceList();
    EXPECT_TRUE(presenter.view()["Hint"].visible);
    EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::ManagerEndedText());
    EXPECT_TRUE(presenter.view()["Hint"].text.starts_with("The device manager ended. Its list of connected loggers "
                                                          "went with it"))
        << presenter.view()["Hint"].text;
    presenter.FormActivate();
    EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::NoConnectedDeviceText());
  }
}

// The search runs beside the dialog, the manager answering each port's probe later: meanwhile the
// button is disabled, the note says that it searches (also across the manager's notifications), the
// list follows each port answered with the user's choice kept, and Add adds the line chosen, also
// before the search has ended.
TEST_F(AddDevicePresenterTest, TheDialogAnswersWhileTheSearchRuns) {
  LoggerOnlyASearchFinds(1);
  AddDevicePresenter presenter(drivers);
  presenter.SetActiveDocument(&doc);
  presenter.FormActivate();
  presenter.view()["ListBox"].item_index = 1;  // Beta (Offline)

  presenter.Button4Click();
  ASSERT_EQ(client.held_probes.size(), 1u);
  EXPECT_FALSE(presenter.view()["Button4"].enabled);
  EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::SearchingText());
  drivers.UpdateDeviceList();  // a notification from the manager meanwhile
  EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::SearchingText());
  presenter.Button4Click();  // a second press joins the search
  EXPECT_EQ(client.held_probes.size(), 1u);

  client.AnswerProbe();
  client.AnswerProbe();
  EXPECT_EQ(client.probed_ports, (std::vector<std::string>{"COM1", "COM3"}));
  EXPECT_EQ(presenter.view()["ListBox"].items,
            (std::vector<std::string>{"Alpha (COM3)", "Alpha (Offline)", "Beta (Offline)", "Broken (Offline)"}));
  EXPECT_EQ(presenter.view()["ListBox"].item_index, 2) << "the line chosen moved under the user";
  EXPECT_TRUE(presenter.view()["Button4"].enabled);
  EXPECT_FALSE(presenter.view()["Hint"].visible);

  // Add pressed while a port is still being checked: the line chosen is added once the manager has
  // answered (its description is read from the manager), and the dialog ends then; the list
  // changing on the way does not change what is added.
  presenter.FormActivate();
  presenter.view()["ListBox"].item_index = 2;  // Beta (Offline)
  client.Disconnect("COM3");
  client.PlaceLogger("COM1", 2);
  presenter.Button4Click();
  presenter.Button1Click();
  EXPECT_EQ(presenter.modal_result(), 0);
  EXPECT_TRUE(Devices().empty());
  EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::AddingText());
  client.AnswerProbe();
  EXPECT_EQ(presenter.modal_result(), AddDevicePresenter::kModalOk);
  client.AnswerProbe();
  ASSERT_EQ(Devices().size(), 1u);
  EXPECT_EQ(Text(Devices()[0]->Id), "BETA");
  EXPECT_EQ(Text(Devices()[0]->Port), "");
}

// The dialog came forward with only offline lines and chose the first; Search... finds a logger: the
// choice moves to it, so that Add (the default button, Return) adds the logger on its port. A line
// the user chose stays chosen (above).
TEST_F(AddDevicePresenterTest, ALoggerTheSearchFindsIsChosen) {
  LoggerOnlyASearchFinds(2);
  AddDevicePresenter presenter(drivers);
  presenter.SetActiveDocument(&doc);
  presenter.FormActivate();
  ASSERT_EQ(presenter.view()["ListBox"].items[0], "Alpha (Offline)");
  ASSERT_EQ(presenter.view()["ListBox"].item_index, 0);

  presenter.Button4Click();
  client.AnswerProbe();
  client.AnswerProbe();
  ASSERT_EQ(presenter.view()["ListBox"].items,
            (std::vector<std::string>{"Beta (COM3)", "Alpha (Offline)", "Beta (Offline)", "Broken (Offline)"}));
  EXPECT_EQ(presenter.view()["ListBox"].item_index, 0);
  presenter.Button1Click();
  EXPECT_EQ(presenter.modal_result(), AddDevicePresenter::kModalOk);
  ASSERT_EQ(Devices().size(), 1u);
  EXPECT_EQ(Text(Devices()[0]->Id), "BETA");
  EXPECT_EQ(Text(Devices()[0]->Port), "COM3");
}

// What a search found stays said until the user's next command: a notification that arrives after
// it (the manager publishes its new table) does not put the general note back.
TEST_F(AddDevicePresenterTest, WhatASearchFoundStaysUntilTheUserActs) {
  client.Disconnect("COM1");
  drivers.UpdateDeviceList();
  client.present_ports = {"COM1"};
  AddDevicePresenter presenter(drivers);
  presenter.FormActivate();
  EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::NoConnectedDeviceText());
  presenter.Button4Click();
  const std::string found = AddDevicePresenter::NothingFoundText(SearchReport::OfPresentPorts({"COM1"}));
  EXPECT_EQ(presenter.view()["Hint"].text, found);
  drivers.UpdateDeviceList();
  EXPECT_EQ(presenter.view()["Hint"].text, found);
  presenter.Button3Click();
  EXPECT_EQ(presenter.view()["Hint"].text, AddDevicePresenter::NoConnectedDeviceText());
}

// The example descriptions that ship with the suite make devices: their offline lines, and a device of
// each with its inputs and units, a sample counter, a clock timer and a rate ratio within limits.
class ExampleDescriptionsTest : public qv::testing::DriverFixture {
 protected:
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
};

TEST_F(ExampleDescriptionsTest, EachExampleDescriptionAddsADeviceWithItsInputs) {
  const std::string examples = std::string(QV_SOURCE_DIR) + "/devman/data/examples/";
  for (const char* file : {"mx40r.DAT", "mx40.DAT", "voxl1.DAT"}) client.AddDriverFile(examples + file);
  ReadDrivers();
  drivers.UpdateDeviceList();
  AddDevicePresenter presenter(drivers);
  EXPECT_EQ(presenter.view().Find("ListBox")->items,
            (std::vector<std::string>{"Logger MX40R (Offline)", "Logger MX40 (Offline)", "Card Logger (Offline)"}));
  // No logger connected yet: the dialog says how to find one.
  EXPECT_TRUE(presenter.view().Find("Hint")->visible);
  EXPECT_EQ(presenter.view().Find("Hint")->text, AddDevicePresenter::NoConnectedDeviceText());
  presenter.SetActiveDocument(&doc);
  for (int line = 0; line < 3; ++line) {
    presenter.FormActivate();
    presenter.view()["ListBox"].item_index = line;
    presenter.Button1Click();
    ASSERT_EQ(presenter.modal_result(), AddDevicePresenter::kModalOk) << line;
  }
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 3u);
  EXPECT_TRUE(ui.shown().empty());
  for (size_t i = 0; i < 3; ++i) {
    const tDevice& device = *doc.GetDevice(doc.DevicesRoot()->Child(i));
    SCOPED_TRACE(Text(device.Id));
    ASSERT_EQ(device.AnalogIn.size(), 4u);
    EXPECT_EQ(device.DigitalIn.size(), 2u);
    EXPECT_DOUBLE_EQ(device.SampleCounter.TimeBase.Get(0), 0.01);
    EXPECT_DOUBLE_EQ(device.SamplingRateMin.Get(0), 0.001);
    EXPECT_DOUBLE_EQ(device.SamplingRateMax.Get(0), 1.0);
    EXPECT_EQ(device.SubSamplingRateRatioMin, 1u);
    EXPECT_EQ(device.SubSamplingRateRatioMax, 64u);
    EXPECT_EQ(device.RateRatio, 10u);
  }
  const tDevice& mx40r = *doc.GetDevice(doc.DevicesRoot()->Child(0));
  const tDevice& mx40 = *doc.GetDevice(doc.DevicesRoot()->Child(1));
  EXPECT_EQ(Text(mx40r.Id), "MX40R");
  EXPECT_EQ(mx40r.F6BProtocol, 1u);
  EXPECT_EQ(Text(mx40.Id), "MX40");
  EXPECT_EQ(mx40.F6BProtocol, 0u);
  for (const tDevice* logger : {&mx40r, &mx40}) {
    // Samples counted on one channel, a clock of 10 ms on another for a rate of their own.
    EXPECT_EQ(logger->SampleCounter.Channel, 224u);
    EXPECT_EQ(logger->ClockTimer.Channel, 225u);
    EXPECT_DOUBLE_EQ(logger->ClockTimer.TimeBase.Get(0), 0.01);
    EXPECT_EQ(Text(logger->AnalogIn[0].Unit), "V");
    EXPECT_EQ(Text(logger->AnalogIn[2].Unit), "bar");
  }
  EXPECT_EQ(Text(doc.GetDevice(doc.DevicesRoot()->Child(2))->Id), "VOXL1");
}

TEST_F(AddDevicePresenterTest, TheDirectoryForgetsAPresenterThatIsGone) {
  { AddDevicePresenter presenter(drivers); }
  EXPECT_FALSE(drivers.ListChanged);
  drivers.UpdateDeviceList();  // no presenter to call
}

}  // namespace
}  // namespace qv::gui

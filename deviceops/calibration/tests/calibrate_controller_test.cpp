// The calibration dialog's logic against simulated loggers: which signals it lists, when the logger
// counts as not answering, the logger's text and channel table, the live values with their decimals,
// the three calibration buttons and what OK writes into the device.

#include "deviceops/calibration/calibrate_controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "deviceops/calibration/tests/calibration_device.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

using testing::SimulatedLoggerClient;
using testing::SimulatedLoggerMemory;
using Item = TDevCalibrateController::Item;

constexpr char kPort[] = "/dev/ttyS0";

class CalibrateControllerTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Inputs in the device's list order: the sub-input of the first channel, the analog channels,
    // the digital and the serial input.
    device.Id = tSimpleString("MX40R");
    device.Driver = tSimpleString("MX40DRV");
    device.Port = tSimpleString(kPort);
    device.AnalogIn.SetSize(3);
    device.AnalogInMpx.SetSize(3);
    device.AnalogInMpx[0].SetSize(1);
    testing::CalibrationAnalogIn(device.AnalogInMpx[0][0], "oil.1", 0x70, 0.0, 0.0, 1000.0, 4.0);
    testing::CalibrationAnalogIn(device.AnalogIn[0], "oil", 0x61, 0.0, 0.0, 100.0, 5.0);
    testing::CalibrationAnalogIn(device.AnalogIn[1], "board", 0x10, 0.0, 0.0, 1.0, 1.0);
    testing::CalibrationAnalogIn(device.AnalogIn[2], "spare", 0x64, 0.0, 0.0, 1.0, 1.0);
    device.AnalogIn[2].Used = 0;
    device.DigitalIn.SetSize(1);
    device.DigitalIn[0].Name = tSimpleString("speed");
    device.DigitalIn[0].Channel = 0x62;
    device.DigitalIn[0].Used = 1;
    device.RS232.Inputs.SetSize(2);
    device.RS232.Inputs[0].Name = tSimpleString("serial");
    device.RS232.Inputs[0].Channel = 0x63;
    device.RS232.Inputs[0].Used = 1;
    device.RS232.Inputs[1].Channel = 0x65;  // unnamed
    device.RS232.Inputs[1].Used = 1;
    device.UpdateInputList();
    device.LastProgramTime = 46000.5;

    memory.SetIdentity("MX40R", 300);
    memory.Write(TDevCalibrateController::kLoggerTextAddress, "MX40R serial 0004711Calibrated 2026-12-01");
    memory.SetChannelTable({{0x70, 100.0, 100.0}, {0x61, 0.25, 2.0}});
    memory.SetLiveValue(0x61, 1000);
    memory.SetLiveValue(0x70, 200);
    memory.SetLiveValue(0x62, 0x1234);
    client.AddLogger(kPort, memory);
    directory.Devices.SetSize(1);
    directory.Devices[0].DriverId = tSimpleString("MX40R");
    directory.Devices[0].Port = tSimpleString(kPort);
    form.Polling = [this](bool running) { polling.push_back(running); };
  }

  std::vector<std::string> Column(size_t column) const {
    std::vector<std::string> cells;
    for (const auto& row : form.view.StringGrid) cells.push_back(row[column]);
    return cells;
  }
  size_t Count(const std::string& call) const { return std::count(client.calls.begin(), client.calls.end(), call); }
  Item& ItemNamed(const std::string& name) {
    for (Item& item : form.Items)
      if (std::string(item.Input->Name.text()) == name) return item;
    ADD_FAILURE() << name;
    return form.Items[0];
  }
  void Select(const std::string& name) {
    for (size_t i = 0; i < form.Items.size(); ++i)
      if (std::string(form.Items[i].Input->Name.text()) == name) form.view.Row = static_cast<int>(i + 1);
    form.StringGridClick();
  }

  testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  tDevice device;
  SimulatedLoggerMemory memory;
  SimulatedLoggerClient client;
  DriverDirectory directory;
  TDevCalibrateController form{directory, client};
  std::vector<bool> polling;
};

TEST_F(CalibrateControllerTest, ListsNamedUsedSignalsAndBelowF6BOnlyTheHighChannels) {
  auto names = [this] {
    std::vector<std::string> list;
    for (tInput* in : TDevCalibrateController::CalibrationSignals(device)) list.emplace_back(in->Name.text());
    return list;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"oil.1", "oil", "speed", "serial"}));
  device.Driver = tSimpleString("F6B");
  EXPECT_EQ(names(), (std::vector<std::string>{"oil.1", "oil", "board", "speed", "serial"}));
}

TEST_F(CalibrateControllerTest, LoadsTheSignalsWithTheLoggerTextAndTheChannelCalibration) {
  form.LoadDevice(device);
  EXPECT_TRUE(ui.shown().empty());
  ASSERT_NE(form.DeviceHandle, 0u);
  EXPECT_EQ(polling, std::vector<bool>{true});
  EXPECT_EQ(form.view.MemoGroupBox, "MX40R");
  EXPECT_EQ(form.view.Memo, "MX40R serial 0004711\r\nCalibrated 2026-12-0");
  EXPECT_EQ(form.view.FixedRows, 1);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Signal name", "oil.1", "oil", "speed", "serial"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"Unit", "bar", "bar", "", ""}));
  // Each signal is requested on its own channel, the sub-signal too.
  EXPECT_EQ(form.Request, std::string("\x70\xF6\x61\xF6\x62\xF6\x63\xF6", 8));
  // The sub-signal is corrected like its main channel 0x61 (factor 2, offset 0.25), not like 0x70.
  EXPECT_EQ(ItemNamed("oil.1").ChannelFactor, 2.0);
  EXPECT_EQ(ItemNamed("oil.1").ChannelOffset, 0.25);
  EXPECT_EQ(ItemNamed("oil").ChannelFactor, 2.0);
  EXPECT_EQ(ItemNamed("speed").ChannelFactor, 1.0);
  // Live values: oil.1 200 x 2 + 0.25 = 400.25 V -> 1.601 bar, 3 decimals for 0.002 bar per raw
  // step; oil 2000.25 V -> 100.0125 bar, 2 decimals for 0.025; the digital input shows its raw
  // value, without decimals for 1 per step.
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Value", "1.601", "100.01", "4660", "0"}));
  EXPECT_EQ(ItemNamed("oil").Raw, 1000u);
  EXPECT_DOUBLE_EQ(ItemNamed("oil").Value, 100.0125);
  // The first row is selected and its captions shown.
  EXPECT_EQ(form.view.Row, 1);
  EXPECT_EQ(form.view.MinButton, "y&1 = 0 bar");
  EXPECT_EQ(form.view.MaxButton, "y&2 = 4 bar");
  EXPECT_EQ(form.view.ZeroButton, "y&0 = 0 bar");

  // A new reading redraws only what changed; a failed exchange keeps the raw values but shows that
  // none came.
  memory.SetLiveValue(0x61, 1200);
  form.view.StringGrid[1][1] = "untouched";
  form.UpdateValues();
  EXPECT_EQ(form.view.StringGrid[2][1], "120.01");
  EXPECT_EQ(form.view.StringGrid[1][1], "untouched");
  client.failing_calls.insert(client.call_count + 2);
  memory.SetLiveValue(0x61, 1400);
  form.UpdateValues();
  EXPECT_EQ(ItemNamed("oil").Raw, 1200u);
  EXPECT_EQ(form.view.StringGrid[2][1], CalibrateText::kNoAnswer);

  form.CloseDevice();
  form.CloseDevice();
  EXPECT_EQ(form.DeviceHandle, 0u);
  EXPECT_EQ(Count("close 1"), 1u);
  EXPECT_EQ(client.open_handles(), 0);
  EXPECT_EQ(polling, (std::vector<bool>{true, false}));
}

TEST_F(CalibrateControllerTest, IgnoredInternalCalibrationAndFailedReadsLeaveFactorOne) {
  device.IgnoreCalibration = 1;
  form.LoadDevice(device);
  EXPECT_EQ(form.ChannelTable.size(), 2u);  // read, but not applied
  for (const Item& item : form.Items) {
    EXPECT_EQ(item.ChannelFactor, 1.0);
    EXPECT_EQ(item.ChannelOffset, 0.0);
  }
  form.CloseDevice();

  device.IgnoreCalibration = 0;
  client.failing_addresses = {TDevCalibrateController::kLoggerTextAddress, kChannelTableAddress};
  TDevCalibrateController second(directory, client);
  second.LoadDevice(device);
  EXPECT_NE(second.DeviceHandle, 0u);
  EXPECT_EQ(second.view.Memo, "");
  EXPECT_EQ(second.ChannelTable.size(), 0u);
  EXPECT_EQ(second.Items[1].ChannelFactor, 1.0);
  EXPECT_EQ(second.view.StringGrid.size(), 5u);
}

TEST_F(CalibrateControllerTest, WithoutSignalsNothingIsOpened) {
  for (tInput* in : device.Inputs) in->Used = 0;
  form.LoadDevice(device);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text,
            "ERROR: No input signals defined!\r\nCalibration takes the named inputs that the logger records: give "
            "the inputs to calibrate a name on their pages, record them in the \"Fast Cycle\" or \"Slow Cycle\" under "
            "\"Memory\", then choose Calibrate Device again.");
  EXPECT_EQ(ui.shown()[0].caption, "Calibrate Device");
  EXPECT_EQ(ui.shown()[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(form.view.StringGrid.size(), 1u);
  EXPECT_TRUE(client.calls.empty());
  EXPECT_TRUE(polling.empty());
}

TEST_F(CalibrateControllerTest, ALoggerNotFoundIncompatibleOrSilentDoesNotRespond) {
  struct Case {
    const char* name;
    std::function<void(CalibrateControllerTest&)> arrange;
  };
  const std::vector<Case> cases = {
      {"no logger on the port", [](CalibrateControllerTest& t) { t.device.Port = tSimpleString("/dev/ttyS9"); }},
      {"not an F6 device",
       [](CalibrateControllerTest& t) {
         t.device.Port = tSimpleString("/dev/ttyUSB0");
         t.client.AddForeignEntry("/dev/ttyUSB0", "XYZ");
         t.directory.Devices[0].Port = tSimpleString("/dev/ttyUSB0");
       }},
      {"open fails", [](CalibrateControllerTest& t) { t.client.fail_open = true; }},
      {"port not in the add-device list",
       [](CalibrateControllerTest& t) { t.directory.Devices[0].Port = tSimpleString("/dev/ttyS1"); }},
      {"registered driver not compatible",
       [](CalibrateControllerTest& t) { t.directory.Devices[0].DriverId = tSimpleString("MX40P"); }},
      {"identity read fails twice", [](CalibrateControllerTest& t) { t.client.read_info_failures = 2; }},
      {"logger of another model", [](CalibrateControllerTest& t) { t.memory.SetIdentity("MX40P", 300); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    client = SimulatedLoggerClient();
    polling.clear();
    client.AddLogger(kPort, memory);
    c.arrange(*this);
    const size_t shown = ui.shown().size();
    TDevCalibrateController dialog(directory, client);
    dialog.Polling = form.Polling;
    dialog.LoadDevice(device);
    ASSERT_EQ(ui.shown().size(), shown + 1);
    EXPECT_EQ(ui.shown().back().text, "ERROR: Device does not respond!");
    EXPECT_EQ(ui.shown().back().caption, "Calibrate Device");
    EXPECT_EQ(dialog.view.StringGrid.size(), 1u);
    EXPECT_EQ(dialog.DeviceHandle, 0u);
    EXPECT_EQ(client.open_handles(), 0);
    EXPECT_TRUE(polling.empty());
  }

  // One failed identity read is tried again.
  client = SimulatedLoggerClient();
  client.AddLogger(kPort, memory);
  client.read_info_failures = 1;
  memory.SetIdentity("MX40R", 300);
  directory.Devices[0].DriverId = tSimpleString("MX40R");
  directory.Devices[0].Port = tSimpleString(kPort);
  device.Port = tSimpleString(kPort);
  TDevCalibrateController retry(directory, client);
  retry.LoadDevice(device);
  EXPECT_NE(retry.DeviceHandle, 0u);
}

TEST_F(CalibrateControllerTest, ButtonsTakeTheCurrentVoltageAndKeepPointsApart) {
  form.LoadDevice(device);
  Select("oil");
  EXPECT_FALSE(form.view.AutoProgramCheckBoxEnabled);
  Item& oil = ItemNamed("oil");  // raw 1000, 2 x raw + 0.25: 2000.25 V now; points 0 and 100 V
  form.MinButtonClick();
  EXPECT_EQ(oil.Voltage0, 2000.25);
  EXPECT_EQ(oil.Voltage1, 100.0);
  EXPECT_TRUE(form.view.AutoProgramCheckBoxEnabled);
  EXPECT_EQ(oil.Changed, 1);
  form.UpdateValues();
  // The characteristic now runs from (2000.25 V, 0 bar) to (100 V, 5 bar): the reading shows 0.
  EXPECT_NEAR(oil.Value, 0.0, 1e-9);

  // Max at the voltage of point 0 goes one above it.
  form.MaxButtonClick();
  EXPECT_EQ(oil.Voltage1, 2001.25);
  // Min at the voltage of point 1 goes one below it.
  memory.SetLiveValue(0x61, 1001);  // 2002.25 V
  form.UpdateValues();
  form.MaxButtonClick();
  EXPECT_EQ(oil.Voltage1, 2002.25);
  form.MinButtonClick();
  EXPECT_EQ(oil.Voltage0, 2001.25);

  // Zero moves both points so that the reading shows physical value 0, keeping the span.
  memory.SetLiveValue(0x61, 500);  // 1000.25 V
  form.UpdateValues();
  form.ZeroButtonClick();
  EXPECT_EQ(oil.Voltage0, 1000.25);
  EXPECT_EQ(oil.Voltage1, 1001.25);
  form.UpdateValues();
  EXPECT_NEAR(oil.Value, 0.0, 1e-9);
  EXPECT_EQ(form.view.MinButton, "y&1 = 0 bar");  // the captions keep the physical values
}

// A logger pulled or gone silent while the dialog is open: its last reading must not become a
// calibration point, and the grid says that the values no longer come.
TEST_F(CalibrateControllerTest, SignalsTheLoggerStopsGivingShowNoAnswerAndTakeNoPoint) {
  form.LoadDevice(device);
  Select("oil");
  Item& oil = ItemNamed("oil");
  const std::string shown = Column(1)[form.view.Row];
  ASSERT_TRUE(form.view.MinButtonEnabled && form.view.MaxButtonEnabled && form.view.ZeroButtonEnabled);

  memory.SetLiveValue(0x61, 1001);
  client.failing_calls = {client.call_count + 1, client.call_count + 2};  // request and answer
  form.UpdateValues();
  for (size_t row = 1; row < form.view.StringGrid.size(); ++row)
    EXPECT_EQ(form.view.StringGrid[row][1], CalibrateText::kNoAnswer) << row;
  EXPECT_FALSE(form.view.MinButtonEnabled || form.view.MaxButtonEnabled || form.view.ZeroButtonEnabled);
  form.MinButtonClick();
  form.MaxButtonClick();
  form.ZeroButtonClick();
  EXPECT_EQ(oil.Voltage0, 0.0);
  EXPECT_EQ(oil.Voltage1, 100.0);
  EXPECT_FALSE(form.view.AutoProgramCheckBoxEnabled);
  Select("oil");  // choosing the row again does not bring the buttons back
  EXPECT_FALSE(form.view.MinButtonEnabled);

  // It answers again: the new reading shows and can be taken.
  form.UpdateValues();
  EXPECT_NE(Column(1)[form.view.Row], CalibrateText::kNoAnswer);
  EXPECT_NE(Column(1)[form.view.Row], shown);
  EXPECT_TRUE(form.view.MinButtonEnabled && form.view.ZeroButtonEnabled);
  form.MinButtonClick();
  EXPECT_EQ(oil.Voltage0, 2002.25);
}

TEST_F(CalibrateControllerTest, DecimalsFollowTheSlopeOfTheCharacteristic) {
  struct Case {
    double v0, p0, v1, p1, channel_factor;
    uint32_t raw;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0, 1000.0, 4.0, 1.0, 500, "2.000"},    // |dy/dx| 0.004: 3 decimals
      {0.0, 0.0, 100.0, 5.0, 1.0, 33, "1.65"},       // 0.05: 2
      {0.0, 0.0, 4.0, 1000.0, 1.0, 3, "750"},        // 250: none
      {0.0, 0.0, 100.0, 5.0, 10.0, 3, "1.500"},      // the channel factor widens dx: 0.005, 3
      {5.0, 0.0, 5.0, 10.0, 2.0, 7, "14.500"},       // equal voltages: raw x 2 + 0.5 with 3 decimals
      {0.0, 3.0, 10.0, 3.0, 1.0, 7, "7.000"},        // equal physical values: the raw value
  };
  form.LoadDevice(device);
  Item& item = form.Items[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    item.Voltage0 = c.v0, item.Phys0 = c.p0, item.Voltage1 = c.v1, item.Phys1 = c.p1;
    item.ChannelFactor = c.channel_factor;
    item.ChannelOffset = c.channel_factor == 2.0 ? 0.5 : 0.0;
    memory.SetLiveValue(0x70, static_cast<uint16_t>(c.raw));
    item.Changed = 1;
    form.UpdateValues();
    EXPECT_EQ(form.view.StringGrid[1][1], c.shown);
  }
  EXPECT_EQ(FormatCalibrationValue(1.25, -2, ','), "1,25");
  EXPECT_EQ(FormatCalibrationValue(1.25, 3), "1.25");
  EXPECT_EQ(FormatCalibrationValue(1234.5678, 3), "1.23e+03");
}

TEST_F(CalibrateControllerTest, OkWritesOnlyChangedAnalogInputsAndCancelNothing) {
  form.LoadDevice(device);
  Select("oil");
  form.MinButtonClick();
  Select("oil.1");
  form.ZeroButtonClick();
  // Cancel: nothing is applied, the inputs keep their points and the device stays programmed.
  form.Button6Click();
  EXPECT_EQ(form.view.ModalResult, 2);
  EXPECT_EQ(device.AnalogIn[0].Volt0, 0.0);
  EXPECT_EQ(device.AnalogInMpx[0][0].Volt0, 0.0);
  EXPECT_EQ(device.LastProgramTime, 46000.5);

  form.Button4Click();
  EXPECT_EQ(form.view.ModalResult, 1);
  form.CloseDevice();
  form.ApplyCalibration();
  EXPECT_EQ(form.CalibrationChanged, 1);
  EXPECT_EQ(device.AnalogIn[0].Volt0, 2000.25);
  EXPECT_EQ(device.AnalogIn[0].Volt1, 100.0);
  EXPECT_EQ(device.AnalogIn[0].Phys0, 0.0);
  EXPECT_EQ(device.AnalogIn[0].Phys1, 5.0);
  EXPECT_EQ(device.AnalogInMpx[0][0].Volt0, 400.25);
  EXPECT_EQ(device.AnalogInMpx[0][0].Volt1, 1400.25);
  EXPECT_EQ(device.LastProgramTime, 0.0);

  // Without a point taken nothing changes and the device keeps its programming record.
  device.LastProgramTime = 46000.5;
  TDevCalibrateController untouched(directory, client);
  untouched.LoadDevice(device);
  untouched.ApplyCalibration();
  EXPECT_EQ(untouched.CalibrationChanged, 0);
  EXPECT_EQ(device.LastProgramTime, 46000.5);
}

TEST_F(CalibrateControllerTest, DigitalAndSerialRowsAndDisabledCalibrationsDisableButtons) {
  device.AnalogIn[0].CalibrationOptions = TDevCalibrateController::kOffsetDisabled;
  device.AnalogInMpx[0][0].CalibrationOptions = TDevCalibrateController::kTwoPointDisabled;
  form.LoadDevice(device);
  struct Case {
    const char* row;
    bool two_point, zero;
  };
  for (const Case& c : {Case{"oil.1", false, true}, Case{"oil", true, false}, Case{"speed", false, false},
                        Case{"serial", false, false}}) {
    SCOPED_TRACE(c.row);
    Select(c.row);
    EXPECT_EQ(form.view.MinButtonEnabled, c.two_point);
    EXPECT_EQ(form.view.MaxButtonEnabled, c.two_point);
    EXPECT_EQ(form.view.ZeroButtonEnabled, c.zero);
  }
  EXPECT_EQ(form.view.MinButton, "y&1 = 0 ");
}

}  // namespace
}  // namespace qv

// The main window's "&Calibrate Device..." command down to the "Calibrate Signals" window, with a
// simulated logger behind the client interface and the window's modal loop replaced: OK applies the
// point taken and, from the menu, programs the device again; the scripts' calibration hides the
// check box and never programs again; Cancel changes nothing.
#include "app/ui/qt/calibration_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/ui/qt/dev_par_form.h"
#include "app/ui/qt/main_form.h"
#include "deviceops/qt/calibrate_form.h"
#include "gui/qt/modal_display.h"
#include "model/device/device.h"
#include "model/driver/driver_directory.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"
#include "testing/fake_device_manager_client.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv::app {
namespace {

// What the calibration window's modal run does instead of waiting: press the named buttons in turn
// and report what it saw.
struct CalibrationRun {
  std::vector<const char*> buttons;
  int shown = 0;
  bool check_box_visible = false;
  gui::ModalAnswerScope answers{[this](TDevCalibrateForm& form) {
                                  ++shown;
                                  check_box_visible = !form.findChild<QCheckBox*>("AutoProgramCheckBox")->isHidden();
                                  for (const char* button : buttons)
                                    QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
                                  return form.result();
                                },
                                [](TDevParForm& form) {
                                  form.presenter().CloseButtonClick();
                                  return 2;
                                }};
};

TEST(CalibrationCommand, TheMenuCommandShowsTheWindowAndAppliesOk) {
  testing::SettingsScope settings;
  ScriptedUserInterface user_interface;
  UserInterfaceScope interface_scope{user_interface};
  testing::FakeDeviceManagerClient manager;
  DriverDirectory drivers{&manager};
  TMainForm form([] { return false; }, &drivers);
  // The program's own window over the device manager is in place; the test's reaches the simulated
  // logger.
  EXPECT_TRUE(form.CreateCalibrationDialog);
  testing::SimulatedLoggerMemory memory;
  memory.SetIdentity(testing::kEveryItemDriverId, 300);
  memory.SetLiveValue(0x61, 300);
  testing::SimulatedLoggerClient logger;
  logger.AddLogger("COM1", memory);
  form.CreateCalibrationDialog = [&]() -> std::unique_ptr<CalibrationDialog> {
    return std::make_unique<QtCalibrationDialog>(drivers, logger, &form);
  };
  drivers.Devices.SetSize(1);
  drivers.Devices[0].DriverId = tSimpleString(testing::kEveryItemDriverId);
  drivers.Devices[0].Port = tSimpleString("COM1");

  testing::ScratchDirectory temp;
  SetDirectory("DriverTemp", temp.path());
  WriteSettingInteger(std::string("Devices\\") + testing::kEveryItemDriverId, "SkipCheck", 1);
  WriteSettingInteger("Answers", "UpdateQDM", 0);
  testing::DescribedDeviceMaker maker;
  editor::TMDIChild* child = form.OpenDocument("", false);
  ASSERT_TRUE(child);
  tDevice* device = maker.Add(child->document());
  ASSERT_TRUE(device);
  device->Port = tSimpleString("COM1");
  tAnalogIn& oil = device->AnalogIn[0];
  oil.Channel = 0x61;
  oil.Used = 1;
  oil.ConverterRaw0 = 0.0, oil.ConverterVolt0 = 0.0, oil.ConverterRaw1 = 1.0, oil.ConverterVolt1 = 1.0;
  oil.Volt0 = 0.0, oil.Phys0 = 0.0, oil.Volt1 = 1000.0, oil.Phys1 = 10.0;
  oil.Update();
  // Programmed with these settings: the command does not program it first.
  auto programmed = [&] {
    device->LastProgramTime = 46000.5;
    device->LastProgramActivateUnused = device->ActivateUnusedInput;
  };
  programmed();
  const std::string parameters = temp.File("DEVICE.P01");

  // Cancel after a point was taken leaves the input as it was.
  {
    CalibrationRun run;
    run.buttons = {"MinButton", "Button6"};
    EXPECT_FALSE(form.CalibrateDevice(*child, nullptr, true));
    EXPECT_EQ(run.shown, 1);
    EXPECT_EQ(oil.Volt0, 0.0);
    EXPECT_EQ(device->LastProgramTime, 46000.5);
    EXPECT_FALSE(std::filesystem::exists(parameters));
    EXPECT_EQ(logger.open_handles(), 0);
  }

  // The menu command: OK applies the point and programs the device again, as the ticked check box
  // asks.
  {
    CalibrationRun run;
    run.buttons = {"MinButton", "Button4"};
    form.Item("CalibrateDeviceItem")->trigger();
    EXPECT_EQ(run.shown, 1);
    EXPECT_TRUE(run.check_box_visible);
    EXPECT_EQ(oil.Volt0, 300.0);
    EXPECT_EQ(oil.Volt1, 1000.0);
    EXPECT_EQ(oil.Phys0, 0.0);
    EXPECT_TRUE(std::filesystem::exists(parameters));
    EXPECT_NE(device->LastProgramTime, 0.0);
    EXPECT_EQ(logger.open_handles(), 0);
  }

  // The scripts' calibration: the check box is hidden and the device is not programmed again.
  {
    programmed();
    std::filesystem::remove(parameters);
    memory.SetLiveValue(0x61, 900);
    CalibrationRun run;
    run.buttons = {"MaxButton", "Button4"};
    EXPECT_TRUE(form.CalibrateDevice(*child, nullptr, false));
    EXPECT_FALSE(run.check_box_visible);
    EXPECT_EQ(oil.Volt1, 900.0);
    EXPECT_EQ(device->LastProgramTime, 0.0);  // changed, not programmed
    EXPECT_FALSE(std::filesystem::exists(parameters));
  }

  // A device without a logger on its port: the window is not shown.
  {
    programmed();
    device->Port = tSimpleString("COM2");
    drivers.Devices[0].Port = tSimpleString("COM2");
    CalibrationRun run;
    EXPECT_FALSE(form.CalibrateDevice(*child, nullptr, true));
    EXPECT_EQ(run.shown, 0);
    ASSERT_FALSE(user_interface.shown().empty());
    EXPECT_EQ(user_interface.shown().back().text, "ERROR: Device does not respond!");
  }
}

}  // namespace
}  // namespace qv::app

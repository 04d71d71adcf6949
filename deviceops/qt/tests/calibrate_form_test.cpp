// The "Calibrate Signals" window through its real widgets, offscreen, with a simulated logger: the
// grid lists the signals under its title row, the live values follow the logger every 100 ms while it
// is open, a row of a digital input disables the calibration buttons, a button press enables the
// check box, OK ends with 1 and closing stops the polling.
#include "deviceops/qt/calibrate_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <thread>

#include "deviceops/calibration/tests/calibration_device.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"
#include "gui/qt/wait_window.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

using testing::SimulatedLoggerClient;
using testing::SimulatedLoggerMemory;

TEST(CalibrateForm, ShowsTheSignalsPollsTheLoggerAndTakesAPoint) {
  testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.Write(TDevCalibrateController::kLoggerTextAddress, "MX40R no 1");
  memory.SetLiveValue(0x61, 400);
  memory.SetLiveValue(0x62, 7);
  SimulatedLoggerClient client;
  client.AddLogger("/dev/ttyS0", memory);
  DriverDirectory directory;
  directory.Devices.SetSize(1);
  directory.Devices[0].DriverId = tSimpleString("MX40R");
  directory.Devices[0].Port = tSimpleString("/dev/ttyS0");

  tDevice device;
  testing::MakeCalibrationDevice(device, "/dev/ttyS0", 0x61, 0x62);
  tAnalogIn& oil = device.AnalogIn[0];

  TDevCalibrateForm form(directory, client);
  auto* grid = form.findChild<QTableWidget*>("StringGrid");
  auto* min = form.findChild<QPushButton*>("MinButton");
  auto* max = form.findChild<QPushButton*>("MaxButton");
  auto* zero = form.findChild<QPushButton*>("ZeroButton");
  auto* check = form.findChild<QCheckBox*>("AutoProgramCheckBox");
  auto* ok = form.findChild<QPushButton*>("Button4");
  ASSERT_TRUE(grid && min && max && zero && check && ok);
  EXPECT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(form.findChild<QPushButton*>("Button6")->text(), "Cancel (Discard calibration)");

  form.LoadDevice(device);
  EXPECT_TRUE(form.Polling());
  EXPECT_EQ(form.findChild<QGroupBox*>("MemoGroupBox")->title(), "MX40R");
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("Memo")->toPlainText(), "MX40R no 1\n");
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Value");
  EXPECT_EQ(grid->item(0, 0)->text(), "oil");
  EXPECT_EQ(grid->item(0, 1)->text(), "4.00");
  EXPECT_EQ(grid->item(0, 2)->text(), "bar");
  EXPECT_EQ(grid->item(1, 1)->text(), "7");
  EXPECT_EQ(max->text(), "y&2 = 10 bar");
  EXPECT_TRUE(min->isEnabled() && max->isEnabled() && zero->isEnabled());
  EXPECT_TRUE(check->isChecked());
  EXPECT_FALSE(check->isEnabled());

  // The timer brings the new reading.
  memory.SetLiveValue(0x61, 500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->item(0, 1)->text() == "5.00"; }, 2000));

  // The digital input's row disables the three buttons.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 0)).center());
  EXPECT_EQ(form.controller().view.Row, 2);
  EXPECT_FALSE(min->isEnabled() || max->isEnabled() || zero->isEnabled());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
  EXPECT_TRUE(min->isEnabled());

  // Min takes the reading as point 1 of the input side and enables the check box.
  QTest::mouseClick(min, Qt::LeftButton);
  EXPECT_EQ(form.controller().Items[0].Voltage0, 500.0);
  EXPECT_TRUE(check->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->item(0, 1)->text() == "0.00"; }, 2000));

  {
    gui::ModalAnswerScope answer([&](TDevCalibrateForm& f) {
      QTest::mouseClick(ok, Qt::LeftButton);
      return f.result();
    });
    EXPECT_EQ(form.ShowModal(), 1);
  }
  form.CloseDevice();
  form.CloseDevice();
  EXPECT_FALSE(form.Polling());
  EXPECT_EQ(client.open_handles(), 0);
  form.ApplyCalibration();
  EXPECT_EQ(oil.Volt0, 500.0);
  EXPECT_EQ(form.controller().CalibrationChanged, 1);
}

// A logger whose live values come as through the device manager in KORAX: each exchange waits beside
// the window's thread, here 200 ms (a slow line), once slow is set.
struct SlowLoggerClient : SimulatedLoggerClient {
  bool slow = false;
  bool DevF6Read(uint32_t handle, std::string& answer) override {
    if (slow)
      gui::RunBesideWindowThread(
          [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
          },
          "Waiting for the device manager...");
    return SimulatedLoggerClient::DevF6Read(handle, answer);
  }
};

// The live values' exchanges, one after another for as long as the window is open, show no wait
// window, which would stand over the calibration window and take its keys and clicks.
TEST(CalibrateForm, TheLiveValuesWaitWithoutAWaitWindow) {
  testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.SetLiveValue(0x61, 400);
  SlowLoggerClient client;
  client.AddLogger("/dev/ttyS0", memory);
  DriverDirectory directory;
  directory.Devices.SetSize(1);
  directory.Devices[0].DriverId = tSimpleString("MX40R");
  directory.Devices[0].Port = tSimpleString("/dev/ttyS0");
  tDevice device;
  testing::MakeCalibrationDevice(device, "/dev/ttyS0", 0x61, 0x62);

  TDevCalibrateForm form(directory, client);
  form.show();
  form.LoadDevice(device);
  auto* grid = form.findChild<QTableWidget*>("StringGrid");
  ASSERT_EQ(grid->item(0, 1)->text(), "4.00");
  client.slow = true;
  bool wait_window = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (qobject_cast<gui::WaitWindow*>(window) && window->isVisible()) wait_window = true;
  });
  watch.start(10);
  memory.SetLiveValue(0x61, 500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->item(0, 1)->text() == "5.00"; }, 3000));
  EXPECT_FALSE(wait_window);
  form.CloseDevice();
}

}  // namespace
}  // namespace qv

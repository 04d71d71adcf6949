// The calibration dialog's logic through the client library against the real device manager program
// on a private bus, with a simulated F6 logger on a pseudo-terminal: the logger's text and channel
// table read as blocks, the live values requested byte by byte with their F6 poll bytes, a new reading
// taken as a calibration point, and the logger closed again.
// Each test needs a process of its own (ctest runs them so): the bus library reads the session bus
// address once per process.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "devclient/qdm_client.h"
#include "devclient/qdm_device_manager_client.h"
#include "deviceops/calibration/calibrate_controller.h"
#include "deviceops/calibration/tests/calibration_device.h"
#include "deviceops/qdm/qdm_logger_client.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "testing/device_manager_on_bus.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

using testing::DeviceManagerOnBus;
using testing::SimulatedLoggerMemory;

// The device manager started on a private bus with the MX40R driver installed, the logger on COM2
// holding memory; null after a failure of the test when that could not be done.
std::unique_ptr<DeviceManagerOnBus> ManagerWithLogger(const SimulatedLoggerMemory& memory) {
  auto env = std::make_unique<DeviceManagerOnBus>(QV_QVDEVMAN);
  if (!env->ok()) {
    ADD_FAILURE() << "no private bus";
    return nullptr;
  }
  env->install.WriteFile("drivers.ini", "[Drivers]\r\nDriver0=\"MX40R\",\"mx40r\",\"z\",1\r\n");
  env->install.WriteFile("mx40r.DAT", "[Info]\r\nId=MX40R\r\nDriver=F6B\r\n[English]\r\nShortName=MX40R\r\n"
                                      "LongName=Logger MX40R\r\n");
  memory.LoadInto(env->loggers[1].logger);
  if (!env->StartManager()) {
    ADD_FAILURE() << "the device manager did not start";
    return nullptr;
  }
  return env;
}

TEST(QdmCalibration, LiveValuesComeFromTheLoggerThroughTheDeviceManager) {
  testing::SettingsScope settings;  // first, so that the manager started later shares its registry
  testing::TestApplication();
  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.Write(TDevCalibrateController::kLoggerTextAddress, "Logger no. 4711");
  memory.SetChannelTable({{1, 0.5, 2.0}});
  memory.SetLiveValue(1, 1000);
  memory.SetLiveValue(2, 0xBEEF);
  const std::unique_ptr<DeviceManagerOnBus> env = ManagerWithLogger(memory);
  ASSERT_TRUE(env);
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};

  {
    QdmDeviceManagerClient manager;
    QdmLoggerClient client;
    ASSERT_TRUE(client.Available());
    DriverDirectory directory(&manager);
    directory.ReadDriverList();
    ASSERT_TRUE(directory.SearchPort("COM2"));

    tDevice device;
    testing::MakeCalibrationDevice(device, "COM2", 1, 2);
    tAnalogIn& oil = device.AnalogIn[0];

    TDevCalibrateController form(directory, client);
    bool polling = false;
    form.Polling = [&](bool running) { polling = running; };
    form.LoadDevice(device);
    ASSERT_TRUE(ui.shown().empty()) << ui.shown()[0].text;
    ASSERT_NE(form.DeviceHandle, 0u);
    EXPECT_TRUE(polling);
    EXPECT_EQ(form.view.Memo, "Logger no. 4711\r\n");
    ASSERT_EQ(form.ChannelTable.size(), 1u);
    // oil: 1000 x 2 + 0.5 = 2000.5 -> 20.005 with 3 decimals; speed: its raw value.
    ASSERT_EQ(form.view.StringGrid.size(), 3u);
    EXPECT_EQ(form.view.StringGrid[1][1], "20.005");
    EXPECT_EQ(form.view.StringGrid[2][1], "48879");

    std::string value(2, '\0');
    value[0] = static_cast<char>(0xF4), value[1] = 0x01;  // 500
    env->loggers[1].logger.SetValue(1, value);
    form.UpdateValues();
    EXPECT_EQ(form.Items[0].Raw, 500u);
    EXPECT_EQ(form.view.StringGrid[1][1], "10.005");
    form.MinButtonClick();
    EXPECT_EQ(form.Items[0].Voltage0, 1000.5);

    form.CloseDevice();
    EXPECT_FALSE(polling);
    EXPECT_EQ(form.DeviceHandle, 0u);
    form.ApplyCalibration();
    EXPECT_EQ(oil.Volt0, 1000.5);
  }
  for (int i = 0; i < 8; ++i) QdmDestroy();
}

// A slow logger whose value on channel 97 is first set while the window is reading it, between the
// channel byte and its poll byte (as a value typed at the logger's desk arrives): every later
// reading shows the value's two different bytes in their places, low byte first.
TEST(QdmCalibration, AValueThatArrivesDuringAReadingKeepsItsByteOrderAfterwards) {
  testing::SettingsScope settings;
  testing::TestApplication();
  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.SetChannelTable({{97, 0.0, 1.0}});
  const std::unique_ptr<DeviceManagerOnBus> env = ManagerWithLogger(memory);
  ASSERT_TRUE(env);
  testing::SimulatedLogger& logger = env->loggers[1].logger;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  {
    QdmDeviceManagerClient manager;
    QdmLoggerClient client;
    DriverDirectory directory(&manager);
    directory.ReadDriverList();
    ASSERT_TRUE(directory.SearchPort("COM2"));
    tDevice device;
    testing::MakeCalibrationDevice(device, "COM2", 97, 98);
    device.DigitalIn.SetSize(0);  // the one signal asked for, so each reading repeats its channel byte
    device.UpdateInputList();
    TDevCalibrateController form(directory, client);
    form.LoadDevice(device);
    ASSERT_TRUE(ui.shown().empty()) << ui.shown()[0].text;
    ASSERT_NE(form.DeviceHandle, 0u);
    ASSERT_EQ(form.Items.size(), 1u);
    EXPECT_EQ(form.Items[0].Raw, 0u);

    // The answer to the channel byte comes 40 ms after it: the value is set in that time.
    logger.SetAnswerDelay(std::chrono::milliseconds(40));
    const size_t before = logger.Received().size();
    std::thread desk([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < give_up) {
        const std::string received = logger.Received();
        if (received.size() > before && received.back() == 97) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      logger.SetValue(97, std::string{'\x01', '\xC0'});
    });
    form.UpdateValues();
    desk.join();
    for (int poll = 0; poll < 2; ++poll) {
      SCOPED_TRACE(poll);
      form.UpdateValues();
      EXPECT_EQ(form.Items[0].Raw, 0xC001u);
      // 49153 -> 491.53 with the oil's 0 .. 1000 giving 0 .. 10 bar.
      EXPECT_EQ(form.view.StringGrid[1][1], "491.53");
    }
    form.CloseDevice();
  }
  for (int i = 0; i < 8; ++i) QdmDestroy();
}

// What follows the end in a test: the manager's library clients, the directory, the device and what
// the user was shown.
using AfterTheEnd = std::function<void(DeviceManagerOnBus&, DriverDirectory&, QdmLoggerClient&, tDevice&,
                                       const ScriptedUserInterface&)>;

// The calibration window on COM2's logger, showing its live values, when end ends what is under it:
// the next reading says what ended (said) and stops the polling instead of leaving the last values
// standing as live ones, and the window keeps no handle; then runs after.
void EndUnderTheLiveValues(const std::function<void(DeviceManagerOnBus&)>& end, const std::string& said,
                           const AfterTheEnd& after) {
  testing::SettingsScope settings;
  testing::TestApplication();
  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.SetChannelTable({{1, 0.5, 2.0}});
  memory.SetLiveValue(1, 1000);
  const std::unique_ptr<DeviceManagerOnBus> env = ManagerWithLogger(memory);
  ASSERT_TRUE(env);
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  {
    QdmDeviceManagerClient manager;
    QdmLoggerClient client;
    DriverDirectory directory(&manager);
    directory.ReadDriverList();
    ASSERT_TRUE(directory.SearchPort("COM2"));
    tDevice device;
    testing::MakeCalibrationDevice(device, "COM2", 1, 2);
    TDevCalibrateController form(directory, client);
    bool polling = false;
    form.Polling = [&](bool running) { polling = running; };
    form.LoadDevice(device);
    ASSERT_NE(form.DeviceHandle, 0u);
    ASSERT_EQ(form.view.StringGrid[1][1], "20.005");

    end(*env);
    form.UpdateValues();
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_EQ(ui.shown()[0].text, said);
    EXPECT_FALSE(polling);
    EXPECT_EQ(form.DeviceHandle, 0u);
    after(*env, directory, client, device, ui);
  }
  for (int i = 0; i < 8; ++i) QdmDestroy();
}

// Calibrate Device chosen again after the manager ended under the last one, which started no manager
// with its old handle: the search starts the manager again (its pid into restarted) and the logger's
// live values are read through it. Returns the logger's text as shown.
std::string CalibrateAgain(DeviceManagerOnBus& env, DriverDirectory& directory, LoggerClient& client, tDevice& device,
                           const ScriptedUserInterface& ui, testing::ManagerOnBusEnder& restarted) {
  EXPECT_EQ(env.ManagerOnBusPid(), 0);
  directory.UpdateDeviceList();
  restarted.pid = env.ManagerOnBusPid();
  EXPECT_GT(restarted.pid, 0);
  EXPECT_TRUE(directory.SearchPort("COM2"));
  TDevCalibrateController again(directory, client);
  bool polling = false;
  again.Polling = [&](bool running) { polling = running; };
  again.LoadDevice(device);
  EXPECT_EQ(ui.shown().size(), 1u) << ui.shown().back().text;
  EXPECT_NE(again.DeviceHandle, 0u);
  EXPECT_TRUE(polling);
  EXPECT_EQ(again.view.StringGrid.size(), 3u);
  if (again.view.StringGrid.size() > 1) {
    EXPECT_EQ(again.view.StringGrid[1][1], "20.005");
  }
  again.CloseDevice();
  return again.view.Memo;
}

// The device manager killed: the next Calibrate Device (its programming's search reads the list
// again) reads the logger through the manager the library starts again.
TEST(QdmCalibration, AManagerKilledUnderTheLiveValuesIsNamedAndTheNextCalibrationReadsAgain) {
  testing::ManagerOnBusEnder restarted;
  EndUnderTheLiveValues(
      [](DeviceManagerOnBus& env) {
        ::kill(env.manager->pid(), SIGKILL);
        env.manager->Wait();
        env.loggers[1].pty.OpenerKilled();
      },
      "The device manager ended, so the values shown are no longer live. Close this window and choose "
      "Calibrate Device again: the device manager is started again.",
      [&](DeviceManagerOnBus& env, DriverDirectory& directory, QdmLoggerClient& client, tDevice& device,
          const ScriptedUserInterface& ui) {
        CalibrateAgain(env, directory, client, device, ui, restarted);
      });
}

// The session bus killed: no manager can come back on it, so the sentence names the bus and the one
// way back instead of choosing Calibrate Device again.
TEST(QdmCalibration, TheSessionBusEndedUnderTheLiveValuesIsNamed) {
  EndUnderTheLiveValues(
      [](DeviceManagerOnBus& env) {
        ::kill(env.bus->pid(), SIGKILL);
        env.manager->Wait();
      },
      "The session bus ended, so the values shown are no longer live. No device manager can be reached without "
      "it: save your work, quit KORAX and start it again in a desktop session.",
      [](DeviceManagerOnBus&, DriverDirectory&, QdmLoggerClient&, tDevice&, const ScriptedUserInterface&) {});
}

// A real client that kills the device manager just before the first call of one kind, i.e. at a
// chosen moment while Calibrate Device opens the logger.
class ManagerKilledBefore : public QdmLoggerClient {
 public:
  enum Call { kFirstBlock, kFirstReading };
  ManagerKilledBefore(DeviceManagerOnBus& env, Call call) : env_(env), call_(call) {}
  bool DevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, std::string& data) override {
    KillAt(kFirstBlock);
    return QdmLoggerClient::DevF6ReadBlock(handle, address, size, data);
  }
  bool DevF6Read(uint32_t handle, std::string& answer) override {
    KillAt(kFirstReading);
    return QdmLoggerClient::DevF6Read(handle, answer);
  }

 private:
  void KillAt(Call call) {
    if (killed_ || call != call_) return;
    killed_ = true;
    ::kill(env_.manager->pid(), SIGKILL);
    env_.manager->Wait();
    env_.loggers[1].pty.OpenerKilled();
  }
  DeviceManagerOnBus& env_;
  Call call_;
  bool killed_ = false;
};

// The manager killed while the logger is being opened for calibration (its text and channel table
// read, or its first live values): the window does not show, the sentence names the end and the way
// back, the old handle reaches no manager started again, and choosing Calibrate Device again reads the
// logger. Its text ends where its memory is blank (0xFF).
void KillWhileTheLoggerIsOpened(ManagerKilledBefore::Call call) {
  testing::SettingsScope settings;
  testing::TestApplication();
  testing::ManagerOnBusEnder restarted;
  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.Write(TDevCalibrateController::kLoggerTextAddress,
               "Bench 7" + std::string(TDevCalibrateController::kLoggerTextSize - 7, '\xFF'));
  memory.SetChannelTable({{1, 0.5, 2.0}});
  memory.SetLiveValue(1, 1000);
  const std::unique_ptr<DeviceManagerOnBus> env = ManagerWithLogger(memory);
  ASSERT_TRUE(env);
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  {
    QdmDeviceManagerClient manager;
    ManagerKilledBefore client(*env, call);
    DriverDirectory directory(&manager);
    directory.ReadDriverList();
    ASSERT_TRUE(directory.SearchPort("COM2"));
    tDevice device;
    testing::MakeCalibrationDevice(device, "COM2", 1, 2);
    {
      TDevCalibrateController form(directory, client);
      bool polling = false;
      form.Polling = [&](bool running) { polling = running; };
      form.LoadDevice(device);
      ASSERT_EQ(ui.shown().size(), 1u);
      EXPECT_EQ(ui.shown()[0].text,
                "The device manager ended while the logger was being opened for calibration. Choose Calibrate "
                "Device again: the device manager is started again.");
      EXPECT_EQ(form.view.StringGrid.size(), 1u);  // the window is not shown
      EXPECT_EQ(form.DeviceHandle, 0u);
      EXPECT_FALSE(polling);
      form.UpdateValues();  // a late tick of the window's timer
    }
    EXPECT_EQ(CalibrateAgain(*env, directory, client, device, ui, restarted), "Bench 7\r\n");
  }
  for (int i = 0; i < 8; ++i) QdmDestroy();
}

TEST(QdmCalibration, AManagerKilledWhileTheLoggersTextIsReadEndsCalibrationAndTheNextOneWorks) {
  KillWhileTheLoggerIsOpened(ManagerKilledBefore::kFirstBlock);
}

TEST(QdmCalibration, AManagerKilledBeforeTheFirstLiveValuesEndsCalibrationAndTheNextOneWorks) {
  KillWhileTheLoggerIsOpened(ManagerKilledBefore::kFirstReading);
}

}  // namespace
}  // namespace qv

// Programming a device through the client library against the real device manager program on a
// private bus, with a simulated F6 logger on a pseudo-terminal behind COM2: the registration and the
// live identity read decide, then the parameter file and the assembled driver scripts (returning 0
// or 1, or not loading at all) decide the result and the programming record.
// Each test needs a process of its own (ctest runs them so): the bus library reads the session bus
// address once per process.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/device_calibration.h"
#include "app/ui/device_programming.h"
#include "app/ui/device_search.h"
#include "app/ui/qt/calibration_dialog.h"
#include "app/ui/qt/program_device_host.h"
#include "app/ui/qt/program_hooks.h"
#include "app/ui/tests/driver_listing.h"
#include "deviceops/calibration/calibrate_controller.h"
#include "deviceops/calibration/tests/calibration_device.h"
#include "deviceops/qdm/qdm_logger_client.h"
#include "devclient/qdm_client.h"
#include "devclient/qdm_client_util.h"
#include "devclient/qdm_device_manager_client.h"
#include "deviceops/paramfile/parameter_file.h"
#include "deviceops/qt/calibrate_form.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"
#include "gui/qt/tests/window_thread_watch.h"
#include "model/device/device.h"
#include "model/document/document.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/device_manager_on_bus.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_memory.h"

namespace qv::app {
namespace {

using testing::DeviceManagerOnBus;

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

class ProgramDeviceOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<DeviceManagerOnBus>(QV_QVDEVMAN);
    ASSERT_TRUE(env->ok());
    // The MX40R driver, which also serves MX40P loggers; its logger sits on COM2.
    env->install.WriteFile("drivers.ini",
                           "[Drivers]\r\nDriver0=\"MX40\",\"mx40\",\"x\",1\r\nDriver1=\"Other\",\"other\",\"y\",2\r\n"
                           "Driver2=\"MX40R\",\"mx40r\",\"z\",3\r\n");
    env->install.WriteFile("mx40r.DAT", "[Info]\r\nId=MX40R\r\nDriver=F6B\r\nCompatible=MX40P\r\n"
                                        "[English]\r\nShortName=MX40R\r\nLongName=Logger MX40R\r\n");
    Rename("MX40R");
    BeforeStart();
    ASSERT_TRUE(env->StartManager());
  }
  virtual void BeforeStart() {}
  void TearDown() override {
    for (int i = 0; i < 8; ++i) QdmDestroy();  // whatever a failed test left connected
    env.reset();
  }

  // The logger on COM2 answers with this model name from now on; the manager is not told.
  void Rename(const std::string& name) {
    testing::SimulatedIdentity identity;
    identity.name = name;
    env->loggers[1].logger.SetIdentityFrame(testing::BuildIdentityFrame(identity));
  }

  // The manager's driver list, COM2 searched, and a document holding an MX40R device.
  struct Mx40rDevice {
    QdmDeviceManagerClient manager;
    DriverDirectory directory{&manager};
    Document document;
    TreeNode* node = nullptr;
    tDevice* device = nullptr;
  };
  static void AddMx40r(Mx40rDevice& d) {
    d.directory.ReadDriverList();
    ASSERT_TRUE(d.directory.SearchPort("COM2"));
    std::string error;
    d.node = AddDevice(d.document, d.directory, "MX40R", &error);
    ASSERT_TRUE(d.node) << error;
    d.device = d.document.GetDevice(d.node);
  }

  testing::SettingsScope settings;  // first, so that the manager started later shares its registry
  std::unique_ptr<DeviceManagerOnBus> env;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
};

struct Case {
  const char* name;
  const char* logger;  // the model name the logger on COM2 answers with
  const char* id;      // the device's
  const char* driver;  // the device's driver text: "F6B" or the name of its driver script
  bool ok;
  std::string message;  // "" none; a "~" in front: the message begins with the rest
  const char* compatible_id;
  bool silent = false;  // the logger does not answer
};

// What a successful programming says in the status bar.
std::string ProgrammedText(const Case& c, const std::string& parameter_file) {
  if (std::string(c.driver) == "F6B")
    return "Program Device: " + std::filesystem::path(parameter_file).filename().string() + " for " + c.id +
           " is written; nothing is sent to an F6B logger.";
  return "Program Device: " + std::string(c.id) + " is programmed by the driver script " + c.driver + ".DRV.";
}

TEST_F(ProgramDeviceOnBus, RegistrationIdentityAndDriverScriptDecide) {
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  tDevice& device = *d.device;
  QdmProgramHost host(&d.directory, d.document, d.node);

  testing::ScratchDirectory temp, program;
  const std::string parameter_file = temp.File(kParameterFileName), log = temp.File("DEVICE.log");
  std::ofstream(program.File("MXOK.DRV"), std::ios::binary)
      << testing::AssembleListing(testing::DriverListing(log, 0)).Build();
  std::ofstream(program.File("mxfail.drv"), std::ios::binary)
      << testing::AssembleListing(testing::DriverListing(log, 1)).Build();
  std::ofstream(program.File("MXBAD.DRV"), std::ios::binary) << "not a script";

  const std::vector<Case> cases = {
      {"F6B logger: no script", "MX40R", "MX40R", "F6B", true, "", "MX40R"},
      {"script returns 0", "MX40R", "MX40R", "MXOK", true, "log: " + parameter_file, "MX40R"},
      {"script returns 1", "MX40R", "MX40R", "MXFAIL", false, "log: " + parameter_file, "MX40R"},
      {"script does not load", "MX40R", "MX40R", "MXBAD", false, "~ERROR: Driver script " + program.File("MXBAD.DRV"),
       "MX40R"},
      {"missing script", "MX40R", "MX40R", "MXNONE", false,
       "ERROR: File " + program.File("MXNONE.DRV") + " not found!", "MX40R"},
      {"wrong logger", "MX40Z", "MX40R", "F6B", false, "ERROR: Port COM2 is assigned to a MX40Z and not to a MX40R!",
       "MX40R"},
      {"logger named like the device on a compatible driver", "MX40P", "MX40P", "F6B", true, "", "MX40P"},
      {"logger does not answer", "MX40R", "MX40R", "F6B", false, "ERROR: MX40R at COM2 does not respond!", "MX40R",
       true},
      {"logger not compatible with the device", "MX40R", "MX40X", "F6B", false,
       "ERROR: Port COM2 is not assigned to a MX40X !", "MX40R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rename(c.logger);
    env->loggers[1].logger.SetSilent(c.silent);
    device.Id = tSimpleString(c.id);
    device.Driver = tSimpleString(c.driver);
    device.Port = tSimpleString("COM2");
    device.CompatibleId = tSimpleString("");
    device.LastProgramTime = 0.0;
    std::filesystem::remove(parameter_file);

    ProgramRequest request;
    request.driver_temp = temp.path();
    request.program_dir = program.path();
    request.now = 46000.25;
    const ProgramResult result = ProgramDeviceSteps(device, request, host);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.summary, c.ok ? ProgrammedText(c, parameter_file) : "");
    if (c.message.starts_with("~"))
      EXPECT_EQ(result.message.rfind(c.message.substr(1), 0), 0u) << result.message;
    else
      EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(Text(device.CompatibleId), c.compatible_id);
    EXPECT_EQ(device.LastProgramTime, c.ok ? 46000.25 : 0.0);
    // Past the checks the parameter file names the device and what the logger answered as.
    if (c.ok || c.message.starts_with("log") || c.message.starts_with("~") || c.message.starts_with("ERROR: File")) {
      std::string written;
      EXPECT_TRUE(ReadWholeFile(parameter_file, written));
      EXPECT_NE(written.find("\r\nId=" + std::string(c.id) + "\r\n"), std::string::npos);
      EXPECT_NE(written.find("\r\nCompatibleId=" + std::string(c.compatible_id) + "\r\n"), std::string::npos);
    } else {
      EXPECT_FALSE(std::filesystem::exists(parameter_file));
    }
  }
  // The logger was closed after every identity read: the port is free.
  env->loggers[1].logger.SetSilent(false);
  const uint32_t handle = host.OpenLogger(0);
  EXPECT_NE(handle, 0u);
  host.CloseLogger(handle);
}

// The device commands as the program runs them, with its wait runner: every call that waits (on the
// bus, the manager or the logger) waits beside the window's thread, which goes on running its timers.
TEST_F(ProgramDeviceOnBus, NoDeviceCommandWaitsOnTheWindowsThread) {
  ProgramUserInterface program(false);
  testing::ScriptedWindows windows;
  UserInterfaceScope windows_scope(windows);
  testing::SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.SetChannelTable({{1, 0.5, 2.0}});
  memory.SetLiveValue(1, 1000);
  memory.LoadInto(env->loggers[1].logger);
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  tDevice& device = *d.device;
  device.Port = tSimpleString("COM2");
  device.CommOptions = 1;
  QdmProgramHost host(&d.directory, d.document, d.node);
  testing::ScratchDirectory temp;
  QdmLoggerClient logger;

  // A logger that answers each byte late enough that its exchanges last seconds, which a call waiting
  // on the window's thread would hold its timer still for, well above testing::kLongestWindowGap:
  // 6 ms for the search and Calibrate's opening, which read much (and give up on a slower logger);
  // Program Device reads only the short identity, from a logger as slow as a slow line (30 ms a byte,
  // which leaves the manager's wait of 100 ms for a byte room on a busy machine).
  const auto answer_delay = [&](int ms) { env->loggers[1].logger.SetAnswerDelay(std::chrono::milliseconds(ms)); };
  struct Command {
    std::string name;
    std::function<void()> run;
  };
  const std::vector<Command> commands = {
      {"Program Device",
       [&] {
         EXPECT_TRUE(FindDevicePort(d.directory, device));
         answer_delay(30);
         ProgramRequest request;
         request.driver_temp = temp.path();
         const ProgramResult result = ProgramDeviceSteps(device, request, host);
         EXPECT_TRUE(result.ok) << result.message;
       }},
      {"Add Device > Search...",
       [&] {
         std::optional<SearchReport> report;
         d.directory.StartSearchHardware([&report](const SearchReport& done) { report = done; });
         ASSERT_TRUE(testing::ServeUntil([&report] { return report.has_value(); }));
         EXPECT_NE(std::find(report->searched.begin(), report->searched.end(), "COM2"), report->searched.end());
         EXPECT_FALSE(report->manager_ended);
       }},
      {"Calibrate Device's opening",
       [&] {
         tDevice calibrated;
         testing::MakeCalibrationDevice(calibrated, "COM2", 1, 2);
         TDevCalibrateController form(d.directory, logger);
         form.LoadDevice(calibrated);
         EXPECT_NE(form.DeviceHandle, 0u);
         ASSERT_EQ(form.view.StringGrid.size(), 3u);
         EXPECT_EQ(form.view.StringGrid[1][1], "20.005");
         form.CloseDevice();
       }},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    answer_delay(6);
    testing::WindowThreadWatched watched;
    command.run();
    watched.ExpectTheWindowAnswered(command.name);
  }
  EXPECT_TRUE(windows.shown().empty()) << windows.shown()[0].text;
}

// The device manager killed while the search before programming checks the logger's port, for a
// device without a port of its own: the other ports are searched by the manager started again, and
// the sentence names the manager's end at the logger's port, not a logger that did not answer; the
// way back it names, the command chosen (here Calibrate Device, which programs first) again, finds
// the logger.
TEST_F(ProgramDeviceOnBus, AManagerKilledDuringTheSearchIsNamedAndSearchingAgainFindsTheLogger) {
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  tDevice& device = *d.device;
  device.Port = tSimpleString("");
  device.CommOptions = 1;
  testing::ManagerOnBusEnder restarted;
  bool killed = false;
  SearchBeside beside;
  beside.wait = [&](const std::function<bool()>& ended) {
    if (!killed) {
      killed = true;
      ::kill(env->manager->pid(), SIGKILL);
      env->manager->Wait();
      env->loggers[1].pty.OpenerKilled();  // as the end of the killed manager frees a real device's node
    }
    while (!ended()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
  };
  std::vector<std::string> searched;
  ASSERT_FALSE(FindDevicePort(d.directory, device, &searched, &beside));
  EXPECT_EQ(beside.manager_ended_at, "COM2");
  const std::string text = DeviceNotFoundText("MX40R", searched, PresentPorts(d.directory), true,
                                              beside.manager_ended_at, false, ProgrammingCommand::kCalibrateDevice);
  EXPECT_NE(text.find("The device manager ended while COM2 was being searched"), std::string::npos) << text;
  EXPECT_NE(text.find("Choose Calibrate Device again"), std::string::npos) << text;
  EXPECT_EQ(text.find("answered"), std::string::npos) << text;

  SearchBeside again;
  again.wait = [](const std::function<bool()>& ended) {
    while (!ended()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
  };
  EXPECT_TRUE(FindDevicePort(d.directory, device, nullptr, &again));
  EXPECT_EQ(again.manager_ended_at, "");
  EXPECT_EQ(std::string(device.Port.text(), device.Port.length()), "COM2");
  restarted.pid = env->ManagerOnBusPid();
}

// The device manager stopped (SIGSTOP) while the search before programming checks the logger's port,
// under KORAX's own hooks of the client library: the search ends within the pings' bound and the
// sentence names the manager as not answering, which the library tells the program.
TEST_F(ProgramDeviceOnBus, AManagerThatStopsAnsweringDuringTheSearchIsNamedSo) {
  ProgramUserInterface korax(false);
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  tDevice& device = *d.device;
  device.Port = tSimpleString("");
  device.CommOptions = 1;
  const pid_t manager = env->manager->pid();
  bool stopped = false;
  SearchBeside beside;
  beside.wait = [&](const std::function<bool()>& ended) {
    if (!stopped) stopped = ::kill(manager, SIGSTOP) == 0;
    while (!ended()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
  };
  std::vector<std::string> searched;
  const bool found = FindDevicePort(d.directory, device, &searched, &beside);
  ::kill(manager, SIGCONT);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(found);
  EXPECT_EQ(beside.manager_ended_at, "COM2");
  const std::string text = DeviceNotFoundText("MX40R", searched, PresentPorts(d.directory), true,
                                              beside.manager_ended_at, false, ProgrammingCommand::kProgramDevice);
  EXPECT_NE(text.find("The device manager stopped answering while COM2 was being searched"), std::string::npos)
      << text;
}

// The program's side of programming, with the device manager told to end (SIGTERM) while it reads
// the logger's identity for the check before programming.
class TerminatedDuringTheIdentityRead : public QdmProgramHost {
 public:
  TerminatedDuringTheIdentityRead(DeviceManagerOnBus& env, DriverDirectory& drivers, Document& document,
                                  TreeNode* node)
      : QdmProgramHost(&drivers, document, node), env_(env) {}
  bool ReadIdentity(uint32_t handle, std::string& record) override {
    if (terminated_) return QdmProgramHost::ReadIdentity(handle, record);
    terminated_ = true;
    testing::SimulatedLogger& logger = env_.loggers[1].logger;
    logger.ClearLog();
    logger.SetAnswerDelay(std::chrono::milliseconds(20));  // the read lasts a while
    // The signal comes once the logger is being read, as the manager serves the call.
    std::thread terminate([&logger, pid = env_.manager->pid()] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (logger.Received().empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(pid, SIGTERM);
    });
    const bool read = QdmProgramHost::ReadIdentity(handle, record);
    terminate.join();
    logger.SetAnswerDelay(std::chrono::milliseconds(0));
    return read;
  }

 private:
  DeviceManagerOnBus& env_;
  bool terminated_ = false;
};

// Calibrate Device, whose programming first checks the logger's identity, with the device manager
// told to end while it reads the logger: whether programming or the opening for calibration meets the
// end, the sentence names the manager's end and the way back, never a logger that does not answer.
// Choosing Calibrate Device again then shows the logger's live value.
TEST_F(ProgramDeviceOnBus, AManagerToldToEndWhileTheLoggerIsReadIsNamedByCalibrateDevice) {
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  tDevice& device = *d.device;
  device.Port = tSimpleString("COM2");
  device.Driver = tSimpleString("F6B");
  device.AnalogIn.SetSize(1);
  tAnalogIn& oil = device.AnalogIn[0];
  oil.Name = tSimpleString("oil");
  oil.Channel = 0x61;
  oil.Used = 1;
  oil.ConverterRaw0 = 0.0, oil.ConverterVolt0 = 0.0, oil.ConverterRaw1 = 1.0, oil.ConverterVolt1 = 1.0;
  oil.Volt0 = 0.0, oil.Phys0 = 0.0, oil.Volt1 = 1000.0, oil.Phys1 = 10.0;
  oil.Update();
  device.UpdateInputList();
  env->loggers[1].logger.SetValue(0x61, std::string("\x2C\x01", 2));  // 300
  testing::ScratchDirectory temp;
  ProgramRequest request;
  request.driver_temp = temp.path();
  request.command = ProgrammingCommand::kCalibrateDevice;
  auto calibrate = [&](ProgramHost& host) {
    CalibrationContext context;
    context.program = [&](bool) {
      const ProgramResult result = ProgramDeviceSteps(device, request, host);
      if (!result.ok) CurrentUserInterface().MessageBox(result.message, "Program Device", MB_OK | MB_ICONERROR);
      return result.ok;
    };
    context.create_dialog = [&]() -> std::unique_ptr<CalibrationDialog> {
      return std::make_unique<QtCalibrationDialog>(d.directory, nullptr);
    };
    return CalibrateDevice(context, d.document, &device, true);
  };

  testing::ManagerOnBusEnder restarted;
  TerminatedDuringTheIdentityRead terminated(*env, d.directory, d.document, d.node);
  EXPECT_FALSE(calibrate(terminated));
  EXPECT_EQ(env->manager->Wait(), 0);
  ASSERT_EQ(ui.shown().size(), 1u);
  const std::string said = ui.shown()[0].text;
  EXPECT_NE(said.find("The device manager ended while "), std::string::npos) << said;
  EXPECT_NE(said.find("Choose Calibrate Device again: the device manager is started again."), std::string::npos)
      << said;
  EXPECT_EQ(said.find("respond"), std::string::npos) << said;

  // The way back: Calibrate Device again, whose search lists the logger through the manager started again.
  std::string shown_value;
  gui::ModalAnswerScope answers([&](TDevCalibrateForm& form) {
    const auto& grid = form.controller().view.StringGrid;
    if (grid.size() > 1) shown_value = grid[1][1];
    return 2;
  });
  QdmProgramHost host(&d.directory, d.document, d.node);
  ASSERT_TRUE(FindDevicePort(d.directory, device));
  restarted.pid = env->ManagerOnBusPid();
  EXPECT_FALSE(calibrate(host));  // closed with Cancel
  EXPECT_EQ(ui.shown().size(), 1u) << ui.shown().back().text;
  EXPECT_EQ(shown_value, "3.00");
}

TEST_F(ProgramDeviceOnBus, APortOpenedElsewhereIsInUse) {
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  tDevice& device = *d.device;
  device.Port = tSimpleString("COM2");
  QdmProgramHost host(&d.directory, d.document, d.node);
  // The program itself holds the logger open.
  std::span<const tF6DeviceInfo> table = host.DeviceTable();
  size_t index = 0;
  while (index < table.size() && table[index].PortName() != "COM2") ++index;
  ASSERT_LT(index, table.size());
  const uint32_t handle = host.OpenLogger(static_cast<uint32_t>(index));
  ASSERT_NE(handle, 0u);

  testing::ScratchDirectory temp;
  ProgramRequest request;
  request.driver_temp = temp.path();
  const ProgramResult result = ProgramDeviceSteps(device, request, host);
  host.CloseLogger(handle);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "ERROR: Port COM2 allready in use by another application!");
  EXPECT_FALSE(std::filesystem::exists(temp.File(kParameterFileName)));
}

// COM2's logger behind a device node of its own, which goes away as a node does when its adapter is
// unplugged or the logger is switched off.
class GoneLoggerOnBus : public ProgramDeviceOnBus {
 protected:
  void BeforeStart() override {
    node = scratch.File("ttyUSB0");
    ASSERT_EQ(symlink(env->loggers[1].pty.path().c_str(), node.c_str()), 0);
    testing::PortInstallation::SetInternalName("COM2", node);
  }
  testing::ScratchDirectory scratch;
  std::string node;
};

TEST_F(GoneLoggerOnBus, ALoggerWhoseNodeWentIsGoneNotInUse) {
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  DriverDirectory& directory = d.directory;
  tDevice& device = *d.device;
  device.Port = tSimpleString("COM2");
  QdmProgramHost host(&directory, d.document, d.node);
  ASSERT_FALSE(host.DeviceTable().empty());

  ASSERT_EQ(unlink(node.c_str()), 0);
  testing::ScratchDirectory temp;
  ProgramRequest request;
  request.driver_temp = temp.path();
  const ProgramResult result = ProgramDeviceSteps(device, request, host);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "ERROR: The device at port COM2 is gone: it was unplugged or switched off!");
  EXPECT_FALSE(std::filesystem::exists(temp.File(kParameterFileName)));

  // The search before programming ("MX40R not found!") leaves the port marked absent. The logger
  // back on the same node, Search... finds it there.
  EXPECT_FALSE(FindDevicePort(directory, device));
  ASSERT_EQ(symlink(env->loggers[1].pty.path().c_str(), node.c_str()), 0);
  directory.SearchHardware();
  bool listed = false;
  for (const tDeviceLinkage& entry : directory.Devices) listed = listed || entry.Port == tSimpleString("COM2");
  EXPECT_TRUE(listed) << "Search... passed over the port of the logger that is back";
}

// Program Device's search after "MX40R not found!": the logger back on the node it went from is
// found there, whether the document's device names that port, no port (added offline) or another.
TEST_F(GoneLoggerOnBus, TheSearchBeforeProgrammingFindsALoggerBackOnItsNode) {
  Mx40rDevice d;
  ASSERT_NO_FATAL_FAILURE(AddMx40r(d));
  DriverDirectory& directory = d.directory;
  tDevice& device = *d.device;
  device.CommOptions = 1;
  for (const char* port : {"COM2", "", "COM1"}) {
    SCOPED_TRACE(std::string("the device's port: \"") + port + "\"");
    device.Port = tSimpleString(port);
    ASSERT_EQ(unlink(node.c_str()), 0);
    std::vector<std::string> searched;
    EXPECT_FALSE(FindDevicePort(directory, device, &searched));
    EXPECT_EQ(DeviceNotFoundText("MX40R", searched, PresentPorts(directory), true).rfind("MX40R not found!", 0), 0u);
    ASSERT_EQ(symlink(env->loggers[1].pty.path().c_str(), node.c_str()), 0);
    searched.clear();
    EXPECT_TRUE(FindDevicePort(directory, device, &searched)) << "searched: " << ::testing::PrintToString(searched);
    EXPECT_EQ(Text(device.Port), "COM2");
  }
}

}  // namespace
}  // namespace qv::app

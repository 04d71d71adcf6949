// The read-out through the client library against the real device manager program on a private
// bus, with a simulated logger memory loaded into the simulated F6 logger on a pseudo-terminal: the
// read-measurement controller opening a logger listed by the add-device list, "SY" around the
// reading, the memory description, and opening refused after a configuration change until the next
// update; and the client's bytes in both directions with what a failed call leaves behind.
// A Save as through all of it becomes a ".krx" that the import library's reader reads back.
// Like the client library's own bus tests, each test needs a process of its own (ctest runs them so):
// the bus library reads the session bus address once per process.
#include "deviceops/qdm/qdm_logger_client.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devclient/qdm_client.h"
#include "devclient/qdm_device_manager_client.h"
#include "deviceops/readout/read_measurement_controller.h"
#include "model/devicerecord/document_devices.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "testing/krx_read_back.h"
#include "testing/logger_parameter_document.h"
#include "testing/scratch_directory.h"
#include "testing/device_manager_on_bus.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

using testing::DeviceManagerOnBus;
using testing::SimulatedLoggerMemory;

// A recording of an MX40R logger: configuration, write pointers, the measurement identity, the
// header with its file name, sampling, and a few bytes with zeros among them.
void Recording(SimulatedLoggerMemory& memory) {
  memory.SetIdentity("MX40R", 300);
  memory.SetConfiguration({0x1000, 0x9000, 0x9000, 0xB000, 0, {1, 2}, {3}});
  memory.SetWritePointers(0x3000, 0x9400);
  memory.SetMeasurementIdentity("recid001");
  SimulatedLoggerMemory::Header header;
  header.identity_copy = "recid001";
  header.file_name = "run.krx";
  memory.SetHeader(header);
  memory.SetSampling(4, 40);
  memory.Write(0x2000, std::string("\0\x01\xFF\0ab", 6));
  memory.SetDword("SY", 0);
  memory.SetLiveValue(1, 0x1234);
  memory.SetLiveValue(2, 0xBEEF);
}

class QdmReadOut : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApplication();
    env = std::make_unique<DeviceManagerOnBus>(QV_QVDEVMAN);
    ASSERT_TRUE(env->ok());
    // A driver for the MX40R logger, which sits on COM2 and is not yet in the manager's device list.
    env->install.WriteFile("drivers.ini",
                           "[Drivers]\r\nDriver0=\"MX40\",\"mx40\",\"x\",1\r\nDriver1=\"Other\",\"other\",\"y\",2\r\n"
                           "Driver2=\"MX40R\",\"mx40r\",\"z\",3\r\n");
    env->install.WriteFile("mx40r.DAT", "[Info]\r\nId=MX40R\r\nDriver=F6B\r\n[English]\r\nShortName=MX40R\r\n"
                                        "LongName=Logger MX40R\r\n");
    Recording(memory);
    memory.LoadInto(Logger());
    ASSERT_TRUE(env->StartManager());
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) QdmDestroy();  // whatever a failed test left connected
    env.reset();
  }

  testing::SimulatedLogger& Logger() { return env->loggers[1].logger; }
  // The command lines that set "SY", in the order the logger received them.
  std::vector<std::string> SyLines() {
    std::vector<std::string> lines = Logger().Lines();
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("SY"); });
    return lines;
  }
  static int Line(const TDevReadMeasurementController& form, const std::string& text) {
    const auto& list = form.view.DeviceListBox;
    const auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
  }

  // Save as into a target that exists already ("old"), with the process pid sent the signal at the
  // copy's first command line (the logger then answering slowly). Returns what the dialog said.
  std::string SaveAsEndedDuringTheCopy(TDevReadMeasurementController& form, ScriptedUserInterface& ui,
                                       const std::string& target, pid_t pid, int signal);
  void EndManagerDuringSaveAsThenUpdate(int signal);
  struct SaveAsScene;

  testing::SettingsScope settings;  // first, so that the manager started later shares its registry
  std::unique_ptr<DeviceManagerOnBus> env;
  SimulatedLoggerMemory memory;
};

TEST_F(QdmReadOut, TheControllerReadsTheLoggerAndIsRefusedAfterAChangeUntilTheNextUpdate) {
  QdmDeviceManagerClient manager;
  QdmLoggerClient client;
  ASSERT_TRUE(client.Available());
  DriverDirectory directory(&manager);
  directory.ReadDriverList();
  ASSERT_EQ(directory.FindDriver("MX40R"), 3u);
  TDevReadMeasurementController form(directory, client);
  form.FormCreate();
  EXPECT_EQ(form.DialogState, 0);

  // The add-device list finds the logger on COM2 and the dialog follows.
  ASSERT_TRUE(directory.SearchPort("COM2"));
  const int com2 = Line(form, "Logger MX40R (COM2)");
  ASSERT_GE(com2, 0);
  form.view.ItemIndex = com2;
  form.DeviceListBoxClick();
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_EQ(form.view.NotebookPage, "Info");
  EXPECT_TRUE(form.view.ReadButton);
  EXPECT_EQ(form.LoggerName, "MX40R");
  EXPECT_EQ(form.Version(), 300);
  EXPECT_EQ(form.Description.DescriptionValid, 1);
  EXPECT_EQ(form.Description.MeasurementPresent, 1);
  EXPECT_TRUE(form.Description.Complete);
  EXPECT_EQ(form.Description.ParFileNameText, "run");
  // "SY" went to 1 for the reading and back to 0, and the handle is closed.
  EXPECT_EQ(SyLines(), (std::vector<std::string>{"SY1", "SY0"}));
  EXPECT_EQ(Logger().Dword("SY"), 0u);
  EXPECT_EQ(form.DeviceHandle, 0u);

  // Another logger answers on COM1: the manager's configuration changes, the client's table is
  // stale, and opening is refused without a word reaching the logger.
  testing::SimulatedIdentity other;
  other.name = "Other";
  env->loggers[0].logger.SetIdentityFrame(testing::BuildIdentityFrame(other));
  EXPECT_EQ(QdmUpdatePort("COM1"), 1);
  EXPECT_FALSE(QdmValid());
  form.UpdateButtonClick();
  EXPECT_EQ(form.DialogState, 1);
  EXPECT_EQ(form.view.NotebookPage, "Empty");
  EXPECT_EQ(form.Description.DescriptionValid, 0);
  EXPECT_EQ(form.DeviceHandle, 0u);
  EXPECT_EQ(SyLines().size(), 2u);

  // The next update of the add-device list refreshes the table, and the logger opens again.
  directory.UpdateDeviceList();
  EXPECT_TRUE(QdmValid());
  form.view.ItemIndex = Line(form, "Logger MX40R (COM2)");
  ASSERT_GE(form.view.ItemIndex, 0);
  form.DeviceListBoxClick();
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_EQ(form.Description.ParFileNameText, "run");
  EXPECT_EQ(SyLines(), (std::vector<std::string>{"SY1", "SY0", "SY1", "SY0"}));
  form.FormDestroy();
}

// The logger's driver description with its inputs, so that the recording has named signals. (A
// device keeps its recording lists in a document only together with its trigger items.)
constexpr const char* kDescriptionWithInputs =
    "[Info]\r\nId=MX40R\r\nDriver=F6B\r\n[English]\r\nShortName=MX40R\r\nLongName=Logger MX40R\r\n"
    "[Properties]\r\nAnalogInCount=3\r\nTrigCount=1\r\n"
    "AnalogIn0=1,unused,0,0,65535,10,0,0,100,10,3,0,100\r\nAnalogIn1=2,unused,0,0,65535,10,0,0,100,10,3,0,100\r\n"
    "AnalogIn2=3,unused,0,0,65535,10,0,0,100,10,3,0,100\r\n";

TEST_F(QdmReadOut, SaveAsTurnsTheRecordingIntoADocumentThatReadsBack) {
  env->install.WriteFile("mx40r.DAT", kDescriptionWithInputs);
  QdmDeviceManagerClient manager;
  QdmLoggerClient client;
  ASSERT_TRUE(client.Available());
  DriverDirectory directory(&manager);
  directory.ReadDriverList();
  DocumentDevicesScope hooks(directory);
  testing::ScratchDirectory scratch;

  // The logger keeps the parameter document it was programmed with.
  std::string error;
  SimulatedLoggerMemory::Header header;
  ASSERT_TRUE(testing::LoggerParameterDocument(directory, scratch.File("parameters.krx"), header.document, &error))
      << error;
  header.identity_copy = "recid001";
  header.file_name = "run.krx";
  memory.SetHeader(header);
  memory.LoadInto(Logger());

  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  TDevReadMeasurementController form(directory, client);
  form.FormCreate();
  ASSERT_TRUE(directory.SearchPort("COM2"));
  form.view.ItemIndex = Line(form, "Logger MX40R (COM2)");
  ASSERT_GE(form.view.ItemIndex, 0);
  form.DeviceListBoxClick();
  ASSERT_EQ(form.DialogState, 3);

  std::vector<std::string> opened;
  form.Hooks.OpenDocument = [&](const std::string& file) { opened.push_back(file); };
  const std::string target = scratch.File("Read.krx");
  ui.AnswerText(target);
  form.ReadButtonClick();
  EXPECT_EQ(form.view.ModalResult, 2);
  EXPECT_EQ(opened, std::vector<std::string>{target});

  // The import library's reader takes the document with both measurements of the recording.
  std::vector<testing::ReadBackMeasurement> measurements;
  ASSERT_TRUE(testing::ReadBackKrx(target, measurements));
  std::vector<std::string> read_back;
  for (const auto& m : measurements) read_back.push_back(m.Name);
  EXPECT_EQ(read_back, (std::vector<std::string>{"Fast", "Slow"}));
  // The recorded values arrive: the fast block holds the logger's fast memory as it was recorded.
  ASSERT_EQ(measurements.size(), 2u);
  for (const auto& m : measurements) EXPECT_GT(m.data_length, 0u) << m.Name;
  std::ifstream saved(target, std::ios::binary);
  std::string fast(measurements[0].data_length, '\0');
  saved.seekg(static_cast<std::streamoff>(measurements[0].data_offset));
  saved.read(fast.data(), static_cast<std::streamsize>(fast.size()));
  EXPECT_EQ(fast, Logger().MemoryAt(0x1000, fast.size()));
  // The logger holds the saved bit and the recording's identity, and was left with "SY" 0.
  EXPECT_EQ(Logger().MemoryAt(0x801007, 12), std::string("\x01\0\0\0recid001", 12));
  EXPECT_EQ(Logger().Dword("SY"), 0u);
  form.FormDestroy();
}

std::string QdmReadOut::SaveAsEndedDuringTheCopy(TDevReadMeasurementController& form, ScriptedUserInterface& ui,
                                                  const std::string& target, pid_t pid, int signal) {
  std::ofstream(target) << "old";
  std::atomic<size_t> copy_from{0};
  std::atomic<bool> killed{false};
  // The dialog lets the target's window go just before the copy begins.
  form.Hooks.CloseDocumentWindow = [&](const std::string&) {
    Logger().SetAnswerDelay(std::chrono::milliseconds(2));
    copy_from = Logger().Lines().size() + 1;
  };
  std::thread killer([&] {
    for (int i = 0; i < 60000 && !killed; ++i) {
      if (copy_from != 0 && Logger().Lines().size() >= copy_from) killed = ::kill(pid, signal) == 0;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  form.Hooks.OpenDocument = [](const std::string&) {};
  ui.AnswerText(target);
  form.ReadButtonClick();
  killer.join();
  EXPECT_TRUE(killed) << ::testing::PrintToString(Logger().Lines());
  env->manager->Wait();
  env->loggers[1].pty.OpenerKilled();
  Logger().SetAnswerDelay(std::chrono::milliseconds(0));
  EXPECT_NE(form.view.ModalResult, 2);
  return ui.shown().empty() ? std::string() : ui.shown().back().text;
}

// The logger's parameter document, the dialog opened on the logger found on COM2 by a search of
// that port alone, as a test of Save as needs them.
struct QdmReadOut::SaveAsScene {
  explicit SaveAsScene(QdmReadOut& test) : directory(&manager), hooks(directory), form(directory, client) {
    test.env->install.WriteFile("mx40r.DAT", kDescriptionWithInputs);
    directory.ReadDriverList();
    std::string error;
    SimulatedLoggerMemory::Header header;
    EXPECT_TRUE(testing::LoggerParameterDocument(directory, scratch.File("parameters.krx"), header.document, &error))
        << error;
    header.identity_copy = "recid001";
    header.file_name = "run.krx";
    test.memory.SetHeader(header);
    test.memory.LoadInto(test.Logger());
    form.FormCreate();
    EXPECT_TRUE(directory.SearchPort("COM2"));
    form.view.ItemIndex = Line(form, "Logger MX40R (COM2)");
    if (form.view.ItemIndex >= 0) form.DeviceListBoxClick();
  }
  ~SaveAsScene() { form.FormDestroy(); }
  bool ok() const { return form.DialogState == 3; }

  QdmDeviceManagerClient manager;
  QdmLoggerClient client;
  DriverDirectory directory;
  DocumentDevicesScope hooks;
  testing::ScratchDirectory scratch;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  TDevReadMeasurementController form;
};

// Save as with the device manager ended by the signal while it copies the recording: the message
// says that the manager ended, not that the logger stopped answering, and "Update", as the message
// says, reads the logger through the manager the library starts again, which had not stored it
// (the logger was found by a search of its port alone).
void QdmReadOut::EndManagerDuringSaveAsThenUpdate(int signal) {
  SaveAsScene scene(*this);
  ASSERT_TRUE(scene.ok());
  TDevReadMeasurementController& form = scene.form;
  const std::string said = SaveAsEndedDuringTheCopy(form, scene.ui, scene.scratch.File("Read.krx"),
                                                    env->manager->pid(), signal);
  EXPECT_NE(said.find("The device manager ended"), std::string::npos) << said;
  EXPECT_EQ(said.find("does not respond"), std::string::npos) << said;

  // "Update": the manager is started again, the logger is found on its port and read.
  form.UpdateButtonClick();
  const testing::ManagerOnBusEnder again{env->ManagerOnBusPid()};
  ASSERT_GT(again.pid, 0);
  EXPECT_EQ(form.DialogState, 3) << form.view.Hint;
  EXPECT_EQ(form.view.Hint, "");
  EXPECT_EQ(form.Description.ParFileNameText, "run");
}

TEST_F(QdmReadOut, AManagerKilledDuringSaveAsIsNamedAndUpdateReadsTheLoggerAgain) {
  EndManagerDuringSaveAsThenUpdate(SIGKILL);
}

TEST_F(QdmReadOut, AManagerEndedDuringSaveAsIsNamedAndUpdateReadsTheLoggerAgain) {
  EndManagerDuringSaveAsThenUpdate(SIGTERM);
}

// The logger does not answer the search of its port after the manager was killed during Save as
// (it may still be sending the ended manager's block): the note says so and that "Update" is to be
// pressed again, "Update" stays available and searches that port again, and once the logger answers
// it is read.
TEST_F(QdmReadOut, AfterAKilledManagerALoggerNotAnsweringYetIsSaidAndUpdateSearchesItsPortAgain) {
  SaveAsScene scene(*this);
  ASSERT_TRUE(scene.ok());
  TDevReadMeasurementController& form = scene.form;
  SaveAsEndedDuringTheCopy(form, scene.ui, scene.scratch.File("Read.krx"), env->manager->pid(), SIGKILL);

  Logger().SetSilent(true);
  form.UpdateButtonClick();
  const testing::ManagerOnBusEnder again{env->ManagerOnBusPid()};
  ASSERT_GT(again.pid, 0);
  EXPECT_EQ(form.view.Hint, TDevReadMeasurementController::NotAnsweredSinceText("COM2"));
  EXPECT_EQ(Line(form, "Logger MX40R (COM2)"), -1);
  EXPECT_TRUE(form.view.UpdateButton);

  Logger().SetSilent(false);
  form.UpdateButtonClick();
  EXPECT_EQ(form.DialogState, 3) << form.view.Hint;
  EXPECT_EQ(form.view.Hint, "");
  EXPECT_GE(Line(form, "Logger MX40R (COM2)"), 0);
}

// The session bus killed while Save as copies the recording: the message names the bus and the one
// way back, not "Update"; the file that was there is left as it was and nothing half is written
// beside it.
TEST_F(QdmReadOut, TheSessionBusEndedDuringSaveAsIsNamedAndTheTargetIsKept) {
  SaveAsScene scene(*this);
  ASSERT_TRUE(scene.ok());
  const std::string target = scene.scratch.File("Read.krx");
  const std::string said = SaveAsEndedDuringTheCopy(scene.form, scene.ui, target, env->bus->pid(), SIGKILL);
  EXPECT_EQ(said,
            "Cannot save measurement!\nThe session bus ended while the logger was being read. No device manager can "
            "be reached without it: save your work, quit KORAX and start it again in a desktop session.");
  std::ifstream kept(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(scene.scratch.File("")))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Read.krx", "parameters.krx"}));

  // "Update" and "Search logger" find no manager on the bus that is gone, and say why, not that no
  // logger is connected.
  const std::string bus_ended =
      "The session bus ended. No device manager can be reached without it: save your work, quit KORAX and start "
      "it again in a desktop session.";
  scene.form.UpdateButtonClick();
  EXPECT_EQ(scene.form.view.Hint, bus_ended);
  scene.form.Hooks.SearchHardware = [&](DriverDirectory::SearchDone done) { scene.directory.StartSearchHardware(std::move(done)); };
  scene.form.SearchButtonClick();
  ASSERT_TRUE(testing::ServeUntil([&] { return !scene.form.view.Hint.starts_with("Searching"); }));
  EXPECT_EQ(scene.form.view.Hint, bus_ended);
}

TEST_F(QdmReadOut, TheClientCarriesBytesBothWaysAndEmptiesWhatAFailedCallReturns) {
  QdmLoggerClient client;
  // The logger on COM2 becomes known to the manager.
  ASSERT_TRUE(QdmUpdate());
  QdmUpdatePort("COM2");
  ASSERT_TRUE(QdmUpdate());
  const std::span<const tF6DeviceInfo> table = client.DeviceTable();
  const auto entry = std::find_if(table.begin(), table.end(), [](const tF6DeviceInfo& e) { return e.PortName() == "COM2"; });
  ASSERT_NE(entry, table.end());
  const uint32_t h = client.DevOpen(static_cast<uint32_t>(entry - table.begin()));
  ASSERT_NE(h, 0u);

  std::string record;
  ASSERT_TRUE(client.DevReadInfo(h, record));
  ASSERT_EQ(record.size(), 493u);
  EXPECT_EQ(record.substr(0, 3), "F6B");
  EXPECT_EQ(record.substr(10, 6), std::string("MX40R\0", 6));

  ASSERT_TRUE(client.DevF6PutDword(h, "SY", 1));
  uint32_t value = 0;
  ASSERT_TRUE(client.DevF6GetDword(h, "SY", value));
  EXPECT_EQ(value, 1u);

  // Blocks keep their zero bytes both ways.
  std::string data;
  ASSERT_TRUE(client.DevF6ReadBlock(h, 0x2000, 6, data));
  EXPECT_EQ(data, std::string("\0\x01\xFF\0ab", 6));
  ASSERT_TRUE(client.DevF6WriteBlock(h, 0x2001, std::string("x\0y", 3)));
  EXPECT_EQ(Logger().MemoryAt(0x2000, 6), std::string("\0x\0yab", 6));
  ASSERT_TRUE(client.DevF6ReadBlock(h, 0x800500, 0, data));
  EXPECT_EQ(data, "");

  // A live request: one answer byte per request byte.
  const std::string request("\x01\xF6\x02\xF6", 4);
  ASSERT_TRUE(client.DevF6Request(h, request));
  std::string answer = "old";
  ASSERT_TRUE(client.DevF6Read(h, answer));
  EXPECT_EQ(answer, memory.AnswerRequest(request));
  EXPECT_EQ(answer, std::string("\x34\x12\xEF\xBE", 4));
  EXPECT_FALSE(client.DevF6Request(h, ""));

  ASSERT_TRUE(client.DevF6PutDword(h, "SY", 0));
  client.DevClose(h);

  // The closed handle: every call fails, and what it would have returned is empty.
  record = data = answer = "old";
  EXPECT_FALSE(client.DevReadInfo(h, record));
  EXPECT_FALSE(client.DevF6ReadBlock(h, 0x2000, 6, data));
  EXPECT_FALSE(client.DevF6Read(h, answer));
  EXPECT_EQ(record + data + answer, "");
  EXPECT_FALSE(client.DevF6PutDword(h, "SY", 1));
  EXPECT_FALSE(client.DevF6WriteBlock(h, 0x2000, "z"));
  EXPECT_EQ(Logger().Dword("SY"), 0u);
  EXPECT_EQ(Logger().MemoryAt(0x2000, 1), std::string(1, '\0'));
}

}  // namespace
}  // namespace qv

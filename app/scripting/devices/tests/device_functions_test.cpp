// The device and read-out functions of the module "KORAX" called from assembled scripts: the active
// document's devices through a device host over a real document, and read-out dialogs over the
// read-out's own logic with simulated logger memories behind its client. Every function's default
// result without a document, for device indexes outside the list and for handles that are not live.
#include "app/scripting/devices/device_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scripting/devices/tests/host_call.h"
#include "app/scripting/host_module.h"
#include "deviceops/readout/read_measurement_controller.h"
#include "model/device/device.h"
#include "model/devicerecord/document_devices.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/driver/driver_directory.h"
#include "model/files/temporary_file.h"
#include "model/ui/ui_services.h"
#include "platform/day_count_date.h"
#include "platform/scoped_override.h"
#include "script/tests/test_values.h"
#include "testing/fake_device_manager_client.h"
#include "testing/logger_parameter_document.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv::app {
namespace {

using qv::script::testing::Show;
using qv::testing::SimulatedLoggerClient;
using qv::testing::SimulatedLoggerMemory;

constexpr const char* kDefaultInformation = "[\"\", 0, 0, 0, 0, \"\"]";

// A read-out dialog without windows: the dialog's logic over the simulated client.
class TestReadOut final : public ScriptReadOutDialog {
 public:
  TestReadOut(DriverDirectory& drivers, LoggerClient& client) : client_(client), controller_(drivers, client) {
    controller_.Hooks.Now = [] { return ToDayCount({2026, 3, 2, 9, 0, 0, 0}); };
    controller_.FormCreate();
  }
  TDevReadMeasurementController& Controller() override { return controller_; }
  LoggerClient& Client() override { return client_; }
  void ShowState() override { ++shown; }
  int shown = 0;

 private:
  LoggerClient& client_;
  TDevReadMeasurementController controller_;
};

class TestHost : public ScriptDeviceHost {
 public:
  TestHost(DriverDirectory& drivers, LoggerClient& client) : drivers_(drivers), client_(client) {}
  Document* document = nullptr;
  bool program_result = true;
  std::vector<std::string> calls;

  Document* ActiveDocument() override { return document; }
  bool ProgramDevice(TreeNode* node) override {
    calls.push_back("program " + node->Caption());
    return program_result;
  }
  bool CalibrateDevice(TreeNode* node, bool offer_reprogram) override {
    calls.push_back("calibrate " + node->Caption() + (offer_reprogram ? " offering" : ""));
    return true;
  }
  ScriptReadOutDialog* CreateReadOutDialog() override {
    dialogs.push_back(std::make_unique<TestReadOut>(drivers_, client_));
    return dialogs.back().get();
  }
  void DestroyReadOutDialog(ScriptReadOutDialog* dialog) override {
    std::erase_if(dialogs, [&](const auto& d) { return d.get() == dialog; });
    calls.push_back("destroy");
  }
  std::vector<std::unique_ptr<TestReadOut>> dialogs;

 private:
  DriverDirectory& drivers_;
  LoggerClient& client_;
};

std::string Analog(int n, int channel) {
  return "AnalogIn" + std::to_string(n) + "=" + std::to_string(channel) + ",unused,0,0,65535,10,0,0,100,10,3,0,100\n";
}

// A logger with three analog inputs and a trigger item (a device keeps its recording lists in
// documents only together with its trigger items).
std::string LoggerDescription() {
  return "[Info]\nId=MX40R\nDriver=F6B\n[English]\nShortName=MX40R\nLongName=MX40 Logger\n[Properties]\n"
         "AnalogInCount=3\n" +
         Analog(0, 1) + Analog(1, 2) + Analog(2, 3) + "TrigCount=1\n";
}

class DeviceFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDeviceFunctions();
    fake.AddDriverText(scratch.File("mx40r.dat"), LoggerDescription());
    drivers.ReadDriverList();
    hooks_.emplace(drivers);
  }
  void TearDown() override { host.dialogs.clear(); }

  // Runs host function `function` with the arguments from an assembled script.
  std::string Run(uint32_t function, const std::vector<ScriptValue>& arguments = {}) {
    return Show(testing::CallHostFunction(scratch, function, arguments).get());
  }

  // A document with two devices "A" (MX40R on COM1) and "B", and a node without a device between.
  void TwoDevices() {
    for (const char* name : {"A", "B"}) {
      auto device = std::make_unique<tDevice>();
      device->Id = tSimpleString(name[0] == 'A' ? "MX40R" : "MX40P");
      device->Port = tSimpleString(name[0] == 'A' ? "COM1" : "");
      device->ActivateUnusedInput = name[0] == 'A' ? 1 : 0;
      document.AddChild(document.DevicesRoot(), name, std::move(device));
      if (name[0] == 'A') document.AddChild(document.DevicesRoot(), "folder", nullptr);
    }
    host.document = &document;
  }

  // A recording of count sub-measurements (or of the whole memory when count is 0) on /dev/ttyS0,
  // which the add-device list shows as the only connected logger.
  void Logger(uint32_t count) {
    std::string error;
    std::string document_bytes;
    ASSERT_TRUE(qv::testing::LoggerParameterDocument(drivers, scratch.File("parameters.krx"), document_bytes, &error))
        << error;

    memory.SetIdentity("MX40R", 300);
    memory.SetConfiguration({0x10000, 0x90000, 0x90000, 0xA0000, 0, {1, 2}, {3}});
    memory.SetWritePointers(0x10100, 0x90100);
    memory.SetMeasurementIdentity("recid001");
    SimulatedLoggerMemory::Header header;
    header.identity_copy = "recid001";
    header.setup_time = ToDayCount({2026, 3, 1, 8, 0, 0, 0});
    header.file_name = scratch.File("stored.krx");
    header.document = document_bytes;
    stored_document = header.document;
    memory.SetHeader(header);
    memory.SetSampling(2, 40);
    memory.SetClock(10000);
    memory.SetDword("ST", 0);
    if (count > 0) {
      std::vector<SimulatedLoggerMemory::BlockRecord> blocks;
      for (uint32_t k = 0; k < count; ++k) {
        SimulatedLoggerMemory::BlockRecord b;
        b.fast_begin = 0x10000 + k * 0x400;
        b.fast_end = b.fast_begin + 0x200;
        b.slow_begin = b.fast_end;
        b.slow_end = b.fast_begin + 0x400;
        b.fast_write = b.fast_begin + 8 * (k + 1);
        b.slow_write = b.slow_begin + 6;
        b.time_word = SimulatedLoggerMemory::TimeWord(2026, 3, 1, 10, k, 0);
        memory.Write(b.fast_begin, std::string(0x400, static_cast<char>('a' + k)));
        blocks.push_back(b);
      }
      memory.SetBlockTable(1, 16, 0x820000, blocks);
      memory.SetTimeStampTable(1, 0x800A00, 4, {});
    }
    client.AddLogger("/dev/ttyS0", memory);
    drivers.Devices.SetSize(1);
    drivers.Devices[0].DriverId = tSimpleString("MX40R");
    drivers.Devices[0].Port = tSimpleString("/dev/ttyS0");
    drivers.Lines = {"MX40 Logger (/dev/ttyS0)"};
  }

  qv::testing::ScratchDirectory scratch;
  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  qv::testing::FakeDeviceManagerClient fake;
  DriverDirectory drivers{&fake};
  SimulatedLoggerMemory memory;
  SimulatedLoggerClient client;
  TestHost host{drivers, client};
  Document document;
  std::string stored_document;

 private:
  ScopedOverride<ScriptDeviceHost*> host_scope_{SetScriptDeviceHost, &host};
  std::optional<DocumentDevicesScope> hooks_;
};

TEST_F(DeviceFunctionsTest, EveryFunctionGivesItsDefaultWithoutDocumentDeviceOrLiveHandle) {
  struct Row {
    const char* what;
    uint16_t function;
    std::vector<ScriptValue> arguments;
    const char* expected;
  };
  const ScriptValue zero(0.0), one(1.0), two(2.0), minus_one(-1.0), text("x");
  auto rows = [&](const char* what, const ScriptValue& d) {
    return std::vector<Row>{
        {what, 13, {d}, "0"},        {what, 14, {d, one}, "0"},   {what, 15, {d}, "\"\""},
        {what, 15, {d, text}, "\"\""}, {what, 16, {d}, "0"},       {what, 16, {d, one}, "0"},
        {what, 26, {d}, "\"\""},
    };
  };
  std::vector<Row> without_document = rows("no document", zero);
  without_document.push_back({"no document", 12, {}, "0"});
  for (const Row& row : without_document)
    EXPECT_EQ(Run(row.function, row.arguments), row.expected) << row.what << ", function " << row.function;

  TwoDevices();
  for (const ScriptValue& d : {two, minus_one, ScriptValue(4294967294.0)}) {
    for (const Row& row : rows("index out of range", d))
      EXPECT_EQ(Run(row.function, row.arguments), row.expected)
          << row.what << " " << d.Number() << ", function " << row.function;
  }
  // Nothing was programmed or calibrated, and no device changed.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(Run(15, {zero}), "\"COM1\"");
  EXPECT_EQ(Run(16, {one}), "0");

  // Read-out handles: 0, a number never given out, a handle of another kind and a destroyed one.
  Logger(0);
  const std::string handle = Run(27);
  ASSERT_NE(handle, "0");
  const ScriptValue live(std::stod(handle));
  EXPECT_EQ(Run(28, {live}), "0");
  ASSERT_TRUE(host.dialogs.empty());
  const ScriptValue other_kind(static_cast<double>(ScriptHandles().Add(&document)));
  for (const ScriptValue& h : {zero, ScriptValue(123456.0), minus_one, other_kind, live}) {
    EXPECT_EQ(Run(29, {h, zero}), kDefaultInformation) << h.Number();
    EXPECT_EQ(Run(30, {h, text}), "0") << h.Number();
    Run(28, {h});
  }
  EXPECT_EQ(host.calls, std::vector<std::string>{"destroy"});
  ScriptHandles().Forget(&document);
}

TEST_F(DeviceFunctionsTest, DevicesOfTheActiveDocumentAreCountedReadAndSet) {
  TwoDevices();
  const ScriptValue zero(0.0), one(1.0);
  EXPECT_EQ(Run(12), "2");
  EXPECT_EQ(Run(26, {zero}), "\"MX40R\"");
  EXPECT_EQ(Run(26, {one}), "\"MX40P\"");
  // The index counts devices only, so the node without a device in between is skipped.
  EXPECT_EQ(Run(15, {one}), "\"\"");
  // A new value is set after the value it replaces has become the result.
  EXPECT_EQ(Run(15, {one, ScriptValue("COM7")}), "\"\"");
  EXPECT_EQ(Run(15, {one}), "\"COM7\"");
  EXPECT_EQ(Run(15, {one, ScriptValue(3.0)}), "\"COM7\"");
  EXPECT_EQ(Run(16, {zero}), "1");
  EXPECT_EQ(Run(16, {zero, zero}), "1");
  EXPECT_EQ(Run(16, {zero}), "0");
  EXPECT_EQ(Run(16, {zero, ScriptValue("2abc")}), "0");
  tDevice* second = document.GetDevice(DocumentDeviceNodes(document)[1]);
  EXPECT_EQ(std::string(second->Port.text()), "3");
  EXPECT_EQ(document.GetFirstDevice()->ActivateUnusedInput, 1);

  // Programming is unconditional and reports the main window's result; calibrating passes whether
  // the dialog offers to program again.
  EXPECT_EQ(Run(13, {one}), "1");
  host.program_result = false;
  EXPECT_EQ(Run(13, {zero}), "0");
  EXPECT_EQ(Run(14, {zero, one}), "1");
  EXPECT_EQ(Run(14, {one}), "1");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"program B", "program A", "calibrate A offering", "calibrate B"}));
}

TEST_F(DeviceFunctionsTest, LoggerInformationSelectsTheEntryAndReadsTheStoredSettings) {
  Logger(3);
  const std::string handle = Run(27);
  const ScriptValue h(std::stod(handle));
  ASSERT_EQ(host.dialogs.size(), 1u);
  TDevReadMeasurementController& c = host.dialogs[0]->Controller();
  ASSERT_EQ(c.DialogState, 3);
  // The entry past the end, and a negative one, leave the selection alone.
  client.calls.clear();
  EXPECT_EQ(Run(29, {h, ScriptValue(1.0)}), kDefaultInformation);
  EXPECT_EQ(Run(29, {h, ScriptValue(-1.0)}), kDefaultInformation);
  EXPECT_EQ(c.view.ItemIndex, 0);
  EXPECT_TRUE(client.calls.empty());

  const std::string info = Run(29, {h, ScriptValue(0.0)});
  const std::string expected_start = "[\"MX40 Logger (/dev/ttyS0)\", 3, " +
                                     std::to_string(c.Description.FillPercentage) + ", " +
                                     std::to_string(c.Description.UsedBytes) + ", 0, \"";
  EXPECT_EQ(info, expected_start + stored_document + "\"]");
  EXPECT_GT(c.Description.UsedBytes, 0u);
  // The logger was opened for the settings block and closed again.
  EXPECT_EQ(client.open_handles(), 0);
  EXPECT_EQ(memory.Dword("SY"), 0u);

  // A logger that cannot be reached any more gives the entry's text and nothing else.
  c.view.ItemIndex = -1;
  client.fail_open = true;
  EXPECT_EQ(Run(29, {h, ScriptValue(0.0)}), "[\"MX40 Logger (/dev/ttyS0)\", 0, 0, 0, 0, \"\"]");
  EXPECT_EQ(host.dialogs[0]->shown, 1);
  EXPECT_EQ(Run(30, {h, ScriptValue(scratch.File("none.krx"))}), "0");
  EXPECT_FALSE(std::filesystem::exists(scratch.File("none.krx")));
}

TEST_F(DeviceFunctionsTest, SavingSeveralSubMeasurementsIntoOneNamedFileMarksThemSaved) {
  Logger(3);
  const ScriptValue h(std::stod(Run(27)));
  const std::string target = scratch.File("All.krx");
  EXPECT_EQ(Run(30, {h, ScriptValue(target)}), "1");
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("All #1.krx")));
  Document saved;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(saved, target, &error)) << error;
  EXPECT_NE(saved.GetFirstMeasurement(), nullptr);
  // The state record carries the saved bit with the recording's identity, and "SY" is back at 0.
  EXPECT_EQ(memory.Read(0x801007, 12), std::string("\x01\0\0\0recid001", 12));
  EXPECT_EQ(memory.Dword("SY"), 0u);
  EXPECT_EQ(client.open_handles(), 0);
  EXPECT_TRUE(host.dialogs[0]->Controller().OneFile);
}

TEST_F(DeviceFunctionsTest, SavingTheWholeMemoryTakesATextOrTheFirstElement) {
  Logger(0);
  const ScriptValue h(std::stod(Run(27)));
  const std::string target = scratch.File("Whole.krx");
  EXPECT_EQ(Run(30, {h, ScriptValue::Array({ScriptValue(target), ScriptValue("ignored.krx")})}), "1");
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("ignored.krx")));
  EXPECT_EQ(memory.Read(0x801007, 1), "\x01");
}

TEST(ReadOutTargetNames, FollowTheKindOfTheNamesAndTheNumberOfSubMeasurements) {
  const ScriptValue text("run.krx");
  const ScriptValue two = ScriptValue::Array({ScriptValue("a.krx"), ScriptValue(2.0)});
  const ScriptValue number(5.0);
  struct Row {
    const ScriptValue& names;
    bool several;
    uint32_t count;
    bool one_file;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      // Several sub-measurements: a text is the one file of all; an array names each, a missing
      // element gives an empty name, and elements beyond the count are not used.
      {text, true, 3, true, {"run.krx"}},
      {two, true, 3, false, {"a.krx", "2", ""}},
      {two, true, 1, false, {"a.krx"}},
      {number, true, 2, false, {"", ""}},
      // A single block: the text itself or element 0.
      {text, false, 1, true, {"run.krx"}},
      {two, false, 1, true, {"a.krx"}},
      {number, false, 1, true, {""}},
  };
  for (const Row& row : rows) {
    ReadOutTargets targets = ReadOutTargetNames(row.names.get(), row.several, row.count);
    EXPECT_EQ(targets.one_file, row.one_file) << Show(row.names.get());
    EXPECT_EQ(targets.names, row.expected) << Show(row.names.get()) << " " << row.count;
  }
}

}  // namespace
}  // namespace qv::app

// Programming a device from the program: the prompt and the hardware-search question, and real
// driver scripts (assembled test scripts run by the script host) that write their log beside the
// parameter file and return 0 or 1, or that fail to load.
#include "app/ui/device_programming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "deviceops/paramfile/parameter_file.h"
#include "model/device/device.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

// Logger access is not needed here: the checks are skipped by the device's "SkipCheck" setting.
class ScriptHost : public ProgramHost {
 public:
  const DriverDirectory* Drivers() override { return nullptr; }
  std::span<const tF6DeviceInfo> DeviceTable() override { return {}; }
  uint32_t OpenLogger(uint32_t) override { return 0; }
  bool ReadIdentity(uint32_t, std::string&) override { return false; }
  void CloseLogger(uint32_t) override {}
  void ShowDeviceManager() override {}
  void BringDeviceIntoView() override {}
  bool SaveCompanion(const std::string&) override { return true; }
  void ShowProgress(const std::string&) override {}
  ScriptRunResult RunScript(const std::string& script, const std::string& argument) override {
    return RunDriverScript(script, argument);
  }
};

// A driver script: writes "log: " and its argument into the log file and returns the result.
std::string DriverListing(const std::string& log, int result) {
  return "  .module builtins\n  .string log \"" + log + "\"\n  .string mode \"wb\"\n  .string head \"log: \"\n"
         "  .number code " + std::to_string(result) + "\n  .global h\n  .global r\n"
         ".function main\n  args 1\n"
         "  push0\n  rtop 0\n  pushabs log\n  pushabs mode\n  setn 2\n  ext 0:100\n  popabs h\n"
         "  push0\n  rtop 0\n  pushabs h\n  pushabs head\n  setn 2\n  ext 0:103\n  popabs r\n"
         "  push0\n  rtop 0\n  pushabs h\n  pushloc 0\n  setn 2\n  ext 0:103\n  popabs r\n"
         "  push0\n  rtop 0\n  pushabs h\n  setn 1\n  ext 0:101\n  popabs r\n"
         "  aresult\n  pushabs code\n  store\n  ret 1\n";
}

class DeviceProgrammingTest : public ::testing::Test {
 protected:
  DeviceProgrammingTest() {
    SetDirectory("DriverTemp", temp_.path());
    WriteSettingInteger("Devices\\MX40P", "SkipCheck", 1);
    WriteSettingInteger("Answers", "UpdateQDM", 0);  // answered No for good
    device_.Id = tSimpleString("MX40P");
    device_.Port = tSimpleString("COM1");
    device_.Driver = tSimpleString("MXDRV");
    context_.host = &host_;
    context_.program_dir = program_.path();
    context_.document_caption = "rig.krx";
    context_.now = 46000.25;
    context_.show_messages = [this](const std::string& text) { shown_.push_back(text); };
  }

  void Driver(const std::string& bytes) { std::ofstream(program_.File("MXDRV.DRV"), std::ios::binary) << bytes; }
  std::string Log() const { return temp_.File("DEVICE.log"); }
  std::string ParameterFile() const { return temp_.File(kParameterFileName); }

  testing::SettingsScope settings_;
  testing::ScratchDirectory temp_, program_;
  ScriptedUserInterface ui_;
  UserInterfaceScope scope_{ui_};
  ScriptHost host_;
  tDevice device_;
  ProgramDeviceContext context_;
  std::vector<std::string> shown_;
};

TEST_F(DeviceProgrammingTest, DriverScriptsDecideWithTheirResult) {
  Driver(qv::testing::AssembleListing(DriverListing(Log(), 0)).Build());
  EXPECT_TRUE(ProgramDevice(context_, &device_, false));
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(device_.LastProgramTime, 46000.25);
  std::ifstream log(Log());
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "log: " + ParameterFile());

  Driver(qv::testing::AssembleListing(DriverListing(Log(), 1)).Build());
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], "log: " + ParameterFile());
  EXPECT_EQ(device_.LastProgramTime, 0.0);
}

TEST_F(DeviceProgrammingTest, AScriptThatDoesNotLoadFails) {
  Driver("not a script");
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find("ERROR: Driver script"), std::string::npos) << shown_[0];
  EXPECT_EQ(device_.LastProgramTime, 0.0);
}

TEST_F(DeviceProgrammingTest, PromptSearchAndCardDevices) {
  Driver(qv::testing::AssembleListing(DriverListing(Log(), 0)).Build());
  WriteSettingInteger("Devices\\MX40P", "ProgramPrompt", 1);
  ui_.Answer(IDNO);
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "Program device MX40P with file rig.krx?");
  EXPECT_EQ(ui_.shown()[0].caption, "Confirmation");
  EXPECT_FALSE(std::filesystem::exists(ParameterFile()));

  // Searching without a device manager finds nothing.
  WriteSettingInteger("Devices\\MX40P", "ProgramPrompt", 0);
  WriteSettingInteger("Answers", "UpdateQDM", 1);
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  EXPECT_EQ(ui_.shown().back().text, "MX40P not found!");
  EXPECT_EQ(ui_.shown().back().caption, "Programming Device");

  bool card = false;
  context_.write_to_card = [&] { card = true; };
  device_.Driver = tSimpleString("VOXL1");
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  EXPECT_TRUE(card);
  EXPECT_FALSE(ProgramDevice(context_, nullptr, false));
}

}  // namespace
}  // namespace qv::app

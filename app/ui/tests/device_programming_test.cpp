// Programming a device from the program: the prompt and the hardware-search question, the "Program
// Device" dialog, and real driver scripts (assembled test scripts run by the script host) that write
// their log beside the parameter file and return 0 or 1, or that fail to load.
#include "app/ui/device_programming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ui/dev_par_presenter.h"
#include "app/ui/device_search.h"
#include "app/ui/tests/driver_listing.h"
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
  // With no driver directory a hardware search has nothing to look through.
  // PromptSearchAndCardDevices relies on this for its "not found" message.
  const DriverDirectory* Drivers() override { return nullptr; }
  std::span<const tF6DeviceInfo> DeviceTable() override { return {}; }
  uint32_t OpenLogger(uint32_t) override { return 0; }
  bool PortPresent(const std::string&) override { return true; }
  bool ReadIdentity(uint32_t, std::string&) override { return false; }
  void CloseLogger(uint32_t) override {}
  bool ManagerEnded() override { return false; }
  bool SessionBusEnded() override { return false; }
  void ShowDeviceManager() override {}
  void BringDeviceIntoView() override {}
  bool SaveCompanion(const std::string&) override { return true; }
  void ShowProgress(const std::string&) override {}
  ScriptRunResult RunScript(const std::string& script, const std::string& argument) override {
    // The one call passed on to real code: the script file is loaded and run, so its result and
    // its log decide the outcome of the tests.
    return RunDriverScript(script, argument);
  }
};

// The dialog's presenter with what happened to the dialog: "created", "programming", "modal" (with
// the page and the messages then on display), "destroyed".
class RecordingDialog : public ProgramDialog {
 public:
  explicit RecordingDialog(std::vector<std::string>& events) : events_(events) { events_.push_back("created"); }
  ~RecordingDialog() override { events_.push_back("destroyed"); }
  void ShowProgramming(const std::string& id) override {
    presenter_.ShowProgramming(id);
    // Recorded after the presenter has taken the id, so the event holds the finished text: for
    // MX40P it reads "programming Programming MX40P...".
    events_.push_back("programming " + presenter_.view()["InitText"].text);
  }
  // Not recorded as an event. A message shows up in the events when the dialog goes modal, so a
  // successful run leaves no trace of it there.
  void SetMessage(const std::string& text) override { presenter_.SetMessage(text); }
  void ShowMessagesModal() override {
    presenter_.ShowMessages();
    // Page and message are read before the close below, as the user would see them. That click
    // stands in for the user, so the call returns at once and the test does not wait.
    events_.push_back("modal " + presenter_.view()["Notebook"].text + ": " + presenter_.view()["Message"].text);
    presenter_.CloseButtonClick();
  }

 private:
  std::vector<std::string>& events_;
  DevParPresenter presenter_;
};

using qv::testing::DriverListing;

// Keeps two folders apart: program_ holds the driver script, temp_ receives the parameter file and
// the script's log. The constructor prepares a device that is programmed without a question or a
// search; a test changes the settings it is about.
class DeviceProgrammingTest : public ::testing::Test {
 protected:
  DeviceProgrammingTest() {
    SetDirectory("DriverTemp", temp_.path());
    // Needed because ScriptHost opens no logger and reads no identity, so the checks could not
    // succeed here.
    WriteSettingInteger("Devices\\MX40P", "SkipCheck", 1);
    WriteSettingInteger("Answers", "UpdateQDM", 0);  // answered No for good
    device_.Id = tSimpleString("MX40P");
    device_.Port = tSimpleString("COM1");
    device_.Driver = tSimpleString("MXDRV");
    context_.host = &host_;
    context_.program_dir = program_.path();
    context_.document_caption = "rig.krx";
    // A fixed time lets the tests compare LastProgramTime exactly; .25 has an exact binary form,
    // so no rounding gets in the way.
    context_.now = 46000.25;
    context_.create_dialog = [this] { return std::make_unique<RecordingDialog>(events_); };
  }

  // The stream is a temporary that closes at the end of the statement, so the script is complete
  // on disk before ProgramDevice reads it. A second call replaces the first script. The file name
  // is the device's Driver with ".DRV".
  void Driver(const std::string& bytes) { std::ofstream(program_.File("MXDRV.DRV"), std::ios::binary) << bytes; }
  std::string Log() const { return temp_.File("DEVICE.log"); }
  std::string ParameterFile() const { return temp_.File(kParameterFileName); }

  // The order of the members matters: settings_ is built before the constructor's body writes
  // settings, and ui_ before scope_, which refers to it. Destruction runs in reverse.
  testing::SettingsScope settings_;
  testing::ScratchDirectory temp_, program_;
  ScriptedUserInterface ui_;
  UserInterfaceScope scope_{ui_};
  ScriptHost host_;
  tDevice device_;
  ProgramDeviceContext context_;
  std::vector<std::string> events_;
};

TEST_F(DeviceProgrammingTest, DriverScriptsDecideWithTheirResult) {
  Driver(qv::testing::AssembleListing(DriverListing(Log(), 0)).Build());
  EXPECT_TRUE(ProgramDevice(context_, &device_, false));
  // The dialog names the device while the script runs and goes without showing the log; the status
  // bar says that the device is programmed.
  EXPECT_EQ(events_, (std::vector<std::string>{"created", "programming Programming MX40P...", "destroyed"}));
  EXPECT_EQ(device_.LastProgramTime, 46000.25);
  EXPECT_EQ(ui_.status_texts(),
            std::vector<std::string>{"Program Device: MX40P is programmed by the driver script MXDRV.DRV."});
  // The log proves that the script really ran and that its argument was the path of the parameter
  // file. The file has no line end, and getline still delivers the text.
  std::ifstream log(Log());
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "log: " + ParameterFile());

  events_.clear();
  Driver(qv::testing::AssembleListing(DriverListing(Log(), 1)).Build());
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  EXPECT_EQ(events_, (std::vector<std::string>{"created", "programming Programming MX40P...",
                                               "modal Message: log: " + ParameterFile(), "destroyed"}));
  // A failure clears the time the first run had set, from 46000.25 back to 0, so the device no
  // longer counts as programmed. The failure is told in the dialog, without a message box.
  EXPECT_EQ(device_.LastProgramTime, 0.0);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(DeviceProgrammingTest, AScriptThatDoesNotLoadFails) {
  Driver("not a script");
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  // An assertion that ends the test, because events_[2] is read next. The four events are created,
  // programming, modal and destroyed.
  ASSERT_EQ(events_.size(), 4u);
  // rfind with position 0 matches at the start alone, so this tests for a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(events_[2].rfind("modal Message: ERROR: Driver script ", 0), 0u) << events_[2];
  EXPECT_EQ(device_.LastProgramTime, 0.0);
}

TEST_F(DeviceProgrammingTest, PromptSearchAndCardDevices) {
  // This script would succeed, so the false results below come from the prompt, the search, the
  // card or the null device, and not from the driver.
  Driver(qv::testing::AssembleListing(DriverListing(Log(), 0)).Build());
  WriteSettingInteger("Devices\\MX40P", "ProgramPrompt", 1);
  ui_.Answer(IDNO);
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "Program device MX40P with file rig.krx?");
  EXPECT_EQ(ui_.shown()[0].caption, "Confirmation");
  // Answering No ends the run before the parameter file is written.
  EXPECT_FALSE(std::filesystem::exists(ParameterFile()));
  EXPECT_TRUE(events_.empty());  // no dialog

  // Searching without a device manager finds nothing, and says why.
  WriteSettingInteger("Devices\\MX40P", "ProgramPrompt", 0);
  // Reverses the fixture's stored No, so that the hardware search is now made.
  WriteSettingInteger("Answers", "UpdateQDM", 1);
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  // The expected text comes from the same function, which checks the arguments: no ports searched,
  // none present, no manager. The next line pins the opening words themselves.
  EXPECT_EQ(ui_.shown().back().text, DeviceNotFoundText("MX40P", {}, {}, false));
  EXPECT_EQ(ui_.shown().back().text.rfind("MX40P not found!\n", 0), 0u);
  EXPECT_EQ(ui_.shown().back().caption, "Programming Device");
  EXPECT_TRUE(events_.empty());
  // Programming for calibration names Calibrate Device as the way back, not Program Device.
  context_.command = ProgrammingCommand::kCalibrateDevice;
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  EXPECT_TRUE(ui_.shown().back().text.ends_with(", then choose Calibrate Device again.")) << ui_.shown().back().text;
  context_.command = ProgrammingCommand::kProgramDevice;

  bool card = false;
  context_.write_to_card = [&] { card = true; };
  device_.Driver = tSimpleString("VOXL1");
  // A card device takes the other path: write_to_card is called, yet the result is false and no
  // dialog is created.
  EXPECT_FALSE(ProgramDevice(context_, &device_, false));
  EXPECT_TRUE(card);
  EXPECT_FALSE(ProgramDevice(context_, nullptr, false));
  EXPECT_TRUE(events_.empty());
}

TEST_F(DeviceProgrammingTest, TheDialogStartsOnItsInfoPageAndCloseEndsItWithCancel) {
  DevParPresenter dialog;
  EXPECT_EQ(dialog.view().caption, "Program Device");
  EXPECT_EQ(dialog.view()["Notebook"].text, "Info");
  // The star is the place of the device's id; after ShowProgramming("F6B") the text is
  // "Programming F6B...".
  EXPECT_EQ(dialog.view()["InitText"].text, "Programming *...");
  EXPECT_FALSE(dialog.view()["InitText"].visible);
  EXPECT_EQ(dialog.view()["Group"].text, "Messages");
  EXPECT_EQ(dialog.view()["CloseButton"].text, "Close");
  EXPECT_TRUE(dialog.view()["CloseButton"].is_default);

  dialog.ShowProgramming("F6B");
  EXPECT_EQ(dialog.view()["InitText"].text, "Programming F6B...");
  EXPECT_TRUE(dialog.view()["InitText"].visible);
  // Each message replaces the one before.
  dialog.SetMessage("ERROR: File x not found!");
  dialog.SetMessage("ERROR: Cannot create parameter file!");
  EXPECT_EQ(dialog.view()["Message"].text, "ERROR: Cannot create parameter file!");
  dialog.ShowMessages();
  EXPECT_EQ(dialog.view()["Notebook"].text, "Message");
  // The result stays 0 while the dialog is open, even on the message page; the Close button sets
  // it to 2, the cancel result.
  EXPECT_EQ(dialog.modal_result(), 0);
  dialog.CloseButtonClick();
  EXPECT_EQ(dialog.modal_result(), 2);
}

}  // namespace
}  // namespace qv::app

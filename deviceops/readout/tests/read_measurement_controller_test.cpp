// Choosing and opening a logger in the read-measurement dialog's logic: the list from the add-device
// list, the dialog states, the model check, "SY" around every open handle, the identity check with
// its one retry, the memory-test shortcut of the Update command, the memory test with its log and
// the memory-size probe under address folding.

#include "deviceops/readout/read_measurement_controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace qv {
namespace {

using testing::SimulatedLoggerClient;
using testing::SimulatedLoggerMemory;

void SetUpRecording(SimulatedLoggerMemory& memory, const std::string& type_text) {
  memory.SetIdentity(type_text, 300);
  memory.SetConfiguration({0x1000, 0x9000, 0x9000, 0xB000, 0, {1, 2}, {3}});
  memory.SetWritePointers(0x3000, 0x9400);
  memory.SetMeasurementIdentity("recid001");
  SimulatedLoggerMemory::Header header;
  header.identity_copy = "recid001";
  header.file_name = "run.krx";
  memory.SetHeader(header);
  memory.SetSampling(4, 40);
}

// A logger whose memory from 0x800000 on has only megabytes of address space (higher address lines
// not decoded), that can answer one byte wrongly, and whose size probe can answer a fixed value.
class FoldingClient : public SimulatedLoggerClient {
 public:
  uint32_t megabytes = 8;
  uint32_t corrupt_at = 0;
  int size_answer = -1;
  uint32_t Fold(uint32_t a) const {
    return a >= 0x800000 ? 0x800000 + ((a - 0x800000) & ((megabytes << 20) - 1)) : a;
  }
  bool DevF6ReadBlock(uint32_t handle, uint32_t address, uint32_t size, std::string& data) override {
    if (size_answer >= 0 && address == 0xFFFFFF && size == 1 && probed_) {
      data.assign(1, static_cast<char>(size_answer));
      return true;
    }
    if (!SimulatedLoggerClient::DevF6ReadBlock(handle, Fold(address), size, data)) return false;
    if (corrupt_at >= address && corrupt_at - address < size) data[corrupt_at - address] ^= 0x5A;
    return true;
  }
  bool DevF6WriteBlock(uint32_t handle, uint32_t address, const std::string& data) override {
    if (address == 0x8FFFFF) probed_ = true;
    return SimulatedLoggerClient::DevF6WriteBlock(handle, Fold(address), data);
  }

 private:
  bool probed_ = false;
};

class ReadMeasurementControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpRecording(logger_r, "MX40R");
    SetUpRecording(logger_p, "MX40P");
  }
  // The add-device list: the connected devices with their ports, then offline drivers.
  void List(const std::vector<std::pair<std::string, std::string>>& entries) {
    directory.Devices.SetSize(entries.size());
    directory.Lines.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      directory.Devices[i].DriverId = tSimpleString(entries[i].first.c_str());
      directory.Devices[i].Port = tSimpleString(entries[i].second.c_str());
      directory.Lines.push_back(entries[i].first + (entries[i].second.empty() ? " (Offline)" : " (" + entries[i].second + ")"));
    }
  }
  size_t Count(const std::string& call) const { return std::count(client.calls.begin(), client.calls.end(), call); }

  testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  SimulatedLoggerMemory logger_r, logger_p;
  FoldingClient client;
  DriverDirectory directory;
  TDevReadMeasurementController form{directory, client};
};

TEST_F(ReadMeasurementControllerTest, ListsTheConnectedLoggersAndReadsTheFirstAtOnce) {
  client.AddLogger("/dev/ttyS0", logger_r);
  client.AddLogger("/dev/ttyS1", logger_p);
  List({{"MX40R", "/dev/ttyS0"}, {"MX40P", "/dev/ttyS1"}, {"MX40R", ""}, {"MX40RS", ""}, {"MX40P", ""}});
  form.FormCreate();
  EXPECT_EQ(form.view.DeviceListBox, (std::vector<std::string>{"MX40R (/dev/ttyS0)", "MX40P (/dev/ttyS1)"}));
  EXPECT_EQ(form.view.ItemIndex, 0);
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_TRUE(form.view.UpdateButton);
  EXPECT_TRUE(form.view.ReadButton);
  EXPECT_TRUE(form.view.ClearButton);
  EXPECT_EQ(form.view.NotebookPage, "Info");
  EXPECT_EQ(form.Description.ParFileNameText, "run");
  // Opened, given "SY" 1, read, given "SY" 0 and closed again.
  ASSERT_GE(client.calls.size(), 4u);
  EXPECT_EQ(client.calls[0], "open 0");
  EXPECT_EQ(client.calls[1], "put SY 1");
  EXPECT_EQ(client.calls[2], "info");
  EXPECT_EQ(client.calls[client.calls.size() - 2], "put SY 0");
  EXPECT_EQ(client.calls.back(), "close 1");
  EXPECT_EQ(client.open_handles(), 0);
  EXPECT_EQ(form.DeviceHandle, 0u);
  EXPECT_EQ(logger_r.Dword("SY"), 0u);

  // Choosing the second logger reads it.
  client.calls.clear();
  form.view.ItemIndex = 1;
  form.DeviceListBoxClick();
  EXPECT_EQ(client.calls[0], "open 1");
  EXPECT_EQ(form.MX40P, 1);
  EXPECT_EQ(form.DialogState, 3);

  // A refresh of the add-device list refills the dialog's list.
  ASSERT_TRUE(directory.NotifyTarget);
  List({{"MX40P", "/dev/ttyS1"}, {"MX40R", ""}});
  directory.NotifyTarget();
  EXPECT_EQ(form.view.DeviceListBox, std::vector<std::string>{"MX40P (/dev/ttyS1)"});
  EXPECT_EQ(form.TypeText, "MX40P");
  form.FormDestroy();
  EXPECT_FALSE(directory.NotifyTarget);
}

TEST_F(ReadMeasurementControllerTest, WithoutConnectedLoggersEverythingIsDisabled) {
  List({{"MX40R", ""}, {"MX40P", ""}});
  form.FormCreate();
  EXPECT_TRUE(form.view.DeviceListBox.empty());
  EXPECT_EQ(form.view.ItemIndex, -1);
  EXPECT_EQ(form.DialogState, 0);
  EXPECT_FALSE(form.view.UpdateButton || form.view.ReadButton || form.view.ClearButton);
  EXPECT_EQ(form.view.NotebookPage, "Empty");
  EXPECT_TRUE(client.calls.empty());
}

// A logger that answers but whose memory is blank is said to hold nothing readable; a logger with a
// recording shows its page and no sentence.
TEST_F(ReadMeasurementControllerTest, ALoggerWithBlankMemoryIsSaidToHoldNothingReadable) {
  SimulatedLoggerMemory blank;
  blank.SetIdentity("MX40R", 300);
  client.AddLogger("/dev/ttyS0", blank);
  client.AddLogger("/dev/ttyS1", logger_r);
  List({{"MX40R", "/dev/ttyS0"}, {"MX40R", "/dev/ttyS1"}});
  form.FormCreate();
  EXPECT_EQ(form.DialogState, 1);
  EXPECT_FALSE(form.view.ReadButton);
  EXPECT_EQ(form.view.Hint, "MX40R (/dev/ttyS0) answers, but its memory holds no measurement that can be read (it is "
                            "blank or was not written by a programming): there is nothing to save.");
  form.view.ItemIndex = 1;
  form.DeviceListBoxClick();
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_EQ(form.view.Hint, "");
  EXPECT_EQ(client.open_handles(), 0);
}

TEST_F(ReadMeasurementControllerTest, TheModelCheckSetsTheFlags) {
  const struct {
    std::string type;
    bool opens;
    uint8_t p, rs;
  } cases[] = {{"MX40RS", true, 0, 1}, {"MX40RS2", true, 0, 1}, {"MX40R", true, 0, 0},
               {"MX40P", true, 1, 0},  {"mx40r", false, 7, 7},  {"", false, 7, 7}};
  for (const auto& c : cases) {
    SimulatedLoggerMemory memory;
    SetUpRecording(memory, c.type);
    client = FoldingClient();
    client.AddLogger("/dev/ttyS0", memory);
    form.TypeText = c.type;
    form.PortName = "/dev/ttyS0";
    form.MX40P = form.MX40RS = 7;  // a refused model leaves the flags alone
    EXPECT_EQ(form.OpenDevice(), c.opens) << c.type;
    EXPECT_EQ(form.MX40P, c.p) << c.type;
    EXPECT_EQ(form.MX40RS, c.rs) << c.type;
    EXPECT_EQ(Count("open 0"), c.opens ? 1u : 0u) << c.type;
    if (c.opens) {
      EXPECT_EQ(memory.Dword("SY"), 1u);
      EXPECT_EQ(form.LoggerName, c.type);
      EXPECT_EQ(form.Version(), 300);
    }
    form.CloseDevice();
    EXPECT_EQ(client.open_handles(), 0);
  }
}

TEST_F(ReadMeasurementControllerTest, OpeningFailsSilentlyAndLeavesNothingOpen) {
  SimulatedLoggerMemory foreign;
  SetUpRecording(foreign, "MX40P");
  client.AddForeignEntry("/dev/ttyS2", "XYZ");
  client.AddLogger("/dev/ttyS1", foreign);
  client.AddLogger("/dev/ttyS0", logger_r);
  form.TypeText = "MX40R";

  form.PortName = "/dev/ttyS9";  // no entry for the port
  EXPECT_FALSE(form.OpenDevice());
  form.PortName = "/dev/ttyS2";  // no F6 identity
  EXPECT_FALSE(form.OpenDevice());
  EXPECT_TRUE(client.calls.empty());

  // The identity names another model: opened, "SY" 1, then "SY" 0 and closed at once.
  form.PortName = "/dev/ttyS1";
  EXPECT_FALSE(form.OpenDevice());
  EXPECT_EQ(client.calls, (std::vector<std::string>{"open 1", "put SY 1", "info", "put SY 0", "close 1"}));
  EXPECT_EQ(form.DeviceHandle, 0u);

  // The client refuses the handle: nothing else is asked.
  client.calls.clear();
  client.fail_open = true;
  form.PortName = "/dev/ttyS0";
  EXPECT_FALSE(form.OpenDevice());
  EXPECT_EQ(client.calls, std::vector<std::string>{"open 2"});
  client.fail_open = false;

  // The identity read fails twice: closed, the identity zero-filled.
  form.LoggerIdentity.fill(0xAA);
  client.read_info_failures = 2;
  EXPECT_FALSE(form.OpenDevice());
  EXPECT_EQ(form.LoggerIdentity, (std::array<uint8_t, 493>{}));
  EXPECT_EQ(client.open_handles(), 0);

  // It fails once: the second read opens the logger. A rejected "SY" does not matter.
  client.read_info_failures = 1;
  client.put_dword_fails = true;
  EXPECT_TRUE(form.OpenDevice());
  EXPECT_NE(form.DeviceHandle, 0u);
  form.CloseDevice();
  EXPECT_EQ(client.open_handles(), 0);
}

// A logger listed again as its adapter comes back, whose port the device manager still holds for its
// check: the note names it, and it is read again a moment later until it opens; one that never
// opens is named as not answering once the reading again has ended. Another choice stops it.
TEST_F(ReadMeasurementControllerTest, ALoggerThatCannotBeOpenedWhenListedIsNamedAndReadAgain) {
  client.AddLogger("/dev/ttyS0", logger_r);
  client.AddLogger("/dev/ttyS1", logger_p);
  std::vector<std::function<void()>> later;
  form.Hooks.ReadAgainLater = [&](std::function<void()> read) { later.push_back(std::move(read)); };
  int refreshed = 0;
  form.Hooks.ListRefreshed = [&] { ++refreshed; };
  client.fail_open = true;
  List({{"MX40R", "/dev/ttyS0"}, {"MX40P", "/dev/ttyS1"}});
  form.FormCreate();
  EXPECT_EQ(form.DialogState, 1);
  EXPECT_FALSE(form.view.ReadButton);
  EXPECT_NE(form.view.Hint.find("MX40R (/dev/ttyS0) did not answer yet"), std::string::npos) << form.view.Hint;
  ASSERT_EQ(later.size(), 1u);

  // Still held at the next try; open at the one after.
  later.back()();
  EXPECT_EQ(form.DialogState, 1);
  ASSERT_EQ(later.size(), 2u);
  client.fail_open = false;
  later.back()();
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_TRUE(form.view.ReadButton);
  EXPECT_EQ(form.view.Hint, "");
  EXPECT_EQ(refreshed, 2);
  EXPECT_EQ(later.size(), 2u);  // read: nothing more to try

  // Never opening: named as not answering after the last try.
  later.clear();
  client.fail_open = true;
  form.UpdateDeviceList();
  for (int i = 0; i < TDevReadMeasurementController::kReadAgainCount; ++i) {
    ASSERT_EQ(later.size(), static_cast<size_t>(i + 1));
    later.back()();
  }
  EXPECT_EQ(later.size(), static_cast<size_t>(TDevReadMeasurementController::kReadAgainCount));
  EXPECT_NE(form.view.Hint.find("MX40R (/dev/ttyS0) does not answer"), std::string::npos) << form.view.Hint;

  // The user chose the other logger before the next try: that try reads nothing.
  later.clear();
  form.UpdateDeviceList();
  client.fail_open = false;
  form.view.ItemIndex = 1;
  form.DeviceListBoxClick();
  client.calls.clear();
  later.back()();
  EXPECT_TRUE(client.calls.empty());
  EXPECT_EQ(form.MX40P, 1);
}

TEST_F(ReadMeasurementControllerTest, DialogStates) {
  client.AddLogger("/dev/ttyS0", logger_r);
  List({{"MX40R", "/dev/ttyS0"}});
  form.FormCreate();
  ASSERT_EQ(form.DialogState, 3);

  // An erased recording keeps Erase disabled; block mode shows the one-file box.
  SimulatedLoggerMemory::Header header;
  header.identity_copy = "recid001";
  header.state_flags = LoggerMemory::kStateErased;
  logger_r.SetHeader(header);
  logger_r.SetBlockTable(1, 4, 0x800900, {{0x1000, 0x3000, 0x3000, 0x3400, 0x2000, 0x3100, 0, 0}});
  form.UpdateButtonClick();
  EXPECT_EQ(form.DialogState, 3);
  EXPECT_TRUE(form.view.ReadButton);
  EXPECT_FALSE(form.view.ClearButton);
  EXPECT_TRUE(form.view.OneFileCheckBoxVisible);

  // Block mode without blocks: valid, nothing present.
  logger_r.SetBlockTable(1, 4, 0x800900, {});
  form.UpdateButtonClick();
  EXPECT_EQ(form.DialogState, 2);
  EXPECT_FALSE(form.view.ReadButton || form.view.ClearButton);
  EXPECT_TRUE(form.view.UpdateButton);
  EXPECT_EQ(form.view.NotebookPage, "Info");

  // No valid header: the empty page, only Update.
  header.signature = "-----";
  logger_r.SetHeader(header);
  form.UpdateButtonClick();
  EXPECT_EQ(form.DialogState, 1);
  EXPECT_EQ(form.view.NotebookPage, "Empty");
  EXPECT_TRUE(form.view.UpdateButton);
  EXPECT_FALSE(form.view.OneFileCheckBoxVisible);

  // Another value changes no control but is kept.
  form.SetDialogState(9);
  EXPECT_EQ(form.DialogState, 9);
  EXPECT_EQ(form.view.NotebookPage, "Empty");

  form.Button3Click();
  EXPECT_EQ(form.view.ModalResult, 2);
}

TEST_F(ReadMeasurementControllerTest, ACommentBeginningWithTheMemtestTextRunsTheMemoryTest) {
  ASSERT_TRUE(WriteSettingString("Options", "Memtest", "#MT"));
  client.AddLogger("/dev/ttyS0", logger_r);
  List({{"MX40R", "/dev/ttyS0"}});
  form.FormCreate();
  ASSERT_EQ(form.DialogState, 3);
  form.view.Comment = "#MT please";
  client.fail_open = true;  // the test's first step fails, and it logs that
  form.UpdateButtonClick();
  EXPECT_EQ(form.view.Comment, "#MT please\r\nCannot open device!");
  EXPECT_EQ(form.DialogState, 3);

  form.view.Comment = "#mt";  // the comparison counts case
  form.UpdateButtonClick();
  EXPECT_EQ(form.view.Comment, "#mt");
  EXPECT_EQ(form.DialogState, 1);
}

TEST_F(ReadMeasurementControllerTest, SizeProbeFollowsTheAddressFoldingAndPutsTheProbedBytesBack) {
  client.AddLogger("/dev/ttyS0", logger_r);
  List({{"MX40R", "/dev/ttyS0"}});
  form.FormCreate();
  for (uint32_t mb : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(mb);
    client.megabytes = mb;
    const uint32_t probes[] = {0xFFFFFF, 0xBFFFFF, 0x9FFFFF, 0x8FFFFF};
    for (uint32_t a : probes) logger_r.Write(client.Fold(a), std::string(1, static_cast<char>(a >> 16)));
    std::string before;
    for (uint32_t a : probes) before += logger_r.Read(client.Fold(a), 1);
    ASSERT_TRUE(form.OpenDevice());
    EXPECT_EQ(form.DetectMemorySize(), mb);
    form.CloseDevice();
    std::string after;
    for (uint32_t a : probes) after += logger_r.Read(client.Fold(a), 1);
    EXPECT_EQ(after, before);
  }
  // A failed probe read gives 0 and writes nothing.
  client.failing_addresses.insert(0xBFFFFF);
  client.calls.clear();
  ASSERT_TRUE(form.OpenDevice());
  EXPECT_EQ(form.DetectMemorySize(), 0);
  form.CloseDevice();
  EXPECT_EQ(std::count_if(client.calls.begin(), client.calls.end(), [](const std::string& c) { return c.starts_with("write"); }), 0);
}

TEST_F(ReadMeasurementControllerTest, MemoryTestWritesThePatternAndReadsItBack) {
  ASSERT_TRUE(WriteSettingString("Options", "Memtest", "#MT"));
  client.megabytes = 1;
  client.AddLogger("/dev/ttyS0", logger_r);
  List({{"MX40R", "/dev/ttyS0"}});
  form.FormCreate();
  // The pattern's seed, then the question opens at 1000 and closes at 1600.
  std::vector<uint32_t> ticks{77, 1000, 1600};
  form.Hooks.TickCount = [&ticks] {
    const uint32_t tick = ticks.front();
    if (ticks.size() > 1) ticks.erase(ticks.begin());
    return tick;
  };
  form.view.Comment = "#MT";
  form.UpdateButtonClick();
  EXPECT_EQ(form.view.Comment, "#MT\r\nCard size: 1 MB\r\nOK");
  // The question's time is left out of the shown speed.
  ASSERT_EQ(ui.progress_windows().size(), 1u);
  EXPECT_EQ(ui.progress_windows()[0]->start_tick, 600u);
  const uint32_t length = 0x900000 - 0x801000;
  std::string pattern(length, '\0');
  FillTestPattern(reinterpret_cast<uint8_t*>(pattern.data()), length, 77);
  EXPECT_EQ(logger_r.Read(0x801000, length), pattern);
  EXPECT_EQ(client.open_handles(), 0);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Continue memory test?");
  EXPECT_EQ(ui.shown()[0].caption, "KORAX");
}

TEST_F(ReadMeasurementControllerTest, MemoryTestLogsTheFirstDifferenceAndTheWrongSizes) {
  ASSERT_TRUE(WriteSettingString("Options", "Memtest", "#MT"));
  client.megabytes = 1;
  client.AddLogger("/dev/ttyS0", logger_r);
  List({{"MX40R", "/dev/ttyS0"}});
  form.FormCreate();
  client.corrupt_at = 0x801000;
  form.view.Comment = "#MT";
  form.UpdateButtonClick();
  EXPECT_EQ(form.view.Comment, "#MT\r\nCard size: 1 MB\r\nERROR at 801000\r\nOperation canceled!");
  EXPECT_EQ(client.open_handles(), 0);

  client.corrupt_at = 0;
  client.size_answer = 3;
  form.view.Comment = "#MT";
  form.UpdateButtonClick();
  EXPECT_EQ(form.view.Comment, "#MT\r\nCard size: 3 MB\r\nInvalid card size!");
  EXPECT_EQ(client.open_handles(), 0);
}

// The logger pulled out during the test: every call from then on fails. Whichever phase it hits, the
// test ends with "Operation canceled!" (never "OK"), the question comes only after a whole write
// phase, and no handle stays open.
TEST_F(ReadMeasurementControllerTest, ALoggerPulledDuringTheMemoryTestEndsItCancelled) {
  ASSERT_TRUE(WriteSettingString("Options", "Memtest", "#MT"));
  client.megabytes = 1;
  client.AddLogger("/dev/ttyS0", logger_r);
  List({{"MX40R", "/dev/ttyS0"}});
  form.FormCreate();
  const struct {
    const char* phase;
    std::string pulled_at;  // the first call that fails
    bool asked;
  } cases[] = {
      {"size probe", "write " + std::to_string(0x8FFFFF), false},  // 0xFFFFFF folded onto 1 MB
      {"write phase", "write " + std::to_string(0x801000 + 10 * ((0x900000 - 0x801000) / 50)), false},
      {"read phase", "read " + std::to_string(0x801000 + 10 * ((0x900000 - 0x801000) / 50)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    // Find the call number of the first failing call by a run that does not fail.
    client.calls.clear();
    client.call_count = 0;
    client.failing_calls.clear();
    form.view.Comment = "#MT";
    form.UpdateButtonClick();
    ASSERT_EQ(form.view.Comment, "#MT\r\nCard size: 1 MB\r\nOK");
    const auto at = std::find_if(client.calls.begin(), client.calls.end(),
                                 [&c](const std::string& call) { return call.starts_with(c.pulled_at + " "); });
    ASSERT_NE(at, client.calls.end());
    const uint64_t first = static_cast<uint64_t>(at - client.calls.begin()) + 1;

    client.calls.clear();
    client.call_count = 0;
    for (uint64_t n = first; n < first + 100000; ++n) client.failing_calls.insert(n);
    const size_t shown_before = ui.shown().size();
    form.view.Comment = "#MT";
    form.UpdateButtonClick();
    const std::string log = form.view.Comment;
    EXPECT_TRUE(log.ends_with("\r\nOperation canceled!") || log.ends_with("\r\nInvalid card size!")) << log;
    EXPECT_EQ(log.find("OK"), std::string::npos) << log;
    EXPECT_EQ(ui.shown().size() - shown_before, c.asked ? 1u : 0u);
    EXPECT_EQ(client.open_handles(), 0);
  }
}

TEST(FillTestPattern, IsTheTopByteOfEachGeneratorStep) {
  uint8_t bytes[3];
  FillTestPattern(bytes, 3, 0);
  uint32_t state = 0;
  for (uint8_t b : bytes) {
    state = state * 1664525u + 1013904223u;
    EXPECT_EQ(b, state >> 24);
  }
}

}  // namespace
}  // namespace qv

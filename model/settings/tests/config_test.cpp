/*
 * Checks the version text, the stored placements and dialog states, the remembered answers and the
 * log by calling the functions and then reading back what reached the settings or the log file.
 * The version tests stand alone; the others share a fixture with a settings scope and a scripted
 * user interface that supplies the answers. The log tests also restart the log around each test,
 * because its state is global and would carry over.
 */
#include "model/settings/config.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/registry.h"
#include "platform/safe_file.h"
#include "testing/locale_scope.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(VersionText, StopsAtTheFirstUnknownNumberAndNamesTheFlags) {
  struct Case {
    int32_t major, minor, release, build;
    bool debug, pre_release, private_build, special_build;
    const char* text;
  };
  const Case cases[] = {
      {2, 5, 0, 3, false, false, false, false, "2.5.0.3"},
      {2, 5, 0, 3, false, false, true, true, "2.5.0.3 [private] [special]"},
      {1, 2, 0, 17, true, true, false, false, "1.2.0.17 beta [debug]"},
      {-1, 5, 0, 3, true, false, false, false, ""},
      {2, -1, 0, 3, true, false, false, false, "2"},
      {2, 5, 0, -1, true, false, false, false, "2.5.0"},
  };
  for (const Case& c : cases) {
    // The constructor fills in the real build's numbers, so all eight fields are overwritten to
    // leave the result to the table row.
    tConfig config;
    config.major = c.major;
    config.minor = c.minor;
    config.release = c.release;
    config.build = c.build;
    config.debug = c.debug;
    config.pre_release = c.pre_release;
    config.private_build = c.private_build;
    config.special_build = c.special_build;
    EXPECT_EQ(FormatVersionText(config), c.text);
  }
}

TEST(VersionText, ComesFromTheBuild) {
  // The last ".0" is the build number used when QV_VERSION_BUILD is not defined, so this test
  // expects a build without one, or with 0.
  std::string expected = std::to_string(QV_VERSION_MAJOR) + "." + std::to_string(QV_VERSION_MINOR) + "." +
                         std::to_string(QV_VERSION_PATCH) + ".0";
  EXPECT_EQ(Config.version_text, expected);
  EXPECT_EQ(Config.major, QV_VERSION_MAJOR);
  EXPECT_EQ(Config.windows_version.dwOSVersionInfoSize, 148u);
  EXPECT_GT(Config.windows_version.dwMajorVersion, 0u);
}

class ConfigTest : public ::testing::Test {
 protected:
  static std::string Key(const std::string& key) { return std::string("\\") + kSettingsRoot + "\\" + key; }

  testing::SettingsScope scope_;
  ScriptedUserInterface ui_;
  // Takes ui_, so it must be declared after it: members are destroyed in reverse order, and ui_
  // then outlives the scope that refers to it.
  UserInterfaceScope ui_scope_{ui_};
};

TEST_F(ConfigTest, PlacementRoundTripAndProtection) {
  tFormPlacement saved;
  saved.show_command = 3;
  saved.min_x = -1;
  saved.left = 10;
  saved.top = 20;
  saved.right = 810;
  saved.bottom = 620;
  SaveFormPlacement("Main", saved);
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(Key("Windows\\Main"), false));
  std::string bytes;
  ASSERT_TRUE(registry.ReadBinary("Placement", bytes));
  ASSERT_EQ(bytes.size(), 64u);
  // 0x2c is 44, the placement's length, with its lowest byte first. The explicit count of 4 is
  // needed because the text contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x2c\0\0\0", 4));
  EXPECT_EQ(bytes.substr(44), std::string(20, '\xff'));

  tFormPlacement loaded;
  // Saved as "Main" and loaded as "main": the case of a window name does not matter.
  LoadFormPlacement("main", loaded);
  EXPECT_EQ(loaded.ToBytes(), bytes);

  // Protected: restored, never overwritten.
  ASSERT_TRUE(registry.WriteInteger("Protected", 1));
  tFormPlacement other;
  other.left = 99;
  SaveFormPlacement("Main", other);
  tFormPlacement again;
  LoadFormPlacement("Main", again);
  EXPECT_EQ(again.left, 10);
}

TEST_F(ConfigTest, InvalidStoredPlacementsAreIgnored) {
  tFormPlacement stored;
  stored.left = 5;
  std::string wrong_length = stored.ToBytes();
  wrong_length[0] = 40;
  // A whole record whose length word says 40, a record cut after its 44 placement bytes, and one
  // of 65 bytes.
  const std::string values[] = {wrong_length, stored.ToBytes().substr(0, 44), stored.ToBytes() + "x"};
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(Key("Windows\\Child"), true));
  for (const std::string& value : values) {
    ASSERT_TRUE(registry.WriteBinary("Placement", value));
    tFormPlacement record;
    // A value found in none of the stored records, so it shows that the load changed nothing.
    record.left = 77;
    LoadFormPlacement("Child", record);
    EXPECT_EQ(record.left, 77) << value.size();
  }
  tFormPlacement record;
  LoadFormPlacement("NeverSaved", record);
  EXPECT_EQ(record.length, 44u);
}

TEST_F(ConfigTest, FileDialogStateIsRemembered) {
  FileDialogState used;
  used.file_name = "/data/run.2024.krx";
  used.filter_index = 2;
  SaveFileDialogState(used, "Export\\Measurement");
  EXPECT_EQ(ReadSettingString("Export\\Measurement", "InitialDir"), "/data");
  EXPECT_EQ(ReadSettingString("Export\\Measurement", "DefaultExt"), "krx");

  FileDialogState next;
  next.initial_dir = "/before";
  LoadFileDialogState(next, "Export\\Measurement");
  EXPECT_EQ(next.initial_dir, "/data");
  EXPECT_EQ(next.default_ext, "krx");
  EXPECT_EQ(next.filter_index, 2);

  // A name without a dot must replace the "krx" stored above by an empty text, not leave it
  // standing.
  used.file_name = "/data/README";
  SaveFileDialogState(used, "Export\\Measurement");
  EXPECT_EQ(ReadSettingString("Export\\Measurement", "DefaultExt"), "");

  // A missing filter index makes it 1; the texts read before it stay.
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(Key("Export\\Measurement"), false));
  ASSERT_TRUE(registry.DeleteValue("FilterIndex"));
  // Differs from both the 2 stored earlier and the expected 1, so the load must really set it.
  next.filter_index = 4;
  LoadFileDialogState(next, "Export\\Measurement");
  EXPECT_EQ(next.filter_index, 1);
  EXPECT_EQ(next.initial_dir, "/data");

  // Protected: never saved. An unknown key leaves the dialog as it is.
  ASSERT_TRUE(registry.WriteInteger("Protected", 1));
  used.file_name = "/elsewhere/x.csv";
  SaveFileDialogState(used, "Export\\Measurement");
  EXPECT_EQ(ReadSettingString("Export\\Measurement", "InitialDir"), "/data");
  FileDialogState untouched;
  untouched.filter_index = 3;
  LoadFileDialogState(untouched, "Import");
  EXPECT_EQ(untouched.filter_index, 3);
}

TEST_F(ConfigTest, RememberedAnswers) {
  struct Step {
    const char* key;
    bool remember;
    int32_t reply;  // -1: no question expected
    int answer;
    int32_t stored;
    bool shown_checked, shown_no_default;
  };
  // The rows run in order and build on what earlier rows stored. For "No", the first row follows
  // remember and stores 2; the second shows the box unticked with No as default and stores 1 + 2 =
  // 3; the third has Yes as default again, and the ticked No stores 0, so the fourth is answered
  // without asking.
  const Step steps[] = {
      {"Yes", false, IDYES | kQuestionCheckedBit, 1, 1, false, false},
      {"Yes", false, -1, 1, 1, false, false},  // not asked again
      {"No", true, IDNO, 0, 2, true, false},
      {"No", true, IDYES, 1, 3, false, true},  // asked again with No as the default
      {"No", true, IDNO | kQuestionCheckedBit, 0, 0, false, false},
      {"No", false, -1, 0, 0, false, false},
      {"Cancel", false, IDCANCEL, 0, 2, false, false},
  };
  for (const Step& step : steps) {
    size_t shown_before = ui_.shown().size();
    if (step.reply >= 0) ui_.Answer(step.reply);
    EXPECT_EQ(AskRememberedQuestion(step.key, "Update?", "Confirmation", step.remember), step.answer) << step.key;
    EXPECT_EQ(ReadSettingInteger("Answers", "", step.key, -1), step.stored) << step.key;
    if (step.reply < 0) {
      EXPECT_EQ(ui_.shown().size(), shown_before) << step.key;
    } else {
      ASSERT_EQ(ui_.shown().size(), shown_before + 1) << step.key;
      EXPECT_EQ(ui_.shown().back().checked, step.shown_checked) << step.key;
      EXPECT_EQ(ui_.shown().back().no_default, step.shown_no_default) << step.key;
      EXPECT_EQ(ui_.shown().back().text, "Update?");
    }
  }
  // 9 is outside the four known numbers: the question is asked, and the box starts unticked
  // although remember is true.
  ASSERT_TRUE(WriteSettingInteger("Answers", "Odd", 9));
  ui_.Answer(IDYES);
  EXPECT_EQ(AskRememberedQuestion("Odd", "q", "c", true), 1);
  EXPECT_FALSE(ui_.shown().back().checked);

  // "Yes" still has 1 stored, which would return 1 unasked. The answer 0 and one more question
  // shown prove that it is gone.
  ForgetRememberedAnswers();
  ui_.Answer(IDNO);
  size_t shown_before = ui_.shown().size();
  EXPECT_EQ(AskRememberedQuestion("Yes", "Update?", "Confirmation", false), 0);
  EXPECT_EQ(ui_.shown().size(), shown_before + 1);
}

class LogTest : public ConfigTest {
 protected:
  // Makes the first line of the test read its own settings; the restart in TearDown keeps later
  // code from writing to this test's file.
  void SetUp() override { RestartLog(); }
  void TearDown() override { RestartLog(); }
  std::string Contents(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
  }
  // The two lines that open a run: an empty one and the header.
  static void ExpectHeader(const std::string& text, size_t at) {
    // 10 is the length of the fixed text around the version: the newline, seven characters before
    // it and two after it.
    ASSERT_GE(text.size(), at + 10);
    EXPECT_EQ(text.substr(at, 10 + Config.version_text.size()), "\nKORAX V" + Config.version_text + " (");
  }
};

TEST_F(LogTest, RelativeNameLiesInTheDataDirectory) {
  fs::create_directories(scope_.File("data"));
  ASSERT_TRUE(SetDirectory("Data", scope_.File("data")));
  ASSERT_TRUE(WriteSettingString("Options", "LogFile", "run.log"));
  LogWrite("first");
  LogPrintf("value %g of %s", 0.5, "x");
  std::string text = Contents(scope_.File("data/run.log"));
  ExpectHeader(text, 0);
  // Starts at 1 to pass the newline at 0, the empty line, and so finds the end of the header.
  size_t header_end = text.find('\n', 1);
  EXPECT_EQ(text.substr(header_end + 1), "first\nvalue 0.5 of x\n");

  RestartLog();  // the next run starts with its own empty line and header
  LogWrite("second run");
  text = Contents(scope_.File("data/run.log"));
  // The first run ends in "x" and a newline; the 2 steps over both, to the empty line that opens
  // the second run.
  size_t second = text.find("x\n") + 2;
  ExpectHeader(text, second);
  EXPECT_EQ(text.substr(text.size() - 11), "second run\n");
}

TEST_F(LogTest, AbsoluteNameAndLongLines) {
  std::string path = scope_.File("logs/abs.log");
  fs::create_directories(scope_.File("logs"));
  ASSERT_TRUE(WriteSettingString("Options", "LogFile", path));
  std::string long_text(5000, 'y');
  {
    // This locale writes a decimal comma, so "2.5" in the file shows that LogPrintf formats
    // without it. The 5000 characters show that the line length is measured and not limited by a
    // fixed buffer.
    testing::GermanLocaleScope german;
    LogPrintf("%s %.1f", long_text.c_str(), 2.5);
  }
  std::string text = Contents(path);
  std::string line = long_text + " 2.5\n";
  ASSERT_GT(text.size(), line.size());
  EXPECT_TRUE(text.compare(text.size() - line.size(), line.size(), line) == 0);
  EXPECT_EQ(text[text.size() - line.size() - 1], '\n');
}

TEST_F(LogTest, NoSettingOrTooLongAPathMeansNoLog) {
  // No log file is set yet, so this line settles that the run has no log. Setting a name
  // afterwards changes nothing until RestartLog.
  LogWrite("nothing");
  ASSERT_TRUE(WriteSettingString("Options", "LogFile", "late.log"));
  LogWrite("still nothing");  // decided at the first line of the run
  EXPECT_FALSE(fs::exists(GetDirectory("Data") + "/late.log"));

  RestartLog();
  // 255 bytes pass the check of the name alone, which allows up to 259. The data directory and the
  // separator then bring the whole path to 260 or more.
  ASSERT_TRUE(WriteSettingString("Options", "LogFile", std::string(255, 'n')));
  ASSERT_TRUE(SetDirectory("Data", scope_.File("data")));
  LogWrite("too long");
  EXPECT_FALSE(fs::exists(scope_.File("data")));
}

}  // namespace
}  // namespace qv

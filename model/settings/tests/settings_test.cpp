/*
 * Exercises the settings layer through its public calls and through values placed straight into
 * the machine and user hives. A typical test stores values with Put or Directory, reads them back
 * with ReadSettingString, ReadSettingInteger or GetDirectory, and so pins which hive wins and when
 * a default takes over. GoogleTest builds a new fixture object for each test, so scope_ begins
 * anew and stays alive until the test body has ended. Within one test the order matters, because
 * later steps overwrite values that earlier checks relied on.
 */
#include "model/settings/settings.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Expected paths are built from scope_ and not from fixed strings, so the checks hold wherever the
// scope puts its home and temporary folders.
class SettingsTest : public ::testing::Test {
 protected:
  // Writes a value below the settings root of a hive directly.
  static void Put(HKEY root, const std::string& key, const std::string& name, uint32_t type, std::string data) {
    Registry registry(root);
    // An empty key addresses the settings root itself. A failed ASSERT here leaves only Put, so
    // the calling test runs on with the value unset but is still marked as failed.
    ASSERT_TRUE(registry.OpenKey(std::string("\\") + kSettingsRoot + (key.empty() ? "" : "\\" + key), true));
    if (type == REG_DWORD) {
      // Integer data must be decimal text, since std::stoi throws on anything that does not start
      // with a number.
      int32_t number = std::stoi(data);
      ASSERT_TRUE(registry.WriteInteger(name, number));
    } else {
      ASSERT_TRUE(registry.WriteValue(name, type, data));
    }
  }
  static void Directory(HKEY root, const std::string& name, const std::string& value) {
    Put(root, "Directories", name, REG_SZ, value);
  }
  std::string Default() const { return scope_.Home() + "/KORAX"; }

  testing::SettingsScope scope_;
};

// Text and integers fall back by different rules: an empty user string counts as unset, while an
// integer is passed over only when it is absent or stored as another type.
TEST_F(SettingsTest, StringsFallBackWhenEmptyIntegersWhenAbsentOrNotIntegers) {
  Put(HKEY_LOCAL_MACHINE, "Options", "S1", REG_SZ, "machine");
  Put(HKEY_LOCAL_MACHINE, "Options", "S2", REG_SZ, "machine");
  Put(HKEY_CURRENT_USER, "Options", "S2", REG_SZ, "");
  Put(HKEY_LOCAL_MACHINE, "Options", "S3", REG_SZ, "machine");
  Put(HKEY_CURRENT_USER, "Options", "S3", REG_SZ, "user");
  Put(HKEY_CURRENT_USER, "Options", "S4", REG_DWORD, "42");
  EXPECT_EQ(ReadSettingString("Options", "S1"), "machine");
  EXPECT_EQ(ReadSettingString("Options", "S2"), "machine");
  EXPECT_EQ(ReadSettingString("Options", "s3"), "user");
  EXPECT_EQ(ReadSettingString("Options", "S4"), "42");  // an integer read as text
  EXPECT_EQ(ReadSettingString("Options", "Missing"), "");
  EXPECT_EQ(ReadSettingString("NoSuchKey", "S1"), "");

  Put(HKEY_LOCAL_MACHINE, "Options", "NoSplashWindow", REG_DWORD, "1");
  Put(HKEY_LOCAL_MACHINE, "Options", "I2", REG_DWORD, "7");
  // The user value is text, so the integer reader ignores it although "12" looks like a number,
  // and the machine's 7 answers.
  Put(HKEY_CURRENT_USER, "Options", "I2", REG_SZ, "12");
  Put(HKEY_LOCAL_MACHINE, "Options", "I3", REG_DWORD, "7");
  // Zero is a real value: it hides the machine's 7 and also keeps the default 5 from being used.
  Put(HKEY_CURRENT_USER, "Options", "I3", REG_DWORD, "0");
  EXPECT_EQ(ReadSettingInteger("Options", "", "NoSplashWindow", 0), 1);
  EXPECT_EQ(ReadSettingInteger("Options", "", "I2", 0), 7);
  EXPECT_EQ(ReadSettingInteger("Options", "", "I3", 5), 0);
  EXPECT_EQ(ReadSettingInteger("Options", "", "Missing", 150), 150);
  // S3 is text in both hives, so neither can answer and the caller's default comes back.
  EXPECT_EQ(ReadSettingInteger("Options", "", "S3", -1), -1);

  // The writer takes the nested key as one path, the reader as key and subkey; both must reach the
  // same place.
  ASSERT_TRUE(WriteSettingInteger("Options\\OnlineRecording", "MaxSize", 9));
  EXPECT_EQ(ReadSettingInteger("Options", "OnlineRecording", "MaxSize", 0), 9);
  ASSERT_TRUE(WriteSettingString("", "AtRoot", "r"));
  EXPECT_EQ(ReadSettingString("", "AtRoot"), "r");
  int32_t number = 0;
  EXPECT_FALSE(ReadRegistryInteger(HKEY_LOCAL_MACHINE, "Options", "MaxSize", number));  // writers: user only
}

TEST_F(SettingsTest, DamagedUserHiveGivesDefaultsAndIsKept) {
  Put(HKEY_LOCAL_MACHINE, "Options", "ToolsMenu", REG_SZ, "machine");
  ASSERT_TRUE(WriteSettingString("Options", "ToolsMenu", "user"));
  ASSERT_TRUE(WriteSettingInteger("Options", "CalcSampleCacheSize", 300));
  std::string hive = RegistryHiveFile(HKEY_CURRENT_USER);
  // The replacement has a proper first line but breaks off inside a quoted key name, so the hive
  // is found but cannot be parsed.
  ASSERT_TRUE(ReplaceFileContents(hive, "QUORVIK-REGISTRY 1\nkey \"Software\n"));
  // The handler keeps a reference to this vector, so the vector is declared before the override
  // and outlives it.
  std::vector<std::string> problems;
  std::optional<ScopedOverride<RegistryProblemHandler>> collecting;
  collecting.emplace(SetRegistryProblemHandler, [&](const std::string& p) { problems.push_back(p); });

  EXPECT_EQ(ReadSettingString("Options", "ToolsMenu"), "machine");
  // The stored 300 went with the damaged hive, and the machine hive has no such value, which
  // leaves the default.
  EXPECT_EQ(ReadSettingInteger("Options", "", "CalcSampleCacheSize", 150), 150);
  EXPECT_EQ(GetDirectory("Data"), Default());
  ASSERT_TRUE(WriteSettingString("Options", "ToolsMenu", "new"));
  EXPECT_EQ(ReadSettingString("Options", "ToolsMenu"), "new");
  collecting.reset();

  // Four reads and one write touched the hive, yet only two messages came: the same damage is not
  // reported again on each access.
  ASSERT_EQ(problems.size(), 2u);  // found damaged, then kept aside
  size_t kept = 0;
  // The damaged copy is looked for beside the hive, recognised by the marker in its file name.
  for (const auto& entry : fs::directory_iterator(fs::path(hive).parent_path()))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) ++kept;
  EXPECT_EQ(kept, 1u);
}

TEST_F(SettingsTest, FileListsReplaceTheirSection) {
  std::vector<std::string> files = {"/a.krx", "/b.krx", "/c.krx"};
  WriteSettingFileList(&files, "Closed Files");
  EXPECT_EQ(ReadSettingSection("Closed Files"), files);
  // A shorter list must leave no File_1 or File_2 behind from the three entries before it.
  std::vector<std::string> fewer = {"/z.krx"};
  WriteSettingFileList(&fewer, "Closed Files");
  EXPECT_EQ(ReadSettingSection("Closed Files"), fewer);
  // A null list changes nothing, unlike an empty one, so the section still holds the single entry.
  WriteSettingFileList(nullptr, "Closed Files");
  EXPECT_EQ(ReadSettingSection("Closed Files"), fewer);
  EXPECT_EQ(ReadSettingString("Closed Files", "File_0"), "/z.krx");
  EXPECT_TRUE(ReadSettingSection("Missing").empty());
}

TEST_F(SettingsTest, HistoryKeepsTheNewestLast) {
  struct Case {
    std::vector<std::string> list;
    const char* entry;
    int limit;
    std::vector<std::string> result;
  };
  // An exact match moves to the end; otherwise the entry is appended and the oldest go until the
  // limit holds. Adding "e" to a, b, c, d with limit 2 makes five entries and keeps "d", "e". A
  // limit of zero or less empties the list.
  const Case cases[] = {
      {{"a", "b", "c"}, "b", 3, {"a", "c", "b"}},
      // File names differing only in case name two files: both stay.
      {{"/d/TRIAL.krx", "/d/x.krx"}, "/d/trial.krx", 9, {"/d/TRIAL.krx", "/d/x.krx", "/d/trial.krx"}},
      {{"a", "b", "c"}, "B", 3, {"b", "c", "B"}},
      {{"a", "b", "c"}, "d", 3, {"b", "c", "d"}},
      {{"a", "b", "c"}, "d", 0, {}},
      {{"a", "b", "c"}, "d", -2, {}},
      {{"a", "b", "c", "d"}, "e", 2, {"d", "e"}},
      {{}, "a", 9, {"a"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list = c.list;
    AddHistoryEntry(&list, c.entry, c.limit);
    EXPECT_EQ(list, c.result) << c.entry << " " << c.limit;
  }
  AddHistoryEntry(nullptr, "a", 3);
}

TEST_F(SettingsTest, UnsetDirectoriesAreTheDataDirectory) {
  EXPECT_EQ(GetDirectory("Data"), Default());
  // Even a name without any built-in meaning gives the data directory and not an error.
  for (const char* name : {"Calc", "CAN", "Script", "Whatever"}) EXPECT_EQ(GetDirectory(name), Default()) << name;
  EXPECT_EQ(GetDirectory("TEMP"), scope_.Temp());
  EXPECT_EQ(GetDirectory("Temp"), scope_.Temp());
  Directory(HKEY_LOCAL_MACHINE, "Data", "/meas/");
  EXPECT_EQ(GetDirectory("Data"), "/meas");
  EXPECT_EQ(GetDirectory("Calc"), "/meas");
  // The built-in default ignores the stored "/meas/" and supplies its own spelling, so "calc"
  // comes back as "Calc".
  EXPECT_EQ(GetDefaultDirectory("calc"), Default() + "/Calc");
  EXPECT_EQ(GetDefaultDirectory("can"), Default() + "/CAN");
}

TEST_F(SettingsTest, PlaceholdersResolve) {
  fs::create_directories(scope_.Home() + "/Documents");
  std::string documents = scope_.Home() + "/Documents";
  std::string app_data = scope_.Home() + "/.local/share";
  struct Case {
    const char* name;
    const char* value;
    std::string resolved;
  };
  // Exactly one separator joins a placeholder to its rest, whether the value has none, as in
  // "<AppData>KORAX", or two. A stored value for TEMP has no effect.
  const Case cases[] = {
      {"Calc", "<MyDocuments>\\\\KORAX\\Calc\\", documents + "/KORAX/Calc"},
      {"Calc", "<mydocuments>/KORAX", documents + "/KORAX"},
      {"CAN", "<AppData>KORAX/CAN/", app_data + "/KORAX/CAN"},
      {"Script", "<Temp>scripts", scope_.Temp() + "/scripts"},
      {"Script", "<Temp>", scope_.Temp()},
      {"Script", "<link:Data", Default()},  // no closing '>'
      {"Script", "<Other>x", "<Other>x"},    // not a placeholder: taken as it stands
      {"TEMP", "<Other>x", scope_.Temp()},
      {"Script", "/opt/scripts//", "/opt/scripts/"},  // one closing separator goes
  };
  for (const Case& c : cases) {
    Directory(HKEY_CURRENT_USER, c.name, c.value);
    EXPECT_EQ(GetDirectory(c.name), c.resolved) << c.value;
  }
  // Folders the system cannot name give the built-in default.
  scope_.Set("XDG_DATA_HOME", std::nullopt);
  // With both variables gone the application data folder cannot be derived.
  scope_.Set("HOME", std::nullopt);
  Directory(HKEY_CURRENT_USER, "CAN", "<AppData>KORAX");
  // The home part is empty here. The closing "CAN" shows that the directory's own default was
  // taken, not the data directory that an unset name would give.
  EXPECT_EQ(GetDirectory("CAN"), "/KORAX/CAN");
}

TEST_F(SettingsTest, LinksFollowOneLevel) {
  Directory(HKEY_CURRENT_USER, "Script", "<link:Data>\\Scripts");
  Directory(HKEY_CURRENT_USER, "Data", "/meas/");
  EXPECT_EQ(GetDirectory("Script"), "/meas/Scripts");
  Directory(HKEY_CURRENT_USER, "Data", "<link:Temp>");
  // The whole value of Script is dropped, its "Scripts" part included, and the plain data
  // directory is given.
  EXPECT_EQ(GetDirectory("Script"), Default());  // a link to a link is not followed
  EXPECT_EQ(GetDirectory("Data"), scope_.Temp());
  Directory(HKEY_CURRENT_USER, "Data", "");
  Directory(HKEY_LOCAL_MACHINE, "Data", "/machine/");  // an empty user value falls back
  EXPECT_EQ(GetDirectory("Script"), "/machine/Scripts");
}

TEST_F(SettingsTest, LinkLoopsThroughTheDataDirectoryEnd) {
  // "Calc" is unset, so it falls back to "Data", which links to "Calc".
  Directory(HKEY_CURRENT_USER, "Data", "<link:Calc>sub");
  // Following Calc back to Data would never end, so the link takes Calc's built-in default and
  // then adds "sub".
  EXPECT_EQ(GetDirectory("Data"), Default() + "/Calc/sub");
  EXPECT_EQ(GetDirectory("Calc"), Default() + "/Calc/sub");
  EXPECT_EQ(GetDirectory("Other"), Default() + "/Calc/sub");
  Directory(HKEY_CURRENT_USER, "Script", "<link:Calc>s");
  // Script links to Calc, which is unset and so yields the data directory "Calc/sub"; "s" is then
  // added to that.
  EXPECT_EQ(GetDirectory("Script"), Default() + "/Calc/sub/s");
}

TEST_F(SettingsTest, DirectoryOfAnotherTypeReadsAsText) {
  Put(HKEY_CURRENT_USER, "Directories", "Data", REG_DWORD, "5");
  EXPECT_EQ(ReadDirectoryValue(HKEY_CURRENT_USER, "Data"), "5");
  Put(HKEY_CURRENT_USER, "Directories", "Data", REG_BINARY, "/bin/");
  // Binary data is not turned into text, even when its bytes would read as a path, so the
  // directory counts as unset.
  EXPECT_EQ(ReadDirectoryValue(HKEY_CURRENT_USER, "Data"), "");
  EXPECT_EQ(GetDirectory("Data"), Default());
}

TEST_F(SettingsTest, SetDirectoryStoresAClosingSeparator) {
  ASSERT_TRUE(SetDirectory("OpenFile", "/work"));
  EXPECT_EQ(ReadDirectoryValue(HKEY_CURRENT_USER, "OpenFile"), "/work/");
  EXPECT_EQ(GetDirectory("OpenFile"), "/work");
  ASSERT_TRUE(SetDirectory("OpenFile", "/work/"));
  EXPECT_EQ(ReadDirectoryValue(HKEY_CURRENT_USER, "openfile"), "/work/");
  // An empty path must stay empty: with a separator added it would name the file system root.
  ASSERT_TRUE(SetDirectory("OpenMeasurement", ""));
  EXPECT_EQ(ReadDirectoryValue(HKEY_CURRENT_USER, "OpenMeasurement"), "");
}

TEST_F(SettingsTest, DeleteSettingKeyTreeTakesNestedKeys) {
  ASSERT_TRUE(WriteSettingInteger("Answers", "UpdateQDM", 1));
  // Nested gets no value of its own, only a deeper key, so the deletion has to descend two levels.
  ASSERT_TRUE(WriteSettingInteger("Answers\\Nested\\Deeper", "x", 1));
  ASSERT_TRUE(WriteSettingInteger("Options", "Kept", 1));
  Registry registry(HKEY_CURRENT_USER);
  std::string answers = std::string("\\") + kSettingsRoot + "\\Answers";
  EXPECT_TRUE(DeleteSettingKeyTree(registry, answers));
  EXPECT_FALSE(registry.KeyExists(answers));
  // The second call finds no key and reports false.
  EXPECT_FALSE(DeleteSettingKeyTree(registry, answers));
  EXPECT_EQ(ReadSettingInteger("Options", "", "Kept", 0), 1);
}

TEST_F(SettingsTest, DefaultFilesAreCopiedOnce) {
  std::string source = scope_.File("default");
  fs::create_directories(source + "/subfolder");
  ASSERT_TRUE(ReplaceFileContents(source + "/units.txt", "default"));
  ASSERT_TRUE(SetDirectory("Data", scope_.File("data")));
  fs::create_directories(scope_.File("data"));

  CopyDefaultFilesFrom(source);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(scope_.File("data/units.txt"), bytes));
  EXPECT_EQ(bytes, "default");
  EXPECT_FALSE(fs::exists(scope_.File("data/subfolder")));

  // The edit and the new source file together show that the second run decides file by file: what
  // exists is kept, what is absent is added.
  ASSERT_TRUE(ReplaceFileContents(scope_.File("data/units.txt"), "edited"));
  ASSERT_TRUE(ReplaceFileContents(source + "/new.txt", "new"));
  CopyDefaultFilesFrom(source);
  ASSERT_TRUE(ReadWholeFile(scope_.File("data/units.txt"), bytes));
  EXPECT_EQ(bytes, "edited");
  EXPECT_TRUE(fs::exists(scope_.File("data/new.txt")));
  CopyDefaultFilesFrom(scope_.File("missing"));  // nothing to copy, nothing happens
}

}  // namespace
}  // namespace qv

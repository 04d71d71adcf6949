// Built-ins 140-156: path parts, searches along lists, the current and the stand-in folders, the
// script's own path and size, found names and environment variables, through a compiled script.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "script/builtins/tests/builtin_call_script.h"
#include "testing/settings_scope.h"

namespace qv::script::testing::path_builtins {
namespace {

// Only the first value is written out and the rest count up from it, so the order of the names is
// what ties each one to its built-in: kJoin is 147 and kScriptSize 156. A name put in or taken out
// mid-list shifts those after it.
enum : uint16_t {
  kChangeExtension = 140, kFull, kDirectory, kDrive, kExtension, kFileName, kWithoutName, kJoin, kFind,
  kCurrent, kWindows, kSystem, kScriptPath, kShort, kFoundName, kEnvGet, kScriptSize,
};

class PathBuiltIns : public ::testing::Test {
 protected:
  // The same seventeen numbers as in the enum, handed over so that one compiled script can call
  // them all; a number added there has to be added here too before a test can call it.
  PathBuiltIns()
      : script({kChangeExtension, kFull, kDirectory, kDrive, kExtension, kFileName, kWithoutName, kJoin, kFind,
                kCurrent, kWindows, kSystem, kScriptPath, kShort, kFoundName, kEnvGet, kScriptSize}) {}

  // Wraps each text with Bytes from the whole std::string, so zero bytes inside an argument reach
  // the built-in, and unwraps the result as a string. Results of another kind, such as the
  // script's size, go through script.Call or script.Show instead.
  std::string Text(uint16_t number, std::vector<std::string> texts) {
    std::vector<Value> arguments;
    for (const std::string& text : texts) arguments.push_back(Bytes(text));
    return StringOf(script.Call(number, arguments));
  }

  qv::testing::ScratchDirectory scratch;
  BuiltInScript script;
};

TEST_F(PathBuiltIns, PathPartsAcceptBothSeparators) {
  // Only the last dot after the last separator starts an extension: "a.b.c" with ".d" gives
  // "a.b.d", while the dot in "C:\\d.x\\file" belongs to a folder and ".txt" is appended. A
  // missing dot is supplied, so an empty extension leaves "name.". Texts with a zero byte inside
  // need their length spelled out, since a plain literal would end at that byte.
  struct Case {
    uint16_t number;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {kChangeExtension, {"C:\\d.x\\file", "txt"}, "C:\\d.x\\file.txt"},
      {kChangeExtension, {"a.b.c", ".d"}, "a.b.d"},
      {kChangeExtension, {"name.txt", ""}, "name."},
      {kChangeExtension, {"dir.d/file", ".log"}, "dir.d/file.log"},
      {kDirectory, {"C:\\dir\\f.txt"}, "C:\\dir"},
      {kDirectory, {"/data/run/f.txt"}, "/data/run"},
      {kDirectory, {"C:f.txt"}, "C:"},
      {kDirectory, {"\\f.txt"}, ""},
      {kDrive, {"\\\\srv\\share\\dir\\f"}, "\\\\srv\\share"},
      {kDrive, {"\\\\srv\\share"}, "\\\\srv\\share"},
      {kDrive, {"x:abc"}, "x:"},
      {kDrive, {"/data/f"}, ""},
      {kExtension, {"dir.d\\file"}, ""},
      {kExtension, {"dir.d/file"}, ""},
      {kExtension, {".profile"}, ".profile"},
      {kFileName, {".profile"}, ".profile"},
      {kFileName, {"C:/dir/f.txt"}, "f.txt"},
      {kFileName, {"a\\b/c.txt"}, "c.txt"},
      {kWithoutName, {"C:\\dir\\f.txt"}, "C:\\dir\\"},
      {kWithoutName, {"/dir/f.txt"}, "/dir/"},
      {kJoin, {"f.txt", "C:\\new\\"}, "C:\\new\\f.txt"},
      {kJoin, {"old\\dir\\f.txt", "/new"}, "/new/f.txt"},
      {kJoin, {"old\\dir\\f.txt", "C:\\new"}, "C:\\new\\f.txt"},  // the directory's own separator
      {kJoin, {"old/dir/f.txt", "new"}, "new/f.txt"},
      {kJoin, {"f.txt", ""}, "f.txt"},
      {kShort, {std::string("/any/long name\0x", 16)}, std::string("/any/long name\0x", 16)},
      // A text handed on as a path ends at its first zero byte.
      {kFileName, {std::string("dir/f.txt\0/g", 12)}, "f.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(c.number, c.arguments), c.expected) << c.number << " " << c.arguments[0];
}

TEST_F(PathBuiltIns, FullPathsResolveAgainstTheCurrentDirectory) {
  // The working directory belongs to the whole process, so this scope is set up before chdir: a
  // failed ASSERT returns from the test early, and the destructors of locals still run then, ahead
  // of the fixture's scratch folder.
  CurrentDirectoryScope restore;
  ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
  // Read back from the system instead of taken from scratch.path(), because the two spellings
  // differ when the scratch folder is reached through a symbolic link.
  std::string here = std::filesystem::current_path().string();
  // No folder "sub" exists, so ".." has to be resolved on the text alone, with backslashes as
  // separators.
  EXPECT_EQ(Text(kFull, {"sub\\..\\f.txt"}), here + "/f.txt");
  EXPECT_EQ(Text(kFull, {"/a/./b"}), "/a/b");
  // An empty path stays empty and does not become the current directory.
  EXPECT_EQ(Text(kFull, {""}), "");
}

TEST_F(PathBuiltIns, FindTriesExtensionsThenDirectoriesInOrder) {
  ASSERT_EQ(::mkdir(scratch.File("bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(scratch.File("work").c_str(), 0755), 0);
  // Empty files are enough, as the search looks at names and not at contents. Both bin/tool and
  // bin/tool.bat exist, so the order of the extension list decides between them.
  WriteFile(scratch.File("bin/tool.bat"), "");
  WriteFile(scratch.File("bin/tool"), "");
  WriteFile(scratch.File("work/tool.exe"), "");
  // Names no existing file: the work folder holds only tool.exe, so "*", which stands for the name
  // without an added extension, misses there.
  const std::string work = scratch.File("work/tool");
  const std::string bin = scratch.File("bin");
  // The extensions are the inner loop and the folders the outer one. With ".bat;.exe" and ";" +
  // bin, the empty first folder means the path as given, where .bat misses and .exe hits, so
  // work/tool.exe wins although bin/tool.bat matches the earlier extension. In a listed folder
  // only the last part of the name, "tool", is looked up.
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{work, "*;.exe;.bat"}, work + ".exe"},
      {{work, "*;.bat"}, ""},
      {{work, "*;.bat", ";" + bin}, bin + "/tool"},        // the name as given first, then each folder
      {{work, ".bat;.exe", ";" + bin}, work + ".exe"},
      {{work, ".bat", "/nowhere;" + bin}, bin + "/tool.bat"},
      {{work, "*", "/nowhere"}, ""},
      {{work}, ""},                                          // one argument: an empty list of each
  };
  for (const Case& c : cases) EXPECT_EQ(Text(kFind, c.arguments), c.expected) << c.arguments[1];
}

TEST_F(PathBuiltIns, CurrentDirectoryOfAnyLength) {
  CurrentDirectoryScope restore;
  std::string deep = scratch.path();
  // Eight levels of a slash and 60 letters add 488 characters to the scratch path, while each
  // single name stays within the usual 255-byte limit for one file name.
  for (int i = 0; i < 8; ++i) deep += "/" + std::string(60, char('a' + i));
  std::filesystem::create_directories(deep);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  std::string expected = std::filesystem::current_path().string();
  ASSERT_GT(expected.size(), 300u);
  EXPECT_EQ(Text(kCurrent, {}), expected);
}

TEST_F(PathBuiltIns, StandInFoldersFollowTheSettingsAndHomeFolders) {
  qv::testing::SettingsScope settings;
  // Removed first because it takes precedence over XDG_CONFIG_HOME, and a value inherited from the
  // environment would decide the next result.
  settings.Set("QUORVIK_REGISTRY_DIR", std::nullopt);
  settings.Set("XDG_CONFIG_HOME", "/cfg");
  settings.Set("HOME", "/home/u");
  EXPECT_EQ(Text(kWindows, {}), "/cfg/quorvik");
  EXPECT_EQ(Text(kSystem, {}), "/home/u/KORAX");
  // This folder is used as it stands, with no "quorvik" added. The same script answered
  // differently before, so the variables have to be looked up again on each call.
  settings.Set("QUORVIK_REGISTRY_DIR", scratch.path());
  EXPECT_EQ(Text(kWindows, {}), scratch.path());
}

TEST_F(PathBuiltIns, TheScriptKnowsItsOwnPathAndSize) {
  // The expected path is made absolute and freed of "." and ".." on the text alone, which leaves
  // symbolic links as they are.
  EXPECT_EQ(Text(kScriptPath, {}), std::filesystem::absolute(script.path()).lexically_normal().string());
  Value size = script.Call(kScriptSize, {});
  ASSERT_EQ(size->tag, pcNumber);
  EXPECT_EQ(size->number, double(script.size()));
}

TEST_F(PathBuiltIns, FoundNamesGiveTheSpellingOnDisk) {
  ASSERT_EQ(::mkdir(scratch.File("d").c_str(), 0755), 0);
  WriteFile(scratch.File("d/Report.TXT"), "");
  // These two names must be separate files, so the test needs a file system that tells letter
  // cases apart.
  WriteFile(scratch.File("d/both"), "");
  WriteFile(scratch.File("d/BOTH"), "");
  WriteFile(scratch.File("d/data.dat"), "");
  const std::string d = scratch.path() + "\\d\\";
  // A hit gives the bare name without its folder, while a miss, even in a folder that does not
  // exist, hands the argument back unchanged.
  struct Case {
    std::string argument;
    std::string expected;
  } cases[] = {
      {d + "report.txt", "Report.TXT"},
      {d + "both", "both"},   // an exact spelling wins over another letter case
      {d + "BOTH", "BOTH"},
      {d + "*.dat", "data.dat"},
      {d + "none", d + "none"},
      {scratch.File("missing/x"), scratch.File("missing/x")},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(kFoundName, {c.argument}), c.expected) << c.argument;
}

TEST_F(PathBuiltIns, EnvironmentVariablesWithAndWithoutDefaults) {
  qv::testing::SettingsScope settings;
  settings.Set("QV_TEST_SET", "value");
  settings.Set("QV_TEST_EMPTY", "");
  settings.Set("QV_TEST_UNSET", std::nullopt);
  // The arguments are Values because a default may be of any kind and comes back as that kind:
  // Show puts quotes around strings, so the number 5 and the text "5" stay distinct. A variable
  // set to nothing counts as set and beats the default; only an unset one falls back.
  struct Case {
    std::vector<Value> arguments;
    std::string shown;
  } cases[] = {
      {{Value("QV_TEST_SET")}, "\"value\""},
      {{Value("QV_TEST_SET"), Value(5.0)}, "\"value\""},
      {{Value("QV_TEST_EMPTY"), Value(5.0)}, "\"\""},
      {{Value("QV_TEST_UNSET"), Value(5.0)}, "5"},
      {{Value("QV_TEST_UNSET"), Value::ArrayOf({Value("a")})}, "[\"a\"]"},
      {{Value("QV_TEST_UNSET")}, "\"\""},
      {{Value("")}, "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(script.Show(kEnvGet, c.arguments), c.shown);
}

}  // namespace
}  // namespace qv::script::testing::path_builtins

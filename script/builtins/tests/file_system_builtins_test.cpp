// Built-ins 120-126: renaming, deleting, copying, changing the current directory, listing entries
// and starting programs, called through a compiled script on real files in a scratch folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "script/builtins/tests/builtin_call_script.h"

namespace qv::script::testing::file_system_builtins {
namespace {

// Runs the built-ins that rename, delete, copy, list and start programs against a real scratch
// folder, then checks the disk with direct system calls rather than trusting the returned value.
// The fixture compiles one script for these numbers, and its helpers turn names into paths under
// the folder and results into readable text. Tables run from top to bottom, and later rows may use
// files that earlier rows made. Tests that change the process's current directory hold a
// CurrentDirectoryScope so that it is put back.
enum : uint16_t {
  kRename = 120, kDelete, kSetCurrent, kCopy, kProgramRun, kCommandRun, kFind, kCurrent = 149,
};

// Uses lstat, so a symbolic link counts as existing by itself, even when its target is gone.
bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The leading :: is needed: inside qv::script, a plain testing names qv::script::testing, not
// GoogleTest's namespace.
class FileSystemBuiltIns : public ::testing::Test {
 protected:
  // A number has to be listed here before a test can call it, since BuiltInScript generates
  // functions for the listed ones only. The default limit gives each of them forms for 0 to 3
  // arguments.
  FileSystemBuiltIns() : script({kRename, kDelete, kSetCurrent, kCopy, kProgramRun, kCommandRun, kFind, kCurrent}) {}

  std::string Path(const std::string& name) { return scratch.File(name); }
  // For calls whose arguments are all texts; mixed arguments go through script.Show. This member
  // hides the free Show inside the tests, which is why that one is written testing::Show there.
  std::string Show(uint16_t number, std::vector<std::string> paths) {
    std::vector<Value> arguments;
    for (const std::string& path : paths) arguments.emplace_back(path.c_str());
    return script.Show(number, arguments);
  }

  qv::testing::ScratchDirectory scratch;
  BuiltInScript script;
};

TEST_F(FileSystemBuiltIns, RenameDeleteAndCopyReportSuccessAsOne) {
  WriteFile(Path("a.txt"), "alpha");
  WriteFile(Path("b.txt"), "beta");
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
  // The rows form one sequence: a.txt moves to dir/a2.txt, whose "alpha" is copied over the "beta"
  // in b.txt and from there to c.txt, which is deleted once with success and once without.
  struct Case {
    uint16_t number;
    std::vector<std::string> arguments;
    const char* shown;
  } cases[] = {
      {kRename, {Path("missing"), Path("x")}, "0"},
      {kRename, {Path("a.txt"), Path("b.txt")}, "0"},  // an existing target is never replaced
      {kRename, {Path("a.txt"), scratch.path() + "\\dir\\a2.txt"}, "1"},
      {kCopy, {Path("dir/a2.txt"), Path("b.txt")}, "1"},  // copying replaces an existing target
      {kCopy, {Path("b.txt"), Path("c.txt")}, "1"},
      {kCopy, {Path("missing"), Path("d.txt")}, "0"},
      {kCopy, {Path("dir"), Path("d.txt")}, "0"},
      {kCopy, {Path("b.txt"), Path("nofolder/d.txt")}, "0"},
      {kDelete, {Path("c.txt")}, "1"},
      {kDelete, {Path("c.txt")}, "0"},
      {kDelete, {Path("dir")}, "0"},  // a folder is no file, even an empty one
      {kDelete, {""}, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(c.number, c.arguments), c.shown) << c.number << " " << c.arguments[0];
  EXPECT_EQ(ReadFile(Path("dir/a2.txt")), "alpha");
  EXPECT_EQ(ReadFile(Path("b.txt")), "alpha");
  EXPECT_FALSE(Exists(Path("a.txt")));
  EXPECT_FALSE(Exists(Path("c.txt")));
  // Two failed copies named d.txt as their target, one from a missing source and one from a
  // folder; neither may leave an empty file there.
  EXPECT_FALSE(Exists(Path("d.txt")));
  EXPECT_TRUE(Exists(Path("dir")));
  // No temporary file of a copy is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 2);
}

TEST_F(FileSystemBuiltIns, CopyTakesTheSourcePermissionsAndKeepsAReadOnlyTarget) {
  WriteFile(Path("tool"), "#!/bin/sh\n");
  // The mode is set explicitly because a newly written file gets one that depends on the umask.
  ASSERT_EQ(::chmod(Path("tool").c_str(), 0750), 0);
  EXPECT_EQ(Show(kCopy, {Path("tool"), Path("copy")}), "1");
  struct stat status {};
  ASSERT_EQ(::stat(Path("copy").c_str(), &status), 0);
  // The mask 07777 drops the file type bits and keeps the permissions together with the set-user,
  // set-group and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0750u);

  WriteFile(Path("locked"), "keep");
  ASSERT_EQ(::chmod(Path("locked").c_str(), 0444), 0);
  EXPECT_EQ(Show(kCopy, {Path("tool"), Path("locked")}), "0");
  // The result 0 alone would not show whether the target had been truncated before the copy gave
  // up.
  EXPECT_EQ(ReadFile(Path("locked")), "keep");
}

TEST_F(FileSystemBuiltIns, SettingTheCurrentDirectoryChangesHowRelativeNamesResolve) {
  // As a local it is destroyed before the fixture's members, so the process has left the scratch
  // folder by the time scratch goes away.
  CurrentDirectoryScope restore;
  ASSERT_EQ(::mkdir(Path("here").c_str(), 0755), 0);
  WriteFile(Path("here/f.txt"), "x");
  EXPECT_EQ(Show(kSetCurrent, {Path("missing")}), "0");
  EXPECT_EQ(Show(kSetCurrent, {scratch.path() + "\\here"}), "1");
  // The system reports the current directory with symbolic links resolved, so the expected path is
  // made canonical too.
  EXPECT_EQ(StringOf(script.Call(kCurrent, {})), std::filesystem::canonical(Path("here")).string());
  EXPECT_EQ(Show(kRename, {"f.txt", "g.txt"}), "1");
  EXPECT_TRUE(Exists(Path("here/g.txt")));
}

// Streams, text files and copies named relatively after a change of directory land in the new one.
TEST_F(FileSystemBuiltIns, FilesWrittenByRelativeNameLandInTheNewCurrentDirectory) {
  CurrentDirectoryScope restore;
  // A separate script, because the fixture's lacks the stream built-ins 100, 101 and 103 and the
  // text file built-ins 202, 203 and 205.
  BuiltInScript files({kSetCurrent, kCopy, 100, 101, 103, 202, 203, 205});
  ASSERT_EQ(::mkdir(Path("here").c_str(), 0755), 0);
  EXPECT_EQ(files.Show(kSetCurrent, {Value(Path("here").c_str())}), "1");
  const Value stream = files.Call(100, {Value("stream.txt"), Value("w")});
  EXPECT_EQ(files.Show(103, {stream, Value("x")}), "1");
  // Closing has to come before the copy below: the written "x" may still sit in the stream's
  // buffer, and the copy reads the file from disk.
  files.Call(101, {stream});
  const Value text = files.Call(202, {Value("text.ini"), Value("S")});
  EXPECT_EQ(files.Show(205, {text, Value("k"), Value("v")}), "1");
  files.Call(203, {text});
  EXPECT_EQ(files.Show(kCopy, {Value("stream.txt"), Value("copy.txt")}), "1");
  EXPECT_EQ(ReadFile(Path("here/stream.txt")), "x");
  EXPECT_EQ(ReadFile(Path("here/copy.txt")), "x");
  // Only the entry is looked for, so the test does not fix the layout around it.
  EXPECT_NE(ReadFile(Path("here/text.ini")).find("k=v"), std::string::npos);
}

// Elements are read as strings without a check of their tag, so the result must be a vector of
// strings; the caller handles the number 0 separately.
std::vector<std::string> Names(const Value& result) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < pcbVariableGetSize(result.get()); ++i) {
    const pcVariable* element = pcbVariableGetConstElt(result.get(), i);
    names.emplace_back(SimpleStringText(element->string), SimpleStringLength(element->string));
  }
  // Directory order is unspecified. Sorting goes by byte value, so capitals come before small
  // letters, and the expected lists must be written in that order: "B.TXT" before "a.txt".
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileSystemBuiltIns, FindingListsNamesByPatternAndAttributeMask) {
  for (const char* name : {"a.txt", "B.TXT", "c.dat", "noext", ".hidden.txt", "ro.txt"}) WriteFile(Path(name), "");
  ::chmod(Path("ro.txt").c_str(), 0444);
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("empty").c_str(), 0755), 0);
  // A pipe is neither a regular file nor a folder; in the table it shows up only under mask 4.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
  using List = std::vector<std::string>;
  // Mask bits add kinds to the normal files: 2 the hidden ones, here the name with a leading dot,
  // 4 the pipe, 16 the folders with "." and "..". The pattern "*.*" also matches "noext", which
  // has no dot.
  struct Case {
    std::string pattern;
    double mask;  // < 0: no mask argument
    List names;
  } cases[] = {
      {"*.txt", -1, {"B.TXT", "a.txt", "ro.txt"}},  // letter case aside; read-only counts as normal
      {"*.txt", 2, {".hidden.txt", "B.TXT", "a.txt", "ro.txt"}},
      {"?.dat", 0, {"c.dat"}},
      {"*.*", 0, {"B.TXT", "a.txt", "c.dat", "noext", "ro.txt"}},
      {"*", 16, {".", "..", "B.TXT", "a.txt", "c.dat", "empty", "noext", "ro.txt", "sub"}},
      {"*", 4, {"B.TXT", "a.txt", "c.dat", "noext", "pipe", "ro.txt"}},
      {"noext", 0, {"noext"}},
      {"sub", 0, {}},
      {"empty/*", 0, {}},
      {"missing/*", 0, {}},
      {"*.none", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<Value> arguments{Value(Path(c.pattern).c_str())};
    // Without this the call goes through the script's one-argument function, which is how a
    // left-out mask is tested.
    if (c.mask >= 0) arguments.emplace_back(c.mask);
    Value result = script.Call(kFind, arguments);
    if (c.names.empty()) {
      EXPECT_EQ(testing::Show(result.get()), "0");  // the number 0, not an empty vector
    } else {
      EXPECT_EQ(Names(result), c.names);
    }
  }
  // Backslashes separate folders like slashes.
  EXPECT_EQ(Names(script.Call(kFind, {Value((scratch.path() + "\\sub\\..\\*.dat").c_str())})), List{"c.dat"});
}

TEST_F(FileSystemBuiltIns, ProgramRunPassesTheArrayAsTheWholeArgumentVector) {
  // The shell receives this path as $0 and writes to "$0.out", so the file that appears is
  // cmdline.out.
  const std::string out = Path("cmdline");
  // The shell's own command line shows every entry, the first one included; the number goes as its
  // text. $0 of "sh -c" is the entry after the command.
  Value vector = Value::ArrayOf({Value("probe"), Value("-c"),
                                Value("cat /proc/$$/cmdline > \"$0.out\"; exit 7"), Value(out.c_str()), Value(5.0),
                                Value(2.5)});
  EXPECT_EQ(script.Show(kProgramRun, {Value("sh"), vector}), "7");
  std::string expected;
  // /proc shows a command line as its entries, each followed by a zero byte. The numbers 5.0 and
  // 2.5 are expected as "5" and "2.5".
  for (std::string entry : {"probe", "-c", "cat /proc/$$/cmdline > \"$0.out\"; exit 7", out.c_str(), "5", "2.5"})
    expected += entry + std::string(1, '\0');
  EXPECT_EQ(ReadFile(out + ".out"), expected);

  EXPECT_EQ(script.Show(kProgramRun, {Value("/bin/sh"), Value::ArrayOf({Value("sh"), Value("-c"), Value("exit 0")})}),
            "0");
  // -1 marks a program that could not be started, whether given by path or by bare name, and so
  // differs from any exit status.
  EXPECT_EQ(script.Show(kProgramRun, {Value(Path("missing").c_str()), Value::ArrayOf({Value("missing")})}), "-1");
  EXPECT_EQ(script.Show(kProgramRun, {Value("qv-no-such-program"), Value::ArrayOf({Value("x")})}), "-1");
  // Without an array nothing is started.
  EXPECT_EQ(script.Show(kProgramRun, {Value("sh"), Value("-c")}), "0");
  // This 0 reads the same as a program that ran and ended with status 0, as in the "exit 0" call
  // above.
  EXPECT_EQ(script.Show(kProgramRun, {Value("sh")}), "0");
}

TEST_F(FileSystemBuiltIns, CommandRunHandsTheLineToTheCommandProcessor) {
  // Unlike kProgramRun, the result is not the exit status but whether it was 0: "exit 3" gives 0
  // and "exit 0" gives 1. The last row needs the file x that the row before it creates.
  struct Case {
    std::string line;
    const char* shown;
  } cases[] = {
      {"true", "1"},
      {"false", "0"},
      {"exit 3", "0"},
      {"exit 0", "1"},
      {"", "1"},  // the shell runs nothing and ends with 0
      {"qv-no-such-program", "0"},
      {"touch \"" + Path("a b") + "\"", "1"},
      {"touch '" + Path("x") + "'; echo $((2 + 3)) > '" + Path("sum") + "'", "1"},
      {"test -f '" + Path("x") + "' && false", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(script.Show(kCommandRun, {Value(c.line.c_str())}), c.shown) << c.line;
  // The double quotes reached the shell intact: without them touch would have made two files from
  // the path with a space.
  EXPECT_TRUE(Exists(Path("a b")));
  EXPECT_TRUE(Exists(Path("x")));
  EXPECT_EQ(ReadFile(Path("sum")), "5\n");
}

}  // namespace
}  // namespace qv::script::testing::file_system_builtins

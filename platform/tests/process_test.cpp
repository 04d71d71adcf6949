/*
 * Checks starting programs, finding them along PATH and splitting a command line. Small shell
 * scripts in a scratch folder act as the programs and leave what they received in files, which the
 * tests read back. The two ways of running differ in how they treat a signal: RunProgram calls it
 * a failure, RunProgramWithArgumentVector turns it into an exit code.
 */
#include "platform/process.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

// Writes a shell script and makes it executable. The stream is a temporary that closes before
// chmod, because Linux refuses to execute a file that is still open for writing.
std::string WriteScript(const testing::ScratchDirectory& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.File(name);
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(RunProgram, PassesArgumentsUnchangedAndReturnsTheExitCode) {
  testing::ScratchDirectory dir;
  const std::string out = dir.File("args.txt");
  // The script writes each argument in brackets on its own line to the file named by the first
  // one, so splitting or expansion on the way would show.
  const std::string program = WriteScript(dir, "echo args", "for a in \"$@\"; do echo \"[$a]\"; done > \"$1\"; exit 7");
  int code = -1;
  ASSERT_TRUE(RunProgram(program, {out, "a b", "\"q\"", "$(x); rm -rf /"}, code));
  EXPECT_EQ(code, 7);
  std::ifstream in(out);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "[" + out + "]\n[a b]\n[\"q\"]\n[$(x); rm -rf /]\n");
}

// A parent gets only eight bits of the exit code from wait: 32770 is 0x8002, which leaves 0x02.
TEST(RunProgram, LargeExitCodesArriveAsTheirLowByte) {
  testing::ScratchDirectory dir;
  const std::string program = WriteScript(dir, "large", "exit 32770");  // 0x8002
  int code = -1;
  ASSERT_TRUE(RunProgram(program, {}, code));
  EXPECT_EQ(code, 0x02);
}

TEST(RunProgram, MissingProgramOrSignalIsAFailure) {
  testing::ScratchDirectory dir;
  int code = -1;
  EXPECT_FALSE(RunProgram(dir.File("missing"), {}, code));
  EXPECT_FALSE(RunProgram(WriteScript(dir, "killed", "kill -9 $$"), {}, code));
}

TEST(RunProgramWithArgumentVector, PassesTheVectorWholeAndSearchesThePath) {
  testing::ScratchDirectory dir;
  const std::string out = dir.File("cmdline");
  // The shell's own command line shows every entry, the first one included.
  int code = -1;
  // The first entry is the name the shell sees as its own, not an argument. After -c and its
  // command, the next entry becomes $0, so the output goes to the file named by out.
  ASSERT_TRUE(RunProgramWithArgumentVector("sh", {"probe", "-c", "cat /proc/$$/cmdline > \"$0\"; exit 9", out}, code));
  EXPECT_EQ(code, 9);
  std::ifstream in(out);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Linux ends each entry with a zero byte: "probe" and "-c" take 5 + 1 + 2 + 1 = 9 bytes.
  EXPECT_EQ(all.substr(0, 9), std::string("probe\0-c\0", 9));
  EXPECT_EQ(all.substr(all.size() - out.size() - 1), out + std::string(1, '\0'));
}

TEST(RunProgramWithArgumentVector, MissingProgramFailsAndASignalGivesShellStatus) {
  testing::ScratchDirectory dir;
  int code = -1;
  EXPECT_FALSE(RunProgramWithArgumentVector(dir.File("missing"), {"missing"}, code));
  EXPECT_FALSE(RunProgramWithArgumentVector("qv-no-such-program-on-the-path", {"x"}, code));
  EXPECT_FALSE(RunProgramWithArgumentVector("", {}, code));
  // The failed calls have left the caller's variable untouched.
  EXPECT_EQ(code, -1);
  ASSERT_TRUE(RunProgramWithArgumentVector(WriteScript(dir, "killed", "kill -9 $$"), {"killed"}, code));
  EXPECT_EQ(code, 128 + 9);
}

TEST(FindProgramOnPath, TakesTheFirstExecutableAlongPath) {
  testing::ScratchDirectory dir;
  const std::string plain = dir.File("plain"), runnable = dir.File("runnable");
  std::filesystem::create_directories(plain);
  std::filesystem::create_directories(runnable);
  std::ofstream(plain + "/tool") << "not executable";
  WriteScript(dir, "runnable/tool", "exit 0");
  // The search has to pass two empty entries and a file without execute permission before it
  // reaches the runnable one.
  testing::EnvironmentScope path("PATH", ("::" + plain + ":" + runnable).c_str());
  EXPECT_EQ(FindProgramOnPath("tool"), runnable + "/tool");
  EXPECT_EQ(FindProgramOnPath("no-such-tool"), "");
}

TEST(SplitCommandLine, SplitsAtBlanksAndKeepsEverythingElse) {
  // Double quotes group and may open in mid-word; an unclosed one runs to the end, and an empty
  // pair makes an empty word. A backslash counts only before a double quote, and single quotes are
  // ordinary characters.
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"prog a  b\tc", {"prog", "a", "b", "c"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog x\"y z\"w", {"prog", "xy zw"}},
      {"prog \"\"", {"prog", ""}},
      {"prog \\\"q\\\"", {"prog", "\"q\""}},
      {"prog C:\\dir\\f.txt", {"prog", "C:\\dir\\f.txt"}},
      {"prog $(x);rm|y>z 'a b'", {"prog", "$(x);rm|y>z", "'a", "b'"}},
      {"prog \"open", {"prog", "open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace qv

#include "platform/process.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

std::string WriteScript(const testing::ScratchDirectory& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.File(name);
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(RunProgram, PassesArgumentsUnchangedAndReturnsTheExitCode) {
  testing::ScratchDirectory dir;
  const std::string out = dir.File("args.txt");
  const std::string program = WriteScript(dir, "echo args", "for a in \"$@\"; do echo \"[$a]\"; done > \"$1\"; exit 7");
  int code = -1;
  ASSERT_TRUE(RunProgram(program, {out, "a b", "\"q\"", "$(x); rm -rf /"}, code));
  EXPECT_EQ(code, 7);
  std::ifstream in(out);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "[" + out + "]\n[a b]\n[\"q\"]\n[$(x); rm -rf /]\n");
}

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

}  // namespace
}  // namespace qv

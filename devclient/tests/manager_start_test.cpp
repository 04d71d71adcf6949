// Finding and starting the device manager program when the bus cannot start it.
#include "devclient/manager_start.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using testing::EnvironmentScope;

// Checks how the manager's program is found and started, using small shell scripts in scratch
// directories in place of the real one. The tests follow the road in order: reading the program
// out of an activation file's Exec line, ranking the candidate places and picking the first
// executable, then running it with its switch. Environment variables point the search at the
// scratch files.
void WriteExecutable(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the file is complete before chmod
  // and no longer open for writing when it is run; Linux refuses to execute a file that is.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

TEST(ManagerStart, TheExecProgramIsReadAsTheBusReadsIt) {
  struct Case {
    const char* text;
    const char* program;
  };
  // The second case closes the single quotes, adds an escaped quote and opens them again, giving
  // one word with a space and a quote in it. The third ends in \r\n.
  const Case cases[] = {
      {"[D-BUS Service]\nName=org.quorvik.DeviceManager\nExec=/opt/qv/qvdevman /Automation\n", "/opt/qv/qvdevman"},
      {"[D-BUS Service]\nExec='/opt/my tools/qv'\\''s/qvdevman' /Automation\n", "/opt/my tools/qv's/qvdevman"},
      {"Exec=\"/opt/a \\\"b\\\"/qvdevman\" -x\r\n", "/opt/a \"b\"/qvdevman"},
      {"Exec=/opt/a\\ b/qvdevman\n", "/opt/a b/qvdevman"},
      {"[D-BUS Service]\nName=org.quorvik.DeviceManager\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ActivationExecProgram(c.text), c.program) << c.text;
}

TEST(ManagerStart, CandidatesComeInTheirOrderAndTheFirstExecutableWins) {
  testing::ScratchDirectory scratch;
  const std::string data = scratch.File("data");
  std::filesystem::create_directories(data + "/dbus-1/services");
  // The space in the directory's name makes the quotes around the Exec path necessary.
  const std::string from_file = scratch.File("from file/qvdevman");
  std::filesystem::create_directories(scratch.File("from file"));
  std::ofstream(data + "/dbus-1/services/org.quorvik.DeviceManager.service")
      << "[D-BUS Service]\nName=org.quorvik.DeviceManager\nExec='" << from_file << "' /Automation\n";
  const std::string named = scratch.File("named");
  const std::string path_dir = scratch.File("bin");
  std::filesystem::create_directories(path_dir);
  EnvironmentScope xdg("XDG_DATA_HOME", data.c_str());
  EnvironmentScope variable("QVDEVMAN", named.c_str());
  // PATH is cut down to the scratch directory, so a manager installed on the machine cannot be
  // found through it.
  EnvironmentScope path("PATH", path_dir.c_str());
  WriteExecutable(path_dir + "/qvdevman", "#!/bin/sh\n");

  const std::vector<std::string> candidates = ManagerProgramCandidates();
  // Stops the test here if the list is too short for the indexes read below.
  ASSERT_GE(candidates.size(), 3u);
  // Neither this file nor from_file exists yet: candidates are listed without regard to that, and
  // FindManagerProgram does the choosing.
  EXPECT_EQ(candidates[0], named);
  EXPECT_EQ(candidates[1], from_file);
  EXPECT_EQ(candidates[2].substr(candidates[2].rfind('/')), "/qvdevman");  // beside the test program
  EXPECT_EQ(candidates.back(), path_dir + "/qvdevman");

  // Neither the named program nor the file's exists: the one on PATH.
  EXPECT_EQ(FindManagerProgram(), path_dir + "/qvdevman");
  // From here on the places are filled from lower to higher rank, so each new executable must
  // displace the one found before.
  WriteExecutable(from_file, "#!/bin/sh\n");
  EXPECT_EQ(FindManagerProgram(), from_file);
  // A file in first place without the execute bit is passed over, not taken as the end of the
  // search.
  std::ofstream(named) << "not executable";
  EXPECT_EQ(FindManagerProgram(), from_file);
  WriteExecutable(named, "#!/bin/sh\n");
  EXPECT_EQ(FindManagerProgram(), named);
}

TEST(ManagerStart, TheProgramRunsDetachedWithItsAutomationSwitch) {
  testing::ScratchDirectory scratch;
  const std::string program = scratch.File("qvdevman");
  const std::string marker = scratch.File("started");
  // The arguments are written under another name and then renamed, so the wait below cannot see
  // the marker before its text is complete.
  WriteExecutable(program, "#!/bin/sh\necho \"$@\" > '" + marker + ".part'\nmv '" + marker + ".part' '" + marker + "'\n");
  ASSERT_TRUE(StartManagerProgram(program));
  // Waits up to about 5 s (500 times 10 ms), since the program runs on its own. If the marker
  // never comes, arguments stays empty and the comparison fails.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(marker);
  std::string arguments;
  std::getline(in, arguments);
  EXPECT_EQ(arguments, "/Automation");

  // A program that is missing or lacks the execute bit must be reported by the return value,
  // though a started one runs detached.
  EXPECT_FALSE(StartManagerProgram(scratch.File("missing")));
  std::ofstream(scratch.File("plain")) << "#!/bin/sh\n";
  EXPECT_FALSE(StartManagerProgram(scratch.File("plain")));
}

}  // namespace
}  // namespace qv

// The open-ended search of a libFuzzer target as a test: one of the scripts/fuzz-*.sh programs builds
// the target with clang and runs it from its seeds for a bounded time. A crash, a leak, a hang past
// the target's time-out or a build failure fails the calling test; without clang, or with a build tree
// the user may not write, it is skipped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace qv::testing {

// source_root: the project's source tree (tests get it as QV_SOURCE_DIR); build_root: the tests' build
// tree (QV_BUILD_DIR), under which the script builds the target and keeps what it finds, so that the
// source tree stays as it is; script: the file name in scripts/; seconds: how long the search runs;
// arguments: what the script takes after the seconds (the target of scripts/fuzz-readers.sh).
inline void RunLibFuzzerSearch(const std::string& source_root, const std::string& build_root, const std::string& script,
                               int seconds, const std::vector<std::string>& arguments = {}) {
  if (FindProgramOnPath("clang++").empty()) GTEST_SKIP() << "clang++ is not installed: no libFuzzer build";
  if (::access(build_root.c_str(), W_OK) != 0)
    GTEST_SKIP() << "the build tree " << build_root << " is not writable by this user: the search builds its target there";
  const std::string path = (std::filesystem::path(source_root) / "scripts" / script).string();
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  std::vector<std::string> command = {"env", "QV_FUZZ_BUILD_ROOT=" + build_root, "bash", path, std::to_string(seconds)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  int status = -1;
  ASSERT_TRUE(RunProgramWithArgumentVector("env", command, status)) << path;
  EXPECT_EQ(status, 0) << script << ": the fuzz run found a fault, could not be built or ended by a signal";
}

}  // namespace qv::testing

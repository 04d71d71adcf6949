// Replays the fuzz target's entry point over the seed files and a fixed series of mutations of
// them, so that every test run also reads a few thousand damaged files under the sanitizers; and,
// where clang is installed, runs the libFuzzer build of the same entry point for a bounded time.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/tff/tests/tagged_file_fuzz_entry.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

TEST(TaggedFileFuzz, SeedsReadCleanlyAndMutationsNeverCrash) {
  ScratchDirectory scratch;
  const std::vector<Bytes> seeds = TaggedFileSeeds(scratch.path());
  ASSERT_EQ(seeds.size(), 3u);
  const std::string path = scratch.File("input.tff");
  for (const Bytes& seed : seeds) EXPECT_TRUE(fuzz::RunOneInput(seed.data(), seed.size(), path));

  std::mt19937 random(20261214);
  int clean = 0;
  for (int round = 0; round < 1000; ++round) {
    for (const Bytes& seed : seeds) {
      const Bytes input = fuzz::Mutate(seed, random);
      clean += fuzz::RunOneInput(input.data(), input.size(), path);
    }
  }
  // Some mutations only change values, so those files still read; most must be refused.
  EXPECT_GT(clean, 0);
  EXPECT_LT(clean, 3000);
}

bool ProgramOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The open-ended search: scripts/fuzz-tagged-file.sh builds the libFuzzer target with clang and runs
// it from the seed files for a bounded time. A crash, a leak, a hang past its timeout or a build
// failure fails this test.
TEST(TaggedFileFuzz, LibFuzzerSearchesForABoundedTime) {
  if (!ProgramOnPath("clang++")) GTEST_SKIP() << "clang++ is not installed: no libFuzzer build";
  const std::filesystem::path root = QV_SOURCE_DIR;
  const std::string script = (root / "scripts" / "fuzz-tagged-file.sh").string();
  ASSERT_TRUE(std::filesystem::exists(script)) << script;

  std::vector<std::string> arguments = {"bash", script, "20"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawnp(&child, "bash", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    ASSERT_EQ(errno, EINTR);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the fuzz run ended by signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the fuzz run found a fault or could not be built";
}

}  // namespace
}  // namespace qv

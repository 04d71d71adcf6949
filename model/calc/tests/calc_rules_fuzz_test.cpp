// Replays the rule-file fuzz target's entry point over its seeds and a fixed series of mutations, so
// that every test run reads a few thousand damaged rule files under the sanitizers; and, where clang
// is installed, runs the libFuzzer build of the same entry point for a bounded time.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "model/calc/tests/calc_rules_fuzz_entry.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

TEST(CalcRulesFuzz, SeedsReadCleanlyAndMutationsNeverCrash) {
  testing::ScratchDirectory scratch;
  const std::string path = scratch.File("input.cdf");
  const std::vector<std::string> seeds = fuzz::RuleSeeds();
  for (const std::string& seed : seeds)
    EXPECT_TRUE(fuzz::RunOneRuleInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), path)) << seed;
  std::mt19937 random(20261214);
  int accepted = 0;
  for (int round = 0; round < 700; ++round) {
    for (const std::string& seed : seeds) {
      const std::string input = fuzz::MutateRule(seed, random);
      accepted += fuzz::RunOneRuleInput(reinterpret_cast<const uint8_t*>(input.data()), input.size(), path);
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, 2100);
}

bool ProgramOnPath(const char* program) {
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

// The open-ended search: scripts/fuzz-calc-rules.sh builds the libFuzzer target with clang and runs it
// from the seeds for a bounded time. A crash, a leak, a hang past its timeout or a build failure
// fails this test.
TEST(CalcRulesFuzz, LibFuzzerSearchesForABoundedTime) {
  if (!ProgramOnPath("clang++")) GTEST_SKIP() << "clang++ is not installed: no libFuzzer build";
  const std::filesystem::path root = QV_SOURCE_DIR;
  const std::string script = (root / "scripts" / "fuzz-calc-rules.sh").string();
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

// Replays the request fuzz target's entry point over its seeds and a fixed series of mutations, so
// every test run also sends a few thousand damaged requests under the sanitizers; and, where clang is
// installed, runs the libFuzzer build of the same entry point for a bounded time.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "devaccess/spti/fuzz/spti_request_fuzz_entry.h"
#include "devaccess/spti/volume_eject.h"

namespace qv {
namespace {

TEST(SptiRequestFuzz, SeedsAndMutationsKeepTheReplyRules) {
  const std::vector<std::vector<uint8_t>> seeds = fuzz::Seeds();
  for (const auto& seed : seeds) fuzz::RunOneInput(seed.data(), seed.size());
  uint64_t state = 20261214;
  for (int round = 0; round < 3000; ++round)
    for (const auto& seed : seeds) {
      const std::vector<uint8_t> input = fuzz::Mutate(seed, state);
      fuzz::RunOneInput(input.data(), input.size());
    }
}

TEST(SptiRequestFuzz, LibFuzzerSearchesForABoundedTime) {
  if (spti::FindProgram("clang++").empty()) GTEST_SKIP() << "clang++ is not installed: no libFuzzer build";
  const std::string script = std::string(QV_SOURCE_DIR) + "/scripts/fuzz-spti-requests.sh";
  ASSERT_TRUE(std::filesystem::exists(script)) << script;
  std::vector<std::string> arguments = {"bash", script, "15"};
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

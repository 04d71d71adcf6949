// Replays the memory-description fuzz target's entry point over its seeds and a fixed series of
// mutations, so that every test run reads a few thousand damaged logger memories under the
// sanitizers; and, where clang is installed, runs the libFuzzer build of the same entry point for a
// bounded time.

#include <gtest/gtest.h>

#include "deviceops/readout/tests/memory_description_fuzz_entry.h"
#include "testing/libfuzzer_search.h"

namespace qv {
namespace {

TEST(LoggerMemoryFuzz, SeedsReadCleanlyAndMutationsNeverCrash) {
  const std::vector<std::string> seeds = fuzz::MemorySeeds();
  for (const std::string& seed : seeds)
    EXPECT_TRUE(fuzz::RunOneMemoryInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size())) << seed.size();
  std::mt19937 random(20261214);
  int accepted = 0;
  const int rounds = 1000;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& seed : seeds) {
      const std::string input = fuzz::MutateMemory(seed, random);
      accepted += fuzz::RunOneMemoryInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
  // Some damage still reads as a recording, much of it not.
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, rounds * static_cast<int>(seeds.size()));
}

TEST(LoggerMemoryFuzz, RandomBytesInEveryAreaGiveAResultNeverACrash) {
  std::mt19937 random(4711);
  for (int round = 0; round < 2000; ++round) {
    std::string input(3 + random() % 1200, '\0');
    for (char& c : input) c = static_cast<char>(random());
    input[1] = static_cast<char>(random() % 2 ? 0x2C : 0x00);  // versions 300 or low
    input[2] = static_cast<char>(random() % 2);
    fuzz::RunOneMemoryInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

// The open-ended search: scripts/fuzz-logger-memory.sh builds the libFuzzer target with clang and runs
// it from the seeds for a bounded time. A crash, a leak, a hang past its timeout or a build failure
// fails this test.
TEST(LoggerMemoryFuzz, LibFuzzerSearchesForABoundedTime) {
  qv::testing::RunLibFuzzerSearch(QV_SOURCE_DIR, QV_BUILD_DIR, "fuzz-logger-memory.sh", 20);
}

}  // namespace
}  // namespace qv

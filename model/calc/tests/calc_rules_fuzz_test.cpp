// Replays the rule-file fuzz target's entry point over its seeds and a fixed series of mutations, so
// that every test run reads a few thousand damaged rule files under the sanitizers; and, where clang
// is installed, runs the libFuzzer build of the same entry point for a bounded time.

#include <gtest/gtest.h>

#include "model/calc/tests/calc_rules_fuzz_entry.h"
#include "testing/libfuzzer_search.h"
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

// The open-ended search: scripts/fuzz-calc-rules.sh builds the libFuzzer target with clang and runs it
// from the seeds for a bounded time. A crash, a leak, a hang past its timeout or a build failure
// fails this test.
TEST(CalcRulesFuzz, LibFuzzerSearchesForABoundedTime) {
  qv::testing::RunLibFuzzerSearch(QV_SOURCE_DIR, QV_BUILD_DIR, "fuzz-calc-rules.sh", 20);
}

}  // namespace
}  // namespace qv

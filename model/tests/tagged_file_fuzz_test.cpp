// Replays the fuzz target's entry point over the seed files and a fixed series of mutations of
// them, so that every test run also reads a few thousand damaged files under the sanitizers. The
// open-ended search runs with libFuzzer through scripts/fuzz-tagged-file.sh.
#include <gtest/gtest.h>

#include <random>

#include "model/fuzz/tagged_file_fuzz_entry.h"
#include "model/tests/tagged_file_test_support.h"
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

}  // namespace
}  // namespace qv

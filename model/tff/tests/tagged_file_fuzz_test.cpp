// Replays the fuzz target's entry point over the seed files and a fixed series of mutations of
// them, so that every test run also reads a few thousand damaged files under the sanitizers; and,
// where clang is installed, runs the libFuzzer build of the same entry point for a bounded time.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/tff/tests/tagged_file_fuzz_entry.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "testing/libfuzzer_search.h"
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

// The open-ended search: scripts/fuzz-tagged-file.sh builds the libFuzzer target with clang and runs
// it from the seed files for a bounded time. A crash, a leak, a hang past its timeout or a build
// failure fails this test.
TEST(TaggedFileFuzz, LibFuzzerSearchesForABoundedTime) {
  qv::testing::RunLibFuzzerSearch(QV_SOURCE_DIR, QV_BUILD_DIR, "fuzz-tagged-file.sh", 20);
}

}  // namespace
}  // namespace qv

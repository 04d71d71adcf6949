// Replays the request fuzz target's entry point over its seeds and a fixed series of mutations, so
// every test run also sends a few thousand damaged requests under the sanitizers; and, where clang is
// installed, runs the libFuzzer build of the same entry point for a bounded time.

#include <gtest/gtest.h>

#include "devaccess/spti/fuzz/spti_request_fuzz_entry.h"
#include "testing/libfuzzer_search.h"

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
  qv::testing::RunLibFuzzerSearch(QV_SOURCE_DIR, QV_BUILD_DIR, "fuzz-spti-requests.sh", 15);
}

}  // namespace
}  // namespace qv

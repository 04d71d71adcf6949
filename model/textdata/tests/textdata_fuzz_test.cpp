// Replays the key=value file and lookup table fuzz entry point over its kept inputs
// (tests/data/textdata/), their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "model/textdata/tests/textdata_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/libfuzzer_search.h"

namespace {

TEST(TextDataFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/model/textdata/tests/data/textdata",
                                                    qv::fuzz::RunTextDataInput, 3000);
  EXPECT_GT(runs, 3000u);
}

// The open-ended search, built with the model's own fuzz project by scripts/fuzz-readers.sh (which
// this keeps building) and run from the kept inputs for a bounded time.
TEST(TextDataFuzz, LibFuzzerSearchesForABoundedTime) {
  qv::testing::RunLibFuzzerSearch(QV_SOURCE_DIR, QV_BUILD_DIR, "fuzz-readers.sh", 10, {"textdata"});
}

}  // namespace

// Replays the text file fuzz entry point over its kept inputs (tests/data/text_file/), their
// truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include "testing/fuzz_replay.h"
#include "tool/tests/text_file_fuzz_entry.h"

namespace {

TEST(TextFileFuzz, KeptInputsAndTheirMutationsAreReadEditedAndSaved) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/tool/tests/data/text_file",
                                                    qv::fuzz::RunTextFileInput, 3000);
  EXPECT_GT(runs, 3000u);
}

}  // namespace

// Replays the text import's fuzz entry point over its kept inputs (tests/data/text_import/), their
// truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "app/exchange/tests/text_import_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(TextImportFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/app/exchange/tests/data/text_import",
                                                    qv::fuzz::RunTextImportInput, 3000);
  EXPECT_GT(runs, 3000u);
}

}  // namespace

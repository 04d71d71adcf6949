// Replays the activation file's fuzz entry point over its kept inputs (tests/data/activation_file/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "testing/activation_file_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(ActivationFileFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devclient/tests/data/activation_file",
                                                    qv::fuzz::RunActivationFileInput, 20000);
  EXPECT_GT(runs, 20000u);
}

}  // namespace

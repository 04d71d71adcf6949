// Replays the card files' fuzz entry point over its kept inputs (tests/data/card_file/), their
// truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "deviceops/card/tests/card_file_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(CardFileFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/deviceops/card/tests/data/card_file",
                                                    qv::fuzz::RunCardFileInput, 120);
  EXPECT_GT(runs, 120u);
}

}  // namespace

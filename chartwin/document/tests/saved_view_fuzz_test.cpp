// Replays the fuzz entry point of saved views applied to a chart over its kept inputs
// (tests/data/saved_view/), their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "chartwin/document/tests/saved_view_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(SavedViewFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/chartwin/document/tests/data/saved_view",
                                                    qv::fuzz::RunSavedViewInput, 100);
  EXPECT_GT(runs, 100u);
}

}  // namespace

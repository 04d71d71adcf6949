// Replays the autostart entry's fuzz entry point over its kept inputs (tests/data/autostart_entry/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devman/gui/tests/autostart_entry_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(AutostartEntryFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/gui/tests/data/autostart_entry",
                                                    qv::fuzz::RunAutostartEntryInput, 3000);
  EXPECT_GT(runs, 3000u);
}

}  // namespace

// Replays the fuzz entry point of ".wf" wave tables over its kept inputs
// (tests/data/wave_table/), their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "chartwin/sound/tests/wave_table_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(WaveTableFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/chartwin/sound/tests/data/wave_table",
                                                    qv::fuzz::RunWaveTableInput, 3000);
  EXPECT_GT(runs, 3000u);
}

}  // namespace

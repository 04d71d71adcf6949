// Replays the port name and line settings fuzz entry point over its kept inputs
// (tests/data/line_settings/), their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devman/link/tests/line_settings_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(LineSettingsFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/link/tests/data/line_settings",
                                                    qv::fuzz::RunLineSettingsInput, 20000);
  EXPECT_GT(runs, 20000u);
}

}  // namespace

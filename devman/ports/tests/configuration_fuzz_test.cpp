// Replays the configuration files' fuzz entry point over its kept inputs (tests/data/configuration/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devman/ports/tests/configuration_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(ConfigurationFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/ports/tests/data/configuration",
                                                    qv::fuzz::RunConfigurationInput, 1500);
  EXPECT_GT(runs, 1500u);
}

}  // namespace

// Replays the language INI's fuzz entry point over its kept inputs (core/tests/data/language_ini/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "language/core/tests/language_ini_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(LanguageIniFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(
      std::string(QV_SOURCE_DIR) + "/language/core/tests/data/language_ini", qv::fuzz::RunLanguageIniInput, 5000);
  EXPECT_GT(runs, 5000u);
}

}  // namespace

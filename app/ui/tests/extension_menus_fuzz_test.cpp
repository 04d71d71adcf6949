// Replays the extra menus' fuzz entry point over its kept inputs (tests/data/extension_menus/), their
// truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "app/ui/tests/extension_menus_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(ExtensionMenusFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/app/ui/tests/data/extension_menus",
                                                    qv::fuzz::RunExtensionMenusInput, 2000);
  EXPECT_GT(runs, 2000u);
}

}  // namespace

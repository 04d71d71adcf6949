// Replays the settings hive fuzz entry point over its kept inputs (tests/data/registry_hive/), their
// truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/registry_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(RegistryHiveFuzz, KeptInputsAndTheirMutationsAreReadAndChanged) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/platform/tests/data/registry_hive",
                                                    qv::fuzz::RunRegistryHiveInput, 3000);
  EXPECT_GT(runs, 3000u);
}

}  // namespace

// Replays the sensor catalog fuzz entry point (a read-write-read round trip) over its kept inputs
// (tests/data/catalog/), their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "editor/catalog/tests/catalog_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(CatalogFuzz, KeptInputsAndTheirMutationsComeBackWholeFromARoundTrip) {
  const size_t runs = qv::testing::ReplayFuzzInputs(
      std::string(QV_SOURCE_DIR) + "/editor/catalog/tests/data/catalog",
      [](const uint8_t* data, size_t size) {
        EXPECT_TRUE(qv::fuzz::RunCatalogInput(data, size)) << std::string(reinterpret_cast<const char*>(data), size);
      },
      1200);
  EXPECT_GT(runs, 1200u);
}

}  // namespace

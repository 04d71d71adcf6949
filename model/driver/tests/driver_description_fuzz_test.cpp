// Replays the driver-description fuzz target's entry point over the fixture descriptions and a fixed
// series of their mutations, so that every test run also builds a few hundred devices from damaged
// descriptions under the sanitizers. The open-ended search is scripts/fuzz-driver-descriptions.sh.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/driver/tests/device_dump.h"
#include "model/driver/tests/driver_description_fuzz_entry.h"
#include "testing/libfuzzer_search.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

TEST(DriverDescriptionFuzz, FixturesBuildAndMutationsNeverCrash) {
  testing::ScratchDirectory scratch;
  const std::string fixtures = std::string(QV_SOURCE_DIR) + "/model/driver/tests/fixtures/";
  std::mt19937 random(20261214);
  int devices = 0, inputs = 0;
  for (const char* name : {"full.dat", "info_only.dat"}) {
    const std::string seed = testing::ReadGolden(fixtures + name);
    ASSERT_FALSE(seed.empty()) << name;
    const auto* bytes = reinterpret_cast<const unsigned char*>(seed.data());
    EXPECT_EQ(fuzz::RunOneDescriptionInput(bytes, seed.size(), scratch.File("seed")), 2) << name;
    for (int round = 0; round < 150; ++round) {
      const std::string input = fuzz::MutateDescription(seed, random);
      const std::string path = scratch.File("input" + std::to_string(inputs++));
      devices += fuzz::RunOneDescriptionInput(reinterpret_cast<const unsigned char*>(input.data()), input.size(), path);
    }
  }
  // Most damaged descriptions still give a device; the impossible counts are refused.
  EXPECT_GT(devices, inputs);
  EXPECT_LT(devices, 2 * inputs);
}

// The open-ended search, built on its own by scripts/fuzz-driver-descriptions.sh (which this keeps
// building) and run from the fixtures for a bounded time.
TEST(DriverDescriptionFuzz, LibFuzzerSearchesForABoundedTime) {
  qv::testing::RunLibFuzzerSearch(QV_SOURCE_DIR, QV_BUILD_DIR, "fuzz-driver-descriptions.sh", 10);
}

}  // namespace
}  // namespace qv

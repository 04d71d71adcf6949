// Replays the identity record's fuzz entry point over its kept inputs (tests/data/device_identity/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devman/link/tests/device_identity_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(DeviceIdentityFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/link/tests/data/device_identity",
                                                    qv::fuzz::RunDeviceIdentityInput, 20000);
  EXPECT_GT(runs, 20000u);
  // The kept forms are whole: each is taken with all its bytes.
  for (const std::string& path : qv::testing::KeptFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/link/tests/data/device_identity")) {
    std::string bytes;
    ASSERT_TRUE(qv::ReadWholeFile(path, bytes));
    qv::tDeviceIDTag record;
    EXPECT_EQ(qv::UnpackDeviceIdentity(record, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), bytes.size())
        << path;
  }
}

}  // namespace

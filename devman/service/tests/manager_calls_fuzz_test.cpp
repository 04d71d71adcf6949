// Replays the manager calls' fuzz entry point over its kept inputs (tests/data/manager_calls/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devman/service/tests/manager_calls_fuzz_entry.h"
#include "devman/service/tests/qdm_bus_support.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(ManagerCallsFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::TestApplication();
  qv::testing::SettingsScope settings;
  // The calls reach a logger: its one device opens and answers.
  qv::TQDMImpl& manager = *qv::fuzz::ManagerCallsSetup().impl;
  const uint32_t cfg = manager.GetConfigHandle();
  ASSERT_EQ(manager.GetDeviceCount(cfg), 1u);
  const uint32_t handle = manager.OpenDevice("a", cfg, 0);
  ASSERT_NE(handle, 0u);
  std::string block;
  EXPECT_EQ(manager.DeviceF6ReadBlock("a", handle, 0, 64, block), 1);
  EXPECT_EQ(block, std::string(64, '\x3C'));
  manager.ConnectionClosed("a");

  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/service/tests/data/manager_calls",
                                                    qv::fuzz::RunManagerCallsInput, 1500);
  EXPECT_GT(runs, 1500u);
}

}  // namespace

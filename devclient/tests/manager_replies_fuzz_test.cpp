// Replays the manager replies' fuzz entry point over its kept inputs (tests/data/manager_replies/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devclient/tests/manager_replies_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(ManagerRepliesFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devclient/tests/data/manager_replies",
                                                    qv::fuzz::RunManagerRepliesInput, 500);
  EXPECT_GT(runs, 500u);
}

}  // namespace

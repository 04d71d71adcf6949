// Replays the stored records' fuzz entry point over its kept inputs (tests/data/stored_records/),
// their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devman/ports/tests/stored_records_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(StoredRecordsFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/ports/tests/data/stored_records",
                                                    qv::fuzz::RunStoredRecordsInput, 300);
  EXPECT_GT(runs, 300u);
}

}  // namespace

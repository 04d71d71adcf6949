// Replays the fuzz entry point of report layout files over its kept inputs
// (tests/data/report_layout/), their truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "chartwin/report/tests/report_layout_fuzz_entry.h"
#include "testing/fuzz_replay.h"
#include "testing/settings_scope.h"

namespace {

TEST(ReportLayoutFuzz, KeptInputsAndTheirMutationsAreRead) {
  qv::testing::SettingsScope settings;
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/chartwin/report/tests/data/report_layout",
                                                    qv::fuzz::RunReportLayoutInput, 3000);
  EXPECT_GT(runs, 3000u);
}

}  // namespace

// Replays the USB answers' fuzz entry point over its kept inputs (tests/data/usb_answers/), their
// truncations and a fixed series of mutations.
#include <gtest/gtest.h>

#include <string>

#include "devman/link/tests/usb_answers_fuzz_entry.h"
#include "testing/fuzz_replay.h"

namespace {

TEST(UsbAnswersFuzz, KeptInputsAndTheirMutationsAreRead) {
  const size_t runs = qv::testing::ReplayFuzzInputs(std::string(QV_SOURCE_DIR) + "/devman/link/tests/data/usb_answers",
                                                    qv::fuzz::RunUsbAnswersInput, 1500);
  EXPECT_GT(runs, 1500u);
}

}  // namespace

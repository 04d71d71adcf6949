/*
 * Checks that CreateCalcProgress uses the installed factory and, without one, returns an object
 * that reports nothing.
 */
#include "model/calc/calc_progress.h"

#include <gtest/gtest.h>

#include "platform/scoped_override.h"

namespace qv {
namespace {

TEST(CalcProgress, TheInstalledFactoryMakesTheWindowAndNoneShowsNothing) {
  // Shared with the recording window, so the list can still be read after the window is gone.
  auto calls = std::make_shared<std::vector<std::string>>();
  {
    ScopedOverride<tCalcProgressFactory> factory(
        SetCalcProgressFactory, [calls] { return std::make_unique<tRecordingCalcProgress>(calls); });
    std::unique_ptr<tCalcProgress> progress = CreateCalcProgress();
    progress->DemultiplexDone();
    progress->ConversionStarted();
    progress->ModulePassStarted();
    progress->RuleStarted(1, 2);
    progress->StoringStarted();
  }
  // "closed" comes from destroying the window at the end of the block.
  EXPECT_EQ(*calls, (std::vector<std::string>{"demultiplexed", "conversion", "modules", "rule 1/2", "storing", "closed"}));
  std::unique_ptr<tCalcProgress> silent = CreateCalcProgress();
  ASSERT_NE(silent, nullptr);
  silent->RuleStarted(1, 1);
  EXPECT_EQ(calls->size(), 6u);
}

}  // namespace
}  // namespace qv

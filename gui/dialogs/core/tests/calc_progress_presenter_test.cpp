/*
 * Drives the presenter through a calculation run without a window, calling its steps in run order.
 * Each call changes the view, and most then ask for a repaint through the installed callback. The
 * tests check the enabled flags, the rule count in Step3's text and the number of repaints.
 */
#include "gui/dialogs/core/calc_progress_presenter.h"

#include <gtest/gtest.h>

namespace qv::gui {
namespace {

std::vector<bool> Enabled(const CalcProgressPresenter& presenter) {
  std::vector<bool> enabled;
  // The flags come in kSteps order, which the four-value expectations below rely on.
  for (const char* step : CalcProgressPresenter::kSteps) enabled.push_back(presenter.view().Find(step)->enabled);
  return enabled;
}

TEST(CalcProgressPresenter, EnablesTheStepsAsTheRunReachesThemAndCountsTheRules) {
  std::vector<std::string> painted;  // Step3's text at every repaint
  CalcProgressPresenter presenter;
  // Reads the text during the repaint, so a step that repainted before updating the view would be
  // caught.
  presenter.set_repaint([&] { painted.push_back(presenter.view().Find("Step3")->text); });
  EXPECT_EQ(presenter.view().caption, "Calculation in Progress");
  EXPECT_EQ(presenter.view().Find("Step1")->text, "1. Demultiplex signals (optional)");
  EXPECT_EQ(presenter.view().Find("Step4")->text, "4. Quantize new signals");
  EXPECT_EQ(Enabled(presenter), (std::vector<bool>{false, false, false, false}));

  // Step1 comes without a repaint of its own, also when nothing was de-multiplexed.
  presenter.DemultiplexDone();
  EXPECT_EQ(presenter.repaints(), 0);
  presenter.ConversionStarted();
  EXPECT_EQ(Enabled(presenter), (std::vector<bool>{true, true, false, false}));
  presenter.ModulePassStarted();
  EXPECT_EQ(presenter.view().Find("Step3")->text, "3. Calculate new signals");
  presenter.RuleStarted(1, 12);
  presenter.RuleStarted(12, 12);
  presenter.StoringStarted();
  EXPECT_EQ(Enabled(presenter), (std::vector<bool>{true, true, true, true}));
  // Conversion and module pass paint the plain caption, the two rules their counts, and storing
  // repaints with the last count kept.
  EXPECT_EQ(painted, (std::vector<std::string>{"3. Calculate new signals", "3. Calculate new signals",
                                               "3. Calculate new signals (1/12)", "3. Calculate new signals (12/12)",
                                               "3. Calculate new signals (12/12)"}));
  // Six calls, five repaints: DemultiplexDone asks for none.
  EXPECT_EQ(presenter.repaints(), 5);
}

TEST(CalcProgressPresenter, WithoutRulesStep3KeepsItsCaption) {
  CalcProgressPresenter presenter;
  presenter.DemultiplexDone();
  presenter.ConversionStarted();
  presenter.ModulePassStarted();
  presenter.StoringStarted();
  EXPECT_EQ(presenter.view().Find("Step3")->text, "3. Calculate new signals");
  EXPECT_TRUE(presenter.view().Find("Step3")->enabled);
}

}  // namespace
}  // namespace qv::gui

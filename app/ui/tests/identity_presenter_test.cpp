/*
 * Checks the version texts of the splash and about windows and the two-step closing of the splash.
 */
#include "app/ui/identity_presenter.h"

#include <gtest/gtest.h>

namespace {

TEST(IdentityTexts, SplashShortensTheVersionAndInfoKeepsIt) {
  struct Case {
    const char* version;
    const char* shortened;
  } cases[] = {
      {"3.1.4.7", "3.1"},          {"3.1.4.7 beta", "3.1 beta"}, {"1.0.0.0 [debug]", "1.0 [debug]"},
      {"2.5", "2.5"},              {"2", "2"},                   {"", ""},
      {"1.2. beta [debug]", "1.2 beta [debug]"},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::app::ShortVersionText(c.version), c.shortened) << c.version;
  EXPECT_EQ(qv::app::SplashTexts("1.0.0.0 [debug]").version, "Version 1.0 [debug]");
  EXPECT_EQ(qv::app::AboutTexts("1.0.0.0 [debug]").version, "Version 1.0.0.0 [debug]");
}

// The first request is only remembered, so the splash stays until both the timer and start-up have
// asked.
TEST(SplashClosing, ClosesAtTheSecondRequest) {
  qv::app::SplashClosing closing;
  EXPECT_FALSE(closing.CloseAsSoonAsPossible());  // the timer's first tick or the end of start-up
  EXPECT_TRUE(closing.requested());
  EXPECT_TRUE(closing.CloseAsSoonAsPossible());
  EXPECT_TRUE(closing.CloseAsSoonAsPossible());  // later ticks close again harmlessly
}

}  // namespace

/*
 * Checks when live display work is let through and how a repaint round moves on. One test runs a
 * table of sample backlogs and online states through the static decision Refreshes. The other
 * drives LiveRefresh objects through MarkDue and then through StartRepaint, CellRepainted and
 * RepaintCell, where a step builds on the state left by the step before, so their order matters.
 */
#include "chartwin/online/online_refresh.h"

#include <gtest/gtest.h>

#include "chartwin/document/chart_window_core.h"

namespace qv::chartwin {
namespace {

TEST(LiveRefresh, BehindTheLoggerTheDisplayWaitsExceptOnlineForSmallSteps) {
  struct Case {
    uint32_t delta;
    bool caught_up, background;
    int32_t state;
    bool refreshes;
  };
  const Case cases[] = {
      {0, false, true, OnlineState::Recording, true},   // the first sample
      {25, true, true, OnlineState::Recording, true},   // caught up: always
      {9, false, true, OnlineState::Online, true},      // online: small steps
      {10, false, true, OnlineState::Online, false},    // a backlog of 10
      {9, false, true, OnlineState::Recording, false},  // recording with background repaint: wait
      {9, false, false, OnlineState::Recording, true},  // without it: small steps
      {10, false, false, OnlineState::Break, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LiveRefresh::Refreshes(c.delta, c.caught_up, c.background, c.state), c.refreshes)
        << c.delta << " " << c.caught_up << " " << c.background << " " << c.state;
  }
}

TEST(LiveRefresh, IntervalsMakeRefreshesDueAndTheRepaintWalksTheCells) {
  LiveRefresh refresh;
  LiveRefresh::Options options;
  options.slot_interval = 3;
  options.curve_interval = 2;
  refresh.MarkDue(options, 1, OnlineState::Online, false);
  EXPECT_FALSE(refresh.slot_due);
  EXPECT_FALSE(refresh.curve_due);
  // With intervals of 3 and 2, the call with 1 made nothing due; 6 is a multiple of both, so one
  // call makes both due.
  refresh.MarkDue(options, 6, OnlineState::Online, false);
  EXPECT_TRUE(refresh.slot_due);
  EXPECT_TRUE(refresh.curve_due);
  // Stopped, curves follow only a pending pick.
  LiveRefresh stopped;
  stopped.MarkDue(options, 2, OnlineState::Stopped, false);
  EXPECT_FALSE(stopped.curve_due);
  stopped.MarkDue(options, 2, OnlineState::Stopped, true);
  EXPECT_TRUE(stopped.curve_due);
  options.update_slots = false;
  // A fresh object, because refresh still carries slot_due from the call with 6.
  LiveRefresh off;
  off.MarkDue(options, 6, OnlineState::Online, false);
  EXPECT_FALSE(off.slot_due);

  EXPECT_EQ(refresh.RepaintCell(), -1);
  EXPECT_TRUE(refresh.StartRepaint());
  EXPECT_FALSE(refresh.StartRepaint());  // one round at a time
  refresh.CellRepainted(true);
  refresh.CellRepainted(true);
  // Two painted cells move the round from cell 0 to cell 2; -1 stands for no round under way.
  EXPECT_EQ(refresh.RepaintCell(), 2);
  refresh.CellRepainted(false);  // past the last cell
  EXPECT_EQ(refresh.RepaintCell(), -1);
  EXPECT_TRUE(refresh.StartRepaint());
}

}  // namespace
}  // namespace qv::chartwin

/*
 * Checks how a key press on the chart window is routed and how a digit key rescales a signal from
 * its live value. A recording host stands in for the window: the router asks it for its state, and
 * the lists and counters it fills show which action was reached. The rescaling is then tested
 * directly on a signal, without router or host.
 */
#include "chartwin/window/chart_window_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "chartwin/document/chart_window_core.h"

namespace qv::chartwin {
namespace {

struct Host : ChartKeyHost {
  bool HasEventFunction() const override { return has_event; }
  double KeyEvent(int key, chart::ShiftState) override {
    keys.push_back(key);
    return event_result;
  }
  int32_t OnlineState() const override { return state; }
  void ScalingFromLiveValue(int digit) override { digits.push_back(digit); }
  int CursorCount() const override { return cursors; }
  void MarkerMenu() override { ++markers; }
  void Statistics() override { ++statistics; }
  void Help() override { ++help; }

  bool has_event = false;
  double event_result = 0;
  int32_t state = OnlineState::Online;
  int cursors = 0, markers = 0, statistics = 0, help = 0;
  std::vector<int> keys, digits;
};

TEST(ChartWindowKeys, ScriptsTakeKeysFirstAndDigitsActOnlyOnlineWithoutShiftOrCtrl) {
  Host swallow;
  swallow.has_event = true;
  swallow.event_result = 1;
  // A nonzero answer from the event function swallows the key: the router reports it as handled,
  // sets it to 0 and reaches neither the digit nor the help action.
  for (int key : {int{'1'}, 0x70}) {
    int k = key;
    EXPECT_TRUE(RouteChartKey(k, 0, swallow));
    EXPECT_EQ(k, 0);
  }
  EXPECT_TRUE(swallow.digits.empty());
  EXPECT_EQ(swallow.help, 0);

  struct Case {
    int32_t state;
    chart::ShiftState shift;
    bool acts;
  };
  for (const Case& c : {Case{OnlineState::Online, 0, true}, Case{OnlineState::Online, chart::ssAlt, true},
                        Case{OnlineState::Online, chart::ssCtrl, false}, Case{OnlineState::Online, chart::ssShift, false},
                        Case{OnlineState::Recording, 0, false}, Case{OnlineState::Offline, 0, false}}) {
    Host h;
    h.has_event = true;  // answers 0: the key goes on
    h.state = c.state;
    int k = '2';
    EXPECT_EQ(RouteChartKey(k, c.shift, h), c.acts);
    EXPECT_EQ(h.digits, c.acts ? std::vector<int>{2} : std::vector<int>{});
    // The event function has seen the key even in the cases where the digit is then not acted on.
    EXPECT_EQ(h.keys, std::vector<int>{'2'});
  }
  Host cursors;
  int m = 'M', s = 'S';
  EXPECT_FALSE(RouteChartKey(m, 0, cursors));  // no cursor
  cursors.cursors = 1;
  EXPECT_TRUE(RouteChartKey(m, 0, cursors));
  EXPECT_FALSE(RouteChartKey(s, 0, cursors));  // statistics need two
  EXPECT_EQ(cursors.markers, 1);
  int f1 = 0x70;
  EXPECT_TRUE(RouteChartKey(f1, 0, cursors));
  EXPECT_EQ(cursors.help, 1);
}

TEST(ChartWindowKeys, LiveValueKeysMoveTheElectricalPoints) {
  tMeasSignal base;
  base.ScalePoints[0] = 0, base.ScalePoints[1] = 1, base.ScalePoints[2] = 100, base.ScalePoints[3] = 5;
  struct Case {
    int key;
    uint32_t flags;
    bool changed;
    double b1, b2;
  };
  // With a live value of 2, key 0 shifts both points by the same amount: 1 becomes 2 and 5 becomes
  // 6, so their distance of 4 stays. Key 1 replaces only the first value and key 2 only the
  // second. kRefuseZeroKey stops key 0, while kRefuseScaleKeys stops key 1 but lets key 0 through.
  for (const Case& c : {Case{0, 0, true, 2, 6}, Case{1, 0, true, 2, 5}, Case{2, 0, true, 1, 2},
                        Case{0, kRefuseZeroKey, false, 1, 5}, Case{1, kRefuseScaleKeys, false, 1, 5},
                        Case{0, kRefuseScaleKeys, true, 2, 6}}) {
    SCOPED_TRACE(c.key);
    tMeasSignal s = base;
    EXPECT_EQ(ScalingFromLiveValue(c.key, 2.0, c.flags, s), c.changed);
    EXPECT_EQ(s.ScalePoints[1], c.b1);
    EXPECT_EQ(s.ScalePoints[3], c.b2);
  }
}

}  // namespace
}  // namespace qv::chartwin

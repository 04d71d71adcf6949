/*
 * Checks two helpers of the chart's popup code: the lookup from an axis to the signal whose menu
 * it opens, and the width left for the first status panel. The lookup is tried on a chart whose
 * second signal is drawn on the first one's axis, then again after that sharing is undone.
 */
#include "chartwin/window/chart_popups.h"

#include <gtest/gtest.h>

#include "chartwin/document/tests/chart_document_fixture.h"

namespace qv::chartwin {
namespace {

TEST(ChartPopups, TheAxisMenuOpensTheSlotOfTheSignalThatUsesTheAxis) {
  test::TwoMeasurements f;
  f.document->AddMeasurement(&f.b.measurement);
  tKoraxChart& chart = *f.document;
  tKoraxChartSignal* a = f.Signal(1);
  tKoraxChartSignal* b = f.Signal(2);
  ASSERT_EQ(b->UsedAxis, a->OwnAxis());
  chart::TQvChartAxis foreign(nullptr);
  struct Case {
    const char* what;
    chart::TQvChartAxis* axis;
    tKoraxChartSignal* expected;
  };
  const Case cases[] = {
      {"the x axis gives the x signal", chart.XAxis, chart.XSignal},
      {"a shared axis gives its first user", a->OwnAxis(), a},
      {"an axis its own signal does not use gives none", b->OwnAxis(), nullptr},
      {"an axis of the chart control alone gives none", &foreign, nullptr},
      {"no axis gives none", nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(AxisPopupSignal(chart, c.axis), c.expected) << c.what;
  // With sharing off, b's own axis becomes its own again.
  b->SetShareAxis(false);
  // The signals are assigned again after the switch, before the lookup is repeated.
  chart.AssignSignals();
  EXPECT_EQ(AxisPopupSignal(chart, b->OwnAxis()), b);
}

// 800 less two panels of 100 leaves 600; 150 less 200 would be negative, so the width stops at 0.
TEST(ChartPopups, TheReadoutPanelTakesWhatTheOtherPanelsLeave) {
  EXPECT_EQ(FirstStatusPanelWidth(800, {100, 100}), 600);
  EXPECT_EQ(FirstStatusPanelWidth(150, {100, 100}), 0);
  EXPECT_EQ(FirstStatusPanelWidth(200, {}), 200);
}

}  // namespace
}  // namespace qv::chartwin

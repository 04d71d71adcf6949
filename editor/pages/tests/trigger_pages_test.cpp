/*
 * Exercises the page for recording control and the page for a single trigger condition on a
 * device. The tests set stored fields, fill the page with Show, change controls and store them
 * with Apply, then compare both the view and the record. They pin down how two stored flags map to
 * three radio buttons, what a device without certain features shows and keeps, and that a refused
 * condition stores nothing. Later steps of a test build on the fields and controls the earlier
 * ones left behind.
 */
#include "editor/pages/trigger_pages.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

class TriggerPagesTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
  }
  tDevice* device = nullptr;
};

TEST_F(TriggerPagesTest, RecordingControlModesWithAndWithoutNegativeLogic) {
  TriggerPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::Control);
  // The external and negative columns are written to the record before the page is shown. The
  // shown column is the radio button expected to be checked then, and chosen is the one checked
  // before the apply.
  const struct {
    bool offers_negative;
    uint8_t external, negative;  // stored
    const char* shown;
    const char* chosen;
    uint8_t stored_external, stored_negative;
  } cases[] = {
      {true, 1, 1, "TriggerModeInvExt", "TriggerModeInvExt", 1, 1},
      {true, 0, 0, "TriggerModeDynamic", "TriggerModeInvExt", 1, 1},
      {true, 1, 1, "TriggerModeInvExt", "TriggerModeDynamic", 0, 0},
      {true, 0, 0, "TriggerModeDynamic", "TriggerModeExt", 1, 0},
      {true, 1, 0, "TriggerModeExt", "TriggerModeExt", 1, 0},
      // Without negative logic on offer the stored flag stays, whatever is chosen.
      {false, 1, 1, "TriggerModeExt", "TriggerModeDynamic", 0, 1},
      {false, 1, 1, "TriggerModeExt", "TriggerModeExt", 1, 1},
      {false, 0, 0, "TriggerModeDynamic", "TriggerModeExt", 1, 0},
  };
  const char* const modes[] = {"TriggerModeDynamic", "TriggerModeExt", "TriggerModeInvExt"};
  for (const auto& c : cases) {
    device->InvExtStaticTrigger = c.offers_negative;
    device->Record.StaticTrigger = c.external;
    device->Record.InvertedStaticTrigger = c.negative;
    Show(page, node);
    for (const char* mode : modes) EXPECT_EQ(view[mode].checked, std::string(mode) == c.shown) << mode;
    EXPECT_EQ(view["TriggerModeInvExt"].enabled, c.offers_negative);
    // Also clears the other two buttons, as a radio group would; otherwise two modes could be
    // checked at once.
    for (const char* mode : modes) view[mode].checked = std::string(mode) == c.chosen;
    ASSERT_TRUE(Apply(page, node).Accepted());
    EXPECT_EQ(device->Record.StaticTrigger, c.stored_external) << c.shown << " -> " << c.chosen;
    EXPECT_EQ(device->Record.InvertedStaticTrigger, c.stored_negative) << c.shown << " -> " << c.chosen;
  }
}

TEST_F(TriggerPagesTest, StopDelayAndStartTriggerFollowTheDevice) {
  TriggerPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::Control);
  device->Record.StopTime = 0;
  Show(page, node);
  // A stored delay of 0 means none and shows as an empty edit, not as "0".
  EXPECT_EQ(view["TriggerStopTimer"].text, "");
  EXPECT_TRUE(view["TriggerStopTimer"].enabled);
  // A decimal comma is accepted on input; the page shows the value with a point.
  view["TriggerStopTimer"].text = "2,5";
  view["StartTriggerCheckBox"].checked = true;
  view["TriggerEnableClear"].checked = true;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->Record.StopTime, 2.5);
  EXPECT_EQ(device->Record.StartTrigger, 1);
  EXPECT_EQ(device->Record.EnableClear, 1);
  Show(page, node);
  EXPECT_EQ(view["TriggerStopTimer"].text, "2.5");
  view["TriggerStopTimer"].text = "";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->Record.StopTime, 0.0);

  // A device without a stop delay and without the start trigger.
  device->StopTimer = 0;
  device->StartTriggerMode = 0;
  // This delay is hidden from the view, yet it has to survive the apply: a disabled edit must not
  // overwrite it with 0.
  device->Record.StopTime = 3;
  Show(page, node);
  EXPECT_EQ(view["TriggerStopTimer"].text, "");
  EXPECT_FALSE(view["TriggerStopTimer"].enabled);
  EXPECT_EQ(view["TriggerStopTimer"].color, gui::ControlColor::ButtonFace);
  EXPECT_FALSE(view["StartTriggerCheckBox"].checked);
  EXPECT_FALSE(view["StartTriggerCheckBox"].enabled);
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->Record.StopTime, 3.0);
  // Unlike the delay, the start trigger does not keep its stored 1: the page shows the box
  // unchecked and reads it back although it is disabled.
  EXPECT_EQ(device->Record.StartTrigger, 0);
}

TEST_F(TriggerPagesTest, AConditionNeedsASource) {
  TriggerItemPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::Trigger);
  ASSERT_NE(node, nullptr);
  tTriggerItem& item = *node->Data()->ItemAs<tTriggerItem>();
  // Gives the source a unit, so that the label has something to show once "oil" is chosen.
  device->AnalogIn[0].Unit = tSimpleString("bar");
  Show(page, node);
  EXPECT_EQ(view["TriggerItemSource"].item_index, 0);
  EXPECT_EQ(view["TriggerItemUnit"].text, "");

  // "Stop, if S <= T" without a source: both boxes red, the source is the invalid control.
  view["TriggerItemCond"].item_index = 4;
  ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "TriggerItemSource");
  EXPECT_EQ(outcome.tab_sheet, "TriggerItemPar");
  EXPECT_EQ(view["TriggerItemSource"].color, gui::ControlColor::Red);
  EXPECT_EQ(view["TriggerItemCond"].color, gui::ControlColor::Red);
  // The condition was set to 4 in the list, but a refusal stores none of the page's settings.
  EXPECT_EQ(item.Condition, 0u);

  // Choosing a source shows its unit at once; a threshold that is no number is refused.
  const std::vector<std::string>& names = view["TriggerItemSource"].items;
  // The position is looked up because the test does not fix the order of the names. Were "oil"
  // missing, the index would equal the size of the list, no unit would be found and the next check
  // would fail.
  view["TriggerItemSource"].item_index = static_cast<int>(std::find(names.begin(), names.end(), "oil") - names.begin());
  // The handler is called by hand here; the unit has to change without another Show.
  page.TriggerItemSourceChange();
  EXPECT_EQ(view["TriggerItemUnit"].text, "bar");
  view["TriggerItemThreshold"].text = "high";
  EXPECT_EQ(Apply(page, node).invalid_control, "TriggerItemThreshold");
  EXPECT_EQ(view["TriggerItemThreshold"].color, gui::ControlColor::Red);
  EXPECT_EQ(item.Condition, 0u);
  // 0 is an ordinary threshold, unlike the stop delay of the other page, where a typed 0 is
  // refused.
  view["TriggerItemThreshold"].text = "0";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(view["TriggerItemSource"].color, gui::ControlColor::Normal);
  EXPECT_EQ(view["TriggerItemThreshold"].color, gui::ControlColor::Normal);
  EXPECT_EQ(item.Condition, 4u);
  EXPECT_EQ(Text(item.Source), "oil");
  EXPECT_EQ(item.Threshold, 0.0);

  // Shown again: the stored source is selected with its unit; no condition needs no source.
  item.Threshold = 1.5;
  Show(page, node);
  EXPECT_EQ(names[static_cast<size_t>(view["TriggerItemSource"].item_index)], "oil");
  EXPECT_EQ(view["TriggerItemUnit"].text, "bar");
  EXPECT_EQ(view["TriggerItemThreshold"].text, "1.5");
  // Both lists go back to their first, empty entry. Condition 0 lifts the need for a source, and
  // the stored name is emptied.
  view["TriggerItemCond"].item_index = 0;
  view["TriggerItemSource"].item_index = 0;
  EXPECT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(item.Source), "");
}

}  // namespace
}  // namespace qv::editor

/*
 * Exercises the output pages by filling a page from a device node, typing into the view-model's
 * controls by name, applying the page, and comparing the stored output record with what was typed.
 * Setting a control in the view-model runs no page code, so the tests call the page's change
 * handlers themselves wherever a choice should alter other editors. Analog and port outputs go
 * through one shared routine; digital and logic outputs have tests of their own. Stored settings
 * carry over from one apply to the next, so the steps within a test depend on their order.
 */
#include "editor/pages/output_pages.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

using gui::ControlColor;

// Holds a device whose first two analog inputs serve as sources with known names, unit and range,
// so that the values a page proposes can be checked as fixed numbers.
class OutputPagesTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    tAnalogIn& oil = device->AnalogIn[0];
    // Unit and range are what the pages must propose once "oil" is chosen: -1 and 6 for the
    // physical values, "bar" beside them.
    oil.Unit = tSimpleString("bar");
    oil.Range0 = -1, oil.Range100 = 6;
    // The capital B tells the two sort orders apart from a plain alphabetical one only by case,
    // and it puts "Boost" at index 1 and "oil" at index 2, behind the empty entry.
    device->AnalogIn[1].Name = tSimpleString("Boost");
    device->UpdateInputNames();
    // Any value other than 0 will do; a stored setting resets it to 0, which is what
    // MarkedForProgramming looks for.
    device->LastProgramTime = 1;
  }
  // Whether the apply stored a setting the logger needs (its programming time was forgotten).
  bool MarkedForProgramming() {
    const bool marked = device->LastProgramTime == 0;
    // Armed again after each query, so the next call answers only for applies made since this one.
    device->LastProgramTime = 1;
    return marked;
  }
  // Selects the entry by its text and only moves item_index; the caller must then call the page's
  // change handler. If the text is not offered, the assertion leaves this helper with the old
  // selection in place, and the calling test runs on.
  void Choose(const char* box, const std::string& text) {
    const std::vector<std::string>& items = view[box].items;
    const auto found = std::find(items.begin(), items.end(), text);
    ASSERT_NE(found, items.end()) << text;
    view[box].item_index = static_cast<int>(found - items.begin());
  }

  // Drives one analog-like page (analog or port output) through the rules they share.
  template <typename Page, typename Out>
  void VoltageOutputRules(const std::string& p, int32_t kind, const char* first_unit, void (Page::*source_change)(),
                          void (Page::*unit_type_change)());

  tDevice* device = nullptr;
};

// Control names are built from the prefix p and a common suffix, while the handlers come as member
// pointers because their names differ from page to page. The routine leaves the device's inputs as
// it found them, so it can run again for another page.
template <typename Page, typename Out>
void OutputPagesTest::VoltageOutputRules(const std::string& p, int32_t kind, const char* first_unit,
                                         void (Page::*source_change)(), void (Page::*unit_type_change)()) {
  SCOPED_TRACE(p);
  Page page(view, services);
  TreeNode* node = NodeOf(*device, kind);
  ASSERT_NE(node, nullptr);
  // A reference into the device's own record, so the expectations below read what an apply really
  // stored.
  Out& out = *node->Data()->ItemAs<Out>();
  // These limits are what the first unit must write into the voltage editors later on, as -10 and
  // 10.
  out.VoltMin = -10, out.VoltMax = 10;
  // The physical values start away from 0, so that the 0 stored from the empty editors is seen as
  // a change.
  out.Volt0 = 1, out.Volt1 = 4, out.Phys0 = 2, out.Phys1 = 3;

  // Without a source: the values are disabled, the physical side empty, the output side stored.
  Show(page, node);
  EXPECT_EQ(view[p + "Source"].items.front(), "");
  EXPECT_EQ(view[p + "Source"].items[1], "Boost");  // sorted without regard to case
  EXPECT_EQ(view[p + "Source"].item_index, 0);
  for (const char* editor : {"Phys0", "Phys1", "Volt0", "Volt1", "UnitType"}) {
    EXPECT_FALSE(view[p + editor].enabled) << editor;
    EXPECT_EQ(view[p + editor].color, ControlColor::ButtonFace) << editor;
  }
  EXPECT_EQ(view[p + "Phys0"].text, "");
  EXPECT_EQ(view[p + "Unit"].text, "");
  EXPECT_EQ(view[p + "Volt0"].text, "1");
  EXPECT_EQ(view[p + "Volt1"].text, "4");
  EXPECT_EQ(view[p + "UnitType"].items[0], first_unit);
  EXPECT_EQ(view[p + "UnitText"].text, first_unit);
  // Nothing is checked; the empty physical values read as 0 and are stored.
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(out.Phys0, 0.0);
  EXPECT_EQ(out.Phys1, 0.0);
  EXPECT_EQ(out.Volt1, 4.0);

  // Choosing a source proposes its working range and unit; the empty entry takes them back.
  Choose((p + "Source").c_str(), "oil");
  (page.*source_change)();
  EXPECT_TRUE(view[p + "Volt0"].enabled);
  EXPECT_EQ(view[p + "UnitType"].color, ControlColor::Normal);
  EXPECT_EQ(view[p + "Phys0"].text, "-1");
  EXPECT_EQ(view[p + "Phys1"].text, "6");
  EXPECT_EQ(view[p + "Unit"].text, "bar");
  EXPECT_EQ(view[p + "Unit2"].text, "bar");
  view[p + "Source"].item_index = 0;
  (page.*source_change)();
  EXPECT_FALSE(view[p + "Phys1"].enabled);
  EXPECT_EQ(view[p + "Phys1"].text, "");
  EXPECT_EQ(view[p + "Unit2"].text, "");

  // Percent writes 0 and 100; the first unit the device's output range.
  Choose((p + "Source").c_str(), "oil");
  (page.*source_change)();
  view[p + "UnitType"].item_index = 1;
  (page.*unit_type_change)();
  EXPECT_EQ(view[p + "UnitText"].text, "%");
  EXPECT_EQ(view[p + "Volt0"].text, "0");
  EXPECT_EQ(view[p + "Volt1"].text, "100");
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(out.Source), "oil");
  EXPECT_EQ(out.UnitType, 1u);
  EXPECT_EQ(out.Volt1, 100.0);
  EXPECT_EQ(out.Phys0, -1.0);
  EXPECT_TRUE(MarkedForProgramming());
  Show(page, node);
  EXPECT_EQ(view[p + "Source"].item_index, 2);
  EXPECT_EQ(view[p + "Phys0"].text, "-1");
  EXPECT_EQ(view[p + "Volt1"].text, "100");
  view[p + "UnitType"].item_index = 0;
  (page.*unit_type_change)();
  EXPECT_EQ(view[p + "UnitText"].text, first_unit);
  EXPECT_EQ(view[p + "Volt0"].text, "-10");
  EXPECT_EQ(view[p + "Volt1"].text, "10");

  // Both pairs equal: four red editors, the first physical value reported.
  view[p + "Volt1"].text = "-10";
  // With a decimal comma this reads as -1 and equals the "-1" in Phys0, although the texts differ;
  // Volt1 likewise now equals the -10 in Volt0.
  view[p + "Phys1"].text = "-1,0";
  const ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, p + "Phys0");
  EXPECT_EQ(outcome.page_control, p + "PageControl");
  EXPECT_EQ(outcome.tab_sheet, p + "Par");
  for (const char* editor : {"Phys0", "Phys1", "Volt0", "Volt1"}) EXPECT_EQ(view[p + editor].color, ControlColor::Red);
  // The editors already show the first unit, index 0, but the refused apply must leave the stored
  // 1 alone.
  EXPECT_EQ(out.UnitType, 1u);
  EXPECT_FALSE(MarkedForProgramming());

  // An unchanged apply stores nothing.
  Show(page, node);
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_FALSE(MarkedForProgramming());
  EXPECT_FALSE(document.Modified);

  // A source the device no longer offers shows as none and is stored as none.
  device->AnalogIn[0].Name = tSimpleString();
  device->UpdateInputList();
  Show(page, node);
  EXPECT_EQ(view[p + "Source"].item_index, 0);
  EXPECT_EQ(view[p + "Volt1"].text, "100");
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(out.Source), "");
  // The name is put back because the next run of this routine works on the same device and chooses
  // "oil" again.
  device->AnalogIn[0].Name = tSimpleString("oil");
  device->UpdateInputList();
}

TEST_F(OutputPagesTest, AnalogAndPortOutputsFollowTheirSource) {
  VoltageOutputRules<AnalogOutPage, tAnalogOut>("AnalogOutItem", NodeKind::AnalogOut, "V",
                                                &AnalogOutPage::AnalogOutItemSourceChange,
                                                &AnalogOutPage::AnalogOutItemUnitTypeChange);
  VoltageOutputRules<PortOutPage, tPortOut>("PortOutItem", NodeKind::PortOut, "V,%",
                                            &PortOutPage::PortOutItemSourceChange,
                                            &PortOutPage::PortOutItemUnitTypeChange);
}

TEST_F(OutputPagesTest, DigitalOutputChecksItsRangeAndMakesItsInputASwitch) {
  DigitalOutPage page(view, services);
  // The second output is used so that the test can tell the input of the same position from simply
  // the first input.
  TreeNode* node = NodeOf(*device, NodeKind::DigitalOut, 1);
  tDigitalOut& out = *node->Data()->ItemAs<tDigitalOut>();
  tDigitalIn& input = device->DigitalIn[1];
  input.Mode = 0;
  Show(page, node);
  EXPECT_FALSE(view["DigitalOutItemMaxFreq"].enabled);
  EXPECT_EQ(view["DigitalOutItemMaxFreq"].text, "65535");
  EXPECT_EQ(view["DigitalOutItemPhys0"].text, "");
  // Nothing is checked without a source, and the input keeps its mode.
  view["DigitalOutItemMinFreq"].text = "70000";
  // 70000 lies above the maximum of 65535 shown, yet it is taken while no source is chosen.
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(out.MinFreq, 70000.0);
  EXPECT_EQ(input.Mode, 0u);

  Show(page, node);
  Choose("DigitalOutItemSource", "oil");
  page.DigitalOutItemSourceChange();
  EXPECT_TRUE(view["DigitalOutItemMinFreq"].enabled);
  EXPECT_EQ(view["DigitalOutItemPhys1"].text, "6");
  EXPECT_EQ(view["DigitalOutItemUnit0"].text, "bar");
  EXPECT_EQ(view["DigitalOutItemUnit1"].text, "bar");
  // The minimal frequency must lie below the maximal one; the pairs must differ.
  const struct {
    // Phys0 stays at the proposed -1 and Freq0 at 0 for all rows, so a phys1 of "-1" or a freq1 of
    // "0" makes that pair equal. Equal limits such as 10 and 10 are refused too.
    const char *freq1, *phys1, *min, *max;
    const char* refused;  // empty: accepted
  } cases[] = {
      {"1000", "6", "10", "10", "DigitalOutItemMinFreq"},
      {"1000", "6", "11", "10", "DigitalOutItemMinFreq"},
      {"1000", "-1", "0", "10", "DigitalOutItemPhys0"},
      {"0", "6", "0", "10", "DigitalOutItemFreq0"},
      {"0", "-1", "20", "10", "DigitalOutItemMinFreq"},  // the range is checked last
      {"1000", "6", "0", "10", ""},
  };
  view["DigitalOutItemFreq0"].text = "0";
  // The editors are not refilled between rows, and the accepted row comes last because the checks
  // after the loop read what it stored.
  for (const auto& c : cases) {
    view["DigitalOutItemFreq1"].text = c.freq1;
    view["DigitalOutItemPhys1"].text = c.phys1;
    view["DigitalOutItemMinFreq"].text = c.min;
    view["DigitalOutItemMaxFreq"].text = c.max;
    const ReadBackOutcome outcome = Apply(page, node);
    EXPECT_EQ(outcome.invalid_control, c.refused) << c.freq1 << " " << c.phys1 << " " << c.min << " " << c.max;
  }
  EXPECT_EQ(view["DigitalOutItemMaxFreq"].color, ControlColor::Normal);
  EXPECT_EQ(out.MaxFreq, 10.0);
  EXPECT_EQ(Text(out.Source), "oil");
  // The digital input of the same position became a switch.
  EXPECT_EQ(input.Mode, 1u);
  EXPECT_EQ(device->DigitalIn[0].Mode, 0u);
  EXPECT_TRUE(MarkedForProgramming());
  EXPECT_TRUE(document.Modified);
}

TEST_F(OutputPagesTest, LogicOutputAddressesEmptyMeansNone) {
  LogicOutPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::LogicOut);
  ASSERT_NE(node, nullptr);
  tLogicOut& out = *node->Data()->ItemAs<tLogicOut>();
  out.Source = tSimpleString("speed");
  Show(page, node);
  EXPECT_EQ(view["LogicOutItemAddrLow"].text, "");
  EXPECT_EQ(view["LogicOutItemAddrHigh"].text, "");
  // Looks the text up through the selected index, so the check does not depend on where "speed" is
  // sorted.
  EXPECT_EQ(view["LogicOutItemSource"].items[static_cast<size_t>(view["LogicOutItemSource"].item_index)], "speed");
  // The prefix makes it hexadecimal, 1 * 16 + 2 = 18, and the page later shows it in decimal; the
  // blanks around the 7 are ignored.
  view["LogicOutItemAddrLow"].text = "0x12";
  view["LogicOutItemAddrHigh"].text = " 7 ";
  view["LogicOutItemSource"].item_index = 0;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(out.AddrLow, 18);
  EXPECT_EQ(out.AddrHigh, 7);
  EXPECT_EQ(Text(out.Source), "");
  EXPECT_TRUE(MarkedForProgramming());
  Show(page, node);
  EXPECT_EQ(view["LogicOutItemAddrLow"].text, "18");
  view["LogicOutItemAddrHigh"].text = "";
  ASSERT_TRUE(Apply(page, node).Accepted());
  // -1 stands for no address, which keeps 0 free as a number of its own.
  EXPECT_EQ(out.AddrHigh, -1);

  // Beyond the signed 32-bit field: refused, never wrapped (4294967297 would store 1).
  for (const char* control : {"LogicOutItemAddrLow", "LogicOutItemAddrHigh"}) {
    // Restores both editors from the stored values; otherwise the oversized low address would
    // still be there when the high one is tried.
    Show(page, node);
    view[control].text = "4294967297";
    const ReadBackOutcome outcome = Apply(page, node);
    EXPECT_EQ(outcome.invalid_control, control);
    EXPECT_EQ(view[control].color, gui::ControlColor::Red);
    EXPECT_EQ(out.AddrLow, 18);
    EXPECT_EQ(out.AddrHigh, -1);
  }
}

}  // namespace
}  // namespace qv::editor

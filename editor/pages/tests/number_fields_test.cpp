// Text typed where a number belongs, on every item page with number fields: the field is refused
// (red, reported to the page frame, which shows its message and keeps the focus there) and nothing
// of the page is stored, rather than the text being read as 0 or as the number it starts with.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "editor/pages/analog_in_page.h"
#include "editor/pages/calc_page.h"
#include "editor/pages/clutch_page.h"
#include "editor/pages/device_page.h"
#include "editor/pages/digital_in_page.h"
#include "editor/pages/gps_pages.h"
#include "editor/pages/output_pages.h"
#include "editor/pages/serial_logic_pages.h"
#include "editor/pages/tests/page_fixture.h"
#include "editor/pages/trigger_pages.h"

namespace qv::editor {
namespace {

class NumberFieldsTest : public testing::PageFixture {};

TEST_F(NumberFieldsTest, TextThatIsNoNumberIsRefusedOnEveryPage) {
  using MakePage = std::function<std::unique_ptr<ItemPage>(gui::ViewModel&, const PageServices&)>;
  auto make = []<typename Page>() -> MakePage {
    return [](gui::ViewModel& view, const PageServices& services) { return std::make_unique<Page>(view, services); };
  };
  struct Case {
    MakePage page;
    int32_t kind;
    size_t index;
    const char* field;
    const char* typed;
    const char* tab;  // the tab sheet reported, where the page names one
    std::function<void(tDevice&)> prepare;
  };
  const Case cases[] = {
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, 0, "AnalogInItemPhys0", "abc", "AnalogInItemPar", {}},
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, 0, "AnalogInItemVolt1", "12abc", "AnalogInItemPar", {}},
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, 0, "AnalogInItemRange100", "", "AnalogInItemPar", {}},
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, 0, "AnalogInItemMpxSettlingTime", "lang",
       "AnalogInItemMpx", {}},
      {make.operator()<CalcItemPage>(), NodeKind::Calc, 0, "CalcItemPhys1", "1e999", "CalcItemPar", {}},
      {make.operator()<CalcItemPage>(), NodeKind::Calc, 0, "CalcItemConst2", "zwölf", "CalcItemCalc", {}},
      {make.operator()<ClutchEventPage>(), NodeKind::ClutchEvents, 0, "MX40PStart", "abc", "MX40PTabSheet", {}},
      {make.operator()<DigitalInPage>(), NodeKind::DigitalIn, 0, "DigitalInItemPhys0", "abc", "DigitalInItemPar", {}},
      {make.operator()<DigitalInPage>(), NodeKind::DigitalIn, 0, "DigitalInItemFreq1", "1,000,5", "DigitalInItemPar",
       {}},
      {make.operator()<GPSItemPage>(), NodeKind::GPSIn, 0, "GPSItemRef1", "abc", "GPSItemTabSheet",
       [](tDevice& d) { d.GPS.Enabled = 1; }},
      {make.operator()<SerialInItemPage>(), NodeKind::SerialIn, 0, "SerialInItemBit0", "abc", "SerialInItemPar", {}},
      {make.operator()<SerialInItemPage>(), NodeKind::SerialIn, 0, "SerialInItemAddress", "zz", "SerialInItemPar", {}},
      {make.operator()<SerialInItemPage>(), NodeKind::SerialIn, 0, "SerialInItemAddress", "12345", "SerialInItemPar",
       {}},
      {make.operator()<LogicInItemPage>(), NodeKind::LogicIn, 0, "LogicInItemAddrLow", "abc", "", {}},
      {make.operator()<LogicOutPage>(), NodeKind::LogicOut, 0, "LogicOutItemAddrHigh", "x1", "", {}},
      {make.operator()<DigitalOutPage>(), NodeKind::DigitalOut, 1, "DigitalOutItemMinFreq", "abc", "DigitalOutItemPar",
       [](tDevice& d) {
         tDigitalOut& out = d.DigitalOut[1];
         out.Source = tSimpleString("oil");
         out.Phys0 = 0, out.Phys1 = 1, out.Freq0 = 0, out.Freq1 = 1, out.MinFreq = 0, out.MaxFreq = 10;
       }},
      {make.operator()<AnalogOutPage>(), NodeKind::AnalogOut, 0, "AnalogOutItemVolt0", "abc", "AnalogOutItemPar",
       [](tDevice& d) {
         tAnalogOut& out = d.AnalogOut[0];
         out.Source = tSimpleString("oil");
         out.Phys0 = 0, out.Phys1 = 1, out.Volt0 = 0, out.Volt1 = 5;
       }},
      {make.operator()<TriggerItemPage>(), NodeKind::Trigger, 0, "TriggerItemThreshold", "abc", "TriggerItemPar", {}},
      {make.operator()<TriggerPage>(), NodeKind::Control, 0, "TriggerStopTimer", "abc", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    tDevice* device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    if (c.prepare) c.prepare(*device);
    TreeNode* node = NodeOf(*device, c.kind, c.index);
    ASSERT_NE(node, nullptr);
    std::unique_ptr<ItemPage> page = c.page(view, services);
    Show(*page, node);
    ASSERT_TRUE(view[c.field].enabled);
    // The page as shown is taken (a digital output makes its input a switch on the first apply).
    ASSERT_TRUE(Apply(*page, node).Accepted());
    document.Modified = 0;

    view[c.field].text = c.typed;
    const ReadBackOutcome outcome = Apply(*page, node);
    EXPECT_EQ(outcome.invalid_control, c.field);
    EXPECT_EQ(outcome.tab_sheet, c.tab);
    EXPECT_EQ(view[c.field].color, gui::ControlColor::Red);
    EXPECT_EQ(document.Modified, 0);  // nothing stored

    // Put right, the field is taken again and loses its colour.
    Show(*page, node);
    const ReadBackOutcome again = Apply(*page, node);
    EXPECT_TRUE(again.Accepted()) << again.invalid_control;
    EXPECT_EQ(view[c.field].color, gui::ControlColor::Normal);
  }
}

// A stored value of more digits than an edit shows (a computed one) is taken back as it is when the
// edit was left alone: the page applied unchanged stores nothing, and what was typed still counts.
TEST_F(NumberFieldsTest, AValueLeftAsShownIsKeptWithAllItsDigits) {
  using MakePage = std::function<std::unique_ptr<ItemPage>(gui::ViewModel&, const PageServices&)>;
  auto make = []<typename Page>() -> MakePage {
    return [](gui::ViewModel& view, const PageServices& services) { return std::make_unique<Page>(view, services); };
  };
  constexpr double kThird = 1.0 / 3.0;
  struct Case {
    MakePage page;
    int32_t kind;
    const char* field;
    std::function<double&(tDevice&)> value;
  };
  const Case cases[] = {
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, "AnalogInItemPhys1",
       [](tDevice& d) -> double& { return d.AnalogIn[0].Phys1; }},
      {make.operator()<DigitalInPage>(), NodeKind::DigitalIn, "DigitalInItemPhys0",
       [](tDevice& d) -> double& { return d.DigitalIn[0].Phys0; }},
      {make.operator()<AnalogOutPage>(), NodeKind::AnalogOut, "AnalogOutItemVolt1",
       [](tDevice& d) -> double& {
         tAnalogOut& out = d.AnalogOut[0];
         out.Source = tSimpleString("oil");
         out.Phys0 = 0, out.Phys1 = 1, out.Volt0 = 0;
         return out.Volt1;
       }},
      {make.operator()<TriggerItemPage>(), NodeKind::Trigger, "TriggerItemThreshold",
       [](tDevice& d) -> double& { return d.Record.Triggers[0].Threshold; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    tDevice* device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    double& value = c.value(*device);
    value = kThird;
    TreeNode* node = NodeOf(*device, c.kind, 0);
    ASSERT_NE(node, nullptr);
    std::unique_ptr<ItemPage> page = c.page(view, services);
    document.Modified = 0;
    device->LastProgramTime = 1.0;
    Show(*page, node);
    ASSERT_EQ(view[c.field].text, "0.333333333333333");
    ASSERT_TRUE(Apply(*page, node).Accepted());
    EXPECT_EQ(value, kThird);
    EXPECT_EQ(document.Modified, 0);
    EXPECT_EQ(device->LastProgramTime, 1.0);

    view[c.field].text = "0.25";
    ASSERT_TRUE(Apply(*page, node).Accepted());
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(device->LastProgramTime, 0.0);
  }
}

// The device page's sample rate and calculation cycle (editable on a driver outside the "F6B"
// family): text is refused before the limits are looked at, with no message about missing limits.
TEST_F(NumberFieldsTest, TheDevicePagesRatesRefuseText) {
  tDevice* device = PlainDevice();
  ASSERT_NE(device, nullptr) << maker.error;
  device->UpdateInputList();
  DevicePage page(view, services);
  for (const char* field : {"DeviceSamplingRate", "DeviceCalcCycleRate"}) {
    SCOPED_TRACE(field);
    Show(page, device->Node);
    if (!view[field].enabled) continue;
    view[field].text = "schnell";
    const size_t shown = ui.shown().size();
    const ReadBackOutcome outcome = Apply(page, device->Node);
    EXPECT_EQ(outcome.invalid_control, field);
    EXPECT_EQ(view[field].color, gui::ControlColor::Red);
    EXPECT_EQ(ui.shown().size(), shown);
    EXPECT_EQ(document.Modified, 0);
  }
}

}  // namespace
}  // namespace qv::editor

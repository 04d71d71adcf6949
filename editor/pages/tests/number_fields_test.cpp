// Text typed where a number belongs, on every item page with number fields: the field is refused
// (red, reported to the page frame, which shows its message and keeps the focus there) and nothing
// of the page is stored, rather than the text being read as 0 or as the number it starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "editor/pages/analog_in_page.h"
#include "editor/pages/calc_page.h"
#include "editor/pages/clutch_page.h"
#include "editor/pages/device_page.h"
#include "editor/pages/digital_in_page.h"
#include "editor/pages/gps_pages.h"
#include "editor/pages/memory_pages.h"
#include "editor/pages/output_pages.h"
#include "editor/pages/serial_logic_pages.h"
#include "editor/pages/tests/page_fixture.h"
#include "editor/pages/trigger_pages.h"
#include "gui/core/str_to_number.h"

namespace qv::editor {
namespace {

class NumberFieldsTest : public testing::PageFixture {};

// Makes a page of the type on the window's view-model.
using MakePage = std::function<std::unique_ptr<ItemPage>(gui::ViewModel&, const PageServices&)>;
constexpr auto make = []<typename Page>() -> MakePage {
  return [](gui::ViewModel& view, const PageServices& services) { return std::make_unique<Page>(view, services); };
};

TEST_F(NumberFieldsTest, TextThatIsNoNumberIsRefusedOnEveryPage) {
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

// Every field of these pages that shows a number, typed "abc", "", "1e999" and "-0": each is either
// refused (red, reported) or kept as typed, shown again as the same number ("" as an empty field, for
// a field where nothing is a value of its own; "abc" only by a field of hexadecimal digits; " -5" as
// -5, never as its 32-bit wrap; "1,5" as 1.5, never cut to 1).
TEST_F(NumberFieldsTest, EveryNumberFieldRefusesOrKeepsWhatIsTyped) {
  struct PageCase {
    MakePage page;
    int32_t kind;
    size_t index;
    std::function<void(tDevice&)> prepare;
  };
  const PageCase pages[] = {
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, 0, {}},
      {make.operator()<CalcItemPage>(), NodeKind::Calc, 0, {}},
      {make.operator()<ClutchEventPage>(), NodeKind::ClutchEvents, 0, {}},
      {make.operator()<DigitalInPage>(), NodeKind::DigitalIn, 0, {}},
      {make.operator()<GPSItemPage>(), NodeKind::GPSIn, 0, [](tDevice& d) { d.GPS.Enabled = 1; }},
      {make.operator()<GPSPage>(), NodeKind::GPS, 0, [](tDevice& d) { d.GPS.Enabled = 1; }},
      {make.operator()<SerialInItemPage>(), NodeKind::SerialIn, 0, {}},
      {make.operator()<LogicInItemPage>(), NodeKind::LogicIn, 0,
       [](tDevice& d) { d.LogicIn[0].AddrLow = 1, d.LogicIn[0].AddrHigh = 2; }},
      {make.operator()<LogicOutPage>(), NodeKind::LogicOut, 0,
       [](tDevice& d) { d.LogicOut[0].AddrLow = 1, d.LogicOut[0].AddrHigh = 2; }},
      {make.operator()<AnalogOutPage>(), NodeKind::AnalogOut, 0,
       [](tDevice& d) {
         tAnalogOut& out = d.AnalogOut[0];
         out.Source = tSimpleString("oil");
         out.Phys0 = 0, out.Phys1 = 1, out.Volt0 = 0, out.Volt1 = 5;
       }},
      {make.operator()<TriggerItemPage>(), NodeKind::Trigger, 0, {}},
      {make.operator()<TriggerPage>(), NodeKind::Control, 0,
       [](tDevice& d) { d.StopTimer = 1, d.Record.StopTime = 5; }},
      {make.operator()<MemoryPage>(), NodeKind::Memory, 0, [](tDevice& d) { d.Record.MemorySize = 2048 * 1024; }},
  };
  for (const PageCase& p : pages) {
    SCOPED_TRACE("page of node kind " + std::to_string(p.kind));
    tDevice* device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    if (p.prepare) p.prepare(*device);
    TreeNode* node = NodeOf(*device, p.kind, p.index);
    ASSERT_NE(node, nullptr);
    gui::ViewModel page_view;  // this page's controls only
    std::unique_ptr<ItemPage> page = p.page(page_view, services);
    gui::ViewModel& view = page_view;
    Show(*page, node);
    std::vector<std::string> fields;
    view.ForEach([&](const std::string& name, const gui::ControlState& state) {
      if (state.enabled && state.visible && !state.read_only && gui::ParseTypedNumber(state.text))
        fields.push_back(name);
    });
    ASSERT_FALSE(fields.empty());
    for (const std::string& field : fields) {
      for (const char* typed : {"abc", "", "1e999", "-0", " -5", "\t-12", "1,5"}) {
        SCOPED_TRACE(field + " <- \"" + typed + "\"");
        Show(*page, node);
        view[field].text = typed;
        const ReadBackOutcome outcome = Apply(*page, node);
        if (!outcome.Accepted()) {
          EXPECT_EQ(view[outcome.invalid_control].color, gui::ControlColor::Red);
          continue;
        }
        const std::string typed_text = typed;
        Show(*page, node);
        if (typed_text == "abc") {
          // Taken only by a field of hexadecimal digits, which shows them again.
          const std::string shown = view[field].text;
          EXPECT_EQ(shown.substr(std::min(shown.find_first_not_of('0'), shown.size())), "ABC") << "taken";
        } else if (typed_text == "1e999") {
          ADD_FAILURE() << "taken";
        } else if (typed_text.empty()) {
          EXPECT_EQ(view[field].text, "");
        } else if (typed_text != "-0") {
          // A number read behind its blanks, a fraction kept as such: shown again as the number typed.
          EXPECT_EQ(gui::ParseTypedNumber(view[field].text), gui::ParseTypedNumber(typed_text)) << view[field].text;
        } else {
          // Kept as 0: shown as the field shows a 0 typed ("max" for all memory, nothing for none).
          const std::string shown = view[field].text;
          view[field].text = "0";
          ASSERT_TRUE(Apply(*page, node).Accepted());
          Show(*page, node);
          EXPECT_EQ(shown, view[field].text);
        }
      }
    }
  }
}

// A stored value of more digits than an edit shows (a computed one) is taken back as it is when the
// edit was left alone: the page applied unchanged stores nothing, and what was typed still counts.
TEST_F(NumberFieldsTest, AValueLeftAsShownIsKeptWithAllItsDigits) {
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

// A number outside what a field takes is refused with a sentence naming what it takes: its range,
// that it must differ from the other end of its pair, or that nothing is the field's other entry. A
// value the field would show otherwise (a settling time below 0 and a stop delay of 0 show as none)
// is refused rather than kept.
TEST_F(NumberFieldsTest, ARefusedNumberIsToldWhatTheFieldTakes) {
  struct Case {
    MakePage page;
    int32_t kind;
    const char* field;
    const char* typed;
    const char* takes;
    std::function<void(tDevice&)> prepare;
  };
  const auto zero_phys0 = [](tDevice& d) { d.AnalogIn[0].Phys0 = 0, d.AnalogIn[0].Phys1 = 1; };
  const Case cases[] = {
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, "AnalogInItemPhys1", "-0",
       "a number other than 0, the other end of the range", zero_phys0},
      {make.operator()<AnalogInPage>(), NodeKind::AnalogIn, "AnalogInItemMpxSettlingTime", " -5",
       "a number of at least 0, or nothing", {}},
      {make.operator()<DigitalInPage>(), NodeKind::DigitalIn, "DigitalInItemPrescale", "1,5",
       "a whole number from 1 to 10000", {}},
      {make.operator()<DigitalInPage>(), NodeKind::DigitalIn, "DigitalInItemPrescale", "-0",
       "a whole number from 1 to 10000", {}},
      {make.operator()<DigitalInPage>(), NodeKind::DigitalIn, "DigitalInItemResolution", " -5",
       "a number of at least 0.001", {}},
      {make.operator()<TriggerPage>(), NodeKind::Control, "TriggerStopTimer", "-0",
       "a number above 0, or nothing for no delay", [](tDevice& d) { d.StopTimer = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    tDevice* device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    if (c.prepare) c.prepare(*device);
    TreeNode* node = NodeOf(*device, c.kind, 0);
    ASSERT_NE(node, nullptr);
    std::unique_ptr<ItemPage> page = c.page(view, services);
    Show(*page, node);
    view[c.field].text = c.typed;
    const ReadBackOutcome outcome = Apply(*page, node);
    EXPECT_EQ(view[c.field].color, gui::ControlColor::Red);
    EXPECT_EQ(outcome.takes, c.takes);
    EXPECT_EQ(document.Modified, 0);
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

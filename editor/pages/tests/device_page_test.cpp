/*
 * Tests the device page: sample timing, multiplexer grid, counter names, port, name and comment.
 * The fixture shows a plain device, and some tests add a second one from EveryItemDevice to
 * compare what the page allows. A test calls Show, changes controls and calls Apply; Programmed
 * goes before Apply where the test asks whether the logger must be programmed again. Refusals are
 * read from the outcome, messages from ui.shown(), which gathers them over the whole test.
 */
#include "editor/pages/device_page.h"

#include <gtest/gtest.h>

#include <string_view>

#include "editor/pages/tests/page_fixture.h"
#include "platform/ascii_text.h"

namespace qv::editor {
namespace {

class DevicePageTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = PlainDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    node = device->Node;
    // The counters and an analog input get different names, so that the page is acceptable as it
    // stands and a test can cause a clash on purpose.
    device->SampleCounter.Name = tSimpleString("Counter");
    device->MpxChannelCounter.Name = tSimpleString("Slot");
    device->AnalogIn[0].Name = tSimpleString("oil");
    device->UpdateInputList();
  }
  // Names the base class function explicitly, because this overload hides it; tests with a second
  // device call the base version themselves.
  void Show() { PageFixture::Show(page, node); }
  ReadBackOutcome Apply() { return PageFixture::Apply(page, node); }
  // The device was changed in a way the logger needs (it must be programmed again).
  bool Reprogram() const { return device->LastProgramTime == 0.0; }
  // Call it after direct changes to the device and before Apply, so that a 0 found later comes
  // from Apply.
  void Programmed() { device->LastProgramTime = 1.0; }

  DevicePage page{view, services};
  tDevice* device = nullptr;
  TreeNode* node = nullptr;
};

TEST_F(DevicePageTest, SampleRateUnitsShowAndStoreTheirScaledForm) {
  const struct {
    double mantissa;
    int16_t exponent;
    const char* text;
    const char* unit;
  } shown[] = {{1, -3, "1", "ms"}, {500, -6, "0.5", "ms"}, {2, 0, "2", "s"}, {-5, 3, "5", "kHz"}, {-100, 0, "100", "Hz"}};
  for (const auto& c : shown) {
    // Set takes the exponent first, while the braces of tScaledFactor take the mantissa first. A
    // positive value is a period in seconds, so 500 x 10^-6 appears as 0.5 ms; a negative mantissa
    // marks a rate, so -5 x 10^3 appears as 5 kHz.
    device->SampleCounter.TimeBase.Set(c.exponent, c.mantissa);
    Show();
    EXPECT_EQ(view["DeviceSamplingRate"].text, c.text) << c.mantissa << "e" << c.exponent;
    EXPECT_EQ(kSampleRateUnits[view["DeviceSamplingRateUnit"].item_index], std::string(c.unit));
  }

  const struct {
    const char* text;
    int unit;
    double mantissa;
    int16_t exponent;
  } typed[] = {{"0.5", 0, 0.5, -3}, {"1", 1, 1, 0}, {"100", 2, -100, 0}, {"2", 3, -2, 3}, {"0,25", 0, 0.25, -3}};
  // The unit decides sign and exponent, and the typed number becomes the mantissa unscaled: 2 with
  // unit 3 (kHz) is stored as -2 x 10^3.
  for (const auto& c : typed) {
    Show();
    view["DeviceSamplingRate"].text = c.text;
    view["DeviceSamplingRateUnit"].item_index = c.unit;
    ASSERT_TRUE(Apply().Accepted()) << c.text;
    EXPECT_EQ(device->SampleCounter.TimeBase.mantissa, c.mantissa) << c.text;
    EXPECT_EQ(device->SampleCounter.TimeBase.exponent, c.exponent) << c.text;
  }
}

TEST_F(DevicePageTest, ScaledValuesCompareByMantissaAndExponent) {
  device->SampleCounter.TimeBase.Set(-3, 1);
  Show();
  Programmed();
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_FALSE(Reprogram());
  EXPECT_FALSE(document.Modified);

  // 500 us kept as 500 x 10^-6 is shown as 0.5 ms and stored again as 0.5 x 10^-3: a change.
  device->SampleCounter.TimeBase.Set(-6, 500);
  // 1 x 10^-2 s is 10 ms and is stored again as 10 x 10^-3, the same time in another form.
  device->CalcCycle.Set(-2, 1);
  Show();
  EXPECT_EQ(view["DeviceCalcCycleRate"].text, "10");
  Programmed();
  ASSERT_TRUE(Apply().Accepted());
  // The inner parentheses keep the preprocessor from splitting the macro argument at the comma
  // between the braces.
  EXPECT_EQ(device->SampleCounter.TimeBase, (tScaledFactor{0.5, -3}));
  EXPECT_EQ(device->CalcCycle, (tScaledFactor{10, -3}));
  EXPECT_TRUE(Reprogram());
  EXPECT_TRUE(document.Modified);
}

TEST_F(DevicePageTest, GridCellsStoreZeroBasedUpToFifteen) {
  const struct {
    const char* cell;
    uint32_t stored;
  } cases[] = {{"01", 0}, {"05", 4}, {" 7", 6}, {"16", 15}, {"$10", 15}, {"", 0}};
  Show();
  ASSERT_TRUE(view["DeviceMultiplexer"].visible);
  // The grid is a flat list with three cells to a row: label, channel, settings. A cell counts
  // from 1 and the device from 0, so "05" is stored as 4. "$10" is hexadecimal 16 and gives 15,
  // and an empty cell gives 0.
  for (size_t r = 0; r < std::size(cases); ++r) {
    view["DeviceMpxStringGrid"].items[r * 3 + 1] = cases[r].cell;
    view["DeviceMpxStringGrid"].items[r * 3 + 2] = cases[r].cell;
  }
  ASSERT_TRUE(Apply().Accepted());
  for (size_t r = 0; r < std::size(cases); ++r) {
    EXPECT_EQ(device->MpxSlotChannel[r], cases[r].stored) << cases[r].cell;
    EXPECT_EQ(device->MpxSlotSettings[r], cases[r].stored) << cases[r].cell;
  }
  Show();
  EXPECT_EQ(view["DeviceMpxStringGrid"].items[3 * 3 + 1], "16");

  view["DeviceMpxTimeSlots"].item_index = 2;
  // Called by the test itself after it sets the index. Index 2 means three slots, so row 2 keeps
  // its label "03:" and row 3 loses its own.
  page.DeviceMpxTimeSlotsChange();
  EXPECT_EQ(view["DeviceMpxStringGrid"].items[0], "01:");
  EXPECT_EQ(view["DeviceMpxStringGrid"].items[2 * 3], "03:");
  EXPECT_EQ(view["DeviceMpxStringGrid"].items[3 * 3], "");
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(device->MpxTimeSlots, 3u);
}

// Text in a slot's cell, or a number that is no slot from 1 to 16, is no slot: the grid turns red on
// its tab, the refusal names the slots, and nothing is stored (never another slot than the one typed).
TEST_F(DevicePageTest, GridCellsHoldingTextAreRefused) {
  for (const char* text : {"abc", "3x", "1,000,5", "0", "17", "-5", "2.5", "1e999"}) {
    Show();
    // Puts the other tab in front, so that the tab in the outcome has to come from the refused
    // grid.
    view["DevicePageControl"].text = "DeviceGeneral";
    view["DeviceMpxStringGrid"].items[4 * 3 + 2] = text;
    // A valid cell ahead of the wrong one: slot 0 must stay 0, which shows that the whole grid is
    // checked before a slot is stored.
    view["DeviceMpxStringGrid"].items[0 * 3 + 1] = "7";
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.invalid_control, "DeviceMpxStringGrid") << text;
    EXPECT_EQ(outcome.takes, "a whole number from 1 to 16") << text;
    EXPECT_EQ(outcome.tab_sheet, "DeviceMultiplexer") << text;
    EXPECT_EQ(view["DeviceMpxStringGrid"].color, gui::ControlColor::Red) << text;
    EXPECT_EQ(device->MpxSlotChannel[0], 0u) << text;  // nothing stored
  }
  // The page is not shown again, so the 7 typed into row 0 is still there and is now stored as 6.
  view["DeviceMpxStringGrid"].items[4 * 3 + 2] = " 2 ";
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(device->MpxSlotChannel[0], 6u);
  EXPECT_EQ(device->MpxSlotSettings[4], 1u);
}

TEST_F(DevicePageTest, CounterNamesMustNotNameAnotherInput) {
  const struct {
    const char* time_name;
    const char* channel_counter;
    const char* refused;  // empty: accepted
    const char* tab;
  } cases[] = {
      {"Counter", "Slot", "", ""},
      {"  Ticks ", "Slot", "", ""},
      {"oil", "Slot", "DeviceTimeName", "DeviceGeneral"},
      {"Slot", "Slot", "DeviceMpxChannelCounterName", "DeviceMultiplexer"},
      {"Counter", "oil", "DeviceMpxChannelCounterName", "DeviceMultiplexer"},
      {"same", "same", "DeviceMpxChannelCounterName", "DeviceMultiplexer"},
      {"", "", "", ""},
  };
  // When both names are the same, the channel counter is the one refused. Two empty names do not
  // clash.
  for (const auto& c : cases) {
    Show();
    view["DeviceTimeName"].text = c.time_name;
    view["DeviceMpxChannelCounterName"].text = c.channel_counter;
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.invalid_control, c.refused) << c.time_name << "/" << c.channel_counter;
    EXPECT_EQ(outcome.tab_sheet, c.tab) << c.time_name << "/" << c.channel_counter;
    if (outcome.Accepted()) {
      EXPECT_EQ(Text(device->SampleCounter.Name), std::string(TrimAsciiSpace(c.time_name)));
      // An accepted row has changed the names. They are put back and the input names rebuilt, so
      // that each row starts from "Counter" and "Slot".
      device->SampleCounter.Name = tSimpleString("Counter");
      device->MpxChannelCounter.Name = tSimpleString("Slot");
      device->UpdateInputNames();
    } else {
      EXPECT_EQ(view[c.refused].color, gui::ControlColor::Red);
      EXPECT_EQ(Text(device->SampleCounter.Name), "Counter");
    }
  }

  // Without a multiplexer only the sample counter's name is tested, and the tab stays out of sight
  // even when it was in front.
  device->MaxMpxMode = 0;
  view["DevicePageControl"].text = "DeviceMultiplexer";
  Show();
  EXPECT_FALSE(view["DeviceMultiplexer"].visible);
  EXPECT_EQ(view["DevicePageControl"].text, "DeviceGeneral");
  // Two equal names would be refused with a multiplexer, as in the rows above. Here they pass, and
  // the channel counter keeps its stored name.
  view["DeviceTimeName"].text = "same";
  view["DeviceMpxChannelCounterName"].text = "same";
  view["DeviceMpxCheckBox"].checked = !device->MpxEnabled;
  EXPECT_TRUE(Apply().Accepted());
  EXPECT_EQ(Text(device->MpxChannelCounter.Name), "Slot");
  EXPECT_EQ(device->MpxEnabled, 0);
}

TEST_F(DevicePageTest, LimitsHoldWithinOnePartInTenMillion) {
  // The description allows a sample period of 0.1 ms to 1 s, a calculation cycle of 1 ms to 1 s
  // and a rate ratio of 1 to 64.
  const struct {
    const char* control;
    const char* text;
    bool accepted;
  } cases[] = {
      {"DeviceCalcCycleRate", "0.99999995", true}, {"DeviceCalcCycleRate", "0.9999998", false},
      {"DeviceCalcCycleRate", "1000.00005", true}, {"DeviceCalcCycleRate", "1000.0002", false},
      {"DeviceSamplingRate", "0.099999995", true}, {"DeviceSamplingRate", "0.09", false},
      {"DeviceSamplingRate", "1000.00005", true}, {"DeviceSamplingRate", "1001", false},
      {"DeviceRateRatio", "1", true}, {"DeviceRateRatio", "64", true},
      {"DeviceRateRatio", "0", false}, {"DeviceRateRatio", "65", false},
  };
  // The rows lie on both sides of the tolerance. 0.99999995 is 5 parts in 10^8 below the limit of
  // 1 and passes; 0.9999998 is 2 parts in 10^7 below and is refused. The same distances apply at
  // 1000.
  for (const auto& c : cases) {
    Show();
    // The sample rate rows are meant in ms, whatever unit Show selected.
    view["DeviceSamplingRateUnit"].item_index = 0;
    view[c.control].text = c.text;
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.Accepted(), c.accepted) << c.control << " " << c.text;
    if (!c.accepted) {
      EXPECT_EQ(outcome.invalid_control, c.control);
      if (std::string_view(c.control) == "DeviceCalcCycleRate") EXPECT_EQ(outcome.takes, "a number from 1 to 1000 ms");
      if (std::string_view(c.control) == "DeviceSamplingRate") EXPECT_EQ(outcome.takes, "a number from 0.1 to 1000 ms");
    }
  }
  // A rate is told in its unit: the shortest period is the highest rate.
  Show();
  view["DeviceSamplingRateUnit"].item_index = 2;
  // 0.5 Hz is a period of 2 s, beyond the longest of 1 s. The limits swap when told as rates: 1 s
  // gives 1 Hz and 0.1 ms gives 10000 Hz.
  view["DeviceSamplingRate"].text = "0.5";
  EXPECT_EQ(Apply().takes, "a number from 1 to 10000 Hz");
  // A refused rate ratio also says which ratios the device takes.
  ASSERT_EQ(ui.shown().size(), 2u);
  for (const auto& shown : ui.shown()) EXPECT_EQ(shown.text, RateRatioRangeText(1, 64));
}

// A description without a "SamplingRate" line gives the device no period limits. A field the user
// cannot edit never keeps the page from closing; in an editable one the stored period passes and
// a changed one is refused with a message naming the missing line.
TEST_F(DevicePageTest, WithoutPeriodLimitsOnlyAChangedEditablePeriodIsRefused) {
  tDevice* f6b = EveryItemDevice();
  ASSERT_NE(f6b, nullptr);
  for (tDevice* d : {f6b, device}) {
    // Default factors stand for limits the description does not give. The stored period of 1 x
    // 10^-2 s is shown as 10 ms below.
    d->SamplingRateMin = tScaledFactor();
    d->SamplingRateMax = tScaledFactor();
    d->SampleCounter.TimeBase.Set(-2, 1.0);
  }
  PageFixture::Show(page, f6b->Node);
  ASSERT_FALSE(view["DeviceSamplingRate"].enabled);
  EXPECT_TRUE(PageFixture::Apply(page, f6b->Node).Accepted());
  // Checked before the second device is shown, because messages of both devices end up in the same
  // list.
  EXPECT_TRUE(ui.shown().empty());

  Show();
  ASSERT_TRUE(view["DeviceSamplingRate"].enabled);
  EXPECT_EQ(view["DeviceSamplingRate"].text, "10");
  EXPECT_TRUE(Apply().Accepted());
  EXPECT_TRUE(ui.shown().empty());
  view["DeviceSamplingRate"].text = "20";
  EXPECT_EQ(Apply().invalid_control, "DeviceSamplingRate");
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_NE(ui.shown()[0].text.find("\"SamplingRate\""), std::string::npos) << ui.shown()[0].text;
  EXPECT_DOUBLE_EQ(device->SampleCounter.TimeBase.Get(0), 0.01);
  // Typing the stored period again is enough to be accepted, since it is no longer a change.
  view["DeviceSamplingRate"].text = "10";
  EXPECT_TRUE(Apply().Accepted());
}

// Without a "SubSamplingRateRatio" line the device has no ratio limits: the stored ratio passes, a
// changed one is refused with a message naming the missing line.
TEST_F(DevicePageTest, WithoutRatioLimitsOnlyAChangedRatioIsRefused) {
  // Both limits at 0 mean that there are none, not that 0 is the one ratio allowed.
  device->SubSamplingRateRatioMin = device->SubSamplingRateRatioMax = 0;
  device->RateRatio = 10;
  Show();
  EXPECT_TRUE(Apply().Accepted());
  EXPECT_TRUE(ui.shown().empty());
  view["DeviceRateRatio"].text = "20";
  EXPECT_EQ(Apply().invalid_control, "DeviceRateRatio");
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, kNoRateRatioLimits);
  EXPECT_EQ(device->RateRatio, 10u);
}

TEST_F(DevicePageTest, ARateRatioThatIsNoIntegerIsReportedAndNothingStored) {
  for (const char* text : {"abc", "", "2.5"}) {
    Show();
    Programmed();
    // A valid change next to the wrong ratio; the name must stay empty, because a refused page
    // stores none of its settings.
    view["DeviceName"].text = "changed";
    view["DeviceRateRatio"].text = text;
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.invalid_control, "DeviceRateRatio");
    ASSERT_FALSE(ui.shown().empty());
    // Messages of earlier rounds are still in the list, so the last one is read.
    EXPECT_EQ(ui.shown().back().text, "'" + std::string(text) + "' is not a valid integer value (a whole number from -2147483648 to 2147483647)");
    EXPECT_EQ(Text(device->Name), "");
    EXPECT_FALSE(Reprogram());
  }
}

TEST_F(DevicePageTest, TheF6BFamilyKeepsItsTimingAndAMultiplexedInputKeepsTheMultiplexerOn) {
  tDevice* f6b = EveryItemDevice();
  ASSERT_NE(f6b, nullptr);
  PageFixture::Show(page, f6b->Node);
  for (const char* control : {"DeviceTimeName", "DeviceSamplingRate", "DeviceSamplingRateUnit", "DeviceRateRatio",
                              "DeviceActivateUnusedInput", "DeviceIgnoreCalibration"}) {
    EXPECT_FALSE(view[control].enabled) << control;
  }
  EXPECT_EQ(view["DeviceRateRatio"].color, gui::ControlColor::ButtonFace);
  // Its first analog input carries multiplexed signals.
  EXPECT_TRUE(view["DeviceMpxCheckBox"].checked);
  // The box is locked while an input needs the multiplexer, so the user cannot switch it off here.
  EXPECT_FALSE(view["DeviceMpxCheckBox"].enabled);
  ASSERT_TRUE(PageFixture::Apply(page, f6b->Node).Accepted());
  EXPECT_EQ(f6b->MpxEnabled, 1);

  // The same page and view now show the plain device, so controls disabled for the first device
  // have to be enabled again.
  Show();
  for (const char* control : {"DeviceSamplingRate", "DeviceRateRatio", "DeviceActivateUnusedInput"}) {
    EXPECT_TRUE(view[control].enabled) << control;
  }
  EXPECT_TRUE(view["DeviceMpxCheckBox"].enabled);
}

TEST_F(DevicePageTest, SettingsNameCommentAndPortNeedNoProgramming) {
  maker.client.Connect("/dev/ttyS7", 2);
  // The port list read below is expected to hold the port connected above, with "offline" in front
  // at index 0.
  maker.drivers.UpdateDeviceList();
  device->ShortName = tSimpleString("old");
  Show();
  ASSERT_EQ(view["DevicePort"].items, (std::vector<std::string>{"offline", "/dev/ttyS7"}));
  EXPECT_EQ(view["DevicePort"].item_index, 0);
  Programmed();
  view["DevicePort"].item_index = 1;
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(Text(device->Port), "/dev/ttyS7");
  // Taking over a port also replaces the short name "old", yet neither counts as a change of the
  // document.
  EXPECT_EQ(Text(device->ShortName), "Every 100");
  EXPECT_FALSE(document.Modified);

  Show();
  EXPECT_EQ(view["DevicePort"].item_index, 1);
  view["DevicePort"].item_index = 0;
  view["DeviceName"].text = "Rig A";
  view["DeviceComment"].text = "line 1\r\nline 2";
  Programmed();
  ASSERT_TRUE(Apply().Accepted());
  // "offline" is stored as an empty port, not as that word.
  EXPECT_EQ(Text(device->Port), "");
  EXPECT_EQ(Text(device->Name), "Rig A");
  EXPECT_EQ(Text(device->Comment), "line 1\r\nline 2");
  EXPECT_TRUE(document.Modified);
  // Name and comment belong to the document, so it is marked as modified while the logger keeps
  // its program.
  EXPECT_FALSE(Reprogram());
}

}  // namespace
}  // namespace qv::editor

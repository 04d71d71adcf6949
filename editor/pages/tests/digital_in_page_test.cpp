/*
 * Exercises the page of a digital input by filling its controls from a tDigitalIn, changing them
 * as a user would and applying them back. The fixture prepares an input whose settings are
 * accepted, so a refusal can be traced to the control a test changed. Show reloads the controls
 * from the input, which discards refused text, while an accepted Apply changes what the next Show
 * loads.
 */
#include "editor/pages/digital_in_page.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

class DigitalInPageTest : public testing::PageFixture {
 protected:
  // A fatal assertion here skips the test body, so the tests can use the pointers without checking
  // them again.
  void SetUp() override {
    device = PlainDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    node = NodeOf(*device, NodeKind::DigitalIn, 0);
    input = node->Data()->ItemAs<tDigitalIn>();
    // Pulse durations in steps of 1, 10 and 100 us.
    input->ResolutionSteps.SetSize(3);
    input->ResolutionSteps[0] = 1, input->ResolutionSteps[1] = 10, input->ResolutionSteps[2] = 100;
    input->PulseResolutionBase = 1e-6;
    input->ErrorValueMax = 65535;
    input->PulseResolution = 0.00005;
    // A valid frequency input in rpm.
    input->Mode = 0, input->FreqUnit = 1;
    input->Pulses = 1, input->Resolution = 1, input->Prescale = 1, input->Circumference = 2;
    input->Freq0 = 0, input->Freq1 = 1000, input->Phys0 = 0, input->Phys1 = 1000;
    input->Range0 = 0, input->Range100 = 1000;
  }
  // These two hide the base class functions of the same name, so the base calls have to be
  // qualified; an unqualified Show(page, node) would not compile here.
  void Show() { PageFixture::Show(page, node); }
  ReadBackOutcome Apply() { return PageFixture::Apply(page, node); }

  DigitalInPage page{view, services};
  tDevice* device = nullptr;
  TreeNode* node = nullptr;
  tDigitalIn* input = nullptr;
};

TEST_F(DigitalInPageTest, BoundsOfTheFrequencyMeasurement) {
  const struct {
    const char* control;
    const char* text;
    bool accepted;
  } cases[] = {
      {"DigitalInItemPrescale", "1", true},        {"DigitalInItemPrescale", "10000", true},
      {"DigitalInItemPrescale", "2.5", false},     {"DigitalInItemPrescale", "0", false},
      {"DigitalInItemPrescale", "10001", false},   {"DigitalInItemPulses", "0.01", true},
      {"DigitalInItemPulses", "60000", true},      {"DigitalInItemPulses", "0.009", false},
      {"DigitalInItemPulses", "60001", false},     {"DigitalInItemResolution", "0.001", true},
      {"DigitalInItemResolution", "0.0009", false},
  };
  // Accepted values stay in the input for later rounds: Prescale is still 10000 while Pulses is
  // tested.
  for (const auto& c : cases) {
    Show();
    view[c.control].text = c.text;
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.Accepted(), c.accepted) << c.control << " " << c.text;
    if (!c.accepted) {
      EXPECT_EQ(outcome.invalid_control, c.control);
      EXPECT_EQ(outcome.tab_sheet, "DigitalInItemFreq");
    }
  }

  // The circumference counts only for a speed.
  Show();
  // The 0 stays in the box while the unit changes: it is refused for kph but no obstacle for rpm,
  // where the box is disabled.
  view["DigitalInItemCircumference"].text = "0";
  view["DigitalInItemFreqUnit"].item_index = 2;  // kph
  page.DigitalInItemFreqUnitChange();
  EXPECT_TRUE(view["DigitalInItemCircumference"].enabled);
  EXPECT_EQ(Apply().invalid_control, "DigitalInItemCircumference");
  view["DigitalInItemFreqUnit"].item_index = 1;  // rpm
  page.DigitalInItemFreqUnitChange();
  EXPECT_FALSE(view["DigitalInItemCircumference"].enabled);
  EXPECT_TRUE(Apply().Accepted());
  EXPECT_EQ(input->FreqUnit, 1u);
}

TEST_F(DigitalInPageTest, ModesTheChannelAllows) {
  // A digital output sending a signal on this channel: only "Switch".
  device->DigitalOut[0].Source = tSimpleString("speed");
  for (int mode = 0; mode < 5; ++mode) {
    Show();
    view["DigitalInItemMode"].item_index = mode;
    const ReadBackOutcome outcome = Apply();
    // Once mode 1 is stored, the refusals of modes 2 to 4 must leave it in place.
    EXPECT_EQ(outcome.Accepted(), mode == 1) << mode;
    if (mode != 1) {
      EXPECT_EQ(outcome.tab_sheet, "DigitalInItemPar");
    }
  }
  EXPECT_EQ(input->Mode, 1u);

  // Without pulse resolutions there is no Pulse Duration tab and no counting mode.
  device->DigitalOut[0].Source = tSimpleString();
  input->ResolutionSteps.SetSize(0);
  // Start on the tab that is about to disappear, so that Show has to move the page control to
  // another one.
  view["DigitalInItemPageControl"].text = "DigitalInItemPulseDuration";
  Show();
  EXPECT_FALSE(view["DigitalInItemPulseDuration"].visible);
  EXPECT_EQ(view["DigitalInItemPageControl"].text, "DigitalInItemPar");
  for (int mode = 0; mode < 5; ++mode) {
    Show();
    view["DigitalInItemMode"].item_index = mode;
    EXPECT_EQ(Apply().Accepted(), mode < 2) << mode;
  }
}

TEST_F(DigitalInPageTest, PulseResolutionsDynamicsAndUnits) {
  Show();
  EXPECT_EQ(view["DigitalInItemPulseResolution"].items,
            (std::vector<std::string>{"1 \xB5s", "10 \xB5s", "100 \xB5s"}));
  EXPECT_EQ(view["DigitalInItemPulseResolution"].item_index, 1);  // 50 us is nearest to 10 us
  EXPECT_EQ(view["DigitalInItemErrorValue"].items, (std::vector<std::string>{"Min (0 bit)", "Max (65535 bit)"}));

  // On equal distance the earlier entry wins.
  const std::vector<unsigned int> steps{1, 2, 4};
  // The steps are multiplied by the base: 1, 2 and 4 become 0.5, 1 and 2. The value 1.5 is 0.5
  // away from both 1 and 2, so index 1 wins; 3.0 lies beyond the last step and takes index 2.
  EXPECT_EQ(NearestPulseResolution(steps, 0.5, 1.5), 1u);
  EXPECT_EQ(NearestPulseResolution(steps, 0.5, 0.75), 0u);
  EXPECT_EQ(NearestPulseResolution(steps, 0.5, 3.0), 2u);
  EXPECT_EQ(NearestPulseResolution({7}, 1.0, 100.0), 0u);

  input->DynamicLevel = 0.6;
  Show();
  // 0.6 is shown as position 2, and applying writes that position back as 0.5, so applying an
  // unedited page can round the level.
  EXPECT_EQ(view["DigitalInItemDynamicLevel"].value, 2);
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(input->DynamicLevel, 0.5);

  // Pulse duration: the unit labels show the pulse unit; the pulse settings are stored.
  view["DigitalInItemMode"].item_index = 3;
  view["DigitalInItemPulseUnit"].item_index = 2;  // ms
  page.DigitalInItemFreqUnitChange();
  EXPECT_EQ(view["DigitalInItemFreqUnit3"].text, "ms");
  view["DigitalInItemPulseResolution"].item_index = 2;
  view["DigitalInItemErrorValue"].item_index = 1;
  view["DigitalInItemLowLevel"].checked = true;
  view["DigitalInItemHighLevel"].checked = false;
  ASSERT_TRUE(Apply().Accepted());
  // Entry 2 is the step 100, and 100 x 1e-6 s gives 0.0001 s; the unit ms is stored as its power
  // of ten, -3.
  EXPECT_DOUBLE_EQ(input->PulseResolution, 0.0001);
  EXPECT_EQ(input->PulseUnit, -3);
  EXPECT_EQ(input->ErrorValue, 65535u);
  EXPECT_EQ(input->HighLevel, 2u);
  // The label depends on the mode as well: bit in mode 4, the frequency unit again in mode 0.
  view["DigitalInItemMode"].item_index = 4;
  page.DigitalInItemFreqUnitChange();
  EXPECT_EQ(view["DigitalInItemFreqUnit2"].text, "bit");
  view["DigitalInItemMode"].item_index = 0;
  page.DigitalInItemFreqUnitChange();
  EXPECT_EQ(view["DigitalInItemFreqUnit2"].text, "rpm");
}

}  // namespace
}  // namespace qv::editor

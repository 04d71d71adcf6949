/*
 * Tests the page of the clutch event settings in both directions, from device to view and back.
 * Each test makes its own device and page, shows the page, types text and applies it. Accepted
 * values are compared with the device fields at the ends of their ranges, and refused ones must
 * leave those fields as they were.
 */
#include "editor/pages/clutch_page.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

class ClutchEventPageTest : public testing::PageFixture {};

TEST_F(ClutchEventPageTest, ShowsAndStoresTheEventSettings) {
  tDevice* device = EveryItemDevice();
  ASSERT_NE(device, nullptr) << maker.error;
  TreeNode* node = NodeOf(*device, NodeKind::ClutchEvents);
  ASSERT_NE(node, nullptr);
  ClutchEventPage page(view, services);
  device->AnalogIn[0].Unit = tSimpleString("1/min");
  Show(page, node);
  EXPECT_EQ(view["MX40PUnit"].text, "1/min");
  EXPECT_EQ(view["MX40PUnit2"].text, "1/min");
  // These texts are the settings a new device starts with. The event counter is shown one higher
  // than it is stored: 0 appears as 1.
  EXPECT_EQ(view["MX40PStart"].text, "80");
  EXPECT_EQ(view["MX40PSamples"].text, "12100");
  EXPECT_EQ(view["MX40PScale"].text, "549");
  EXPECT_EQ(view["MX40PEventSaveCounter"].text, "1");

  // An unchanged page stores nothing.
  device->LastProgramTime = 1;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->LastProgramTime, 1.0);

  const struct {
    const char* control;
    const char* text;
  } typed[] = {{"MX40PStart", "80,5"}, {"MX40PStop", "0"},          {"MX40PDelay", "0.25"},
               {"MX40PSamples", " 12 "}, {"MX40PScale", "65535"}, {"MX40PEventSaveCounter", "65536"}};
  // All entries go in with one Apply. A decimal comma and surrounding spaces are accepted, and
  // 65536 is stored as 65535, the largest value 16 bits hold.
  for (const auto& t : typed) view[t.control].text = t.text;
  view["MX40PEnabled"].checked = true;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->CerEnabled, 1);
  EXPECT_EQ(device->CerStartThr, 80.5);
  EXPECT_EQ(device->CerStopThr, 0.0);
  EXPECT_EQ(device->CerDelay, 0.25);
  EXPECT_EQ(device->CerMaxSlowSamples, 12u);
  EXPECT_EQ(device->CerDistanceDivisor, 65535);
  EXPECT_EQ(device->CerEventSaveCounter, 65535);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  Show(page, node);
  EXPECT_EQ(view["MX40PEventSaveCounter"].text, "65536");

  view["MX40PEventSaveCounter"].text = "1";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->CerEventSaveCounter, 0);
}

TEST_F(ClutchEventPageTest, NumbersBeyondTheirFieldsAreRefusedNotWrapped) {
  tDevice* device = EveryItemDevice();
  ASSERT_NE(device, nullptr) << maker.error;
  TreeNode* node = NodeOf(*device, NodeKind::ClutchEvents);
  ClutchEventPage page(view, services);
  const struct {
    const char* control;
    const char* text;
  } refused[] = {{"MX40PEventSaveCounter", "0"}, {"MX40PEventSaveCounter", "65537"}, {"MX40PScale", "70000"},
                 {"MX40PScale", "-1"},           {"MX40PScale", "1,5"},             {"MX40PEventSaveCounter", "2.5"},
                 {"MX40PSamples", "12.9"},       {"MX40PSamples", "4294967296"},    {"MX40PSamples", "-5"}};
  // Show restores the stored texts, so just one entry is wrong in each round. Cut to 16 bits,
  // 70000 would become 4464 and an event counter of 0, less one, would become 65535; the checks on
  // the fields would notice both.
  for (const auto& r : refused) {
    Show(page, node);
    view[r.control].text = r.text;
    const ReadBackOutcome outcome = Apply(page, node);
    EXPECT_EQ(outcome.invalid_control, r.control) << r.text;
    EXPECT_EQ(outcome.tab_sheet, "MX40PTabSheet") << r.text;
    EXPECT_EQ(view[r.control].color, gui::ControlColor::Red) << r.text;
    EXPECT_EQ(device->CerEventSaveCounter, 0) << r.text;
    EXPECT_EQ(device->CerDistanceDivisor, 549) << r.text;
    EXPECT_EQ(device->CerMaxSlowSamples, 12100u) << r.text;
  }
  // Once corrected, the colour goes back and the page is accepted.
  view["MX40PSamples"].text = "4294967295";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(view["MX40PSamples"].color, gui::ControlColor::Normal);
  EXPECT_EQ(device->CerMaxSlowSamples, 4294967295u);
}

}  // namespace
}  // namespace qv::editor

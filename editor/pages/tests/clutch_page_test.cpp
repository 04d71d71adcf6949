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
  } typed[] = {{"MX40PStart", "80,5"}, {"MX40PStop", "x"},          {"MX40PDelay", "0.25"},
               {"MX40PSamples", "12.9"}, {"MX40PScale", "65537"}, {"MX40PEventSaveCounter", "0"}};
  for (const auto& t : typed) view[t.control].text = t.text;
  view["MX40PEnabled"].checked = true;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->CerEnabled, 1);
  EXPECT_EQ(device->CerStartThr, 80.5);
  EXPECT_EQ(device->CerStopThr, 0.0);
  EXPECT_EQ(device->CerDelay, 0.25);
  EXPECT_EQ(device->CerMaxSlowSamples, 12u);
  EXPECT_EQ(device->CerDistanceDivisor, 1);
  EXPECT_EQ(device->CerEventSaveCounter, 65535);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  Show(page, node);
  EXPECT_EQ(view["MX40PEventSaveCounter"].text, "65536");

  view["MX40PEventSaveCounter"].text = "1";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->CerEventSaveCounter, 0);
}

}  // namespace
}  // namespace qv::editor

/*
 * Covers two display pages, one for the start-up text and one for a single display line. The tests
 * fill a page from the device, edit the controls, apply them and read the device back. The fixture
 * sets LastProgramTime to 1 as a marker: an Apply that changes these settings resets it to 0,
 * while applying the unedited start-up text leaves it alone.
 */
#include "editor/pages/display_pages.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

class DisplayPagesTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    device->LastProgramTime = 1;
  }
  tDevice* device = nullptr;
};

TEST_F(DisplayPagesTest, StartUpTextIsStoredAsTyped) {
  DisplayPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::Display);
  ASSERT_NE(node, nullptr);
  const std::vector<std::string>& legend = view["DisplayPlaceHolder"].items;
  // Entries 4 and 5 show the layout: a placeholder followed by its meaning.
  ASSERT_EQ(legend.size(), 12u);
  EXPECT_EQ(legend[4], "@N");
  EXPECT_EQ(legend[5], "Userdefined Device Number");
  EXPECT_TRUE(view["DisplayPlaceHolder"].read_only);

  device->Display.InfoText = tSimpleString("Hello");
  Show(page, node);
  EXPECT_EQ(view["DisplayInfoText"].text, "Hello");
  ASSERT_TRUE(Apply(page, node).Accepted());
  // Hello was applied unedited, so the marker is still 1.
  EXPECT_EQ(device->LastProgramTime, 1.0);
  view["DisplayInfoText"].text = "No. @N\r\n@D.@M.@Y";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(device->Display.InfoText), "No. @N\r\n@D.@M.@Y");
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_TRUE(document.Modified);
}

TEST_F(DisplayPagesTest, DisplayLineStoresModeTextSourceAndDigits) {
  DisplayItemPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::DisplayItem, 1);
  tDisplayItem& item = *node->Data()->ItemAs<tDisplayItem>();
  item.Digits = -1;
  item.Source = tSimpleString("gone");  // a name the device does not offer
  Show(page, node);
  ASSERT_EQ(view["DisplayItemMode"].items.size(), 12u);
  EXPECT_EQ(view["DisplayItemMode"].items[1], "Text");
  EXPECT_EQ(view["DisplayItemMode"].item_index, 0);
  EXPECT_EQ(view["DisplayItemDigits"].item_index, 0);  // "auto"
  EXPECT_EQ(view["DisplayItemSource"].item_index, 0);
  EXPECT_EQ(view["DisplayItemSource"].items.front(), "");
  ASSERT_TRUE(Apply(page, node).Accepted());
  // The unknown name fell back to the empty first entry, so applying the page unedited clears the
  // stored source.
  EXPECT_EQ(Text(item.Source), "");
  EXPECT_EQ(item.Digits, -1);

  // Any mode with any source, or none, is taken; digits are the entry less one.
  const struct {
    int mode;
    const char* source;
    int digits_entry;
    int32_t digits;
  } cases[] = {{1, "", 1, 0}, {2, "oil", 6, 5}, {10, "speed", 3, 2}, {0, "oil", 0, -1}};
  for (const auto& c : cases) {
    Show(page, node);
    view["DisplayItemMode"].item_index = c.mode;
    view["DisplayItemText"].text = "v=";
    std::vector<std::string>& sources = view["DisplayItemSource"].items;
    // The entry is looked up by name after Show has filled the list; a name that is missing would
    // give an index one past the end.
    view["DisplayItemSource"].item_index =
        static_cast<int>(std::find(sources.begin(), sources.end(), c.source) - sources.begin());
    view["DisplayItemDigits"].item_index = c.digits_entry;
    ASSERT_TRUE(Apply(page, node).Accepted()) << c.mode;
    EXPECT_EQ(item.Mode, static_cast<uint32_t>(c.mode));
    EXPECT_EQ(Text(item.Source), c.source);
    EXPECT_EQ(item.Digits, c.digits);
    EXPECT_EQ(Text(item.Text), "v=");
  }
  EXPECT_EQ(device->LastProgramTime, 0.0);
  Show(page, node);
  // The last round left oil as the source, and Show has to find that name in the list again.
  EXPECT_EQ(view["DisplayItemSource"].items[static_cast<size_t>(view["DisplayItemSource"].item_index)], "oil");
}

}  // namespace
}  // namespace qv::editor

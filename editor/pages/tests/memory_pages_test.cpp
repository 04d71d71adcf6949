/*
 * Tests the record memory settings, the lists that choose the recorded signals and the caption
 * that estimates how long a recording lasts. A sample takes 2 bytes and a fast signal is sampled
 * ratio times per slow cycle, so the caption depends on the number of fast and slow signals, the
 * rate ratio, the time base and the memory size. Moving signals changes the lists and the caption
 * at once; the device follows with Apply. The last test runs the pages on the shipped example
 * loggers and checks the limits of a rate ratio.
 */
#include "editor/pages/memory_pages.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

using Names = std::vector<std::string>;

TEST(RecordDuration, CaptionCountsWholeSlowCyclesOfTheMemory) {
  // Seconds are cut, not rounded: 98645 cycles of 0.1 s are 9864.5 s, shown as 02:44:24, and 2
  // slow signals need 4 bytes per 0.1 s, so 1024 bytes give 25.6 s, shown as 25. Kilobytes are cut
  // as well: 172800 / 1024 = 168.75 becomes 168. A memory of 0 or 0xFFFFFFFF counts as the largest
  // one, and with no signals the caption is empty, since there would be nothing to divide by.
  const struct {
    uint32_t fast, slow;
    double period;
    uint32_t ratio, memory;
    const char* caption;
  } cases[] = {
      // 2 x (4 x 10 + 2) = 84 bytes per slow cycle; 98645 of them fill the largest memory.
      {4, 2, 0.01, 10, 0, " Record Duration: 02:44:24 (if using 8092 KB Record Memory) "},
      {4, 2, 0.01, 10, 0xFFFFFFFF, " Record Duration: 02:44:24 (if using 8092 KB Record Memory) "},
      {1, 0, 1.0, 1, 172800, " Record Duration: 1 Day 00:00:00 (if using 168 KB Record Memory) "},
      {0, 1, 1.0, 1, 345610, " Record Duration: 2 Days 00:00:05 (if using 337 KB Record Memory) "},
      {0, 0, 0.01, 10, 0, ""},
      {0, 2, 0.001, 100, 1024, " Record Duration: 00:00:25 (if using 1 KB Record Memory) "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordDurationCaption(c.fast, c.slow, c.period, c.ratio, c.memory), c.caption)
        << c.fast << "/" << c.slow << " " << c.memory;
  }
}

class MemoryPagesTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
  }
  tDevice* device = nullptr;
};

TEST_F(MemoryPagesTest, MemorySizeInKilobytesOrMax) {
  MemoryPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::Memory);
  // The box holds kilobytes and the device bytes, so 4194303 is the largest entry: times 1024 it
  // is 4294966272, while 4194304 would give 2^32. The stored 0 stands for max, so a typed 0 comes
  // back as max.
  const struct {
    const char* text;
    uint32_t bytes;
    const char* shown;
  } cases[] = {{"2048", 2097152, "2048"}, {"max", 0, "max"}, {" MAX ", 0, "max"}, {"0", 0, "max"},
               {" 16", 16384, "16"}, {"-0", 0, "max"}, {"4194303", 4294966272u, "4194303"}};
  for (const auto& c : cases) {
    Show(page, node);
    view["MemorySize"].text = c.text;
    ASSERT_TRUE(Apply(page, node).Accepted());
    EXPECT_EQ(device->Record.MemorySize, c.bytes) << c.text;
    Show(page, node);
    EXPECT_EQ(view["MemorySize"].text, c.shown) << c.text;
  }
  // Sizes whose bytes do not fit 32 bits, negative ones, and texts that are no whole number (which
  // would be stored as "max" or as their leading digits) are refused and change nothing.
  for (const char* text : {"4194304", "-1", "99999999999999999999", "abc", "", "1000x", "1e999", "1.5", "maximum"}) {
    view["MemorySize"].text = text;
    const ReadBackOutcome outcome = Apply(page, node);
    EXPECT_EQ(outcome.invalid_control, "MemorySize") << text;
    EXPECT_EQ(outcome.tab_sheet, "MemoryPar") << text;
    EXPECT_EQ(view["MemorySize"].color, gui::ControlColor::Red) << text;
    EXPECT_EQ(device->Record.MemorySize, 4294966272u) << text;
  }
}

TEST_F(MemoryPagesTest, SegmentationNeedsMultiBlockSupport) {
  MemoryPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::Memory);
  device->Record.MultiBlock = 2;
  Show(page, node);
  EXPECT_TRUE(view["MemoryMultiBlock"].enabled);
  EXPECT_EQ(view["MemoryMultiBlock"].item_index, 2);
  view["MemoryMultiBlock"].item_index = 0;
  view["MemoryRingBuffer"].checked = true;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->Record.MultiBlock, 0u);
  EXPECT_EQ(device->Record.RingBuffer, 1);

  device->MultiBlockSupport = 0;
  device->Record.MultiBlock = 2;
  Show(page, node);
  EXPECT_FALSE(view["MemoryMultiBlock"].enabled);
  // The disabled box shows entry 1 while the device holds 2; Apply must skip it, or merely
  // applying the page would change the setting.
  EXPECT_EQ(view["MemoryMultiBlock"].item_index, 1);
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->Record.MultiBlock, 2u);
  EXPECT_FALSE(document.Modified);
}

TEST_F(MemoryPagesTest, SignalsMoveBetweenTheListsAndTheDurationFollows) {
  MemoryBlockPage page(view, services);
  TreeNode* fast = NodeOf(*device, NodeKind::MemoryCycle, 0);
  device->SampleCounter.TimeBase.Set(-2, 1);  // 0.01 s
  device->RateRatio = 10;
  // The second slow entry gets no source but still counts as a signal in the duration.
  device->Record.SlowRec.resize(2);
  device->Record.SlowRec[0].Source = tSimpleString("speed");
  device->Record.FastRec.resize(1);
  device->Record.FastRec[0].Source = tSimpleString("oil");
  device->AnalogIn[1].Name = tSimpleString("water");
  device->DigitalIn[1].Name = tSimpleString("Rpm");
  Show(page, fast);
  EXPECT_EQ(view["MemoryBlockRecBox"].items, Names{"oil"});
  const Names available = view["MemoryBlockAvailBox"].items;
  // speed is still offered although the slow cycle records it; oil is missing because this fast
  // cycle does. The order ignores case, as the later list with oil before Rpm shows.
  EXPECT_EQ(available, (Names{"Rpm", "speed", "water"}));
  // 1 fast and 2 slow signals: 2 x (1 x 10 + 2) = 24 bytes per slow cycle.
  EXPECT_EQ(view["MemoryBlockGroupBox"].text, RecordDurationCaption(1, 2, 0.01, 10, 0));

  // Several selected entries move at once; the duration follows before anything is applied.
  view["MemoryBlockAvailBox"].selection = {0, 2};
  page.MemoryBlockLeftButtonClick();
  EXPECT_EQ(view["MemoryBlockRecBox"].items, (Names{"oil", "Rpm", "water"}));
  EXPECT_EQ(view["MemoryBlockAvailBox"].items, Names{"speed"});
  EXPECT_TRUE(view["MemoryBlockAvailBox"].selection.empty());
  EXPECT_EQ(view["MemoryBlockGroupBox"].text, RecordDurationCaption(3, 2, 0.01, 10, 0));
  // The device keeps its single entry until Apply.
  EXPECT_EQ(device->Record.FastRec.size(), 1u);

  ASSERT_TRUE(Apply(page, fast).Accepted());
  ASSERT_EQ(device->Record.FastRec.size(), 3u);
  EXPECT_EQ(Text(device->Record.FastRec[0].Source), view["MemoryBlockRecBox"].items[0]);
  EXPECT_TRUE(document.Modified);

  // The same list applied again changes nothing.
  Show(page, fast);
  ASSERT_TRUE(Apply(page, fast).Accepted());
  EXPECT_FALSE(document.Modified);

  // The keys: Right Arrow in the recorded list moves out, Left Arrow in the available list in.
  view["MemoryBlockRecBox"].selection = {0};
  // 0x25 is Left Arrow: this list returns false for it, and the selected entry is still there for
  // 0x27, Right Arrow, to move out.
  EXPECT_FALSE(page.MemoryBlockRecBoxKeyDown(0x25));
  EXPECT_TRUE(page.MemoryBlockRecBoxKeyDown(0x27));
  EXPECT_EQ(view["MemoryBlockRecBox"].items.size(), 2u);
  page.MemoryBlockRightAllButtonClick();
  EXPECT_TRUE(view["MemoryBlockRecBox"].items.empty());
  EXPECT_EQ(view["MemoryBlockAvailBox"].items, (Names{"oil", "Rpm", "speed", "water"}));
  // With just the slow signals left, a slow cycle takes 2 x (0 x 10 + 2) = 4 bytes.
  EXPECT_EQ(view["MemoryBlockGroupBox"].text, RecordDurationCaption(0, 2, 0.01, 10, 0));
  page.MemoryBlockLeftAllButtonClick();
  EXPECT_TRUE(view["MemoryBlockAvailBox"].items.empty());
}

TEST_F(MemoryPagesTest, ASignalGroupShowsNoDuration) {
  MemoryBlockPage page(view, services);
  TreeNode* group = NodeOf(*device, NodeKind::SignalGroup);
  ASSERT_NE(group, nullptr);
  device->SignalGroups[0].Signals.resize(1);
  device->SignalGroups[0].Signals[0].Source = tSimpleString("speed");
  // Text put here beforehand shows that Show clears the caption for a group; an empty start would
  // prove nothing.
  view["MemoryBlockGroupBox"].text = "left from a cycle";
  Show(page, group);
  EXPECT_EQ(view["MemoryBlockRecBox"].items, Names{"speed"});
  EXPECT_EQ(view["MemoryBlockGroupBox"].text, "");
  view["MemoryBlockAvailBox"].selection = {0};
  page.MemoryBlockLeftButtonClick();
  EXPECT_EQ(view["MemoryBlockGroupBox"].text, "");
  ASSERT_TRUE(Apply(page, group).Accepted());
  EXPECT_EQ(device->SignalGroups[0].Signals.size(), 2u);
}

}  // namespace
}  // namespace qv::editor

#include "editor/pages/device_page.h"

namespace qv::editor {
namespace {

// The shipped example loggers: two inputs recorded in the fast cycle at 10 ms with the slow cycle
// of 10 fast cycles last hours in the largest memory, and the rate ratio takes 1 to 64 and says so.
TEST_F(MemoryPagesTest, TheShippedExampleLoggersRecordForHoursAndTakeTheirRateRatios) {
  const std::string examples = std::string(QV_SOURCE_DIR) + "/devman/data/examples/";
  for (const char* file : {"mx40r.DAT", "mx40.DAT"}) maker.client.AddDriverFile(examples + file);
  // Both files have to be added before the driver list is read.
  maker.drivers.ReadDriverList();
  // MX40 has to come last: the part after the loop takes the last device in the tree as mx40.
  for (const char* id : {"MX40R", "MX40"}) {
    SCOPED_TRACE(id);
    TreeNode* node = AddDevice(document, maker.drivers, id, &maker.error);
    ASSERT_NE(node, nullptr) << maker.error;
    tDevice& logger = *document.GetDevice(node);
    logger.AnalogIn[0].Name = tSimpleString("oil");
    logger.AnalogIn[1].Name = tSimpleString("water");
    MemoryBlockPage memory(view, services);
    TreeNode* fast = NodeOf(logger, NodeKind::MemoryCycle, 0);
    Show(memory, fast);
    view["MemoryBlockAvailBox"].selection = {0, 1};
    memory.MemoryBlockLeftButtonClick();
    // 2 x (2 x 10) = 40 bytes per slow cycle; 207155 of them fill 8092 KB: 20715 s.
    EXPECT_EQ(view["MemoryBlockGroupBox"].text, " Record Duration: 05:45:15 (if using 8092 KB Record Memory) ");
    ASSERT_TRUE(Apply(memory, fast).Accepted());
    EXPECT_EQ(logger.Record.FastRec.size(), 2u);
  }

  // The logger outside the "F6B" family lets the user set the ratio.
  tDevice& mx40 = *document.GetDevice(document.DevicesRoot()->Child(document.DevicesRoot()->ChildCount() - 1));
  DevicePage page(view, services);
  Show(page, mx40.Node);
  ASSERT_TRUE(view["DeviceRateRatio"].enabled);
  EXPECT_EQ(view["DeviceRateRatio"].text, "10");
  view["DeviceRateRatio"].text = "64";
  ASSERT_TRUE(Apply(page, mx40.Node).Accepted());
  EXPECT_EQ(mx40.RateRatio, 64u);
  // Checked before 65 is tried, so that the one message counted afterwards belongs to that
  // refusal.
  EXPECT_TRUE(ui.shown().empty());
  view["DeviceRateRatio"].text = "65";
  EXPECT_EQ(Apply(page, mx40.Node).invalid_control, "DeviceRateRatio");
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "The Rate Ratio of this device is a whole number from 1 to 64.");
  EXPECT_EQ(mx40.RateRatio, 64u);
}

}  // namespace
}  // namespace qv::editor

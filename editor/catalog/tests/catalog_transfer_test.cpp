/*
 * Checks that the settings of an input move from its page into a catalog entry's map and back. A
 * test shows a node on its page, fills controls, and calls SaveToCatalogEntry or
 * LoadFromCatalogEntry, which work on the controls of the one view that the pages share; Apply
 * then carries the controls' values into the device's input. Show has to come before a save or
 * load, since it fills the page from the input and settles which tabs are visible. Expected values
 * therefore tell the three stages apart: what the map holds, what the controls show and what the
 * device stores.
 */
#include "editor/catalog/catalog_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "editor/catalog/catalog_file.h"
#include "editor/pages/analog_in_page.h"
#include "editor/pages/digital_in_page.h"
#include "editor/pages/serial_logic_pages.h"
#include "editor/pages/tests/page_fixture.h"
#include "model/settings/settings.h"

namespace qv::editor {
namespace {

// The keys come in the map's own order, so comparing the result with a list checks that order as
// well as the exact set.
std::vector<std::string> Keys(const tVariantMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first.text);
  return keys;
}

// The three pages are built on the same view, and the bundle handed to the transfer functions
// points at these members. GoogleTest builds a new fixture for each test, so a changed control or
// decimal point does not reach the next one.
class CatalogTransferTest : public testing::PageFixture {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests can use the device
  // without checking it for null.
  void SetUp() override {
    std::filesystem::create_directories(settings.File("calc"));
    ASSERT_TRUE(SetDirectory("Calc", settings.File("calc")));
    ASSERT_TRUE(SetDirectory("CalcBin", settings.File("calcbin")));
    // Both streams are temporaries that close at the end of their statement, so the table files
    // are complete before the device is made and a page looks for them. The unit "bar" of the Out
    // channel is what a saved entry later holds as "TableUnit".
    std::ofstream(settings.File("calc/curve.tab"))
        << "[Table]\nExt=dat\nChan0=In,V,0,0,0,0,0,0, 0,0,0,0,0,0\nChan1=Out,bar,0,0,0,0,0,0, 0,65535,-1,9,0,8\n";
    std::ofstream(settings.File("calc/curve.dat")) << "0 1\n1 4\n2 9\n";
    device = PlainDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    device->AnalogIn[0].Name = tSimpleString("AI1");
    device->AnalogIn[1].Name = tSimpleString("oil");
    device->UpdateInputList();
    pages.view = &view;
    pages.analog = &analog;
    pages.digital = &digital;
    pages.serial = &serial;
  }
  // Picks a table as a user would: the index is set first, then the change handler runs by hand,
  // as it reads the new choice. The table must be in the list; for an unknown name the index would
  // equal the number of items, one past the last.
  void Choose(const std::string& table) {
    auto& entries = view["AnalogInItemTableName"].items;
    view["AnalogInItemTableName"].item_index = static_cast<int>(std::find(entries.begin(), entries.end(), table) - entries.begin());
    analog.AnalogInItemTableNameChange();
  }

  tDevice* device = nullptr;
  AnalogInPage analog{view, services};
  DigitalInPage digital{view, services};
  SerialInItemPage serial{view, services};
  CatalogPages pages;
};

TEST_F(CatalogTransferTest, AnalogEntriesHoldTheTableKeysOnlyWithATable) {
  TreeNode* node = NodeOf(*device, NodeKind::AnalogIn, 0);
  Show(analog, node);
  // Saving copies this text as it is, while loading reads the number in front: "12,5 typed" comes
  // back on the other input's page as "12.5" and is applied as 12.5.
  view["AnalogInItemPhys1"].text = "12,5 typed";
  view["AnalogInItemDisableOffsetMovement"].checked = true;
  tVariantMap map{{tVariant("Stale"), tVariant("kept by the caller's map")}};
  ASSERT_TRUE(SaveToCatalogEntry(pages, node, map));
  // Saving does not write this key itself, so it is taken out to leave just the keys that saving
  // put in.
  map.erase(tVariant("Stale"));
  EXPECT_EQ(Keys(map), (std::vector<std::string>{"CalOptions", "Phys0", "Phys1", "Range0", "Range100", "TableName",
                                                 "TableSignalName", "Unit", "Volt0", "Volt1"}));
  EXPECT_EQ(FindVariantStringByName(map, "Phys1"), "12,5 typed");  // as typed, unchecked
  // The two check boxes are bits of one number: 1 for two-point calibration, 2 for offset
  // movement. With only the second checked the value is 2.
  EXPECT_EQ(FindVariant(map, tVariant("CalOptions")).number, 2.0);

  Choose("curve");
  view["AnalogInItemTableSignalName"].text = "p_lin";
  tVariantMap with_table;
  ASSERT_TRUE(SaveToCatalogEntry(pages, node, with_table));
  // Seven more than the ten keys of an entry without a table.
  EXPECT_EQ(with_table.size(), 17u);
  EXPECT_EQ(FindVariantStringByName(with_table, "TableName"), "curve");
  EXPECT_EQ(FindVariantStringByName(with_table, "TableUnit"), "bar");

  // Loaded into the other input: the table is attached, then the entry's table values win.
  TreeNode* other = NodeOf(*device, NodeKind::AnalogIn, 1);
  Show(analog, other);
  // Changed in the entry alone, so the "7.5" expected on the page can come neither from the
  // table's file nor from the first input.
  with_table[tVariant("TableRange100")] = tVariant("7,5");
  ASSERT_TRUE(LoadFromCatalogEntry(pages, other, with_table));
  EXPECT_EQ(view["AnalogInItemTableName"].items[view["AnalogInItemTableName"].item_index], "curve");
  EXPECT_EQ(view["AnalogInItemTableSignalName"].text, "p_lin");
  EXPECT_EQ(view["AnalogInItemTableRange100"].text, "7.5");
  EXPECT_EQ(view["AnalogInItemPhys1"].text, "12.5");
  EXPECT_TRUE(view["AnalogInItemDisableOffsetMovement"].checked);
  EXPECT_FALSE(view["AnalogInItemDisableTwoPointCalibration"].checked);
  // Until this apply the loaded values stand only in the controls. The second input was never
  // typed into, so its 12.5 has come by way of the entry.
  EXPECT_TRUE(Apply(analog, other).Accepted());
  EXPECT_EQ(device->AnalogIn[1].Phys1, 12.5);
}

TEST_F(CatalogTransferTest, LoadingReadsNumberFieldsBitsAndTablesByTheirRules) {
  TreeNode* node = NodeOf(*device, NodeKind::AnalogIn, 0);
  const struct {
    const char* cal_options;
    bool two_point, offset;
  } options[] = {{"3", true, true}, {"2", false, true}, {"0", false, false}, {nullptr, false, false}};
  for (const auto& o : options) {
    // Shown anew in each round, so that no round starts from the fields the previous one loaded.
    Show(analog, node);
    // Covers a number with a comma and a spare zero ("2,50" becomes "2.5"), an empty text and a
    // text that is no number (both become "0").
    tVariantMap map{{tVariant("Phys0"), tVariant("2,50")}, {tVariant("Phys1"), tVariant("")},
                    {tVariant("Volt0"), tVariant("volts")}};
    // A null option stands for an entry without the key, which must clear both boxes just as "0"
    // does.
    if (o.cal_options) map[tVariant("CalOptions")] = tVariant(o.cal_options);
    // Checked beforehand so that the rounds expecting false prove that loading clears the box,
    // rather than finding it clear already.
    view["AnalogInItemDisableTwoPointCalibration"].checked = true;
    ASSERT_TRUE(LoadFromCatalogEntry(pages, node, map));
    EXPECT_EQ(view["AnalogInItemPhys0"].text, "2.5");
    EXPECT_EQ(view["AnalogInItemPhys1"].text, "0");
    EXPECT_EQ(view["AnalogInItemVolt0"].text, "0");
    EXPECT_EQ(view["AnalogInItemUnit"].text, "");  // a missing text key empties its field
    EXPECT_EQ(view["AnalogInItemDisableTwoPointCalibration"].checked, o.two_point) << o.cal_options;
    EXPECT_EQ(view["AnalogInItemDisableOffsetMovement"].checked, o.offset) << o.cal_options;
  }

  // A table that is gone: no table is chosen and the table fields still take the entry's values;
  // without a table name they are not read.
  Show(analog, node);
  view["AnalogInItemTableSignalName"].text = "before";
  // Sets the sign used for showing numbers, so it has to be in place before the load: the entry's
  // "1.25" then appears as "1,25".
  pages.decimal_point = ',';
  tVariantMap gone{{tVariant("TableName"), tVariant("gone")}, {tVariant("TableSignalName"), tVariant("s")},
                   {tVariant("TablePhys1"), tVariant("1.25")}};
  ASSERT_TRUE(LoadFromCatalogEntry(pages, node, gone));
  // Item 0 is the choice of no table.
  EXPECT_EQ(view["AnalogInItemTableName"].item_index, 0);
  EXPECT_EQ(view["AnalogInItemTableSignalName"].text, "s");
  EXPECT_EQ(view["AnalogInItemTablePhys1"].text, "1,25");
  gone.erase(tVariant("TableName"));
  gone[tVariant("TableSignalName")] = tVariant("t");
  ASSERT_TRUE(LoadFromCatalogEntry(pages, node, gone));
  EXPECT_EQ(view["AnalogInItemTableSignalName"].text, "s");
}

TEST_F(CatalogTransferTest, DigitalPulseKeysFollowThePulseTab) {
  TreeNode* node = NodeOf(*device, NodeKind::DigitalIn, 0);
  // A reference into the device's own item: changes made through it take effect on the page at the
  // next Show.
  tDigitalIn& input = *node->Data()->ItemAs<tDigitalIn>();
  // The pulse tab is visible only while the input has resolution steps; the sizes 2, 0 and 1 in
  // this test switch it on, off and on again.
  input.ResolutionSteps.SetSize(2);
  input.ResolutionSteps[0] = 1, input.ResolutionSteps[1] = 10;
  input.PulseResolutionBase = 1e-6;
  input.PulseResolution = 1e-5;
  input.PulseUnit = -6;
  Show(digital, node);
  ASSERT_TRUE(view["DigitalInItemPulseDuration"].visible);
  tVariantMap with_pulses;
  ASSERT_TRUE(SaveToCatalogEntry(pages, node, with_pulses));
  EXPECT_EQ(with_pulses.size(), 26u);
  EXPECT_EQ(FindVariantStringByName(with_pulses, "PulseUnit"), "\xB5s");

  // The unit travels through a catalog file and comes back unchanged.
  qv::testing::ScratchDirectory scratch;
  tCatalog catalog;
  catalog.push_back({"DigitalInItem\\wheel", with_pulses});
  ASSERT_TRUE(catalog.Write(scratch.File("c.cat")));
  // Reading replaces what the catalog held, so the entry below comes from the file and not from
  // the push_back above.
  ASSERT_TRUE(catalog.Read(scratch.File("c.cat")));
  tVariantMap read = catalog[0].Properties;
  EXPECT_EQ(FindVariantStringByName(read, "PulseUnit"), "\xB5s");

  // Index keys decide; "Mode" is ignored; the track bar takes the whole part; a missing edge key
  // leaves both edges unchecked.
  read[tVariant("Mode")] = tVariant("Switch");
  read[tVariant("ModeIndex")] = tVariant("3");
  read[tVariant("DynamicLevel")] = tVariant("2.7");
  read.erase(tVariant("TriggerEdge"));
  read[tVariant("PulseUnitIndex")] = tVariant("2");
  ASSERT_TRUE(LoadFromCatalogEntry(pages, node, read));
  EXPECT_EQ(view["DigitalInItemMode"].items[view["DigitalInItemMode"].item_index], "Pulse Duration Signal");
  EXPECT_EQ(view["DigitalInItemDynamicLevel"].value, 2);
  EXPECT_FALSE(view["DigitalInItemRisingEdge"].checked);
  EXPECT_FALSE(view["DigitalInItemFallingEdge"].checked);
  EXPECT_EQ(view["DigitalInItemPulseUnit"].item_index, 2);

  // Without the tab neither saving nor loading touches the pulse settings.
  input.ResolutionSteps.SetSize(0);
  Show(digital, node);
  ASSERT_FALSE(view["DigitalInItemPulseDuration"].visible);
  tVariantMap without;
  ASSERT_TRUE(SaveToCatalogEntry(pages, node, without));
  // Eight fewer than the 26 keys saved with the tab visible.
  EXPECT_EQ(without.size(), 18u);
  // Differs from the entry's index 2, so a load that did touch the hidden tab would show.
  view["DigitalInItemPulseUnit"].item_index = 1;
  ASSERT_TRUE(LoadFromCatalogEntry(pages, node, read));
  EXPECT_EQ(view["DigitalInItemPulseUnit"].item_index, 1);
  // An entry without pulse keys leaves a shown tab as it is.
  input.ResolutionSteps.SetSize(1);
  Show(digital, node);
  view["DigitalInItemPulseUnit"].item_index = 3;
  ASSERT_TRUE(LoadFromCatalogEntry(pages, node, without));
  EXPECT_EQ(view["DigitalInItemPulseUnit"].item_index, 3);
}

// An entry without "TriggerEdge" (or, for a pulse-duration input, "TriggerLevel") leaves its pair
// unchecked: the apply after the load refuses the pair until the user chooses, and stores the choice,
// never the edge the input had or one the user did not see.
TEST_F(CatalogTransferTest, AnEntryWithoutAnEdgeIsStoredOnlyOnceTheUserChoosesOne) {
  TreeNode* node = NodeOf(*device, NodeKind::DigitalIn, 0);
  tDigitalIn& input = *node->Data()->ItemAs<tDigitalIn>();
  // With these values the edge and "Phys1" are the only things the page can refuse below, and each
  // refusal can be put down to one of them.
  input.Pulses = 1, input.Resolution = 1, input.Prescale = 1;
  input.Freq0 = 0, input.Freq1 = 1000, input.Phys0 = 0, input.Phys1 = 1000, input.Range0 = 0, input.Range100 = 1000;
  // The field holds the pair of boxes as one number: 1 checks the rising edge, 2 the falling edge.
  input.FallingEdge = 1;
  Show(digital, node);
  ASSERT_TRUE(view["DigitalInItemRisingEdge"].checked);
  tVariantMap entry;
  ASSERT_TRUE(SaveToCatalogEntry(pages, node, entry));
  entry.erase(tVariant("TriggerEdge"));
  entry[tVariant("Phys1")] = tVariant("0");  // equal to "Phys0": the page refuses the pair as well
  ASSERT_TRUE(LoadFromCatalogEntry(pages, node, entry));
  EXPECT_FALSE(Apply(digital, node).Accepted());
  EXPECT_FALSE(view["DigitalInItemRisingEdge"].checked);
  EXPECT_FALSE(view["DigitalInItemFallingEdge"].checked);
  EXPECT_EQ(view["DigitalInItemRisingEdge"].color, gui::ControlColor::Red);

  view["DigitalInItemPhys1"].text = "1000";
  // The number pair is mended, so the missing edge alone refuses now. The outcome names the first
  // box of the pair and its tab, and the input keeps its edge 1.
  const ReadBackOutcome mended = Apply(digital, node);
  EXPECT_FALSE(mended.Accepted());
  EXPECT_EQ(mended.invalid_control, "DigitalInItemRisingEdge");
  EXPECT_EQ(mended.tab_sheet, "DigitalInItemFreq");
  EXPECT_EQ(input.FallingEdge, 1u);
  EXPECT_EQ(input.Phys1, 1000);

  view["DigitalInItemFallingEdge"].checked = true;
  ASSERT_TRUE(Apply(digital, node).Accepted());
  EXPECT_EQ(input.FallingEdge, 2u);
  EXPECT_EQ(view["DigitalInItemRisingEdge"].color, gui::ControlColor::Normal);

  // The level of a pulse-duration input likewise.
  input.ResolutionSteps.SetSize(1);
  input.ResolutionSteps[0] = 1;
  input.PulseResolutionBase = 1e-6;
  input.HighLevel = 1;
  Show(digital, node);
  // Index 3 is the pulse-duration mode, in which the level pair is needed in place of the edge
  // pair.
  view["DigitalInItemMode"].item_index = 3;
  view["DigitalInItemHighLevel"].checked = false;
  const ReadBackOutcome no_level = Apply(digital, node);
  EXPECT_EQ(no_level.invalid_control, "DigitalInItemHighLevel");
  EXPECT_EQ(no_level.tab_sheet, "DigitalInItemPulseDuration");
  view["DigitalInItemLowLevel"].checked = true;
  ASSERT_TRUE(Apply(digital, node).Accepted());
  EXPECT_EQ(input.HighLevel, 2u);
}

TEST_F(CatalogTransferTest, SerialEntriesAndOtherKinds) {
  TreeNode* node = NodeOf(*device, NodeKind::SerialIn, 0);
  Show(serial, node);
  tVariantMap map;
  ASSERT_TRUE(SaveToCatalogEntry(pages, node, map));
  EXPECT_EQ(Keys(map), (std::vector<std::string>{"Address", "Bit0", "Bit1", "Phys0", "Phys1", "Range0", "Range100", "Unit"}));
  // The address is carried as text, so its leading zeros survive the load.
  map[tVariant("Address")] = tVariant("00ff");
  map[tVariant("Unit")] = tVariant("rpm");
  ASSERT_TRUE(LoadFromCatalogEntry(pages, node, map));
  EXPECT_EQ(view["SerialInItemAddress"].text, "00ff");
  EXPECT_EQ(view["SerialInItemUnit3"].text, "rpm");

  TreeNode* logic = NodeOf(*device, NodeKind::LogicIn, 0);
  tVariantMap untouched{{tVariant("x"), tVariant("y")}};
  // Logic inputs have no catalog entries, and a null node is refused in the same way: the calls
  // return false and the map keeps its single key.
  EXPECT_FALSE(SaveToCatalogEntry(pages, logic, untouched));
  EXPECT_FALSE(LoadFromCatalogEntry(pages, logic, untouched));
  EXPECT_FALSE(SaveToCatalogEntry(pages, nullptr, untouched));
  EXPECT_EQ(untouched.size(), 1u);
}

}  // namespace
}  // namespace qv::editor

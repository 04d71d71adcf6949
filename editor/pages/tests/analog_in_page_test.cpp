/*
 * Drives AnalogInPage as a user would, against a plain device and two small table files written
 * for each test. A test shows the node, changes control states, calls the page's handlers by hand
 * where a user action would trigger them, and applies. It then checks the outcome, the controls
 * and the tAnalogIn behind the node. Covered are attaching and losing a linearisation table,
 * naming the curve signal, the computed info tab and the multiplexer tab.
 */
#include "editor/pages/analog_in_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "editor/pages/tests/page_fixture.h"
#include "model/settings/settings.h"

namespace qv::editor {
namespace {

class AnalogInPageTest : public testing::PageFixture {
 protected:
  // The tables and directories have to be in place before the first Show, which builds the list of
  // tables. The names are set before the device's input list and names are updated, so that the
  // name checks see them.
  void SetUp() override {
    for (const char* dir : {"calc", "calcbin"}) std::filesystem::create_directories(settings.File(dir));
    ASSERT_TRUE(SetDirectory("Calc", settings.File("calc")));
    ASSERT_TRUE(SetDirectory("CalcBin", settings.File("calcbin")));
    // "curve": input in V, output in bar mapping raw 0..65535 to -1..9, working range 0..8;
    // "raw": an output column without a scale.
    WriteTable("curve", "0,65535,-1,9,0,8");
    WriteTable("raw", "0,0,0,0,0,0");
    device = PlainDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    node = NodeOf(*device, NodeKind::AnalogIn, 0);
    input = node->Data()->ItemAs<tAnalogIn>();
    // Ties the tree node to the array element, so the tests may change the channel through either
    // of them.
    ASSERT_EQ(input, &device->AnalogIn[0]);
    device->AnalogIn[0].Name = tSimpleString("AI1");
    // A second channel with a known name gives the naming test something to collide with.
    device->AnalogIn[1].Name = tSimpleString("oil");
    device->UpdateInputList();
    device->UpdateInputNames();
  }

  // The scale string supplies the last six fields of the output channel's line: two raw ends, the
  // two values they map to, and the two ends of the working range. The points go to a .dat file of
  // the same base name, as Ext says. Each stream is a temporary that closes at the end of its
  // statement, so the files are complete when the page reads them.
  void WriteTable(const std::string& name, const std::string& output_scale) {
    std::ofstream(settings.File("calc/" + name + ".tab"))
        << "[Table]\nExt=dat\nChan0=In,V,0,0,0,0,0,0, 0,0,0,0,0,0\nChan1=Out,bar,0,0,0,0,0,0, " << output_scale << "\n";
    std::ofstream(settings.File("calc/" + name + ".dat")) << "0 1\n1 4\n2 9\n";
  }
  void Show() { PageFixture::Show(page, node); }
  ReadBackOutcome Apply() { return PageFixture::Apply(page, node); }
  // Selects a table by name and then calls the change handler, since setting the index alone only
  // alters the control's state. A failed assertion here leaves this helper, not the calling test.
  void Choose(const std::string& table) {
    const std::vector<std::string>& entries = view["AnalogInItemTableName"].items;
    const auto found = std::find(entries.begin(), entries.end(), table);
    ASSERT_NE(found, entries.end()) << table;
    view["AnalogInItemTableName"].item_index = static_cast<int>(found - entries.begin());
    page.AnalogInItemTableNameChange();
  }

  AnalogInPage page{view, services};
  tDevice* device = nullptr;
  TreeNode* node = nullptr;
  tAnalogIn* input = nullptr;
};

TEST_F(AnalogInPageTest, AttachingATableTakesItsUnitsAndScale) {
  // Differs from the V of the tables, so that the V expected below can only have come from the
  // table.
  input->Unit = tSimpleString("mV");
  Show();
  EXPECT_EQ(view["AnalogInItemTableName"].items, (std::vector<std::string>{"", "curve", "raw"}));
  EXPECT_EQ(view["AnalogInItemTableName"].item_index, 0);
  EXPECT_FALSE(view["AnalogInItemTablePhys0"].enabled);
  EXPECT_TRUE(view["AnalogInItemUnit"].enabled);

  Choose("curve");
  EXPECT_FALSE(view["AnalogInItemUnit"].enabled);
  EXPECT_EQ(view["AnalogInItemUnit"].color, gui::ControlColor::ButtonFace);
  EXPECT_EQ(view["AnalogInItemUnit"].text, "V");
  EXPECT_EQ(view["AnalogInItemUnit4"].text, "V");
  EXPECT_EQ(view["AnalogInItemTableUnit"].text, "bar");
  EXPECT_EQ(view["AnalogInItemTableRefUnit2"].text, "bar");
  EXPECT_EQ(view["AnalogInItemTableUnit3"].text, "bar");
  EXPECT_EQ(view["AnalogInItemTableSignalName"].text, kDefaultTableSignalName);
  // Both columns start with the ends of the table's own scale, -1 and 9, so the extra scaling
  // changes nothing until the user edits it.
  for (const char* control : {"AnalogInItemTablePhys0", "AnalogInItemTableBit0"}) EXPECT_EQ(view[control].text, "-1");
  for (const char* control : {"AnalogInItemTablePhys1", "AnalogInItemTableBit1"}) EXPECT_EQ(view[control].text, "9");
  EXPECT_EQ(view["AnalogInItemTableRange100"].text, "8");
  EXPECT_TRUE(view["AnalogInItemTableBit0"].enabled);

  // Back to no curve: the unit is editable again and keeps its text.
  Choose("");
  EXPECT_TRUE(view["AnalogInItemUnit"].enabled);
  // The unit taken from the table remains; the earlier mV does not come back.
  EXPECT_EQ(view["AnalogInItemUnit"].text, "V");
  EXPECT_EQ(view["AnalogInItemTableUnit"].text, "");
  EXPECT_FALSE(view["AnalogInItemTableBit0"].enabled);

  // Without an output scale the ordinates read "min" and "max": refused until they are numbers.
  Choose("raw");
  EXPECT_EQ(view["AnalogInItemTableBit0"].text, "min");
  EXPECT_EQ(view["AnalogInItemTableBit1"].text, "max");
  EXPECT_EQ(view["AnalogInItemTablePhys0"].text, "0");
  view["AnalogInItemTablePhys1"].text = "100";
  // The physical ends are now 0 and 100, a valid pair, which leaves the words min and max as the
  // ordinates to be refused. Bit0 is reported and Bit1 is coloured as well, because the two are
  // checked as a pair.
  const ReadBackOutcome outcome = Apply();
  EXPECT_EQ(outcome.invalid_control, "AnalogInItemTableBit0");
  EXPECT_EQ(outcome.tab_sheet, "AnalogInItemTable");
  EXPECT_EQ(view["AnalogInItemTableBit1"].color, gui::ControlColor::Red);
  // A refused page stores nothing, so the input still has no table.
  EXPECT_TRUE(input->Table.TableName.empty());

  view["AnalogInItemTableBit0"].text = "0";
  view["AnalogInItemTableBit1"].text = "65535";
  view["AnalogInItemTableRange100"].text = "100";  // the table gives no working range either
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(Text(input->Table.TableName), "raw");
  EXPECT_EQ(Text(input->Unit), "V");
  // The signal name control was left at its default template, which resolves with the input's name
  // AI1.
  EXPECT_EQ(Text(input->TableInput.Name), "AI1 (lin)");
  EXPECT_EQ(input->TableBit1, 65535.0);
  // Accepting the page also puts the curve's signal into the device's list of inputs.
  EXPECT_NE(std::find(device->Inputs.begin(), device->Inputs.end(), &input->TableInput), device->Inputs.end());
}

// Runs one page through pairs of input name and signal template. In the second case del names the
// text to cut from the source: AI2 loses its 2 and gains an x, giving AIx. A template that yields
// the input's own name, or the name oil of the other channel, is refused at the signal name. An
// empty input name is refused only with a curve attached, a duplicate one in both cases.
TEST_F(AnalogInPageTest, NameTemplatesOfTheCurveSignal) {
  const struct {
    bool curve;
    const char* name;
    const char* signal_template;
    const char* refused;  // empty: accepted
    const char* signal;   // the curve signal's name once accepted
  } cases[] = {
      {true, "AI1", "<src>_lin", "", "AI1_lin"},
      {true, "AI2", "<src del=\"2\">x", "", "AIx"},
      {true, "AI1", "<src>", "AnalogInItemTableSignalName", ""},
      {true, "AI1", "oil", "AnalogInItemTableSignalName", ""},
      {true, "", "curve", "AnalogInItemName", ""},
      {true, "oil", "<src>_lin", "AnalogInItemName", ""},
      {false, "", "<src>", "", ""},
      {false, "oil", "", "AnalogInItemName", ""},
  };
  for (const auto& c : cases) {
    // An accepted case leaves its name and table in the input, so each pass starts again from AI1
    // without a table and rebuilds the input list before showing the page.
    input->Table.TableName = tSimpleString();
    input->Name = tSimpleString("AI1");
    device->UpdateInputList();
    Show();
    if (c.curve) Choose("curve");
    view["AnalogInItemName"].text = c.name;
    view["AnalogInItemTableSignalName"].text = c.signal_template;
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.invalid_control, c.refused) << c.name << " " << c.signal_template;
    if (outcome.Accepted() && c.curve) {
      EXPECT_EQ(Text(input->TableInput.Name), c.signal) << c.signal_template;
    }
  }
}

// The converter covers -5 to 5 V and the points map 0 to 10 V onto 0 to 100 bar, which is 10 bar
// per volt. The ends are therefore -50 and 50 bar, beyond the lower point as well as short of the
// upper one.
TEST_F(AnalogInPageTest, InfoTabShowsTheRangeOfTheCurrentPoints) {
  input->ConverterRaw0 = 0, input->ConverterRaw1 = 65535;
  input->ConverterVolt0 = -5, input->ConverterVolt1 = 5;
  input->Phys0 = 0, input->Phys1 = 100, input->Volt0 = 0, input->Volt1 = 10;
  input->Unit = tSimpleString("bar");
  Show();
  EXPECT_EQ(view["AnalogInItemMinVolt"].text, "-5 V");
  EXPECT_EQ(view["AnalogInItemMaxBit"].text, "65535");
  EXPECT_EQ(view["AnalogInItemMinPhys"].text, "-50 bar");
  EXPECT_EQ(view["AnalogInItemMaxPhys"].text, "50 bar");
  EXPECT_TRUE(view["AnalogInItemMaxPhys"].read_only);

  // The points on the page, not the stored ones; equal ends show no physical range and are refused.
  view["AnalogInItemPhys1"].text = "0";
  // The handler takes no node, so the document has to name the edited one before the call.
  document.EditNode = node;
  page.AnalogInItemInfoEnter();
  EXPECT_EQ(view["AnalogInItemMinPhys"].text, "");
  EXPECT_EQ(view["AnalogInItemMaxPhys"].text, "");
  const ReadBackOutcome outcome = Apply();
  EXPECT_EQ(outcome.invalid_control, "AnalogInItemPhys0");
  EXPECT_EQ(outcome.tab_sheet, "AnalogInItemPar");
  EXPECT_EQ(view["AnalogInItemPhys1"].color, gui::ControlColor::Red);
}

// The steps build on each other: the signal flag stored by the first Apply is the value that the
// last part expects to survive.
TEST_F(AnalogInPageTest, MultiplexerTabRules) {
  Show();
  ASSERT_TRUE(view["AnalogInItemMpx"].visible);
  EXPECT_TRUE(view["AnalogInItemMpxOverlayChannel"].visible);
  EXPECT_EQ(view["AnalogInItemMpxSettlingTime"].text, "");  // not set

  // Automatic de-multiplexing forces the overlay; without it the overlay keeps its state.
  view["AnalogInItemMpxAutoCalc"].checked = true;
  page.AnalogInItemMpxAutoCalcClick();
  EXPECT_TRUE(view["AnalogInItemMpxOverlayChannel"].checked);
  EXPECT_FALSE(view["AnalogInItemMpxOverlayChannel"].enabled);
  view["AnalogInItemMpxAutoCalc"].checked = false;
  page.AnalogInItemMpxAutoCalcClick();
  EXPECT_TRUE(view["AnalogInItemMpxOverlayChannel"].checked);
  EXPECT_TRUE(view["AnalogInItemMpxOverlayChannel"].enabled);

  // A multiplexer signal switches the device's multiplexer on.
  device->MpxEnabled = 0;
  // MpxEnabled was cleared just before, so the 1 expected below must come from Apply.
  view["AnalogInItemMpxSignal"].checked = true;
  // A decimal comma is accepted and gives 2.5. The blank text further down stores -1, the value
  // for a time that is not set.
  view["AnalogInItemMpxSettlingTime"].text = "2,5";
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(input->MpxSignal, 1);
  EXPECT_EQ(input->MpxSettlingTime, 2.5);
  EXPECT_EQ(device->MpxEnabled, 1);
  view["AnalogInItemMpxSettlingTime"].text = " ";
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(input->MpxSettlingTime, -1.0);

  device->MpxAlwaysOverlayChannelNumber = 1;
  device->MpxUseRawAnalogIn = 1;
  Show();
  EXPECT_FALSE(view["AnalogInItemMpxOverlayChannel"].visible);
  EXPECT_FALSE(view["AnalogInItemMpxSettlingTimeGroupBox"].visible);

  // A sub-channel of the multiplexed channel has no multiplexer tab, nor has a device without a
  // multiplexer; their values stay.
  TreeNode* sub = NodeOf(*device, NodeKind::AnalogIn, 1);
  ASSERT_EQ(sub->Parent(), node);
  // Opens the multiplexer tab first, so that Show has to move the page control off a tab it is
  // about to hide; it falls back to the parameter tab.
  view["AnalogInItemPageControl"].text = "AnalogInItemMpx";
  PageFixture::Show(page, sub);
  EXPECT_FALSE(view["AnalogInItemMpx"].visible);
  EXPECT_EQ(view["AnalogInItemPageControl"].text, "AnalogInItemPar");
  device->MaxMpxMode = 0;
  Show();
  EXPECT_FALSE(view["AnalogInItemMpx"].visible);
  // The cleared box sits on a hidden tab, so Apply must ignore it and MpxSignal keeps its 1.
  view["AnalogInItemMpxSignal"].checked = false;
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(input->MpxSignal, 1);
}

TEST_F(AnalogInPageTest, ACurveWhoseFileWentIsDetachedByTheNextApply) {
  Show();
  Choose("curve");
  ASSERT_TRUE(Apply().Accepted());
  ASSERT_EQ(Text(input->Table.TableName), "curve");
  // Removing the .tab file is enough to take the table out of the list, even though its .dat file
  // stays.
  std::filesystem::remove(settings.File("calc/curve.tab"));
  Show();
  EXPECT_EQ(view["AnalogInItemTableName"].item_index, 0);
  EXPECT_TRUE(page.TableChoice().Table.TableName.empty());
  // Any value other than 0 will do: the 0 expected after Apply shows that detaching the table
  // resets the time.
  device->LastProgramTime = 1;
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_TRUE(input->Table.TableName.empty());
  EXPECT_EQ(device->LastProgramTime, 0.0);
  // The curve's signal leaves the device's input list together with the table, the reverse of what
  // attaching does.
  EXPECT_EQ(std::find(device->Inputs.begin(), device->Inputs.end(), &input->TableInput), device->Inputs.end());
}

}  // namespace
}  // namespace qv::editor

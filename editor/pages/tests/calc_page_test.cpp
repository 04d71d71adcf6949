/*
 * Tests the editor page of a calculated signal by filling a view from a device, editing it and
 * reading it back. The fixture builds three calculated signals and keeps node and calc on the
 * middle one, so that there is an earlier signal and a later one to name as a source. A test calls
 * Show or Enter first, which fill the controls and their item lists, then edits the view and calls
 * Apply. The outcome names the refused control, while the stored settings and LastProgramTime tell
 * what was taken over.
 */
#include "editor/pages/calc_page.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

using gui::ControlColor;

// Operation numbers, as the operation list orders them.
constexpr int kExternal = 0, kLookup = 1, kConstant = 2, kLinear = 3, kSum = 4, kCondition = 11,
              kSetConstant = 12, kDefineCounter = 19, kIncrement = 20;

// The page member can use view and services because the base class is constructed before the
// members declared here. SetUp fills the three pointers; gtest skips the test body when a fatal
// assertion fails there, so the tests use them unchecked.
class CalcPageTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = EveryItemDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    // Three calculated signals: a counter, the one edited, one further down.
    TreeNode* folder = qv::testing::DescribedDeviceMaker::FindChild(device->Node, NodeKind::CalculationFolder);
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(document.InsertItem(folder));
    ASSERT_EQ(device->Calc.size(), 3u);
    device->Calc[0].Name = tSimpleString("count");
    device->Calc[0].Operation = kDefineCounter;
    device->Calc[1].Name = tSimpleString("result");
    device->Calc[2].Name = tSimpleString("later");
    // Both ends of a scale must differ: the page refuses a pair such as 0 and 0, which would hide
    // the refusal a test is after.
    for (tCalc& calc : device->Calc) calc.Phys0 = 0, calc.Phys1 = 1, calc.Bit0 = 0, calc.Bit1 = 1, calc.Range100 = 1;
    device->UpdateInputList();
    device->UpdateInputNames();
    device->UpdateOutputList();
    node = NodeOf(*device, NodeKind::Calc, 1);
    ASSERT_EQ(node->Data()->ItemIndex(), 1u);
    // Taken after InsertItem, because the insertion changes the container this points into.
    calc = &device->Calc[1];
    // Not 0, so that a later 0 shows that a change meant for the logger was stored.
    device->LastProgramTime = 1;
  }
  // The qualified call is needed because this overload hides the one of the base class.
  void Show() { PageFixture::Show(page, node); }
  ReadBackOutcome Apply() { return PageFixture::Apply(page, node); }
  // Counts k from 1, like S1 to S3. The name must be among the items that Show put into the box; a
  // failed assertion leaves only this helper, not the test that called it.
  void Choose(int k, const std::string& name) {
    const std::vector<std::string>& items = view[kSource[k]].items;
    const auto found = std::find(items.begin(), items.end(), name);
    ASSERT_NE(found, items.end()) << name;
    view[kSource[k]].item_index = static_cast<int>(found - items.begin());
  }
  // Shows the page with the operation and the three sources chosen.
  void Enter(int operation, const std::string& s1, const std::string& s2, const std::string& s3) {
    // Has to come first: it fills the item lists that Choose searches and would overwrite choices
    // made before it.
    Show();
    view["CalcItemOperation"].item_index = operation;
    Choose(1, s1), Choose(2, s2), Choose(3, s3);
  }
  std::string Stored(int k) const { return Text(calc->Sources[k - 1].Source); }

  static constexpr const char* kSource[4] = {"", "CalcItemSource1", "CalcItemSource2", "CalcItemSource3"};
  CalcItemPage page{view, services};
  tDevice* device = nullptr;
  TreeNode* node = nullptr;
  tCalc* calc = nullptr;
};

TEST_F(CalcPageTest, ShowsTheSignalWithItsSourcesAsTheDeviceNamesThem) {
  calc->Unit = tSimpleString("l/h");
  calc->Operation = kSum;
  calc->Sources[0].Source = tSimpleString("oil");
  // No input has this name, so its box gets index -1, whereas the empty S3 selects the item at
  // index 0.
  calc->Sources[1].Source = tSimpleString("gone");
  calc->Const2 = 0.25;
  Show();
  EXPECT_EQ(view["CalcItemName"].text, "result");
  EXPECT_EQ(view["CalcItemUnit4"].text, "l/h");
  ASSERT_EQ(view["CalcItemOperation"].items.size(), 25u);
  // The labels count from 1, so operation 4 is listed as 05.
  EXPECT_EQ(view["CalcItemOperation"].items[kSum], "05| Sum: y = (S1+S2)/[C1]");
  EXPECT_EQ(view["CalcItemOperation"].item_index, kSum);
  EXPECT_EQ(view["CalcItemSource1"].items, *device->InputNames);  // not sorted
  EXPECT_EQ(view["CalcItemSource1"].items[static_cast<size_t>(view["CalcItemSource1"].item_index)], "oil");
  EXPECT_EQ(view["CalcItemSource2"].item_index, -1);  // not offered: no choice
  EXPECT_EQ(view["CalcItemSource3"].item_index, 0);
  EXPECT_EQ(view["CalcItemConst2"].text, "0.25");
  EXPECT_FALSE(view["CalcItemLabel1"].enabled);

  // The missing S2 is refused on the calculation tab.
  const ReadBackOutcome outcome = Apply();
  EXPECT_EQ(outcome.invalid_control, "CalcItemSource2");
  EXPECT_EQ(outcome.page_control, "CalcItemPageControl");
  EXPECT_EQ(outcome.tab_sheet, "CalcItemCalc");
  EXPECT_EQ(view["CalcItemSource2"].color, ControlColor::Red);
  EXPECT_EQ(view["CalcItemSource1"].color, ControlColor::Normal);
  EXPECT_FALSE(page.IsSingleLineEdit("CalcItemSource2"));
  EXPECT_TRUE(page.IsSingleLineEdit("CalcItemName"));
  // The refused page leaves the stored name alone, although its box had no item for it.
  EXPECT_EQ(Stored(2), "gone");
}

TEST_F(CalcPageTest, SourcesTheOperationNeedsAndAccepts) {
  // The row with "count" passes for kIncrement because SetUp gave that signal the operation
  // kDefineCounter; "oil" is an input, but no counter.
  const struct {
    int operation;
    const char *s1, *s2, *s3;
    const char* refused;  // empty: accepted
  } cases[] = {
      {kLinear, "", "", "", "CalcItemSource1"},
      {kLinear, "oil", "", "", ""},
      {kSum, "oil", "", "", "CalcItemSource2"},
      {kIncrement, "count", "oil", "", ""},
      {kIncrement, "oil", "oil", "", "CalcItemSource1"},  // a counter is needed
      {kLinear, "result", "", "", "CalcItemSource1"},     // itself
      {kLinear, "later", "", "", "CalcItemSource1"},      // a later signal
      {kCondition, "oil", "result", "result", ""},        // a condition may name itself
      {kCondition, "result", "oil", "oil", "CalcItemSource1"},
      {kCondition, "", "", "", "CalcItemSource1"},  // every missing source red, S1 reported
      {kExternal, "", "", "", ""},
      {kLookup, "later", "", "", "CalcItemSource1"},
  };
  // An accepted row stays stored, but Enter sets the operation and all three boxes again, so the
  // next row does not build on its sources.
  for (const auto& c : cases) {
    Enter(c.operation, c.s1, c.s2, c.s3);
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.invalid_control, c.refused) << c.operation << " " << c.s1 << " " << c.s2 << " " << c.s3;
  }

  // The external function keeps whatever its boxes hold; a constant clears them all.
  Enter(kExternal, "oil", "", "speed");
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(Stored(1), "oil");
  EXPECT_EQ(Stored(3), "speed");
  Enter(kConstant, "oil", "speed", "oil");
  ASSERT_TRUE(Apply().Accepted());
  // The box itself is emptied too, so the view agrees with what was stored.
  EXPECT_EQ(view["CalcItemSource1"].item_index, 0);
  EXPECT_EQ(Stored(1), "");
  EXPECT_EQ(Stored(2), "");
  EXPECT_EQ(Stored(3), "");
  // The linear operation works on S1, so the "speed" chosen for S2 is dropped on storing instead
  // of being refused.
  Enter(kLinear, "oil", "speed", "oil");
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(Stored(1), "oil");
  EXPECT_EQ(Stored(2), "");
}

TEST_F(CalcPageTest, TheFirstRefusedEditorInReadingOrderIsReported) {
  // Each entry adds a refusal earlier in reading order than the ones before, so it is reported.
  const struct {
    const char* control;
    const char* text;
    const char* reported;
  } entries[] = {{"CalcItemRange100", "0", "CalcItemRange0"},
                 {"CalcItemBit1", "0", "CalcItemBit0"},
                 {"CalcItemPhys1", "0", "CalcItemPhys0"},
                 {"CalcItemName", "oil", "CalcItemName"}};  // the name of an analog input
  // Kept for comparison, since Enter changes the operation in the view only.
  const uint32_t operation = calc->Operation;
  Enter(kSum, "oil", "", "");  // S2 missing
  // There is no Show inside the loop, so the wrong entries pile up. Range100 = 0 meets Range0 = 0:
  // both turn red and the first of the pair is reported. Then Bit0, Phys0 and finally the name
  // take over, each standing before the last.
  for (const auto& e : entries) {
    view[e.control].text = e.text;
    const ReadBackOutcome outcome = Apply();
    EXPECT_EQ(outcome.invalid_control, e.reported);
    EXPECT_EQ(outcome.tab_sheet, "CalcItemPar");
    EXPECT_EQ(view[e.control].color, ControlColor::Red);
  }
  // Checking goes on after the first refusal, so editors that are not reported are coloured as
  // well.
  EXPECT_EQ(view["CalcItemSource2"].color, ControlColor::Red);
  EXPECT_EQ(view["CalcItemRange0"].color, ControlColor::Red);
  EXPECT_EQ(Text(calc->Name), "result");
  EXPECT_EQ(calc->Operation, operation);
  EXPECT_EQ(device->LastProgramTime, 1.0);
}

TEST_F(CalcPageTest, NotesMarkOnlyTheDocumentSettingsTheDeviceToo) {
  const struct {
    const char* control;
    const char* text;
    bool for_the_logger;
  } cases[] = {
      {"CalcItemUnit", "km", false},        {"CalcItemRange0", "-5", false}, {"CalcItemRange100", "5", false},
      {"CalcItemComment", "x\r\ny", false}, {"CalcItemPhys1", "2", true},    {"CalcItemBit0", "-1", true},
      {"CalcItemConst3", "1,5", true},      {"CalcItemName", "res", true},
  };
  // Accepted entries stay stored from row to row. The rows leave operation and sources as the
  // inserted signal has them, so these must be acceptable as they stand.
  for (const auto& c : cases) {
    Show();
    view[c.control].text = c.text;
    ASSERT_TRUE(Apply().Accepted()) << c.control;
    EXPECT_TRUE(document.Modified) << c.control;
    EXPECT_EQ(device->LastProgramTime == 0, c.for_the_logger) << c.control;
    device->LastProgramTime = 1;
  }
  EXPECT_EQ(Text(calc->Unit), "km");
  EXPECT_EQ(Text(calc->Comment), "x\r\ny");
  EXPECT_EQ(calc->Const3, 1.5);
  // Phys1 = 2 and Bit0 = -1 were typed above; the scale values computed from them must be renewed
  // when the page is stored.
  EXPECT_EQ(calc->ScalePhys1, 2.0);  // derived data follow
  EXPECT_EQ(calc->ScaleRaw0, -1.0);

  // The operation and a source are settings of the logger.
  Enter(kLinear, "oil", "", "");
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(device->LastProgramTime, 0.0);
  device->LastProgramTime = 1;
  Show();
  ASSERT_TRUE(Apply().Accepted());
  // The changes above set this flag, so it has to be cleared within Show or Apply for an unchanged
  // page to leave it false.
  EXPECT_FALSE(document.Modified);
  EXPECT_EQ(device->LastProgramTime, 1.0);
}

TEST_F(CalcPageTest, RenamingMovesTheReferencesAlong) {
  tAnalogOut& out = device->AnalogOut[0];
  // An output that refers to the signal by name, to see whether references outside the page follow
  // the renaming.
  out.Source = tSimpleString("result");
  // A condition naming itself keeps doing so under its new name.
  Enter(kCondition, "oil", "result", "speed");
  // S2 was chosen as "result", yet must be stored as "flow", the trimmed new name; otherwise the
  // condition would name a signal that no longer exists.
  view["CalcItemName"].text = "  flow ";
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(view["CalcItemName"].text, "flow");
  EXPECT_EQ(Text(calc->Name), "flow");
  EXPECT_EQ(Text(out.Source), "flow");
  EXPECT_EQ(Stored(2), "flow");
  Show();
  EXPECT_EQ(view["CalcItemSource2"].items[static_cast<size_t>(view["CalcItemSource2"].item_index)], "flow");
  ASSERT_TRUE(Apply().Accepted());

  // A procedure yields no signal: its name leaves the edit but stays stored.
  Enter(kSetConstant, "oil", "", "speed");
  EXPECT_EQ(Apply().invalid_control, "CalcItemSource2");  // needs a constant
  // Turns "count" from a counter into a constant, which S2 of this operation accepts.
  device->Calc[0].Operation = kConstant;
  Enter(kSetConstant, "oil", "count", "speed");
  ASSERT_TRUE(Apply().Accepted());
  EXPECT_EQ(view["CalcItemName"].text, "");
  EXPECT_EQ(Text(calc->Name), "flow");
  EXPECT_EQ(device->LastProgramTime, 0.0);
}

}  // namespace
}  // namespace qv::editor

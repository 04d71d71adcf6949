/*
 * Exercises the document window's rules without widgets: a real Document and DocumentWindowCore
 * run against fake controls, a fake main window and scripted dialog answers. A test selects a
 * node, types into the view-model and presses keys through the fixture's helpers, then checks the
 * document, the page's texts and colours, and the counters kept by the fakes. The fakes work both
 * ways: a test sets their fields to stage a situation, and the core's calls change the same
 * fields. Dialog answers are queued before the call that opens the dialog, because the core waits
 * for the answer inside that call.
 */
#include "editor/window/document_window_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/window/tests/fake_main_window.h"
#include "editor/window/tests/pair_check_page.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"

namespace qv::editor {
namespace {

using gui::ControlColor;

// Replaces the window's widgets. The focus is a single flag that both focus methods change as well
// as count, so a key test can check where the focus ended and how often it was moved. The defaults
// describe a placed window with the focus in its tree; a test sets only what differs from that.
class FakeControls : public WindowControls {
 public:
  bool TreeFocused() const override { return tree_focused; }
  bool ActiveControlIsMemo() const override { return memo; }
  void FocusNextAfterTree() override {
    ++focus_next;
    tree_focused = false;
  }
  void FocusTree() override {
    ++focus_tree;
    tree_focused = true;
  }
  bool PlacedOnScreen() const override { return placed; }
  tFormPlacement Placement() const override { return placement; }
  int32_t TreePanelWidth() const override { return tree_width; }
  std::string Caption() const override { return caption; }
  void Refresh() override { ++refreshes; }
  std::string RefusedEntry() const override { return refused; }
  void DiscardRefusedEntries() override { refused.clear(); }

  bool tree_focused = true;
  bool memo = false;
  bool placed = true;
  tFormPlacement placement;
  int32_t tree_width = 211;
  std::string caption = "Untitled1";
  std::string refused;
  int focus_next = 0;
  int focus_tree = 0;
  int refreshes = 0;
};

using testing::FakeMainWindow;

// The document holds one output folder with two outputs, and no page is shown until a test selects
// a node. The refused entry in these tests is a pair of equal voltages: typing 0 into Volt1 of
// item1 gives 0 and 0, typing 1 into Volt1 of item2 gives 1 and 1.
class DocumentWindowCoreTest : public ::testing::Test {
 protected:
  DocumentWindowCoreTest() {
    // The fixture registers this page only. A node of another kind that has a page, such as a
    // digital output, gets the placeholder instead.
    core.RegisterPage("AnalogOutItem", page);
    folder = doc.AddChild(doc.DevicesRoot(), "Analog Output", std::make_unique<tTreeNodeData>(NodeKind::AnalogOutFolder, 0));
    out1.Label.Assign("AO1");
    out1.Volt1 = 10;
    out2.Label.Assign("AO2");
    out2.Volt0 = 1;
    out2.Volt1 = 5;
    item1 = AddOutput(out1);
    item2 = AddOutput(out2);
    // The left edge must not be -1, the value by which ChildPlacementStored recognises that
    // nothing was loaded.
    controls.placement.left = 10;
    controls.placement.top = 20;
    controls.placement.right = 700;
    controls.placement.bottom = 430;
  }

  // The node works on the caller's struct and not on a copy, so tests read applied values straight
  // from out1 and out2. UpdateNodeCaption replaces the plain label with the caption the document
  // composes, which is why tests compare with Caption() and not with "AO1".
  TreeNode* AddOutput(tAnalogOut& out) {
    auto data = std::make_unique<tTreeNodeData>(NodeKind::AnalogOut, 0);
    data->SetItem(&out);
    TreeNode* node = doc.AddChild(folder, out.Label.text(), std::move(data));
    doc.UpdateNodeCaption(node);
    return node;
  }

  // What the tree does when the user selects a node.
  bool Select(TreeNode* node) {
    // TreeChanging applies the page being left and may refuse. TreeChange must not follow a
    // refusal, or the new node's page would replace the entries that still need correcting.
    if (!core.TreeChanging(node)) return false;
    core.TreeChange(node);
    return true;
  }

  // The user types into an editor of the page.
  void Type(const char* control, const char* text) {
    // Only the view-model text changes; nothing is applied yet. The focus leaves the tree as it
    // would with a real edit, so a test that goes on with a tree key has to set tree_focused back
    // first.
    core.View()[control].text = text;
    controls.tree_focused = false;
  }

  // The core receives the key by reference and sets it to 0 when it consumes it. A result of 0
  // therefore means consumed, and the unchanged key means that it goes on to the control, even if
  // the core has acted on it.
  uint16_t Press(uint16_t key, gui::ShiftState shift = {}) {
    core.FormKeyDown(key, shift);
    return key;
  }

  ControlColor Color(const char* control) { return core.View()[control].color; }
  // Needs at least one status text, so call it only after something such as a selection has
  // written one.
  const std::string& LastStatus() { return ui.status_texts().back(); }

  // Loading leaves the record untouched when nothing is stored, so a left edge that is still -1
  // means no placement was written.
  bool ChildPlacementStored() {
    tFormPlacement record;
    record.left = -1;
    LoadFormPlacement(kChildPlacementName, record);
    return record.left != -1;
  }

  // The order of these members matters, since they are constructed from top to bottom: scope needs
  // ui, core needs doc, controls and main_window, and page needs the view-model inside core.
  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  Document doc;
  FakeControls controls;
  FakeMainWindow main_window;
  DocumentWindowCore core{doc, controls, main_window};
  testing::PairCheckPage page{core.View()};
  tAnalogOut out1, out2;
  TreeNode* folder = nullptr;
  TreeNode* item1 = nullptr;
  TreeNode* item2 = nullptr;
};

// ---- the item page frame ----------------------------------------------------------------------

TEST_F(DocumentWindowCoreTest, SelectingANodeShowsItsPageAndThePathAsTitle) {
  EXPECT_FALSE(core.NotebookVisible());
  ASSERT_TRUE(Select(item2));
  EXPECT_TRUE(core.NotebookVisible());
  EXPECT_EQ(core.ActivePage(), "AnalogOutItem");
  EXPECT_EQ(core.View()["AnalogOutItemVolt0"].text, "1");
  EXPECT_EQ(core.View()["AnalogOutItemVolt1"].text, "5");
  EXPECT_EQ(core.View()["NotebookTitle"].text, "\\Devices\\Analog Output\\" + item2->Caption());
  EXPECT_EQ(doc.EditNode, item2);
  EXPECT_EQ(doc.Selected(), item2);
  // Written out instead of using kKeyboardHint, so that a change of the wording itself is noticed.
  EXPECT_EQ(LastStatus(), "ENTER: Confirm changes   ESC: Discard changes");
}

// A node without a page still becomes the edited node and still sets the title; only the notebook
// is hidden.
TEST_F(DocumentWindowCoreTest, FoldersAndKindsWithoutAPageHideTheNotebookAndApplyTrivially) {
  ASSERT_TRUE(Select(item1));
  ASSERT_TRUE(Select(folder));
  EXPECT_FALSE(core.NotebookVisible());
  EXPECT_EQ(doc.EditNode, folder);
  EXPECT_EQ(core.View()["NotebookTitle"].text, "\\Devices\\Analog Output");
  // With no editors to check, applying succeeds, and like any successful apply here it leaves no
  // edited node behind.
  EXPECT_TRUE(core.ApplyChanges(folder));
  EXPECT_EQ(doc.EditNode, nullptr);

  for (int32_t kind : {0, 1, 2, 37, 47, 1000}) {
    TreeNode* odd = doc.AddChild(doc.DevicesRoot(), "odd", std::make_unique<tTreeNodeData>(kind, 0));
    // Going back to item1 makes the notebook visible again, so each kind has to hide it anew and
    // cannot pass on the result of the one before.
    ASSERT_TRUE(Select(item1));
    ASSERT_TRUE(Select(odd));
    EXPECT_FALSE(core.NotebookVisible()) << kind;
  }
}

// Null counts as success in all three calls, so a caller need not check for a node first. The
// unchanged refresh count shows that the window is not even asked to redraw.
TEST_F(DocumentWindowCoreTest, NullNodesAndNodesWithoutDataChangeNothing) {
  ASSERT_TRUE(Select(item1));
  const int refreshes = controls.refreshes;
  EXPECT_TRUE(core.ShowItem(nullptr));
  EXPECT_TRUE(core.ApplyChanges(nullptr));
  EXPECT_TRUE(core.ResetItemEditors(nullptr));
  EXPECT_EQ(doc.EditNode, item1);
  EXPECT_EQ(core.ActivePage(), "AnalogOutItem");
  EXPECT_EQ(controls.refreshes, refreshes);
}

TEST_F(DocumentWindowCoreTest, PagesNotYetBuiltShowTheNodeInAPlaceholder) {
  tDigitalOut digital;
  auto data = std::make_unique<tTreeNodeData>(NodeKind::DigitalOut, 0);
  data->SetItem(&digital);
  TreeNode* node = doc.AddChild(folder, "DO1: valve", std::move(data));
  ASSERT_TRUE(Select(node));
  EXPECT_EQ(core.ActivePage(), "DigitalOutItem");
  EXPECT_EQ(core.View()["DigitalOutItemPlaceholder"].text, "DO1: valve");
  EXPECT_TRUE(core.ApplyChanges(node));
}

TEST_F(DocumentWindowCoreTest, AnInvalidPairKeepsTheSelectionAndMarksBothEditors) {
  ASSERT_TRUE(Select(item1));
  Type("AnalogOutItemVolt1", "0");
  EXPECT_FALSE(Select(item2));
  EXPECT_EQ(doc.Selected(), item1);
  EXPECT_EQ(doc.EditNode, item1);
  EXPECT_EQ(Color("AnalogOutItemVolt0"), ControlColor::Red);
  EXPECT_EQ(Color("AnalogOutItemVolt1"), ControlColor::Red);
  EXPECT_EQ(core.View().focus, "AnalogOutItemVolt0");
  // The request to select the editor's text is handed out once: the first call returns the name
  // and clears it, the second returns an empty string. Otherwise later refreshes could select the
  // text again while the user types.
  EXPECT_EQ(core.TakeTextSelection(), "AnalogOutItemVolt0");
  EXPECT_EQ(core.TakeTextSelection(), "");
  // For a tab control the text entry holds the name of the tab to show, here the one with the two
  // marked editors.
  EXPECT_EQ(core.View()["AnalogOutItemTabs"].text, "AnalogOutItemScale");
  EXPECT_EQ(LastStatus(), "Please correct invalid entries or press ESC to discard changes");
  EXPECT_EQ(out1.Volt1, 10.0);  // nothing stored
  EXPECT_FALSE(doc.Modified);

  // Corrected, the selection moves and the value is stored.
  Type("AnalogOutItemVolt1", "2,5");
  // The comma is taken as a decimal sign, so "2,5" becomes 2.5, and the pair 0 and 2.5 is
  // accepted.
  EXPECT_TRUE(Select(item2));
  EXPECT_EQ(out1.Volt1, 2.5);
  EXPECT_TRUE(doc.Modified);
  EXPECT_EQ(Color("AnalogOutItemVolt0"), ControlColor::Normal);
}

// The caption is made stale on purpose. Had the apply rebuilt it, "stale" would be gone; that it
// survives shows that an apply without changes skips the caption and does not mark the document
// modified.
TEST_F(DocumentWindowCoreTest, AnUnchangedPageStoresNothingAndLeavesCaptionsAlone) {
  ASSERT_TRUE(Select(item1));
  doc.SetCaption(item1, "stale");
  EXPECT_TRUE(core.ApplyChanges(item1));
  EXPECT_FALSE(doc.Modified);
  EXPECT_EQ(item1->Caption(), "stale");
  EXPECT_EQ(doc.EditNode, nullptr);
}

// Volt0 goes from 0 to 3, which modifies the document, so the stale caption is rebuilt and the
// title follows it. The result equals the old caption because the voltage is not part of it.
TEST_F(DocumentWindowCoreTest, AnAcceptedApplyOfAModifiedDocumentRefreshesCaptionAndTitle) {
  ASSERT_TRUE(Select(item1));
  const std::string caption = item1->Caption();
  doc.SetCaption(item1, "stale");
  Type("AnalogOutItemVolt0", "3");
  EXPECT_TRUE(core.ApplyChanges(item1));
  EXPECT_EQ(item1->Caption(), caption);
  EXPECT_EQ(core.View()["NotebookTitle"].text, "\\Devices\\Analog Output\\" + caption);
}

TEST_F(DocumentWindowCoreTest, ResetTableFollowsEnabledAndColourConditions) {
  gui::ViewModel& view = core.View();
  // The reset goes by the node's kind, so a bare node without an item is enough to run one kind's
  // rules.
  auto show = [&](int32_t kind) {
    TreeNode* node = doc.AddChild(doc.DevicesRoot(), "n", std::make_unique<tTreeNodeData>(kind, 0));
    core.ResetItemEditors(node);
  };
  // A disabled circumference editor keeps its colour, while the name editor, which was not
  // disabled, goes back to normal.
  view["DigitalInItemCircumference"].color = ControlColor::Red;
  view["DigitalInItemCircumference"].enabled = false;
  view["DigitalInItemName"].color = ControlColor::Red;
  show(NodeKind::DigitalIn);
  EXPECT_EQ(view["DigitalInItemCircumference"].color, ControlColor::Red);
  EXPECT_EQ(view["DigitalInItemName"].color, ControlColor::Normal);

  // Here the enabled state picks the colour instead of blocking the reset: button face when
  // disabled, normal when enabled.
  view["CANInFrameCounterEdit"].enabled = false;
  show(NodeKind::CANInFrame);
  EXPECT_EQ(view["CANInFrameCounterEdit"].color, ControlColor::ButtonFace);
  view["CANInFrameCounterEdit"].enabled = true;
  show(NodeKind::CANInFrame);
  EXPECT_EQ(view["CANInFrameCounterEdit"].color, ControlColor::Normal);

  // These editors are reset by their present colour: red is cleared, but button face stays.
  view["CANOutFrameSignal"].color = ControlColor::Red;
  view["CANOutFrameOp"].color = ControlColor::ButtonFace;
  show(NodeKind::CANOutFrame);
  EXPECT_EQ(view["CANOutFrameSignal"].color, ControlColor::Normal);
  EXPECT_EQ(view["CANOutFrameOp"].color, ControlColor::ButtonFace);

  // The condition sits on another control: whether the name editor is enabled decides if the range
  // editor loses its red.
  view["GPSItemName"].enabled = false;
  view["GPSItemRange0"].color = ControlColor::Red;
  show(NodeKind::GPSIn);
  EXPECT_EQ(view["GPSItemRange0"].color, ControlColor::Red);
  view["GPSItemName"].enabled = true;
  show(NodeKind::GPSIn);
  EXPECT_EQ(view["GPSItemRange0"].color, ControlColor::Normal);
}

// For 0x01020304 the bytes at offsets 44 to 47 are 04 03 02 01, directly behind the 44 bytes of
// the placement. Byte 48 still holds 0xFF, so the write touches four bytes and no more. The cast
// there matters because a signed char would compare as -1.
TEST(TreePanelWidth, IsTheFirstLittleEndianWordAfterThePlacement) {
  tFormPlacement record;
  PutTreePanelWidth(record, 0x01020304);
  EXPECT_EQ(record.ToBytes().substr(44, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(TreePanelWidthOf(record), 0x01020304);
  EXPECT_EQ(static_cast<uint8_t>(record.ToBytes()[48]), 0xFF);
}

// ---- keys ---------------------------------------------------------------------------------------

TEST_F(DocumentWindowCoreTest, F1AndF4WorkWithoutAnEditedNodeAndOtherKeysDoNothing) {
  EXPECT_EQ(Press(gui::VirtualKey::F1), 0);
  EXPECT_EQ(main_window.help, 1);
  // Ctrl does not stop F4, but Shift or Alt does, and the key then passes on unconsumed.
  EXPECT_EQ(Press(gui::VirtualKey::F4, {.shift = false, .alt = false, .ctrl = true}), 0);
  EXPECT_EQ(main_window.charts, 1);
  EXPECT_EQ(Press(gui::VirtualKey::F4, {.shift = true}), gui::VirtualKey::F4);
  EXPECT_EQ(Press(gui::VirtualKey::F4, {.alt = true}), gui::VirtualKey::F4);
  EXPECT_EQ(main_window.charts, 1);

  // This selects the node in the document without showing it, so EditNode stays null. The keys
  // below depend on the edited node and not on the selection, so they pass through and delete
  // nothing.
  doc.Select(item1);
  for (uint16_t key :
       {gui::VirtualKey::Return, gui::VirtualKey::Escape, gui::VirtualKey::Insert, gui::VirtualKey::Delete}) {
    EXPECT_EQ(Press(key), key);
  }
  EXPECT_EQ(controls.focus_next, 0);
  EXPECT_EQ(folder->ChildCount(), 2u);
}

TEST_F(DocumentWindowCoreTest, EnterOnTheTreeMovesTheFocusIntoThePage) {
  ASSERT_TRUE(Select(item1));
  EXPECT_EQ(Press(gui::VirtualKey::Return), 0);
  EXPECT_EQ(controls.focus_next, 1);
}

TEST_F(DocumentWindowCoreTest, EnterInAnEditAppliesAndReturnsToTheTree) {
  ASSERT_TRUE(Select(item1));
  Type("AnalogOutItemVolt0", "4");
  EXPECT_EQ(Press(gui::VirtualKey::Return), 0);
  EXPECT_EQ(out1.Volt0, 4.0);
  // A successful apply clears EditNode, so finding item1 here means that Enter showed the node's
  // page again after applying.
  EXPECT_EQ(doc.EditNode, item1);
  EXPECT_TRUE(controls.tree_focused);
  // Return reaches the form twice, first as a key and then as a character. Consuming the key does
  // not cover the character, which the core has to clear separately.
  char cr = '\r';
  core.FormKeyPress(cr);
  EXPECT_EQ(cr, 0);
}

// With a refused entry the key itself is passed on, yet its character is still swallowed. Other
// characters are left alone, so typing the correction works.
TEST_F(DocumentWindowCoreTest, EnterWithAnInvalidEntryKeepsTheFocusAndSwallowsTheReturn) {
  ASSERT_TRUE(Select(item1));
  Type("AnalogOutItemVolt1", "0");
  EXPECT_EQ(Press(gui::VirtualKey::Return), gui::VirtualKey::Return);
  EXPECT_FALSE(controls.tree_focused);
  EXPECT_EQ(controls.focus_tree, 0);
  char cr = '\r';
  core.FormKeyPress(cr);
  EXPECT_EQ(cr, 0);
  char other = 'a';
  core.FormKeyPress(other);
  EXPECT_EQ(other, 'a');
}

// In a memo Return is a line break, so both the key and the character pass through. The read-back
// count of 0 shows that no apply was attempted.
TEST_F(DocumentWindowCoreTest, EnterInAMemoGoesToTheMemo) {
  ASSERT_TRUE(Select(item1));
  Type("AnalogOutItemVolt0", "4");
  controls.memo = true;
  EXPECT_EQ(Press(gui::VirtualKey::Return), gui::VirtualKey::Return);
  char cr = '\r';
  core.FormKeyPress(cr);
  EXPECT_EQ(cr, '\r');
  EXPECT_EQ(page.read_backs, 0);
  EXPECT_EQ(out1.Volt0, 0.0);
}

// The failed apply comes first to put the red marks on both editors, so that Esc has something to
// clear. Esc does its work but is reported as not consumed.
TEST_F(DocumentWindowCoreTest, EscRestoresTheStoredValuesAndFocusesTheTree) {
  ASSERT_TRUE(Select(item1));
  Type("AnalogOutItemVolt1", "0");
  ASSERT_FALSE(core.ApplyChanges(item1));
  EXPECT_EQ(Press(gui::VirtualKey::Escape), gui::VirtualKey::Escape);  // not consumed
  EXPECT_EQ(core.View()["AnalogOutItemVolt1"].text, "10");
  EXPECT_EQ(Color("AnalogOutItemVolt0"), ControlColor::Normal);
  EXPECT_EQ(Color("AnalogOutItemVolt1"), ControlColor::Normal);
  EXPECT_EQ(LastStatus(), kKeyboardHint);
  EXPECT_TRUE(controls.tree_focused);
}

TEST_F(DocumentWindowCoreTest, InsertAndDeleteActOnlyWithTheTreeFocused) {
  TreeNode* measurement = doc.AddMeasurement(0);
  ASSERT_TRUE(Select(measurement));
  // With the focus in the page, Insert and Delete belong to the editor there: no question is asked
  // and the node stays.
  controls.tree_focused = false;
  EXPECT_EQ(Press(gui::VirtualKey::Delete), gui::VirtualKey::Delete);
  EXPECT_EQ(Press(gui::VirtualKey::Insert), gui::VirtualKey::Insert);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(doc.MeasurementsRoot()->ChildCount(), 1u);

  // With the tree focused Delete asks, deletes, and shows what is selected afterwards: here nothing
  // (no tree chose another node), so no page and no title are left of the deleted node.
  controls.tree_focused = true;
  ASSERT_TRUE(core.NotebookVisible());
  ui.Answer(IDYES);
  // Delete is passed on unconsumed even though the node was deleted, unlike Enter on the tree,
  // which returns 0.
  EXPECT_EQ(Press(gui::VirtualKey::Delete), gui::VirtualKey::Delete);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(doc.MeasurementsRoot()->ChildCount(), 0u);
  EXPECT_EQ(doc.EditNode, nullptr);
  EXPECT_FALSE(core.NotebookVisible());
  EXPECT_EQ(core.View()["NotebookTitle"].text, "");
}

TEST_F(DocumentWindowCoreTest, AltArrowsApplyFirstAndOnlyMoveFromAValidPage) {
  ASSERT_TRUE(Select(item2));
  Type("AnalogOutItemVolt1", "1");
  // Type took the focus into the page, so it is given back before the tree key is pressed.
  controls.tree_focused = true;
  EXPECT_EQ(Press(gui::VirtualKey::Up, {.alt = true}), gui::VirtualKey::Up);
  EXPECT_EQ(Color("AnalogOutItemVolt0"), ControlColor::Red);  // still marked, nothing moved
  EXPECT_EQ(out2.Volt1, 5.0);
  EXPECT_EQ(doc.EditNode, item2);

  // Alt+Up on the first child does nothing, not even apply.
  ASSERT_TRUE(Press(gui::VirtualKey::Escape));
  ASSERT_TRUE(Select(item1));
  // The count is taken after the selection, which may itself read the page back. From here on a
  // changed count means that a key caused an apply.
  const int read_backs = page.read_backs;
  controls.tree_focused = true;
  Press(gui::VirtualKey::Up, {.alt = true});
  EXPECT_EQ(page.read_backs, read_backs);

  // Up without Alt is the tree's own key.
  Press(gui::VirtualKey::Down);
  EXPECT_EQ(page.read_backs, read_backs);
  // Alt+Down applies, tries the move (refused here: the items belong to no device) and shows the
  // unchanged page of the same node again.
  Press(gui::VirtualKey::Down, {.alt = true});
  EXPECT_EQ(page.read_backs, read_backs + 1);
  EXPECT_EQ(doc.EditNode, item1);
  EXPECT_EQ(doc.Selected(), item1);
}

// ---- closing ------------------------------------------------------------------------------------

TEST_F(DocumentWindowCoreTest, CancelKeepsTheModifiedDocumentOpen) {
  doc.Modified = 1;
  ui.Answer(IDCANCEL);
  EXPECT_FALSE(core.FormCloseQuery());
  EXPECT_TRUE(doc.Modified);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Save modifications of \"Untitled1\"?");
  EXPECT_EQ(ui.shown()[0].caption, "Confirmation");
  EXPECT_EQ(ui.shown()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
  // A close that was cancelled must leave no trace, so the placement is not written either.
  EXPECT_FALSE(ChildPlacementStored());
}

TEST_F(DocumentWindowCoreTest, NoClosesWithoutWriting) {
  doc.Modified = 1;
  // A named document is reported to the main window as closed even when its changes are dropped,
  // which an untitled one would not be.
  doc.Untitled = false;
  doc.FileName = settings.Temp() + "/run.krx";
  ui.Answer(IDNO);
  EXPECT_TRUE(core.FormCloseQuery());
  EXPECT_FALSE(std::filesystem::exists(doc.FileName));
  EXPECT_EQ(main_window.closed_files, std::vector<std::string>{doc.FileName});
}

TEST_F(DocumentWindowCoreTest, YesOnAnUntitledDocumentRunsSaveAs) {
  doc.DeleteNode(folder);  // items without a device cannot be written
  doc.Modified = 1;
  const std::string file = settings.Temp() + "/saved.krx";
  ui.Answer(IDYES);
  ui.AnswerText(file);
  EXPECT_TRUE(core.FormCloseQuery());
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[1].kind, ScriptedUserInterface::Kind::SaveFile);
  EXPECT_EQ(ui.shown()[1].caption, "Save File as");
  EXPECT_EQ(ui.shown()[1].filter, "KORAX Files|*.krx");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(doc.Untitled);
  EXPECT_FALSE(doc.Modified);
  // The history gets the name chosen in the dialog, so the save has to finish before the closed
  // file is reported.
  EXPECT_EQ(main_window.closed_files, std::vector<std::string>{file});
}

// The window asks the main window whether another window holds the chosen file: Save As refuses
// it, naming that window, and the dialog opens again.
TEST_F(DocumentWindowCoreTest, SaveAsOntoAFileOpenInAnotherWindowIsRefused) {
  doc.DeleteNode(folder);  // items without a device cannot be written
  doc.Modified = 1;
  const std::string held = settings.Temp() + "/held.krx";
  const std::string file = settings.Temp() + "/saved.krx";
  main_window.other_window_file = held;
  main_window.other_window_caption = held;
  ui.Answer(IDYES);
  // The first answer is refused and the second is used when the dialog opens again. That makes
  // four dialogs: the save question, the file dialog, the refusal and the second file dialog.
  ui.AnswerText(held);
  ui.AnswerText(file);
  EXPECT_TRUE(core.FormCloseQuery());
  EXPECT_EQ(main_window.asked_document, &doc);
  ASSERT_EQ(ui.shown().size(), 4u);
  EXPECT_EQ(ui.shown()[2].text, "\"" + held + "\" is open in the window \"" + held +
                                    "\". Close that window first, or save under another name.");
  EXPECT_EQ(ui.shown()[3].kind, ScriptedUserInterface::Kind::SaveFile);
  EXPECT_FALSE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(doc.FileName, file);
}

TEST_F(DocumentWindowCoreTest, CancellingSaveAsKeepsTheWindowOpen) {
  doc.Modified = 1;
  ui.Answer(IDYES);
  // No text stands for a cancelled file dialog. It cancels the whole close, as Cancel in the first
  // question would, so the changes are not lost.
  ui.AnswerText(std::nullopt);
  EXPECT_FALSE(core.FormCloseQuery());
  EXPECT_TRUE(doc.Modified);
  EXPECT_TRUE(doc.Untitled);
  EXPECT_FALSE(ChildPlacementStored());
}

TEST_F(DocumentWindowCoreTest, ARefusedPageKeepsTheWindowUnlessTheTreeHasTheFocus) {
  ASSERT_TRUE(Select(item1));
  Type("AnalogOutItemVolt1", "0");
  EXPECT_FALSE(core.FormCloseQuery());
  // The refusal comes before the save question, so the user is not asked about a document whose
  // page cannot be applied.
  EXPECT_TRUE(ui.shown().empty());
  controls.tree_focused = true;
  EXPECT_TRUE(core.FormCloseQuery());
}

TEST_F(DocumentWindowCoreTest, TheLastWindowStoresItsPlacementWithTheTreeWidth) {
  EXPECT_TRUE(core.FormCloseQuery());
  tFormPlacement record;
  LoadFormPlacement(kChildPlacementName, record);
  EXPECT_EQ(record.left, 10);
  EXPECT_EQ(record.bottom, 430);
  EXPECT_EQ(TreePanelWidthOf(record), 211);
  EXPECT_TRUE(main_window.closed_files.empty());  // untitled: no history
}

// Each case changes one condition of a close that would store the placement: one window, no
// script, placed, closed by the user. The history follows a different rule: a second window or
// script mode still reports the file, but a window that was never placed or is closed by the
// program does not.
TEST_F(DocumentWindowCoreTest, PlacementIsNotStoredWhenThePartSaysNot) {
  struct Case {
    const char* what;
    int windows;
    bool script_mode;
    bool placed;
    bool by_program;
    bool history;
  };
  const Case cases[] = {
      {"two windows open", 2, false, true, false, true},
      {"script mode", 1, true, true, false, true},
      {"never placed", 1, false, false, false, false},
      {"closed by the program", 1, false, true, true, false},
  };
  for (const Case& c : cases) {
    // Fresh settings for each case, so that a placement stored by one case cannot show up in the
    // next.
    qv::testing::SettingsScope fresh;
    main_window.windows = c.windows;
    main_window.script_mode = c.script_mode;
    main_window.closed_files.clear();
    controls.placed = c.placed;
    core.ClosedByProgram = c.by_program;
    // The document gets a name because an untitled one is not reported, which would make the
    // history column meaningless.
    doc.Untitled = false;
    doc.FileName = "/data/a.krx";
    EXPECT_TRUE(core.FormCloseQuery()) << c.what;
    EXPECT_FALSE(ChildPlacementStored()) << c.what;
    EXPECT_EQ(main_window.closed_files.size(), c.history ? 1u : 0u) << c.what;
  }
}

// Closing by the program leaves out the placement and the history, but not the question about
// unsaved changes.
TEST_F(DocumentWindowCoreTest, ClosedByProgramStillAsksWhenModified) {
  core.ClosedByProgram = true;
  doc.Modified = 1;
  ui.Answer(IDNO);
  EXPECT_TRUE(core.FormCloseQuery());
  EXPECT_EQ(ui.shown().size(), 1u);
}

}  // namespace
}  // namespace qv::editor

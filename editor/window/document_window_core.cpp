/*
 * Runs a document window: it shows the page for the selected tree node, stores its entries,
 * handles keys and decides whether the window may close. ShowItem fills the page registered under
 * the caption for the node's kind and notes the node in EditNode; ApplyChanges reads that page
 * back before the selection moves on. Pages and window share the control states in view_. A
 * refused entry makes ApplyChanges return false, puts the focus on the control and leaves a hint
 * in the status line, and entries_refused_ remembers that hint until an apply is accepted or the
 * editors are reset.
 */
#include "editor/window/document_window_core.h"

#include <initializer_list>
#include <utility>

#include "model/base/tree_node_data.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"

namespace qv::editor {
namespace {

using gui::ControlColor;

// Meant for editors that may turn normal whatever their state. One that is shown in button face
// while disabled would lose that colour here, so it goes through ResetIfEnabled or ClearRed.
void ResetColors(gui::ViewModel& view, std::initializer_list<const char*> editors) {
  for (const char* editor : editors) view[editor].color = ControlColor::Normal;
}

// Resets the editor only while it is enabled; one that was never shown counts as enabled.
void ResetIfEnabled(gui::ViewModel& view, const char* editor) {
  const gui::ControlState* state = view.Find(editor);
  if (!state || state->enabled) view[editor].color = ControlColor::Normal;
}

// A red editor gets the colour of its state again: normal while enabled, button face while disabled.
void ClearRed(gui::ViewModel& view, const char* editor) {
  const gui::ControlState* state = view.Find(editor);
  // Only red is replaced, so another colour given by the page stays.
  if (state && state->color == ControlColor::Red)
    view[editor].color = state->enabled ? ControlColor::Normal : ControlColor::ButtonFace;
}

// An editor without a state was never shown and counts as enabled, the same rule as in
// ResetIfEnabled.
bool IsEnabled(const gui::ViewModel& view, const char* editor) {
  const gui::ControlState* state = view.Find(editor);
  return !state || state->enabled;
}

// The validated editors of each kind's page get their normal colour again.
void ResetValidatedEditors(gui::ViewModel& view, int32_t kind) {
  // The names have to cover the editors that a page's ReadBack can turn red. One that is missing
  // here could stay red after Escape or when another node of the same kind is shown.
  switch (kind) {
    case NodeKind::Device:
      ResetColors(view, {"DeviceRateRatio", "DeviceSamplingRate", "DeviceTimeName"});
      ResetIfEnabled(view, "DeviceCalcCycleRate");
      ResetColors(view, {"DeviceMpxStringGrid", "DeviceMpxChannelCounterName"});
      break;
    case NodeKind::AnalogIn:
      ResetColors(view, {"AnalogInItemTableRange0", "AnalogInItemTableRange100", "AnalogInItemTableBit0",
                         "AnalogInItemTableBit1", "AnalogInItemTablePhys0", "AnalogInItemTablePhys1",
                         "AnalogInItemTableSignalName", "AnalogInItemRange0", "AnalogInItemRange100",
                         "AnalogInItemVolt0", "AnalogInItemVolt1", "AnalogInItemPhys0", "AnalogInItemPhys1",
                         "AnalogInItemName"});
      ResetIfEnabled(view, "AnalogInItemMpxSettlingTime");
      break;
    case NodeKind::AnalogOut:
      ResetColors(view, {"AnalogOutItemVolt0", "AnalogOutItemVolt1", "AnalogOutItemPhys0", "AnalogOutItemPhys1"});
      break;
    case NodeKind::DigitalIn:
      ResetColors(view, {"DigitalInItemPulses", "DigitalInItemResolution"});
      ResetIfEnabled(view, "DigitalInItemCircumference");
      ResetColors(view, {"DigitalInItemPrescale", "DigitalInItemMode", "DigitalInItemRange0",
                         "DigitalInItemRange100", "DigitalInItemFreq0", "DigitalInItemFreq1", "DigitalInItemPhys0",
                         "DigitalInItemPhys1", "DigitalInItemName"});
      ResetIfEnabled(view, "DigitalInItemFilter");
      break;
    case NodeKind::DigitalOut:
      ResetColors(view, {"DigitalOutItemFreq0", "DigitalOutItemFreq1", "DigitalOutItemPhys0", "DigitalOutItemPhys1",
                         "DigitalOutItemMinFreq", "DigitalOutItemMaxFreq"});
      break;
    case NodeKind::Serial:
      // This list is red after an unoffered rate and button face while the GPS receiver uses the
      // port; only the first may go.
      ClearRed(view, "SerialInBaudrate");
      break;
    case NodeKind::SerialIn:
      ResetColors(view, {"SerialInItemRange0", "SerialInItemRange100", "SerialInItemBit0", "SerialInItemBit1",
                         "SerialInItemPhys0", "SerialInItemPhys1", "SerialInItemName", "SerialInItemAddress"});
      break;
    case NodeKind::CANInFrame:
      view["CANInFrameCounterEdit"].color =
          IsEnabled(view, "CANInFrameCounterEdit") ? ControlColor::Normal : ControlColor::ButtonFace;
      break;
    case NodeKind::CANIn:
      ResetColors(view, {"CANInItemRange0", "CANInItemRange100", "CANInItemRef0", "CANInItemRef1", "CANInItemPhys0",
                         "CANInItemPhys1", "CANInItemName"});
      break;
    case NodeKind::CANOutFrame:
      for (const char* editor : {"CANOutFrameSignal", "CANOutFrameOp", "CANOutFrameRate", "CANOutFrameValue"}) {
        const gui::ControlState* state = view.Find(editor);
        if (state && state->color == ControlColor::Red) view[editor].color = ControlColor::Normal;
      }
      break;
    case NodeKind::CANOut:
      ResetColors(view, {"CANOutItemRef0", "CANOutItemRef1", "CANOutItemPhys0", "CANOutItemPhys1"});
      break;
    case NodeKind::PortOut:
      ResetColors(view, {"PortOutItemVolt0", "PortOutItemVolt1", "PortOutItemPhys0", "PortOutItemPhys1"});
      break;
    case NodeKind::Calc:
      ResetColors(view, {"CalcItemSource3", "CalcItemSource2", "CalcItemSource1", "CalcItemRange0",
                         "CalcItemRange100", "CalcItemBit0", "CalcItemBit1", "CalcItemPhys0", "CalcItemPhys1",
                         "CalcItemName", "CalcItemConst1", "CalcItemConst2", "CalcItemConst3"});
      break;
    case NodeKind::Memory:
      ResetColors(view, {"MemorySize"});
      break;
    case NodeKind::Trigger:
      ResetColors(view, {"TriggerItemCond", "TriggerItemSource", "TriggerItemThreshold"});
      break;
    case NodeKind::Control:
      // The page disables this edit on a device without a stop delay. An unconditional reset would
      // make it look ready for input.
      ResetIfEnabled(view, "TriggerStopTimer");
      break;
    case NodeKind::GPS:
      ResetIfEnabled(view, "GPSCutoffFreq");
      for (const char* editor : {"GPSBaudrate", "GPSRate", "GPSFilterOrder"}) ClearRed(view, editor);
      break;
    case NodeKind::ClutchEvents:
      ResetColors(view, {"MX40PEventSaveCounter", "MX40PScale", "MX40PSamples", "MX40PStart", "MX40PStop",
                         "MX40PDelay", "MX40PSamplingRate"});
      break;
    case NodeKind::LogicIn:
      ResetColors(view, {"LogicInItemName", "LogicInItemAddrLow", "LogicInItemAddrHigh"});
      break;
    case NodeKind::LogicOut:
      ResetColors(view, {"LogicOutItemAddrLow", "LogicOutItemAddrHigh"});
      break;
    case NodeKind::GPSIn:
      // The name editor stands for the whole page: while it is disabled, none of these colours is
      // touched.
      if (IsEnabled(view, "GPSItemName")) {
        ResetColors(view, {"GPSItemRange0", "GPSItemRange100", "GPSItemRef0", "GPSItemRef1", "GPSItemPhys0",
                           "GPSItemPhys1", "GPSItemName"});
      }
      break;
    default:
      break;
  }
}

// Kinds whose page is only shown: nothing is read back.
bool HasReadBack(int32_t kind) {
  // ApplyChanges accepts nodes of these kinds without calling their page.
  return kind != NodeKind::SignalGroupPage && kind != NodeKind::SignalGroupItemPage;
}

// Names the label that takes the node's caption when no page is registered: "Trigger" gives
// "TriggerPlaceholder".
std::string PlaceholderLabel(std::string_view caption) { return std::string(caption) + "Placeholder"; }

}  // namespace

DocumentWindowCore::DocumentWindowCore(Document& document, WindowControls& controls, MainWindowServices& main_window)
    : document_(document), controls_(controls), main_window_(main_window) {
  // The notebook stays hidden until ShowItem finds a page for a node.
  view_["Notebook"].visible = false;
}

// Keeps the address only, so the page has to stay alive as long as it is registered. A second page
// under the same caption replaces the first.
void DocumentWindowCore::RegisterPage(std::string_view caption, ItemPage& page) {
  pages_[std::string(caption)] = &page;
}

const std::string& DocumentWindowCore::ActivePage() const {
  // The result is a reference, so the empty answer needs a string that outlives the call.
  static const std::string none;
  const gui::ControlState* notebook = view_.Find("Notebook");
  return notebook ? notebook->text : none;
}

bool DocumentWindowCore::NotebookVisible() const {
  const gui::ControlState* notebook = view_.Find("Notebook");
  return notebook && notebook->visible;
}

// Hands out the name of the edit whose text is to be selected, and only once: the exchange leaves
// an empty string for the next call.
std::string DocumentWindowCore::TakeTextSelection() { return std::exchange(text_selection_, std::string()); }

ItemPage* DocumentWindowCore::PageOf(std::string_view caption) const {
  auto found = pages_.find(caption);
  return found == pages_.end() ? nullptr : found->second;
}

// Returns true in every case. A node that is null or has no data changes nothing, so the page and
// EditNode stay; a kind without a page hides the notebook but still becomes the edited node.
bool DocumentWindowCore::ShowItem(TreeNode* node) {
  if (!node || !node->Data()) return true;
  document_.EditNode = node;
  if (const char* caption = NodeEditingPage(node->Kind())) {
    if (ItemPage* page = PageOf(caption)) {
      page->Fill(document_, *node);
    } else {
      view_[PlaceholderLabel(caption)].text = node->Caption();
    }
    view_["Notebook"].text = caption;
    view_["Notebook"].visible = true;
  } else {
    view_["Notebook"].visible = false;
  }
  // Has to follow Fill, because the reset looks at the enabled states Fill has just set: a
  // disabled TriggerStopTimer keeps its colour.
  ResetItemEditors(node);
  controls_.Refresh();
  return true;
}

// Stores the entries of the node's page, or returns false and leaves the user at the refused one.
// Success clears EditNode, so a caller that stays on the page has to set it again.
bool DocumentWindowCore::ApplyChanges(TreeNode* node) {
  if (!node || !node->Data()) return true;
  // Entries already refused by the controls come first; the page is not read back while there is
  // one.
  if (const std::string refused = controls_.RefusedEntry(); !refused.empty()) {
    view_.focus = refused;
    CurrentUserInterface().ShowStatusText(kInvalidEntriesHint);
    entries_refused_ = true;
    controls_.Refresh();
    return false;
  }
  // A fresh outcome counts as accepted, so nodes without a registered page, or with one that is
  // only shown, pass without a check.
  ReadBackOutcome outcome;
  const char* caption = NodeEditingPage(node->Kind());
  ItemPage* page = caption ? PageOf(caption) : nullptr;
  if (page && HasReadBack(node->Kind())) outcome = page->ReadBack(document_, *node);
  // Only a page's ReadBack can lead in here, so page is not null.
  if (!outcome.Accepted()) {
    // Brings the tab with the refused control to the front before it gets the focus. For a trigger
    // condition, "TriggerItemPageControl" is set to "TriggerItemPar".
    if (!outcome.page_control.empty() && !outcome.tab_sheet.empty()) view_[outcome.page_control].text = outcome.tab_sheet;
    if (page->IsSingleLineEdit(outcome.invalid_control)) text_selection_ = outcome.invalid_control;
    view_.focus = outcome.invalid_control;
    // Adds what the field takes, if the page said so, for example "(a hexadecimal number from 0 to
    // FFFF)" after the general hint.
    CurrentUserInterface().ShowStatusText(outcome.takes.empty()
                                              ? std::string(kInvalidEntriesHint)
                                              : std::string(kInvalidEntriesHint) + " (" + outcome.takes + ")");
    entries_refused_ = true;
    controls_.Refresh();
    return false;
  }
  document_.EditNode = nullptr;
  // The request to correct the entries has been met.
  if (std::exchange(entries_refused_, false)) CurrentUserInterface().ShowStatusText(kKeyboardHint);
  // Modified belongs to the document, not to this node: an earlier change also leads here, and the
  // captions are then refreshed although this apply changed nothing.
  if (document_.Modified) {
    // A renamed input renames the references to it: every caption of its device may show the name.
    TreeNode* device = node;
    while (device && device->Kind() != NodeKind::Device) device = device->Parent();
    // The climb ends at null for a node outside any device; then its own caption is the only one
    // refreshed.
    if (device)
      document_.UpdateSubtreeCaptions(device);
    else
      document_.UpdateNodeCaption(node);
    UpdateNotebookTitle(node);
  }
  controls_.Refresh();
  return true;
}

// Removes the traces of a refusal together: the colours, the entries the controls hold as refused,
// the hint and the flag. Leaving one out would let the status line and the editors disagree.
bool DocumentWindowCore::ResetItemEditors(TreeNode* node) {
  if (!node || !node->Data()) return true;
  ResetValidatedEditors(view_, node->Kind());
  controls_.DiscardRefusedEntries();
  CurrentUserInterface().ShowStatusText(kKeyboardHint);
  entries_refused_ = false;
  return true;
}

void DocumentWindowCore::UpdateNotebookTitle(TreeNode* node) {
  if (!node) return;
  std::string title;
  // Climbs to the root and puts each caption in front of the path so far, so a node "B" below the
  // root "A" gives "\A\B".
  for (TreeNode* at = node; at; at = at->Parent()) title = "\\" + at->Caption() + title;
  view_["NotebookTitle"].text = std::move(title);
  controls_.Refresh();
}

bool DocumentWindowCore::TreeChanging(TreeNode* node) {
  (void)node;
  // It is the node still selected whose entries are stored, whichever node is passed in. A refusal
  // gives false before TreeChange selects another node.
  return ApplyChanges(document_.Selected());
}

void DocumentWindowCore::TreeChange(TreeNode* node) {
  // Selects before showing, because a page may find its device through the document's selection
  // while it is filled, as TriggerItemSourceChange does.
  document_.Select(node);
  ShowSelection(node);
}

// Used after each change of the selection and after a delete or move. With null it also clears
// EditNode, which leaves F1 and F4 as the only keys FormKeyDown acts on.
void DocumentWindowCore::ShowSelection(TreeNode* node) {
  if (!node) {
    // Nothing selected: no page, and no path above it.
    document_.EditNode = nullptr;
    view_["Notebook"].visible = false;
    view_["NotebookTitle"].text.clear();
    controls_.Refresh();
    return;
  }
  ShowItem(node);
  UpdateNotebookTitle(node);
}

// Setting key to 0 marks it as handled. Help and chart work without an edited node; the other keys
// need one.
void DocumentWindowCore::FormKeyDown(uint16_t& key, gui::ShiftState shift) {
  if (key == gui::VirtualKey::F1) {
    main_window_.HelpOverview();
    key = 0;
    return;
  }
  if (key == gui::VirtualKey::F4) {
    // Alt+F4 is the system's command to close a window, so it is passed on unchanged.
    if (!shift.shift && !shift.alt) {
      main_window_.ShowChart();
      key = 0;
    }
    return;
  }
  if (!document_.EditNode) return;
  TreeNode* selected = document_.Selected();
  const bool tree_focused = controls_.TreeFocused();
  switch (key) {
    case gui::VirtualKey::Return:
      // In the tree, Return moves on to the page; in an editor it stores the page and goes back to
      // the tree. A memo keeps the key for its own line breaks.
      if (tree_focused) {
        controls_.FocusNextAfterTree();
        key = 0;
      } else if (!controls_.ActiveControlIsMemo()) {
        TreeNode* edited = document_.EditNode;
        if (ApplyChanges(edited)) {
          // ApplyChanges has cleared EditNode, but the page stays open. Without this line, Escape
          // and a further Return would be ignored.
          document_.EditNode = edited;
          controls_.FocusTree();
          key = 0;
        }
      }
      break;
    case gui::VirtualKey::Escape:
      // Drops what was typed: the page is filled again from the stored settings and the red marks
      // go.
      ShowItem(document_.EditNode);
      controls_.FocusTree();
      break;
    case gui::VirtualKey::Insert:
      if (tree_focused && selected) document_.InsertItem(selected);
      break;
    case gui::VirtualKey::Delete:
      if (tree_focused && selected) {
        document_.DeleteItem(selected, false);
        // The page and its path follow the tree: they show the node selected now (the tree chose it
        // when the deleted node went), so that nothing typed afterwards reaches another item than
        // the one shown.
        ShowSelection(document_.Selected());
      }
      break;
    case gui::VirtualKey::Down:
      // After a move the node holds other settings and has another caption: its page and title path
      // show it again.
      if (shift.alt && tree_focused && selected && ApplyChanges(selected)) {
        // Comes after the apply, since what was typed belongs to the settings this node holds
        // before the move.
        document_.MoveItemDown(selected);
        ShowSelection(selected);
      }
      break;
    case gui::VirtualKey::Up:
      // The first child has nothing above it to trade places with, so its index has to be above 0.
      if (shift.alt && tree_focused && selected && selected->Parent() && selected->Index() > 0) {
        TreeNode* previous = selected->Parent()->Child(selected->Index() - 1);
        if (ApplyChanges(selected)) {
          // Moving up is done by moving the node above down: with the selection at index 2, the
          // item at index 1 goes down and the two trade places.
          document_.MoveItemDown(previous);
          ShowSelection(selected);
        }
      }
      break;
    default:
      break;
  }
}

void DocumentWindowCore::FormKeyPress(char& key) {
  // Swallows the character that follows a Return key press, so that a single-line editor does not
  // get it as well. In a memo it has to pass, or no line break could be typed.
  if (document_.EditNode && key == '\r' && !controls_.ActiveControlIsMemo()) key = 0;
}

// Stores the open entries first, so that the question about saving takes them into account. A
// refusal does not end the method: the question is still asked, but the window stays whatever the
// answer.
bool DocumentWindowCore::FormCloseQuery() {
  bool can_close = true;
  // The tree's own focus means no editor is being typed into: a refusal there does not keep the
  // window.
  if (!ApplyChanges(document_.Selected()) && !controls_.TreeFocused()) can_close = false;
  if (document_.Modified) {
    const std::string text = "Save modifications of \"" + controls_.Caption() + "\"?";
    switch (CurrentUserInterface().MessageBox(text, "Confirmation", MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES:
        // A save that does not succeed keeps the window, so the modifications are not lost with
        // it.
        if (!Save(document_, *this)) can_close = false;
        break;
      case IDNO:
        break;
      // Cancel lands here, as does any answer other than Yes and No.
      default:
        can_close = false;
        break;
    }
  }
  // Reached with the decision made, so a close that was called off records neither the file nor
  // the placement.
  if (can_close && !ClosedByProgram && controls_.PlacedOnScreen()) {
    // An untitled document has no file that could be opened again.
    if (!document_.Untitled) main_window_.AddClosedFile(document_.FileName);
    // Only the last document window stores its placement; with two open, closing the first one
    // leaves the stored record alone.
    if (!main_window_.InScriptMode() && main_window_.DocumentWindowCount() < 2) {
      tFormPlacement record = controls_.Placement();
      // The width of the tree panel travels in the same record, so it has to be put in before the
      // record is saved.
      PutTreePanelWidth(record, controls_.TreePanelWidth());
      SaveFormPlacement(kChildPlacementName, record);
    }
  }
  return can_close;
}

// The given name is the dialog's suggestion and is replaced by the chosen one. If the dialog is
// cancelled, the name stays as it was and the result is false.
bool DocumentWindowCore::ExecuteSaveDialog(const std::string& initial_directory, std::string& file_name) {
  tFileDialog dialog;
  dialog.title = "Save File as";
  dialog.filter = "KORAX Files|*.krx";
  dialog.default_ext = "krx";
  dialog.overwrite_prompt = true;
  dialog.initial_dir = initial_directory;
  dialog.file_name = file_name;
  if (!CurrentUserInterface().SaveFileDialog(dialog)) return false;
  file_name = dialog.file_name;
  return true;
}

std::string DocumentWindowCore::OtherWindowOnFile(const std::string& file_name) const {
  // The window's own document is passed along to tell this window from the others.
  return main_window_.OtherDocumentWindowOn(file_name, document_);
}

}  // namespace qv::editor

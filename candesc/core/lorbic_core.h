// The logic of the CAN description editor's main window, free of any toolkit: the document (tree,
// file name, modified flag), the three node pages with their checks, the keys, the file commands
// with the save question, the tree operations and the window placement. The Qt window
// (candesc/qt/) builds the widgets, forwards tree, key, menu and close events here and shows the
// view-model; tests drive this class directly with a fake of the window's controls.
//
// View-model controls: "Notebook" (visible; text = the page shown: "Can", "Frame" or "Signal"); the
// page controls "CanPages", "FramePages" and "SignalPages" (text = the tab sheet brought forward);
// the fields by their names ("CanName", "FrameId", "SignalStartBit", ...). Messages and questions go
// through the user-interface services (CurrentUserInterface()).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "candesc/core/can_tree.h"
#include "gui/core/view_model.h"
#include "gui/core/window_keys.h"

namespace qv::candesc {

// The window name under which the main window's placement is stored.
inline constexpr char kPlacementName[] = "CAN";
inline constexpr char kCanFilter[] = "CAN Description Files (*.can)|*.can";
inline constexpr char kDbcFilter[] = "CAN Data Bases (*.dbc)|*.dbc";
inline constexpr char kImportFilter[] = "CAN Data Bases (*.dbc)|*.dbc|ASCII Files (*.txt)|*.txt";
// What File > Export says of a description without messages.
inline constexpr char kNothingToExport[] =
    "The description holds no message to export. Select \"<New Message>\" in the tree and give it a name on "
    "its page: it becomes a message.";

// What the logic needs of the window's widgets besides what every editor window offers.
class LorbicControls : public gui::TreeWindowControls {
 public:
  // The placement record and the width of the tree panel applied.
  virtual void ApplyPlacement(const tFormPlacement& record) = 0;
  virtual void SetTreePanelWidth(int32_t width) = 0;
  virtual void ShowAboutBox() = 0;
  // Asks the window to close (through its close query).
  virtual void CloseWindow() = 0;
};

class LorbicCore : public gui::WindowKeyLogic {
 public:
  explicit LorbicCore(LorbicControls& controls);

  CanTree& tree() { return tree_; }
  const CanTree& tree() const { return tree_; }
  gui::ViewModel& View() { return view_; }
  const gui::ViewModel& View() const { return view_; }
  const std::string& FileName() const { return file_name_; }
  bool Untitled() const { return untitled_; }
  bool Modified() const { return modified_; }
  // The node whose page is shown; null when none is (also after a successful store).
  CanTreeNode* CurrentNode() const { return current_; }
  // The single-line edit whose text the window should select after a refused entry; cleared by
  // reading it.
  std::string TakeTextSelection();

  // ---- node pages ----
  // Fills and shows the page of the node; a missing node or one without data changes nothing.
  bool ShowNode(CanTreeNode* node);
  // Takes the shown page back into the node after its checks. False when a check failed: the
  // failing fields are red and the first of them has the focus; nothing was stored. True, doing
  // nothing, when the node's page is not the one shown.
  bool StoreNode(CanTreeNode* node);
  // The unit labels behind the working range repeat the unit.
  void SignalUnitChange();
  // Every signal of the message whose multiplexer is old_name names new_name instead.
  void RenameMultiplexerReferences(CanTreeNode* message, const std::string& old_name, const std::string& new_name);

  // ---- tree ----
  // The selection is about to move to node: the shown page is stored first; false keeps the
  // selection.
  bool TreeChanging(CanTreeNode* node);
  // The selection moved to node.
  void TreeChange(CanTreeNode* node);

  // ---- keys (the window sees them before its controls; a consumed key becomes 0) ----
  void FormKeyDown(uint16_t& key, gui::ShiftState shift) override;
  void FormKeyPress(char& key) override;

  // ---- document and file commands ----
  // A new document, the stored placement and the tree panel's width.
  void FormCreate();
  // True when the window may close; stores the placement then.
  bool FormCloseQuery();
  void SetFileName(const std::string& name);
  void NewDocument();
  // The save question for a modified document; true when the command may go on.
  bool QuerySave();
  bool Save();
  bool SaveAs();
  bool WriteFile(const std::string& file_name);
  bool ReadFile(const std::string& file_name);

  void Neu1Click();
  void OpenItemClick();
  void SaveItemClick() { Save(); }
  void Speichernunter1Click() { SaveAs(); }
  void Anhngen1Click();
  void Importieren1Click();
  void Exportieren1Click();
  void ExitItemClick() { controls_.CloseWindow(); }
  void About1Click() { controls_.ShowAboutBox(); }
  // Converts a CAN database into a ".can" file through the conversion script in the data folder and
  // reads that into the tree; false when the converted file cannot be read.
  bool ImportFile(const std::string& input);
  // The folder of the conversion script "canconv.sx" (the program's data folder, share/quorvik of
  // the install, unless a test says otherwise).
  void SetScriptDirectory(std::string directory) { script_directory_ = std::move(directory); }

  // ---- tree operations ----
  // Deletes a named message with its signals, or a named signal that no signal of its message uses
  // as multiplexer; never the CAN node or a placeholder.
  void DeleteNodeIfAllowed(CanTreeNode* node);
  // Moves the next sibling in front of the node, unless that would move a placeholder.
  bool SwapWithNext(CanTreeNode* node);
  void MessageSortNameItemClick() { SortMessages(CompareMessagesByName); }
  void MessageSortIdentifierItemClick() { SortMessages(CompareMessagesById); }
  void MessageSortInversItemClick() { SortMessages(CompareMessagesReversed); }
  void SignalSortNameItemClick() { SortSignals(CompareSignalsByName); }
  void SignalSortPositionItemClick() { SortSignals(CompareSignalsByPosition); }
  void SignalSortInversItemClick() { SortSignals(CompareSignalsReversed); }

  // The comparisons of the sorts: negative when a comes first; placeholders always come last.
  static int CompareMessagesByName(const SortEntry& a, const SortEntry& b);
  static int CompareMessagesById(const SortEntry& a, const SortEntry& b);
  static int CompareMessagesReversed(const SortEntry& a, const SortEntry& b);
  static int CompareSignalsByName(const SortEntry& a, const SortEntry& b);
  static int CompareSignalsByPosition(const SortEntry& a, const SortEntry& b);
  static int CompareSignalsReversed(const SortEntry& a, const SortEntry& b);

 private:
  // Takes back the status text that asked to correct red fields, when it is shown.
  void ClearInvalidEntriesHint();
  bool StoreCan(CanTreeNode* node);
  bool StoreFrame(CanTreeNode* node);
  bool StoreSignal(CanTreeNode* node);
  // A field of a page's checks: whether it passed, and what it takes (said with the refusal). A field
  // that fails only with another (two that do not fit together), holding a value its own sentence
  // allows, is marked but not focused while a failed field beyond its sentence is there to mend.
  struct CheckedField {
    const char* field;
    bool ok;
    std::string takes = {};
    bool within_its_sentence = false;
  };
  // Marks the failed fields red and the others in their normal colour; on a failure brings the
  // page's first tab forward, focuses the first failed field to mend and says what it takes.
  bool Checked(const char* pages, const char* first_tab, std::initializer_list<CheckedField> fields_in_priority);
  // The page's entries as one text, to tell a page left as shown from an edited one.
  std::string PageEntries() const;
  // Stores the page of the selected node and shows it again; false when the page failed its checks.
  bool StoreSelected();
  // Before New, Open and Import: stores the shown page, then asks about a modified document; false
  // when the page refused or the user kept the document.
  bool MayReplaceDocument();
  // Selects the node and shows its page.
  void SelectAndShow(CanTreeNode* node);
  void ShowError(const std::string& text);
  // A refusal to read file_name: the command's text with the file name, then why the file was refused.
  void ShowReadError(int text_id, const std::string& file_name);
  // The path of the conversion script "canconv.sx", and what is said when it is missing.
  std::string ConversionScript() const;
  static std::string MissingScriptText(const std::string& script);
  void SortMessages(SortCompare compare);
  void SortSignals(SortCompare compare);

  LorbicControls& controls_;
  CanTree tree_;
  gui::ViewModel view_;
  std::string file_name_;
  std::string read_refusal_;  // why the last ReadFile failed, a sentence; empty when it said nothing
  bool untitled_ = true;
  bool modified_ = false;
  bool read_ended_early_ = false;  // the last ReadFile met a file cut short
  // The open file ended early when it was opened: Save asks before writing over it.
  bool opened_early_end_ = false;
  CanTreeNode* current_ = nullptr;
  std::string text_selection_;
  bool invalid_entries_said_ = false;  // the status bar asks to correct the red fields
  // What the page showed of the current node's values: a page left as shown stores nothing and is
  // not checked, so that a value read from a file that its checks refuse never keeps the page from
  // being left (after Esc too); it is mended where it lies, when the user changes it.
  std::string shown_entries_;
  std::string script_directory_;
};

}  // namespace qv::candesc

// The logic of the document window, free of any toolkit: the item page frame (showing the page of a
// tree node, applying it, resetting its editors, the title path above the notebook), the window's
// keys, and the close protocol with its save question and the "Child" placement. The Qt window
// (editor/window/qt/) builds the widgets, forwards tree, key and close events here and shows the
// view-model; tests drive this class directly with a fake of the window's controls.
//
// View-model controls kept here: "Notebook" (visible; text = caption of the active page),
// "NotebookTitle" (text), and for a page control whose tab was brought forward its text = the name of
// that tab sheet. The focus goes through ViewModel::focus.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "editor/window/item_page.h"
#include "gui/core/view_model.h"
#include "gui/core/window_keys.h"
#include "model/document/document.h"
#include "model/document/document_file.h"

namespace qv::editor {

// Status texts of the item page frame.
inline constexpr char kKeyboardHint[] = "ENTER: Confirm changes   ESC: Discard changes";
using gui::kInvalidEntriesHint;
// The window name under which the placement of document windows is stored.
inline constexpr char kChildPlacementName[] = "Child";

// What the logic needs of the window's widgets besides what every editor window offers.
class WindowControls : public gui::TreeWindowControls {
 public:
  // The window was placed on screen (its left and top are both above -30000).
  virtual bool PlacedOnScreen() const = 0;
  // The window's caption.
  virtual std::string Caption() const = 0;
  // The control whose typed text was refused for a character the code page cannot hold, or "": the
  // page stores nothing while there is one, for the control does not hold what the user typed.
  virtual std::string RefusedEntry() const = 0;
  // Takes such refusals back: the page's edits were discarded or another item is shown.
  virtual void DiscardRefusedEntries() = 0;
};

// What the window uses of the main window.
class MainWindowServices {
 public:
  virtual ~MainWindowServices() = default;
  // The contents of the help file.
  virtual void HelpOverview() = 0;
  // The chart of the active document.
  virtual void ShowChart() = 0;
  // Adds the file to the closed-files history (limit 9) and rebuilds the File menu's entries.
  virtual void AddClosedFile(const std::string& file_name) = 0;
  // A start-up script is loaded.
  virtual bool InScriptMode() const = 0;
  // The number of document windows (MDI children) open, this one included.
  virtual int DocumentWindowCount() const = 0;
  // The caption of a document window other than the one of document whose document is the file
  // file_name (the same file under any name), "" when there is none.
  virtual std::string OtherDocumentWindowOn(const std::string& file_name, const Document& document) const = 0;
};

class DocumentWindowCore : public DocumentWindow, public gui::WindowKeyLogic {
 public:
  DocumentWindowCore(Document& document, WindowControls& controls, MainWindowServices& main_window);

  Document& document() { return document_; }
  gui::ViewModel& View() { return view_; }
  const gui::ViewModel& View() const { return view_; }

  // The page that shows nodes whose page caption is this one; pages without one are placeholders
  // that show the node's caption in the label caption + "Placeholder".
  void RegisterPage(std::string_view caption, ItemPage& page);
  // Caption of the notebook page on display ("" before any), and whether the notebook is visible.
  const std::string& ActivePage() const;
  bool NotebookVisible() const;
  // The single-line edit whose whole text the window should select after a refused entry; cleared by
  // reading it.
  std::string TakeTextSelection();

  // ---- item page frame ----
  bool ShowItem(TreeNode* node);
  bool ApplyChanges(TreeNode* node) override;
  bool ResetItemEditors(TreeNode* node);
  void UpdateNotebookTitle(TreeNode* node);

  // ---- tree ----
  // The tree's selected node is the document's (Document::Select); the window keeps the two equal,
  // also when a removal moves the tree's selection.
  // The selection is about to move to node: the page of the selected node is applied first; false
  // keeps the selection where it is.
  bool TreeChanging(TreeNode* node);
  // The selection moved to node.
  void TreeChange(TreeNode* node);
  // The page and the title path of the node; none for a null node.
  void ShowSelection(TreeNode* node);

  // ---- keys ----
  // The window sees keys before its controls. A handled key that is consumed becomes 0.
  void FormKeyDown(uint16_t& key, gui::ShiftState shift) override;
  void FormKeyPress(char& key) override;

  // ---- closing ----
  // True when the window may close. A caller that closes the window itself, without any question,
  // sets ClosedByProgram and clears the document's Modified first.
  bool FormCloseQuery();
  bool ClosedByProgram = false;

  // The save dialog of the window ("Save File as").
  bool ExecuteSaveDialog(const std::string& initial_directory, std::string& file_name) override;
  std::string OtherWindowOnFile(const std::string& file_name) const override;

 private:
  ItemPage* PageOf(std::string_view caption) const;

  Document& document_;
  WindowControls& controls_;
  MainWindowServices& main_window_;
  gui::ViewModel view_;
  std::map<std::string, ItemPage*, std::less<>> pages_;
  std::string text_selection_;
  // The status bar asks to correct refused entries.
  bool entries_refused_ = false;
};

}  // namespace qv::editor

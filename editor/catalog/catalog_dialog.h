// The catalog dialog "Dialog Settings Catalog" without its window, and the pages' "&Catalog..."
// button that opens it. The dialog offers the ".cat" files of the named directory "Catalog" (or
// "Default" when there is none), shows the chosen file's entries of the selected item's kind as a
// path tree, and loads an entry onto the page, saves the page as an entry, erases an entry or opens
// the information file an entry names. The last file and entry are remembered per kind under
// "Catalog\<kind>" ("LastFile", "LastEntry") after every completed Save and Load. A file that cannot
// be read whole is shown as far as it was understood, with a message that says why, and is never
// written: Save and Erase refuse it, so its entries stay as they are.
//
// Controls: "FileBox" (sorted drop-down list), "Memo" (the selected entry's comment; the comment to
// save), the buttons "LoadButton" (default), "SaveButton", "DeleteButton", "InfoButton",
// "CloseButton"; the tree "Tree" is the presenter's PathTree with its selected node.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "editor/catalog/catalog_file.h"
#include "platform/desktop_text.h"
#include "editor/catalog/catalog_paths.h"
#include "editor/catalog/catalog_transfer.h"
#include "gui/core/view_model.h"

namespace qv {
class Document;
}

namespace qv::editor {

inline constexpr const char* kCatalogCaption = "Dialog Settings Catalog";

struct CatalogDialogServices {
  // The shown page, which Save reads and Load sets.
  CatalogPages pages;
  // Opens a file with the desktop's "open" action.
  std::function<void(const std::string& file)> open_document;
};

class CatalogDialogPresenter {
 public:
  // The dialog for the item selected in the document's tree; empty catalog until FormCreate.
  CatalogDialogPresenter(Document& document, CatalogDialogServices services);

  // The kind of the item's catalog; empty when the item has none (the dialog is then not shown).
  const std::string& CatalogKind() const { return catalog_kind_; }

  void FormCreate();
  void FormShow();
  void FileBoxChange();
  // The user selected a node of the tree (null: none).
  void Select(PathNode* node);
  void TreeChange();
  void LoadButtonClick();
  void SaveButtonClick();
  void DeleteButtonClick();
  void InfoButtonClick();
  void CloseButtonClick() { modal_result = 2; }
  // Remembers the file and the entry path for the next dialog of this kind.
  void RememberSelection(const std::string& entry_path);

  gui::ViewModel view;
  PathTree tree;
  PathNode* selected = nullptr;
  // Counts the rebuilds of the tree, so that a window knows when to show it anew.
  int tree_version = 0;
  int32_t modal_result = 0;

  tCatalog catalog;
  std::string catalog_dir;
  DesktopName catalog_file;
  std::string remembered_file;

 private:
  std::string FileName() const;
  std::string SettingsKey() const { return "Catalog\\" + catalog_kind_; }
  // The entry of the selected leaf; null for none or a folder.
  tCatalogItem* SelectedEntry();
  // The question "<verb> "<path>" from catalog "<file>"?" for the selected entry.
  bool Confirm(const char* verb, const char* caption, const tCatalogItem& entry);
  // Writes the catalog into its file, making the folder when needed; a failure is reported.
  void WriteCatalog(const char* caption);
  // What is said of a catalog file that could not be read whole.
  std::string DamagedText() const;
  // Such a file is never written: says so and returns true.
  bool RefuseDamaged(const char* caption) const;

  Document& document_;
  TreeNode* node_ = nullptr;
  CatalogDialogServices services_;
  std::string catalog_kind_;
  // Why the chosen file could not be read whole; empty when it was (or is missing).
  std::string catalog_problem_;
};

// What the pages' catalog button needs of the window: its page frame and the dialog's window.
struct CatalogButtonServices {
  std::function<bool(TreeNode* node)> apply_changes;
  std::function<bool(TreeNode* node)> show_item;
  // Shows the dialog modally (after FormCreate) and returns its modal result.
  std::function<int32_t(CatalogDialogPresenter& dialog)> show_dialog;
  CatalogDialogServices dialog;
};

// The "&Catalog..." button: applies the selected node's page (stopping when it refuses) and shows it
// with its stored values, runs the dialog for the node's catalog kind, and applies and shows the
// page again once the dialog has closed, so that loaded settings meet the page's checks.
void CatalogButtonClick(Document& document, const CatalogButtonServices& services);

}  // namespace qv::editor

/*
 * Runs the dialog that stores a document node's settings as named entries in catalog files and
 * brings them back. Picking a file reads it into the catalog and builds a tree from those entries
 * whose names begin with the node's kind, and each button then acts on the selected tree node.
 * Tree nodes refer to entries by index, so the tree holds only while the catalog keeps its order.
 * A nonzero modal_result reports a load or a save to the function that opened the dialog, which
 * then refreshes the item.
 */
#include "editor/catalog/catalog_dialog.h"

#include <algorithm>
#include <filesystem>

#include "editor/pages/page_support.h"
#include "editor/pages/table_files.h"
#include "model/document/document.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/windows_1252.h"

namespace qv::editor {
namespace {

// Letter case does not count, and a text equal to the prefix passes too, which is why
// SaveButtonClick tests for equality first.
bool StartsWith1252(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareIgnoreCase1252(text.substr(0, prefix.size()), prefix) == 0;
}

// The typed name behind the kind: runs of backslashes become one, blanks at both ends go.
std::string FullEntryName(const std::string& kind, const std::string& typed) {
  // With kind "Kind", the typed text "\USB\\Fast " becomes "Kind\USB\Fast". Trimming acts on the
  // joined name, so blanks typed in front stay behind the kind's backslash.
  std::string name;
  for (char c : kind + "\\" + typed) {
    if (c == '\\' && !name.empty() && name.back() == '\\') continue;
    name += c;
  }
  return std::string(TrimAsciiSpace(name));
}

// The catalog file of that name in the folder, found as every list of named files finds its file
// (the extension in any letter case: "USBSTICK.CAT" is listed as USBSTICK and read and written under
// its own name); a new file gets ".cat" and the name as the desktop spells it.
DesktopName CatalogFilePath(const std::string& directory, const std::string& name) {
  const std::string found = FindFileByName(directory, name, ".cat");
  return DesktopName(found.empty() ? JoinPath(directory, DesktopNameFromText(name).spelling() + ".cat") : found);
}

}  // namespace

// The node and its kind are fixed here; loading and saving go on using them whatever the document
// selects later.
CatalogDialogPresenter::CatalogDialogPresenter(Document& document, CatalogDialogServices services)
    : document_(document), node_(document.Selected()), services_(std::move(services)) {
  catalog_kind_ = GetCatalogKind(node_);
  view.caption = kCatalogCaption;
  view["Label1"].text = "&Catalog:";
  view["GroupBox1"].text = "";
  view["LoadButton"].text = "&Load Settings";
  view["LoadButton"].is_default = true;
  view["SaveButton"].text = "&Save Settings...";
  view["DeleteButton"].text = "&Erase Settings";
  view["InfoButton"].text = "&Info...";
  view["InfoButton"].enabled = false;
  view["CloseButton"].text = "Close";
}

// Gives an empty name when no list item is chosen or the index lies outside the list.
std::string CatalogDialogPresenter::FileName() const {
  const gui::ControlState* box = view.Find("FileBox");
  if (!box || box->item_index < 0 || static_cast<size_t>(box->item_index) >= box->items.size()) return {};
  return box->items[static_cast<size_t>(box->item_index)];
}

void CatalogDialogPresenter::FormCreate() {
  catalog_dir = GetDirectory("Catalog");
  std::vector<std::string> files;
  ListFiles(files, catalog_dir, ".cat");
  gui::ControlState& box = view["FileBox"];
  box.items.clear();
  for (const std::string& name : files) {
    // Hidden files are not offered.
    if (!name.empty() && name[0] != '.') InsertSorted(box.items, name);
  }
  // An empty folder still offers one name, so there is a file to save into and index 0 below is
  // valid.
  if (box.items.empty()) box.items.push_back("Default");
  remembered_file = ReadSettingString(SettingsKey(), "LastFile");
  const auto remembered = std::find(box.items.begin(), box.items.end(), remembered_file);
  box.item_index = remembered == box.items.end() ? 0 : static_cast<int>(remembered - box.items.begin());
  // Builds the tree, which the search for the last entry needs.
  FileBoxChange();
  const std::string last_entry = ReadSettingString(SettingsKey(), "LastEntry");
  if (!last_entry.empty()) {
    if (PathNode* node = FindPathNode(tree, nullptr, last_entry)) Select(node);
  }
}

void CatalogDialogPresenter::FormShow() {
  if (selected) view.focus = "Tree";
}

void CatalogDialogPresenter::FileBoxChange() {
  // Clearing the tree ends the life of its nodes, so the selection pointer is reset with it.
  tree.Clear();
  selected = nullptr;
  ++tree_version;
  catalog_file = CatalogFilePath(catalog_dir, FileName());
  // The problem text is checked apart from the result: a catalog read in part can still fill the
  // tree, while the text remains set and blocks saving and erasing.
  if (catalog.Read(catalog_file.spelling(), &catalog_problem_)) {
    const std::string prefix = catalog_kind_ + "\\";
    for (size_t i = 0; i < catalog.size(); ++i) {
      // The kind is cut off for display while the catalog index stays with the node:
      // "Kind\USB\Fast" at index 3 appears as "USB\Fast" with data 3.
      if (StartsWith1252(catalog[i].Name, prefix))
        AddPathNode(tree, nullptr, std::string_view(catalog[i].Name).substr(prefix.size()), static_cast<int>(i));
    }
  }
  // No node is selected now: nothing can be loaded, erased or opened.
  TreeChange();
  if (!catalog_problem_.empty())
    CurrentUserInterface().MessageBox(DamagedText(), kCatalogCaption, MB_OK | MB_ICONWARNING);
}

std::string CatalogDialogPresenter::DamagedText() const {
  return "The catalog \"" + FileName() + "\" (" + TextFromDesktopName(catalog_file) +
         ") could not be read whole: " + catalog_problem_ +
         ". Its entries are shown as far as they could be read; nothing is saved into it or erased from it.";
}

bool CatalogDialogPresenter::RefuseDamaged(const char* caption) const {
  if (catalog_problem_.empty()) return false;
  CurrentUserInterface().MessageBox(DamagedText(), caption, MB_OK | MB_ICONERROR);
  return true;
}

void CatalogDialogPresenter::Select(PathNode* node) {
  selected = node;
  TreeChange();
}

void CatalogDialogPresenter::TreeChange() {
  // A node with negative data stands for no entry, just like no selection: the buttons go off and
  // the memo is emptied.
  const int index = selected ? selected->data : -1;
  std::string comment, info;
  bool is_protected = false;
  if (index >= 0 && static_cast<size_t>(index) < catalog.size()) {
    const tCatalogItem& entry = catalog[static_cast<size_t>(index)];
    comment = entry.GetComment();
    is_protected = entry.IsProtected();
    info = entry.GetInfo();
  }
  view["LoadButton"].enabled = index >= 0;
  view["DeleteButton"].enabled = index >= 0 && !is_protected;
  view["InfoButton"].enabled = !info.empty();
  view["Memo"].text = comment;
}

// The pointer leads into the catalog's own storage, so it must not be used after entries are
// added, erased, sorted or read again.
tCatalogItem* CatalogDialogPresenter::SelectedEntry() {
  if (!selected || selected->data < 0 || static_cast<size_t>(selected->data) >= catalog.size()) return nullptr;
  return &catalog[static_cast<size_t>(selected->data)];
}

// Shows the name without its kind, as the tree does. Any answer other than Yes counts as a
// refusal.
bool CatalogDialogPresenter::Confirm(const char* verb, const char* caption, const tCatalogItem& entry) {
  const size_t separator = entry.Name.find('\\');
  const std::string path = separator == std::string::npos ? std::string() : entry.Name.substr(separator + 1);
  const std::string text = std::string(verb) + " \"" + path + "\" from catalog \"" + FileName() + "\"?";
  return CurrentUserInterface().MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Expects the path without the kind, since FormCreate looks it up in a tree whose paths lack it.
void CatalogDialogPresenter::RememberSelection(const std::string& entry_path) {
  WriteSettingString(SettingsKey(), "LastFile", FileName());
  WriteSettingString(SettingsKey(), "LastEntry", entry_path);
}

void CatalogDialogPresenter::WriteCatalog(const char* caption) {
  std::error_code ignored;
  // The error is dropped here because a folder that could not be made shows up as a failed write
  // below, which is reported.
  std::filesystem::create_directories(catalog_dir, ignored);
  std::string error;
  if (!catalog.Write(catalog_file.spelling(), &error))
    CurrentUserInterface().MessageBox(error, caption, MB_OK | MB_ICONERROR);
}

void CatalogDialogPresenter::LoadButtonClick() {
  const tCatalogItem* entry = SelectedEntry();
  if (!entry || !Confirm("Take entry", "Load Entry", *entry)) return;
  LoadFromCatalogEntry(services_.pages, node_, entry->Properties);
  RememberSelection(NodePath(selected));
  modal_result = 1;
}

// Asks for a name until one is usable or the user cancels; nothing in the catalog changes before
// that.
void CatalogDialogPresenter::SaveButtonClick() {
  // Writing back a catalog read only in part would lose the rest of the file.
  if (RefuseDamaged("Save entries")) return;
  std::string proposed = selected ? NodePath(selected) : std::string();
  const std::string prefix = catalog_kind_ + "\\";
  for (;;) {
    std::string answer = proposed;
    if (!CurrentUserInterface().InputQuery("Save current entries", "Name:", answer)) return;
    const std::string full = FullEntryName(catalog_kind_, answer);
    // The entry of that name is the target; a longer name that it begins and that sorts before it
    // would be hidden behind it in the tree.
    tCatalogItem* target = nullptr;
    bool conflict = false;
    // The result depends on catalog order, as the first hit ends the search. For "Kind\USB",
    // meeting that very name first makes it the target, while meeting "Kind\USB\Fast" first is a
    // conflict.
    for (tCatalogItem& entry : catalog) {
      if (CompareIgnoreCase1252(entry.Name, full) == 0) {
        target = &entry;
        break;
      }
      if (StartsWith1252(entry.Name, full)) {
        conflict = true;
        break;
      }
    }
    if (conflict || (target && target->IsProtected())) {
      CurrentUserInterface().MessageBox("Cannot save entries with this name!", "Save entries", MB_OK | MB_ICONERROR);
      // The next prompt starts from the refused name, already cleaned up and without its kind.
      proposed = StartsWith1252(full, prefix) ? full.substr(prefix.size()) : full;
      continue;
    }
    if (!target) target = &catalog.emplace_back();
    RememberSelection(StartsWith1252(full, prefix) ? full.substr(prefix.size()) : full);
    // An overwritten entry takes on the letter case just typed, and clearing its properties keeps
    // old values from surviving beside the new ones.
    target->Name = full;
    target->Properties.clear();
    SaveToCatalogEntry(services_.pages, node_, target->Properties);
    target->Properties[tVariant("_Comment")] = tVariant(view["Memo"].text);
    // Sorting moves entries, so target and the tree's indexes are stale from here on; the dialog
    // ends without using them again.
    catalog.Sort();
    WriteCatalog("Save entries");
    modal_result = 2;
    return;
  }
}

void CatalogDialogPresenter::DeleteButtonClick() {
  tCatalogItem* entry = SelectedEntry();
  // The order matters: the user is asked to confirm only once the entry is known to be erasable
  // and the catalog whole.
  if (!entry || entry->IsProtected() || RefuseDamaged("Remove Entry") || !Confirm("Remove entry", "Remove Entry", *entry))
    return;
  catalog.erase(catalog.begin() + (entry - catalog.data()));
  WriteCatalog("Remove Entry");
  // Later entries have moved down by one, so the tree is rebuilt from the file to get matching
  // indexes.
  FileBoxChange();
}

void CatalogDialogPresenter::InfoButtonClick() {
  const tCatalogItem* entry = SelectedEntry();
  if (!entry) return;
  std::string info = entry->GetInfo();
  if (info.empty()) return;
  // "%Name%\rest" names a file below the named directory Name.
  const size_t second = info.size() > 1 && info[0] == '%' ? info.find('%', 1) : std::string::npos;
  if (second != std::string::npos) {
    std::string_view rest = std::string_view(info).substr(second + 1);
    if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
    info = JoinPath(GetDirectory(info.substr(1, second - 1)), NormalizeSeparators(rest));
  } else {
    info = NormalizeSeparators(info);
  }
  if (FileExists(info) && services_.open_document) services_.open_document(info);
}

void CatalogButtonClick(Document& document, const CatalogButtonServices& services) {
  TreeNode* node = document.Selected();
  if (!node) return;
  // Pending changes are applied before the dialog takes up the node, and a refusal stops
  // everything. Callbacks that are not set are skipped.
  if (services.apply_changes && !services.apply_changes(node)) return;
  if (services.show_item) services.show_item(node);
  CatalogDialogPresenter dialog(document, services.dialog);
  if (dialog.CatalogKind().empty() || !services.show_dialog) return;
  dialog.FormCreate();
  // Zero means the dialog closed without a load or save; both other results, 1 and 2, go on to
  // apply and show the node again.
  if (services.show_dialog(dialog) == 0) return;
  if (!services.apply_changes || services.apply_changes(node)) {
    if (services.show_item) services.show_item(node);
  }
}

}  // namespace qv::editor

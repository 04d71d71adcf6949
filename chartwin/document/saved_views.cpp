/*
 * Keeps the document's flat view list and a tree of nodes derived from it in step. FillViewTree
 * splits each name at its backslashes and gives the last node the view's list position, so
 * erasing, inserting or sorting views makes those indexes stale until the tree is rebuilt. A
 * rebuild frees the old nodes, and pointers to them held elsewhere dangle. Entry 0 is the start
 * view: sorting, the tree, saving and importing begin at entry 1. Changes go straight into the
 * caller's list and set changed_; closing with Cancel does not take them back.
 */
#include "chartwin/document/saved_views.h"

#include <algorithm>

#include "chartwin/document/chart_views.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"

namespace qv::chartwin {

namespace {

// The cast keeps bytes from 0x80 up from being negative, which would make them count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trimmed(const std::string& text) { return std::string(TrimSpaceAndControls(text)); }

bool LessIgnoreCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Compared as unsigned, so bytes from 0x80 up sort after the ASCII characters.
    return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
  });
}

void SortChildren(ViewTreeNode& node) {
  std::stable_sort(node.Children.begin(), node.Children.end(),
                   [](const auto& a, const auto& b) { return LessIgnoreCase(a->Text, b->Text); });
  for (auto& child : node.Children) SortChildren(*child);
}

// The ancestors' texts, each followed by "\".
std::string AncestorPath(const ViewTreeNode* node) {
  // The loop stops before the root, which has no parent and no text of its own. For Detail in
  // Brakes\Front\Detail the result is "Brakes\Front\".
  std::string path;
  for (const ViewTreeNode* p = node->Parent; p != nullptr && p->Parent != nullptr; p = p->Parent) {
    path.insert(0, p->Text + "\\");
  }
  return path;
}

bool Ask(const std::string& text, const std::string& caption) {
  return CurrentUserInterface().MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

ViewTreeNode* FindIndex(ViewTreeNode& node, int index) {
  // The root is passed over because its index is -1 as well. A search for -1 would return the
  // first plain folder.
  if (node.Parent != nullptr && node.Index == index) return &node;
  for (auto& child : node.Children) {
    if (ViewTreeNode* found = FindIndex(*child, index)) return found;
  }
  return nullptr;
}

}  // namespace

std::string NormalizeViewName(const std::string& name) {
  size_t i = 0;
  while (i < name.size() && (IsBlank(name[i]) || name[i] == '\\')) ++i;
  std::string result;
  while (i < name.size()) {
    size_t end = name.find('\\', i);
    if (end == std::string::npos) end = name.size();
    const std::string element = Trimmed(name.substr(i, end - i));
    if (!element.empty()) {
      if (!result.empty()) result += '\\';
      result += element;
    }
    // After the last element this is one past the size, which ends the loop.
    i = end + 1;
  }
  return result;
}

std::string ViewTreeNode::PathText() const {
  return AncestorPath(this) + Text + (HasChildren() ? "\\" : "");
}

SavedViewsPresenter::SavedViewsPresenter(std::vector<tViewItem>& views) : views_(views) {}

void SavedViewsPresenter::SortViews() {
  if (views_.size() > 1) {
    // Entry 0 stays in front whatever its name.
    std::stable_sort(views_.begin() + 1, views_.end(),
                     [](const tViewItem& a, const tViewItem& b) { return ViewPathLess(a.ViewName, b.ViewName); });
  }
}

void SavedViewsPresenter::FormCreate() {
  if (!views_.empty()) SortViews();
}

void SavedViewsPresenter::FormShow() {
  FillViewTree();
  editing_ = false;
}

// Walks down from the root and makes the missing nodes. Elements differing only in case share a
// node, which keeps the spelling that came first. A node can be folder and view at once: "Brakes"
// at 1 and "Brakes\Front" at 2 give a node with index 1 and a child with index 2.
void SavedViewsPresenter::AddPathNode(const std::string& path, int index) {
  ViewTreeNode* parent = &root_;
  size_t i = 0;
  for (;;) {
    const size_t end = path.find('\\', i);
    const std::string element = path.substr(i, end == std::string::npos ? std::string::npos : end - i);
    const bool last = end == std::string::npos;
    ViewTreeNode* node = nullptr;
    for (auto& child : parent->Children) {
      if (EqualsIgnoreCase(child->Text, element)) {
        node = child.get();
        break;
      }
    }
    if (node == nullptr) {
      auto made = std::make_unique<ViewTreeNode>();
      made->Text = element;
      made->Parent = parent;
      node = made.get();
      parent->Children.push_back(std::move(made));
    }
    if (last) {
      node->Index = index;
      return;
    }
    parent = node;
    i = end + 1;
  }
}

void SavedViewsPresenter::FillViewTree() {
  root_.Children.clear();
  // Must go together with the nodes it pointed into.
  selected_ = nullptr;
  for (size_t k = 1; k < views_.size(); ++k) {
    const std::string& name = views_[k].ViewName;
    // Names with a leading backslash stay in the list but get no node.
    if (!name.empty() && name[0] == '\\') continue;
    AddPathNode(name, static_cast<int>(k));
  }
  SortChildren(root_);
}

ViewTreeNode* SavedViewsPresenter::FindNode(int index) { return FindIndex(root_, index); }

ViewTreeNode* SavedViewsPresenter::FindPath(const std::vector<std::string>& texts) {
  ViewTreeNode* node = &root_;
  for (const std::string& text : texts) {
    auto it = std::find_if(node->Children.begin(), node->Children.end(),
                           [&](const auto& child) { return child->Text == text; });
    if (it == node->Children.end()) return nullptr;
    node = it->get();
  }
  // An empty path ends at the root, which is not handed out.
  return node == &root_ ? nullptr : node;
}

void SavedViewsPresenter::TreeChange(ViewTreeNode* node) {
  selected_ = node;
  // Losing the selection leaves the name as it is. A node with children gives a trailing
  // backslash, which SaveButtonClick refuses, so a folder is not saved over by accident.
  if (node != nullptr) Name = node->PathText();
}

SavedViewsPresenter::Outcome SavedViewsPresenter::SaveButtonClick() {
  if (editing_) return Outcome::EndEditAccept;
  const std::string typed = Trimmed(Name);
  if (!typed.empty() && typed.back() == '\\') return Outcome::Stay;
  const std::string name = NormalizeViewName(typed);
  if (name.empty()) return Outcome::Stay;
  Name = name;
  // Makes the start view's entry first, so that the new view lands at 1 and not at 0.
  if (views_.empty()) views_.emplace_back();
  size_t k = 1;
  while (k < views_.size() && views_[k].ViewName != name) ++k;
  if (k == views_.size()) {
    views_.emplace_back();
  } else if (!Ask("Overwrite view \"" + name + "\"?", "Save view")) {
    return Outcome::Stay;
  }
  // Only the name is set here; the caller finds the view by stored_name_, since sorting may move
  // it away from position k.
  views_[k].ViewName = name;
  stored_name_ = name;
  SortViews();
  changed_ = true;
  return Outcome::CloseOk;
}

SavedViewsPresenter::Outcome SavedViewsPresenter::CloseButtonClick() {
  return editing_ ? Outcome::EndEditCancel : Outcome::CloseCancel;
}

SavedViewsPresenter::KeyAction SavedViewsPresenter::TreeKeyDown(int key, unsigned shift) {
  switch (key) {
    case kKeyInsert:
      ImportButtonClick();
      return KeyAction::Consumed;
    case kKeyDelete:
      // Delete with Shift, Alt or Ctrl held erases without a question.
      EraseSelectedView((shift & (kShift | kAlt | kCtrl)) == 0);
      return KeyAction::Consumed;
    case kKeyF2:
      return selected_ != nullptr ? KeyAction::StartEdit : KeyAction::Consumed;
    default:
      return KeyAction::None;
  }
}

void SavedViewsPresenter::EraseSelectedView(bool ask) {
  if (selected_ == nullptr) return;
  const int last = static_cast<int>(views_.size()) - 1;
  int index = selected_->Index;
  // The next view moves up into the erased place, so the same index selects it; after the last
  // view the one before is taken. With entries 0 to 3, erasing 2 selects 2 and erasing 3 selects
  // 2.
  int select_after = index == last ? index - 1 : index;
  if (!selected_->HasChildren()) {
    // Checked before the index is used on the list.
    if (index < 0 || index > last) return;
    const std::string& name = views_[static_cast<size_t>(index)].ViewName;
    if (ask && !Ask("Really erase view \"" + name + "\"?", "Erase view")) return;
    views_.erase(views_.begin() + index);
  } else {
    std::string path;
    for (const ViewTreeNode* p = selected_; p != nullptr && p->Parent != nullptr; p = p->Parent) {
      path.insert(0, p->Text + "\\");
    }
    // The path ends in "\", so "Brakes\" matches "Brakes\Front" but neither "Brakes2" nor a view
    // named just "Brakes", which is kept. With "Brakes\Front", "Brakes\Rear" and "Engine" at 1 to
    // 3, first is 1 and end is 3, so two views go.
    size_t first = 1;
    while (first < views_.size() && !StartsWithIgnoreCase(views_[first].ViewName, path)) ++first;
    size_t end = first;
    while (end < views_.size() && StartsWithIgnoreCase(views_[end].ViewName, path)) ++end;
    const size_t count = end - first;
    if (count == 0) return;
    if (ask) {
      const bool yes = count > 1 ? Ask("Erase all " + std::to_string(count) + " views of branch \"" + path + "\"?",
                                       "Erase views")
                                 : Ask("Really erase view \"" + views_[first].ViewName + "\"?", "Erase view");
      if (!yes) return;
    }
    views_.erase(views_.begin() + static_cast<std::ptrdiff_t>(first), views_.begin() + static_cast<std::ptrdiff_t>(end));
    if (select_after >= static_cast<int>(views_.size())) select_after = static_cast<int>(views_.size()) - 1;
  }
  changed_ = true;
  // Frees the selected node and clears the selection, so select_after had to be worked out before.
  FillViewTree();
  // A plain folder leaves -1 here, for which FindNode would return some other folder. Index 0
  // finds no node, so nothing is selected when only the start view is left.
  if (select_after >= 0) {
    if (ViewTreeNode* node = FindNode(select_after)) TreeChange(node);
  }
}

std::string SavedViewsPresenter::TreeEdited(ViewTreeNode* node, const std::string& text) {
  editing_ = false;
  if (node == nullptr) return text;
  const std::string old_label = node->Text;
  // An unchanged label returns before trimming, so the document does not count as changed.
  if (text == old_label) return old_label;
  const std::string label = Trimmed(text);
  // A backslash would turn the one element into several levels.
  if (label.empty() || label.find('\\') != std::string::npos) return old_label;
  for (const auto& sibling : node->Parent->Children) {
    // A folder and a childless view may carry the same label; two of the same kind may not.
    if (sibling.get() != node && sibling->Text == label && sibling->HasChildren() == node->HasChildren()) {
      return old_label;
    }
  }
  const std::string ancestors = AncestorPath(node);
  const std::string old_path = ancestors + old_label, new_path = ancestors + label;
  for (size_t k = 1; k < views_.size(); ++k) {
    std::string& name = views_[k].ViewName;
    // Case is ignored because AddPathNode gathers names of different case under one node. The
    // added "\" keeps "Brakes\Front2" out when "Brakes\Front" is renamed.
    if (EqualsIgnoreCase(name, old_path) || StartsWithIgnoreCase(name, old_path + "\\")) {
      // Renaming Front to Rear turns "Brakes\Front\Detail" into "Brakes\Rear" plus "\Detail". The
      // views keep their positions, so the indexes in the nodes remain right.
      name = new_path + name.substr(old_path.size());
    }
  }
  changed_ = true;
  node->Text = label;
  // The tree keeps its nodes sorted by text.
  std::stable_sort(node->Parent->Children.begin(), node->Parent->Children.end(),
                   [](const auto& a, const auto& b) { return LessIgnoreCase(a->Text, b->Text); });
  // The sort moved only the owning pointers, so node is still valid; this puts its new path into
  // Name.
  TreeChange(node);
  return label;
}

void SavedViewsPresenter::ImportButtonClick() {
  tFileDialog dialog;
  dialog.title = "Import View";
  dialog.filter = "KORAX Files (*.krx)|*.krx";
  dialog.default_ext = "krx";
  dialog.initial_dir = GetDirectory("OpenMeasurement");
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  // A document used only as a container for the file's views; it goes without questions.
  Document document;
  if (LoadFromFile(document, dialog.file_name)) {
    ImportViews(document.Views);
  } else {
    CurrentUserInterface().MessageBox("Cannot open " + TextFromDesktopName(DesktopName(dialog.file_name)), "Error",
                                      MB_OK | MB_ICONERROR);
  }
  document.Modified = 0;
}

void SavedViewsPresenter::ImportViews(const std::vector<tViewItem>& imported) {
  // A list of one entry holds just the start view.
  if (imported.size() <= 1) return;
  if (views_.empty()) views_.emplace_back();
  bool any = false;
  for (size_t i = 1; i < imported.size(); ++i) {
    const tViewItem& view = imported[i];
    size_t k = 1;
    while (k < views_.size() && views_[k].ViewName != view.ViewName) ++k;
    if (k == views_.size()) {
      views_.push_back(view);
    } else if (Ask("Overwrite view \"" + view.ViewName + "\"?", "Import Views")) {
      views_[k] = view;
    } else {
      continue;
    }
    any = true;
  }
  // When every overwrite was declined, the tree, its selection and changed_ stay as they were.
  if (!any) return;
  SortViews();
  changed_ = true;
  FillViewTree();
}

}  // namespace qv::chartwin

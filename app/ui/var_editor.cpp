/*
 * Holds the state of a variables editor apart from any drawing: a flat list of entries read
 * through the access object, a tree whose leaves hold indexes into that list, and edit fields for
 * the selected leaf. FormShow chooses the full list or a given selection, and Rebuild fills the
 * entries, builds the tree and shows the first leaf. TreeViewChange remembers the type and text it
 * loaded; ModifyButtonClick compares the fields with them, stores a change and moves to the next
 * leaf. Inserting and erasing end in a Rebuild, because old indexes no longer fit.
 */
#include "app/ui/var_editor.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "gui/core/progress_presenter.h"
#include "gui/core/str_to_number.h"
#include "model/ui/ui_services.h"

namespace qv::app {
namespace {

// Gives 2 as "2" and 2.5 as "2.5". TreeViewChange keeps this text as the reference that Apply
// compares the typed number with.
std::string NumberText(double number) { return gui::FormatGeneral(number, 15, 0); }

bool IsSeparator(char c) { return c == '.' || c == '/' || c == '\\'; }

// Trims blanks around each part and drops empty parts, so doubled, leading or trailing separators
// leave no trace: "a..b/ c" gives a, b and c.
std::vector<std::string> SplitName(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
    if (!part.empty()) parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

// Turns a tree path into the dotted full name. SplitName lets no backslash into a part, so those
// found here are all level separators.
std::string Dotted(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '.';
  return path;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Also the guard for ReadLevel, which looks at the first character and so must not get an empty
// text.
bool StartsLevel(std::string_view text) {
  return !text.empty() && (text.front() == '-' || std::isdigit(static_cast<unsigned char>(text.front())));
}

// Reads a decimal integer at the start of the text and skips it and the one character after it.
int ReadLevel(std::string_view& text) {
  size_t i = text.front() == '-' ? 1 : 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  int value = std::atoi(std::string(text.substr(0, i)).c_str());
  text.remove_prefix(i < text.size() ? i + 1 : i);
  return value;
}

}  // namespace

// Both indexes count from 0, and a negative one means that level is not given; names count from 1,
// so (0, 4) becomes "Signal.M1.S5". The dots make tree levels once the result passes through
// VarTreePath.
std::string VarCategory(int m, int k) {
  if (m < 0 && k < 0) return "File";
  if (m < 0) return "Device.D" + std::to_string(k + 1);
  if (k < 0) return "Measurement.M" + std::to_string(m + 1);
  return "Signal.M" + std::to_string(m + 1) + ".S" + std::to_string(k + 1);
}

std::string VarTreePath(std::string_view name) { return Join(SplitName(name), '\\'); }

// Rewrites the name in place and returns true only if no character had to be replaced and
// something is left. Tidied separators and blanks at the edges do not count as a replacement:
// "a..b/ c" becomes "a.b.c" and passes, while "x.9" becomes "x._" and fails.
bool CheckVarName(std::string& name) {
  std::string joined = Join(SplitName(name), '.');
  bool replaced = false;
  for (size_t i = 0; i < joined.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(joined[i]);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    // A digit may not start a part. The character before it is read after its own replacement, so
    // "39" becomes "_9": only the first digit changes.
    bool allowed = letter || c == '_' || c == '.' || (digit && i > 0 && joined[i - 1] != '.');
    if (!allowed) {
      joined[i] = '_';
      replaced = true;
    }
  }
  name = joined;
  return !replaced && !name.empty();
}

// Fills the level, type and value of the entry but leaves name and path to the caller. A variable
// that exists without a value still returns true, with data type 0.
bool TVarEditForm::Read(int m, int k, const std::string& name, tVarEntry& entry) const {
  int type = 0;
  const void* value = nullptr;
  if (!access_ || !access_->GetVariable || !access_->GetVariable(access_, m, k, name.c_str(), &type, &value))
    return false;
  entry.m = m;
  entry.k = k;
  entry.number = 0;
  entry.text.clear();
  entry.data_type = 0;
  if (value && type == 1) {
    entry.data_type = 1;
    entry.number = *static_cast<const double*>(value);
  } else if (value && (type == 2 || type == 3)) {
    entry.text = static_cast<const char*>(value);
    // The content decides between one-line and multi-line text, not the stored type: a line feed
    // gives 3, otherwise 2.
    entry.data_type = entry.text.find('\n') != std::string::npos ? 3 : 2;
  }
  return true;
}

// Appends the variables of one level. Reset has to come before the walk, and the names are
// collected first so that no value is read while NextVariable is still stepping.
void TVarEditForm::LoadLevel(int m, int k) {
  if (!access_ || !access_->NextVariable) return;
  std::string category = VarCategory(m, k);
  access_->Reset();
  std::string name;
  std::vector<std::string> names;
  while (access_->NextVariable(access_, m, k, &name)) names.push_back(name);
  for (const std::string& key : names) {
    tVarEntry entry;
    entry.name = key;
    entry.path = VarTreePath(category + "." + key);
    entry.full_name = Dotted(entry.path);
    if (!Read(m, k, key, entry)) continue;
    entries_.push_back(std::move(entry));
  }
}

// Reads items of the form name:label:type, separated by commas. For "1.gain:Gain:Number" the level
// is measurement index 1, the variable "gain", the tree text "Gain" and the type a number. Without
// a label the whole item serves as one; without a known type word the type found by Read stays.
void TVarEditForm::LoadSelection() {
  size_t start = 0;
  while (start <= selection.size()) {
    size_t end = selection.find(',', start);
    if (end == std::string::npos) end = selection.size();
    std::string item = selection.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
      size_t colon = item.find(':', from);
      parts.push_back(item.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    std::string_view name = parts[0];
    std::string label = parts.size() > 1 ? parts[1] : item;
    std::string type_word = parts.size() > 2 ? parts[2] : std::string();
    int m = -1, k = -1;
    if (StartsLevel(name)) {
      // The first number is the measurement and an optional second one the signal; each is cut off
      // the name together with its separator. With neither, both stay -1 and the name belongs to
      // the document.
      m = ReadLevel(name);
      if (StartsLevel(name)) k = ReadLevel(name);
    }
    tVarEntry entry;
    entry.name = std::string(name);
    if (!Read(m, k, entry.name, entry)) continue;
    entry.path = VarTreePath(label);
    entry.full_name = Dotted(entry.path);
    // The value goes through text so that it can change class: a stored 4 listed as String becomes
    // "4", and a text listed as Number is parsed.
    std::string value_text = entry.data_type == 1 ? NumberText(entry.number) : entry.text;
    if (SameText(type_word, "Text") || SameText(type_word, "String")) {
      entry.data_type = SameText(type_word, "Text") ? 3 : 2;
      entry.text = value_text;
      entry.number = 0;
    } else if (SameText(type_word, "Number")) {
      entry.data_type = 1;
      entry.number = gui::StrToNumber(value_text);
      entry.text.clear();
    }
    entries_.push_back(std::move(entry));
  }
}

// The full list holds the document's variables and then those of each measurement, which fixes the
// order of the tree.
void TVarEditForm::BuildList() {
  entries_.clear();
  if (!selection_mode_) {
    LoadLevel(-1, -1);
    int count = access_ && access_->CountObjects ? access_->CountObjects(access_, 1) : 0;
    for (int m = 0; m < count; ++m) LoadLevel(m, -1);
  } else {
    LoadSelection();
  }
}

// Adds one leaf and the inner nodes still missing above it, and returns the leaf's index. Inner
// nodes are shared regardless of case and keep the first spelling: after "A.c", the name "a.b"
// goes under the same "A".
int TVarEditForm::AddPath(const std::string& path, int entry) {
  std::vector<std::string> levels;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    levels.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  int parent = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    bool last = i + 1 == levels.size();
    int found = -1;
    // The last level always gets a new node, so names that differ only in case keep separate
    // leaves, and a variable "a" can stand beside a branch "a". The search skips leaves for the
    // same reason.
    if (!last)
      for (int child : nodes_[parent].children)
        if (nodes_[child].entry < 0 && SameText(nodes_[child].text, levels[i])) {
          found = child;
          break;
        }
    if (found < 0) {
      found = static_cast<int>(nodes_.size());
      // Adding a node can move the whole vector, so this method works with indexes and holds no
      // reference to a node.
      nodes_.push_back(Node{levels[i], parent, {}, last ? entry : -1});
      nodes_[parent].children.push_back(found);
    }
    parent = found;
  }
  return parent;
}

// Following first children is enough, because AddPath creates inner nodes only on the way to a
// leaf.
int TVarEditForm::FirstLeafFrom(int node) const {
  while (node >= 0 && nodes_[node].entry < 0) {
    if (nodes_[node].children.empty()) return -1;
    node = nodes_[node].children.front();
  }
  return node;
}

// Returns -1 when no leaf follows. In a tree with a\b, a\c and d, going on from c finds no later
// sibling, climbs to a and finds d. The climb ends at the root, index 0.
int TVarEditForm::NextLeaf(int node) const {
  // Depth-first order: the first leaf after this node, climbing to the parents as needed.
  while (node > 0) {
    const Node& parent = nodes_[nodes_[node].parent];
    bool after = false;
    for (int sibling : parent.children) {
      if (after) {
        // The first leaf under the next sibling, searching its whole subtree.
        std::vector<int> stack{sibling};
        while (!stack.empty()) {
          int n = stack.back();
          stack.pop_back();
          if (nodes_[n].entry >= 0) return n;
          // Children are pushed in reverse so that the first one is taken from the stack first,
          // which keeps the order of the tree.
          for (auto it = nodes_[n].children.rbegin(); it != nodes_[n].children.rend(); ++it) stack.push_back(*it);
        }
      }
      if (sibling == node) after = true;
    }
    node = nodes_[node].parent;
  }
  return -1;
}

// Node 0 is the invisible root and has to exist before AddPath runs. The earlier selection is
// given up, since its index may now mean another node; the first leaf is shown instead.
void TVarEditForm::Rebuild() {
  nodes_.assign(1, Node{});
  selected_ = -1;
  BuildList();
  for (size_t i = 0; i < entries_.size(); ++i) AddPath(entries_[i].path, static_cast<int>(i));
  int first = nodes_[0].children.empty() ? -1 : FirstLeafFrom(nodes_[0].children.front());
  TreeViewChange(first);
  SetFocus(VarFocus::Tree);
}

// The mode is settled here, so the selection has to be set before the form is shown.
void TVarEditForm::FormShow() {
  selection_mode_ = !selection.empty();
  Rebuild();
}

// Drops unconfirmed edits and loads the given node; -1 or an inner node leaves an empty page with
// the type list disabled. A leaf without a value also shows the empty page but keeps the type list
// enabled, so that it can be given a type.
void TVarEditForm::TreeViewChange(int node) {
  double_refused_ = false;
  selected_ = node;
  double_edit.clear();
  string_edit.clear();
  memo.clear();
  loaded_index_ = -1;
  loaded_text_.clear();
  if (node < 0 || nodes_[node].entry < 0) {
    var_name_.clear();
    type_index_ = -1;
    page_ = VarPage::Empty;
    type_enabled_ = false;
    return;
  }
  const tVarEntry& entry = entries_[nodes_[node].entry];
  type_enabled_ = true;
  var_name_ = entry.full_name;
  switch (entry.data_type) {
    case 1:
      loaded_text_ = NumberText(entry.number);
      double_edit = loaded_text_;
      page_ = VarPage::Double;
      loaded_index_ = 0;
      break;
    case 2:
    case 3:
      loaded_text_ = entry.text;
      memo = entry.text;
      string_edit = entry.text;
      page_ = entry.data_type == 2 ? VarPage::String : VarPage::Text;
      loaded_index_ = entry.data_type == 2 ? 1 : 2;
      break;
    default:
      loaded_index_ = 3;
      page_ = VarPage::Empty;
      break;
  }
  // The page already matches the loaded type, so this call converts the value to its own type and
  // sets the list index along with it.
  DataTypeComboBoxChange(loaded_index_);
}

// Carries the text of the page now shown over to the page of the new type: 2.5 as a number becomes
// the string "2.5". The document stays unchanged until Apply runs. Index 0 is a number, 1 a
// one-line text, 2 a multi-line text, and others show no editor.
void TVarEditForm::DataTypeComboBoxChange(int index) {
  if (selected_ < 0 || nodes_[selected_].entry < 0) return;
  type_index_ = index;
  std::string text = page_ == VarPage::Double   ? double_edit
                     : page_ == VarPage::String ? string_edit
                     : page_ == VarPage::Text   ? memo
                                                : std::string();
  switch (index) {
    case 0:
      double_edit = NumberText(gui::StrToNumber(text));
      page_ = VarPage::Double;
      break;
    case 1:
      string_edit = text;
      page_ = VarPage::String;
      break;
    case 2:
      memo = text;
      page_ = VarPage::Text;
      break;
    default:
      page_ = VarPage::Empty;
      break;
  }
}

// A variable without a value has no editor and gives Other, so a second confirmation finds no
// change and moves on.
VarFocus TVarEditForm::EditorFocus() const {
  switch (page_) {
    case VarPage::Double:
      return VarFocus::DoubleEdit;
    case VarPage::String:
      return VarFocus::StringEdit;
    case VarPage::Text:
      return VarFocus::Memo;
    default:
      return VarFocus::Other;
  }
}

void TVarEditForm::SetFocus(VarFocus focus) {
  focus_ = focus;
  switch (focus) {
    case VarFocus::Tree:
      status_ = selection_mode_ ? kVarStatusTreeSelection : kVarStatusTreeFull;
      break;
    case VarFocus::Memo:
      status_ = kVarStatusMemo;
      break;
    case VarFocus::DoubleEdit:
    case VarFocus::StringEdit:
      status_ = kVarStatusEdit;
      break;
    default:
      status_.clear();
      break;
  }
}

// Works in two steps: from the tree it only enters the editor, and from elsewhere it applies the
// value and moves on. A refused value keeps the selection where it is.
void TVarEditForm::ModifyButtonClick() {
  if (focus_ == VarFocus::Tree) {
    SetFocus(EditorFocus());
    return;
  }
  if (selected_ < 0 || nodes_[selected_].entry < 0) return;
  if (!Apply()) return;
  MoveNext();
}

// Needs a selected leaf, which ModifyButtonClick checks. Returns false only when the value is
// refused; an unchanged value returns true without a store, so the document is not marked as
// modified.
bool TVarEditForm::Apply() {
  tVarEntry& entry = entries_[nodes_[selected_].entry];
  bool was_number = loaded_index_ == 0, is_number = type_index_ == 0;
  bool was_text = loaded_index_ == 1 || loaded_index_ == 2, is_text = type_index_ == 1 || type_index_ == 2;
  bool changed;
  // Changing between number and text counts as a change even if the text looks the same. Numbers
  // are compared by value, so "1.50" equals a loaded "1.5". A text that is no number parses to an
  // empty optional, which differs from any number and so reaches the refusal below.
  if ((was_number && is_text) || (was_text && is_number))
    changed = true;
  else if (is_number)
    changed = gui::ParseTypedNumber(double_edit) != gui::StrToNumber(loaded_text_);
  else if (is_text)
    changed = (type_index_ == 1 ? string_edit : memo) != loaded_text_;
  else
    changed = false;
  if (!changed) return true;

  auto set = [&](int type, const void* value) {
    return access_ && access_->SetVariable &&
           access_->SetVariable(access_, entry.m, entry.k, entry.name.c_str(), type, value);
  };
  if (type_index_ == 0) {
    // A selection fixes the class of each variable, so a number cannot be stored as text or the
    // other way round. One-line and multi-line text count as the same class.
    if (selection_mode_ && entry.data_type != 1) return false;
    // A number typed: a text that is none ("abc", empty, 1e999) is refused, never set as 0.
    const std::optional<double> typed = gui::ParseTypedNumber(double_edit);
    double_refused_ = !typed;
    if (!typed) {
      CurrentUserInterface().MessageBox("'" + double_edit + "' is not a valid floating point value", "KORAX",
                                        MB_OK | MB_ICONERROR);
      SetFocus(VarFocus::DoubleEdit);
      return false;
    }
    double number = *typed;
    // The entry follows only after the store has succeeded, so the list does not show a value the
    // document refused.
    if (set(1, &number)) {
      entry.data_type = 1;
      entry.number = number;
      entry.text.clear();
    }
  } else if (type_index_ == 1 || type_index_ == 2) {
    if (selection_mode_ && entry.data_type != 2 && entry.data_type != 3) return false;
    const std::string& text = type_index_ == 1 ? string_edit : memo;
    int type = type_index_ == 1 ? 2 : 3;
    if (set(type, text.c_str())) {
      entry.data_type = type;
      entry.text = text;
      entry.number = 0;
    }
  }
  return true;
}

// Shows the next leaf with the tree focused, so the next confirmation enters its editor. After the
// last leaf the selection stays and the focus goes to a button, chosen by the button page.
void TVarEditForm::MoveNext() {
  SetFocus(VarFocus::Tree);
  int next;
  if (selected_ < 0)
    next = nodes_[0].children.empty() ? -1 : FirstLeafFrom(nodes_[0].children.front());
  else
    next = NextLeaf(selected_);
  if (next < 0) {
    SetFocus(button_page == 1 ? VarFocus::CloseButton : VarFocus::ForwardButton);
    return;
  }
  TreeViewChange(next);
}

bool TVarEditForm::TreeKeyDown(bool insert) {
  if (selection_mode_) return !insert;  // Delete is swallowed in the tree either way
  if (insert)
    Insert();
  else
    Erase();
  return true;
}

// Returns true when the key was used up. In the memo a plain Enter has to reach the control as a
// line break, so only Ctrl+Enter confirms there.
bool TVarEditForm::FormKeyDown(bool ctrl) {
  if (focus_ == VarFocus::Memo && !ctrl) return false;
  ModifyButtonClick();
  return true;
}

void TVarEditForm::Erase() {
  if (selected_ < 0 || nodes_[selected_].entry < 0) return;
  const tVarEntry& entry = entries_[nodes_[selected_].entry];
  std::string question = std::string(kVarEraseQuestion) + entry.full_name + kVarEraseQuestionEnd;
  if (CurrentUserInterface().MessageBox(question, kVarEraseCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Type 0 with no value is the request to remove the variable. The entry is a reference into the
  // list that Rebuild clears, so it must not be used after this line.
  if (access_ && access_->SetVariable) access_->SetVariable(access_, entry.m, entry.k, entry.name.c_str(), 0, nullptr);
  Rebuild();
}

// Creates an empty one-line text in the category chosen in the dialog. A missing dialog, a
// cancelled one or an empty name changes nothing.
void TVarEditForm::Insert() {
  if (!insert_dialog) return;
  std::vector<std::string> categories{"File"};
  int count = access_ && access_->CountObjects ? access_->CountObjects(access_, 1) : 0;
  for (int m = 0; m < count; ++m) categories.push_back("Measurement.M" + std::to_string(m + 1));
  int index = 0;
  std::string name;
  if (!insert_dialog(categories, index, name)) return;
  if (name.empty()) return;
  // The categories begin with "File", so index 0 becomes -1, the document, and index 1 becomes
  // measurement 0. The order of the list above must stay in step with this.
  int m = index - 1;
  tVarEntry existing;
  // A variable that already has a value is left alone; one that exists without a value gets the
  // empty text.
  if (Read(m, -1, name, existing) && existing.data_type != 0) return;
  if (access_ && access_->SetVariable) access_->SetVariable(access_, m, -1, name.c_str(), 2, "");
  Rebuild();
}

}  // namespace qv::app

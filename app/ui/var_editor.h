// The variables editor: the document's and its measurements' variables as a tree built from their
// dotted names, where the user changes a value and its data type (Number, Text, Multi-Line Text),
// creates a variable and erases one. A script may open it on a list of chosen variables, with
// labels and fixed data types, as one step of a wizard with back and forward buttons. It reaches the
// variables only through a variable access object. This is the editor's logic; the window shows
// its state and passes the user's actions on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document/var_access.h"

namespace qv::app {

// One listed variable.
struct tVarEntry {
  std::string name;       // key in its property map
  std::string path;       // tree path, levels separated by '\'
  std::string full_name;  // the same levels separated by '.'
  int m = -1;
  int k = -1;
  int data_type = 0;  // 0 no value, 1 Number, 2 Text, 3 Multi-Line Text
  double number = 0;
  std::string text;
};

// The category text of a level: "File", "Device.D<k+1>", "Measurement.M<m+1>", "Signal.M<m+1>.S<k+1>".
std::string VarCategory(int m, int k);
// A dotted name as tree path: split at '.', '/' and '\', parts trimmed, empty ones dropped, joined
// with '\'.
std::string VarTreePath(std::string_view name);
// The new-entry dialog's name check: parts joined with '.', every character other than a letter,
// '_', '.' or a digit, and a digit at the start or after a '.', replaced by '_'. True when nothing
// was replaced and the name is not empty.
bool CheckVarName(std::string& name);

enum class VarPage { Empty, Double, String, Text };
enum class VarFocus { Tree, DoubleEdit, StringEdit, Memo, CloseButton, ForwardButton, Other };

inline constexpr int32_t kVarEditOk = 1;      // left with "&Forward>"
inline constexpr int32_t kVarEditCancel = 2;  // "Close", "<&Back", Esc or the close box

// Texts of the program's string table.
inline constexpr const char* kVarEditCaption = "KORAX Variables Editor - ";
inline constexpr const char* kVarEraseQuestion = "Really erase entry \"";  // 1400
inline constexpr const char* kVarEraseQuestionEnd = "\"?";                 // 1401
inline constexpr const char* kVarEraseCaption = "Erase entry";            // 1402
inline constexpr const char* kVarStatusTreeFull = "ENTER: Edit variable   INS: New Variable   DEL: Erase Variable";
inline constexpr const char* kVarStatusTreeSelection = "ENTER: Edit variable";
inline constexpr const char* kVarStatusMemo = "CTRL+ENTER: Confirm modifications";
inline constexpr const char* kVarStatusEdit = "ENTER: Confirm modifications";

// The dialog "Create New Entry": the level list and the name; false when cancelled. The dialog
// runs CheckVarName on "OK" and stays open until the name passes.
using VarInsertDialog = std::function<bool(const std::vector<std::string>& categories, int& index, std::string& name)>;

class TVarEditForm {
 public:
  struct Node {
    std::string text;
    int parent = -1;
    std::vector<int> children;
    int entry = -1;  // the leaf's entry; -1 for inner nodes
  };

  explicit TVarEditForm(TVarAccess* access) : access_(access) {}

  // What the opener sets before showing.
  std::string caption = kVarEditCaption;
  std::string selection;  // empty: every variable
  int button_page = 1;    // 1: "Close"; 2: "<&Back" and "&Forward>"
  VarInsertDialog insert_dialog;

  // Handlers.
  void FormShow();
  void TreeViewChange(int node);
  void DataTypeComboBoxChange(int index);
  void ModifyButtonClick();
  // Insert and Delete in the tree; true when the key was handled.
  bool TreeKeyDown(bool insert);
  // Enter in the window; with ctrl when Ctrl is held. True when swallowed.
  bool FormKeyDown(bool ctrl);
  void FormClose() { ModifyButtonClick(); }
  void SetFocus(VarFocus focus);

  // State the window shows.
  const std::vector<tVarEntry>& entries() const { return entries_; }
  const std::vector<Node>& nodes() const { return nodes_; }  // node 0 is the invisible root
  int selected_node() const { return selected_; }
  bool selection_mode() const { return selection_mode_; }
  VarFocus focus() const { return focus_; }
  VarPage page() const { return page_; }
  int data_type_index() const { return type_index_; }
  bool data_type_enabled() const { return type_enabled_; }
  const std::string& var_name() const { return var_name_; }
  const std::string& status_text() const { return status_; }
  // The number field was refused (shown red) on the last confirmation.
  bool double_refused() const { return double_refused_; }
  // The value editors, which the window writes back as the user types.
  std::string double_edit, string_edit, memo;

 private:
  void BuildList();
  void LoadLevel(int m, int k);
  void LoadSelection();
  void Rebuild();
  int AddPath(const std::string& path, int entry);
  int FirstLeafFrom(int node) const;
  int NextLeaf(int node) const;
  void MoveNext();
  bool Apply();
  void Erase();
  void Insert();
  // The variable's value: false when the lookup fails.
  bool Read(int m, int k, const std::string& name, tVarEntry& entry) const;
  VarFocus EditorFocus() const;

  TVarAccess* access_;
  std::vector<tVarEntry> entries_;
  std::vector<Node> nodes_;
  int selected_ = -1;
  bool selection_mode_ = false;
  VarFocus focus_ = VarFocus::Tree;
  VarPage page_ = VarPage::Empty;
  int type_index_ = -1;
  bool type_enabled_ = false;
  std::string var_name_;
  std::string status_;
  bool double_refused_ = false;
  int loaded_index_ = -1;
  std::string loaded_text_;
};

}  // namespace qv::app

// The saved views dialog's rules: the named views of a document as a tree of backslash-separated
// paths (Brakes\Front\Detail), saving or overwriting a view, erasing a view or a whole branch,
// renaming a node in place and importing the views of another document. The presenter edits the
// document's view list directly; the chart window stores its layout into the view the dialog names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/document/view_item.h"

namespace qv::chartwin {

// Path elements trimmed, empty ones dropped, joined by single "\"; leading blanks and "\" skipped.
std::string NormalizeViewName(const std::string& name);

// A node of the view tree: one path element; a view's last element carries the view's index, a node
// made only as a folder -1.
struct ViewTreeNode {
  std::string Text;
  int Index = -1;
  ViewTreeNode* Parent = nullptr;
  std::vector<std::unique_ptr<ViewTreeNode>> Children;

  bool HasChildren() const { return !Children.empty(); }
  // The texts of the node and its ancestors joined by "\", with a trailing "\" when it has children.
  std::string PathText() const;
};

class SavedViewsPresenter {
 public:
  // Key codes and shift bits the tree hands over.
  static constexpr int kKeyInsert = 0x2D;
  static constexpr int kKeyDelete = 0x2E;
  static constexpr int kKeyF2 = 0x71;
  static constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4;

  enum class KeyAction { None, Consumed, StartEdit };
  enum class Outcome { Stay, CloseOk, CloseCancel, EndEditAccept, EndEditCancel };

  explicit SavedViewsPresenter(std::vector<tViewItem>& views);

  // Sorts entries 1 to the end (when there are any).
  void FormCreate();
  // Fills the tree, clears the editing flag.
  void FormShow();
  void FillViewTree();

  // Save: a name that normalises to nothing or ends in "\" does nothing; an existing name is
  // overwritten only after a question.
  Outcome SaveButtonClick();
  Outcome CloseButtonClick();
  // A node becomes selected: the name field shows its path.
  void TreeChange(ViewTreeNode* node);
  void TreeEditing() { editing_ = true; }
  // A label edit ended with the text; returns the label the node shows afterwards.
  std::string TreeEdited(ViewTreeNode* node, const std::string& text);
  // A label edit was given up without a new text.
  void TreeEditCancelled() { editing_ = false; }
  KeyAction TreeKeyDown(int key, unsigned shift);
  // Asks for a document and imports its views.
  void ImportButtonClick();
  // Imports the views of a loaded list (entry 0, the start view, is skipped).
  void ImportViews(const std::vector<tViewItem>& imported);
  void RemoveButtonClick() { EraseSelectedView(true); }
  void EraseSelectedView(bool ask);

  const ViewTreeNode& Tree() const { return root_; }
  ViewTreeNode* Selected() const { return selected_; }
  // The node carrying the view index, or null.
  ViewTreeNode* FindNode(int index);
  // The node at a path of texts (from the top), or null.
  ViewTreeNode* FindPath(const std::vector<std::string>& texts);

  std::string Name;  // the name field
  bool Changed() const { return changed_; }
  bool Editing() const { return editing_; }
  // The view the chart window is to store its layout into (empty unless Save succeeded).
  const std::string& StoredName() const { return stored_name_; }

 private:
  void SortViews();
  void AddPathNode(const std::string& path, int index);

  std::vector<tViewItem>& views_;
  ViewTreeNode root_;
  ViewTreeNode* selected_ = nullptr;
  bool changed_ = false;
  bool editing_ = false;
  std::string stored_name_;
};

}  // namespace qv::chartwin

// The dialog "Save View": a thin form over SavedViewsPresenter. Controls by object name: the tree
// "Tree" (labels editable, F2 edits, Delete erases, Insert imports), the edit "Name", the buttons
// "SaveButton" (default), "CloseButton" and "ImportButton". Questions and the file dialog go through
// the program's user interface services.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "chartwin/document/saved_views.h"

class QLineEdit;
class QTreeWidgetItem;

namespace qv::chartwin {

class SavedViewsTree;

class TSaveViewForm : public QDialog {
 public:
  TSaveViewForm(std::vector<tViewItem>& views, QWidget* parent = nullptr);
  ~TSaveViewForm() override;

  // Shows the dialog on the view list; true when the list was changed. stored_name receives the
  // view the caller stores its layout into (empty unless Save succeeded).
  static bool Edit(std::vector<tViewItem>& views, QWidget* parent, std::string* stored_name);

  SavedViewsPresenter& Rules() { return rules_; }
  // Fills the tree widget from the rules' tree and selects their selected node.
  void ShowTree();
  // Applies a button's outcome (save, close, edits ended).
  void Apply(SavedViewsPresenter::Outcome outcome);
  ViewTreeNode* NodeOf(QTreeWidgetItem* item) const;

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class SavedViewsTree;
  void AddItems(QTreeWidgetItem* parent_item, const ViewTreeNode& node);

  SavedViewsPresenter rules_;
  SavedViewsTree* tree_ = nullptr;
  QLineEdit* name_ = nullptr;
  bool filling_ = false;
};

}  // namespace qv::chartwin

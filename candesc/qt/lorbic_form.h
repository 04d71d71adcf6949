// The editor's main window: the menus, the document tree on the left, the notebook with the CAN,
// message and signal pages on the right, the status bar. Its rules live in LorbicCore, which this
// window feeds with the tree's selection changes, the keys (the window sees every key before its
// controls), the menu commands and the close request.
//
// Controls by object name: "TreePanel" with "Tree", "Splitter1", "Notebook" with the pages "Can",
// "Frame" and "Signal", each a tab control ("CanPages", "FramePages", "SignalPages") whose first tab
// holds the fields and whose second the comment memo; the fields by their view-model names; the
// menu commands as actions ("Neu1", "OpenItem", ..., "MessageSortNameItem", ..., "About1").
#pragma once

#include <QMainWindow>

#include "candesc/core/lorbic_core.h"
#include "gui/qt/binder.h"

class QPlainTextEdit;
class QStackedWidget;
class QTreeView;

namespace qv::candesc {

class CanTreeModel;

class TLorbic : public QMainWindow, public LorbicControls {
  Q_OBJECT

 public:
  explicit TLorbic(QWidget* parent = nullptr);
  ~TLorbic() override;

  LorbicCore& core() { return core_; }
  QTreeView* Tree() const { return tree_; }

  // LorbicControls
  bool TreeFocused() const override;
  bool ActiveControlIsMemo() const override;
  void FocusNextAfterTree() override;
  void FocusTree() override;
  tFormPlacement Placement() const override;
  void ApplyPlacement(const tFormPlacement& record) override;
  int32_t TreePanelWidth() const override;
  void SetTreePanelWidth(int32_t width) override;
  void ShowAboutBox() override;
  void CloseWindow() override;
  void Refresh() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QWidget* BuildCanPage();
  QWidget* BuildFramePage();
  QWidget* BuildSignalPage();
  void BindFields();
  void TreeCurrentChanged(const QModelIndex& current);
  void SelectInTree(const QModelIndex& index);

  LorbicCore core_;
  gui::Binder binder_;
  CanTreeModel* model_ = nullptr;
  QWidget* tree_panel_ = nullptr;
  QTreeView* tree_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  std::vector<QPlainTextEdit*> memos_;
  bool selecting_ = false;  // the logic moves the tree's selection
  bool pushing_ = false;    // the view-model is being shown
};

}  // namespace qv::candesc

// The editor's document tree as a Qt item model for the main window's tree view: one column, the
// node texts, the CAN node the only top-level row. The model observes the tree, so that nodes added,
// removed, renamed, moved and sorted by the editor's logic show at once.
#pragma once

#include <QAbstractItemModel>

#include "candesc/core/can_tree.h"

namespace qv::candesc {

class CanTreeModel : public QAbstractItemModel, public CanTreeObserver {
  Q_OBJECT

 public:
  explicit CanTreeModel(CanTree& tree, QObject* parent = nullptr);
  ~CanTreeModel() override;

  QModelIndex IndexOf(const CanTreeNode* node) const;
  static CanTreeNode* NodeOf(const QModelIndex& index);
  // Rows are being removed: the view's current row may move while this is true.
  bool Removing() const { return removing_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  void NodeAdding(CanTreeNode* parent, size_t row) override;
  void NodeAdded(CanTreeNode* node) override;
  void NodeRemoving(CanTreeNode* node) override;
  void NodeRemoved() override;
  void ChildrenReordering(CanTreeNode* parent) override;
  void ChildrenReordered(CanTreeNode* parent) override;
  void TextChanged(CanTreeNode* node) override;
  void NodeExpanded(CanTreeNode* node) override;
  void SelectionChanged(CanTreeNode* node) override;

 signals:
  void ExpandRequested(const QModelIndex& index);
  void SelectRequested(const QModelIndex& index);

 private:
  CanTree& tree_;
  bool removing_ = false;
  QModelIndexList reordered_;
  std::vector<CanTreeNode*> reordered_nodes_;
};

}  // namespace qv::candesc

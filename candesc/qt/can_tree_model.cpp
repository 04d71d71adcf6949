/*
 * Translates between tree nodes and Qt indexes and passes changes of the tree on to the views. An
 * index carries its node as internal pointer, so no second copy of the structure is kept.
 * Structural changes arrive as a call before and a call after, which open and close the matching
 * Qt model operation. Expansion and selection are the view's business and leave as signals.
 */
#include "candesc/qt/can_tree_model.h"

#include "gui/qt/binder.h"

namespace qv::candesc {

CanTreeModel::CanTreeModel(CanTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
  // The destructor takes the observer back, so the tree must outlive the model.
  tree_.SetObserver(this);
}

CanTreeModel::~CanTreeModel() { tree_.SetObserver(nullptr); }

CanTreeNode* CanTreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<CanTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex CanTreeModel::IndexOf(const CanTreeNode* node) const {
  if (!node) return {};
  return createIndex(static_cast<int>(node->Index()), 0, const_cast<CanTreeNode*>(node));
}

QModelIndex CanTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0) return {};
  // The invalid index stands for the invisible parent of the top level, whose single row is the
  // root.
  if (!parent.isValid()) return row == 0 && tree_.Root() ? createIndex(0, 0, tree_.Root()) : QModelIndex();
  const CanTreeNode* node = NodeOf(parent);
  if (static_cast<size_t>(row) >= node->ChildCount()) return {};
  return createIndex(row, 0, node->Child(static_cast<size_t>(row)));
}

QModelIndex CanTreeModel::parent(const QModelIndex& index) const {
  const CanTreeNode* node = NodeOf(index);
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int CanTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children.
  if (parent.column() > 0) return 0;
  if (!parent.isValid()) return tree_.Root() ? 1 : 0;
  return static_cast<int>(NodeOf(parent)->ChildCount());
}

int CanTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CanTreeModel::data(const QModelIndex& index, int role) const {
  const CanTreeNode* node = NodeOf(index);
  if (!node || role != Qt::DisplayRole) return {};
  return gui::Binder::SuiteTextToQString(node->Text());
}

void CanTreeModel::NodeAdding(CanTreeNode* parent, size_t row) {
  beginInsertRows(IndexOf(parent), static_cast<int>(row), static_cast<int>(row));
}

void CanTreeModel::NodeAdded(CanTreeNode*) { endInsertRows(); }

void CanTreeModel::NodeRemoving(CanTreeNode* node) {
  // Set before beginRemoveRows(), because the view may already move its current row during that
  // call.
  removing_ = true;
  const int row = static_cast<int>(node->Index());
  beginRemoveRows(IndexOf(node->Parent()), row, row);
}

void CanTreeModel::NodeRemoved() {
  endRemoveRows();
  removing_ = false;
}

void CanTreeModel::ChildrenReordering(CanTreeNode* parent) {
  emit layoutAboutToBeChanged({IndexOf(parent)});
  // Read after the signal, since views may create persistent indexes in answer to it. The nodes
  // are kept beside the indexes because a node can still be found after the sort: one that went
  // from row 2 to row 0 gets an index with row 0.
  reordered_ = persistentIndexList();
  reordered_nodes_.clear();
  for (const QModelIndex& index : reordered_) reordered_nodes_.push_back(NodeOf(index));
}

void CanTreeModel::ChildrenReordered(CanTreeNode* parent) {
  QModelIndexList moved;
  for (CanTreeNode* node : reordered_nodes_) moved.append(IndexOf(node));
  changePersistentIndexList(reordered_, moved);
  reordered_.clear();
  reordered_nodes_.clear();
  emit layoutChanged({IndexOf(parent)});
}

void CanTreeModel::TextChanged(CanTreeNode* node) {
  const QModelIndex index = IndexOf(node);
  emit dataChanged(index, index, {Qt::DisplayRole});
}

void CanTreeModel::NodeExpanded(CanTreeNode* node) { emit ExpandRequested(IndexOf(node)); }

void CanTreeModel::SelectionChanged(CanTreeNode* node) { emit SelectRequested(IndexOf(node)); }

}  // namespace qv::candesc

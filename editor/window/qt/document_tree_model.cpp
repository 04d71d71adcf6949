/*
 * Presents the document's tree to Qt without a copy of its own: rows are worked out from the nodes
 * on demand, and each index carries its TreeNode pointer. During a removal gone_ names a node
 * still in its parent's list, and the row, count and lookup methods leave it out alike so that
 * their answers agree. The observer methods turn document changes into the model's signals.
 */
#include "editor/window/qt/document_tree_model.h"

#include "gui/qt/binder.h"

namespace qv::editor {

DocumentTreeModel::DocumentTreeModel(Document& document, QObject* parent)
    : QAbstractItemModel(parent), document_(document) {}

TreeNode* DocumentTreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

int DocumentTreeModel::RowOf(TreeNode* node) const {
  if (!node->Parent()) return node == document_.DevicesRoot() ? 0 : 1;
  int row = static_cast<int>(node->Index());
  // With gone_ at index 2, the node at index 4 is row 3; the one at index 1 stays row 1.
  if (gone_ && gone_->Parent() == node->Parent() && gone_->Index() < node->Index()) --row;
  return row;
}

QModelIndex DocumentTreeModel::IndexOf(TreeNode* node) const {
  // An invalid index also stands for the level above the roots, which is what parent() returns for
  // a root.
  if (!node || node == gone_) return {};
  return createIndex(RowOf(node), 0, node);
}

QModelIndex DocumentTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0) return {};
  TreeNode* parent_node = NodeOf(parent);
  if (!parent_node) {
    if (row > 1) return {};
    return IndexOf(row == 0 ? document_.DevicesRoot() : document_.MeasurementsRoot());
  }
  size_t child = static_cast<size_t>(row);
  // The reverse of RowOf: with gone_ at index 2, row 2 is child 3. The bound is checked after this
  // shift.
  if (gone_ && gone_->Parent() == parent_node && gone_->Index() <= child) ++child;
  if (child >= parent_node->ChildCount()) return {};
  return createIndex(row, 0, parent_node->Child(child));
}

QModelIndex DocumentTreeModel::parent(const QModelIndex& index) const {
  TreeNode* node = NodeOf(index);
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int DocumentTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  TreeNode* node = NodeOf(parent);
  if (!node) return 2;
  int count = static_cast<int>(node->ChildCount());
  if (gone_ && gone_->Parent() == node) --count;
  return count;
}

int DocumentTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DocumentTreeModel::data(const QModelIndex& index, int role) const {
  TreeNode* node = NodeOf(index);
  if (!node || role != Qt::DisplayRole) return {};
  return gui::Binder::SuiteTextToQString(node->Caption());
}

void DocumentTreeModel::NodeAdded(TreeNode* node) {
  if (!node->Parent()) return;
  const int row = RowOf(node);
  beginInsertRows(IndexOf(node->Parent()), row, row);
  endInsertRows();
}

void DocumentTreeModel::NodeRemoving(TreeNode* node) {
  if (!node->Parent()) return;  // the roots stay
  const int row = RowOf(node);
  // Set before the announcement, because the view may already move its current row during
  // beginRemoveRows.
  removing_ = true;
  beginRemoveRows(IndexOf(node->Parent()), row, row);
  // Set between the two calls: beginRemoveRows still needs the old rows, while views asking during
  // endRemoveRows must find one fewer.
  gone_ = node;
  endRemoveRows();
  // The document takes the node out of its parent right after this returns, before anything can
  // ask the model again.
  gone_ = nullptr;
  removing_ = false;
}

void DocumentTreeModel::CaptionChanged(TreeNode* node) {
  const QModelIndex index = IndexOf(node);
  if (index.isValid()) emit dataChanged(index, index, {Qt::DisplayRole});
}

void DocumentTreeModel::NodeExpanded(TreeNode* node) {
  const QModelIndex index = IndexOf(node);
  if (index.isValid()) emit ExpandRequested(index);
}

}  // namespace qv::editor

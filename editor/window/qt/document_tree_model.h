// The document's node tree as a Qt item model for the document window's tree view. One column, the
// node captions; the two roots "Devices" and "Measurement Blocks" are the top-level rows. The model
// observes the document, so that nodes added, removed and renamed by the document's operations show
// at once.
#pragma once

#include <QAbstractItemModel>

#include "model/document/document.h"

namespace qv::editor {

class DocumentTreeModel : public QAbstractItemModel, public DocumentObserver {
  Q_OBJECT

 public:
  explicit DocumentTreeModel(Document& document, QObject* parent = nullptr);

  QModelIndex IndexOf(TreeNode* node) const;
  static TreeNode* NodeOf(const QModelIndex& index);
  // A node is being removed: the view's current row may move while this is true.
  bool Removing() const { return removing_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  void NodeAdded(TreeNode* node) override;
  void NodeRemoving(TreeNode* node) override;
  void CaptionChanged(TreeNode* node) override;
  void NodeExpanded(TreeNode* node) override;

 Q_SIGNALS:
  void ExpandRequested(const QModelIndex& index);

 private:
  int RowOf(TreeNode* node) const;

  Document& document_;
  bool removing_ = false;
  // The node being removed: still in its parent's list, no longer a row once its removal is announced.
  TreeNode* gone_ = nullptr;
};

}  // namespace qv::editor

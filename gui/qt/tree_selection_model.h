// A tree view's selection model that asks before its current row changes, so that a window can
// take the page of the row being left first and refuse the change when the page fails its checks.
// Selections follow the current row only.
#pragma once

#include <QItemSelectionModel>
#include <functional>

namespace qv::gui {

class TreeSelectionModel : public QItemSelectionModel {
 public:
  // changing(index) decides whether the current row may move to index.
  TreeSelectionModel(QAbstractItemModel* model, std::function<bool(const QModelIndex&)> changing, QObject* parent)
      : QItemSelectionModel(model, parent), changing_(std::move(changing)) {}

  void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    if (index != currentIndex() && !changing_(index)) return;
    changing_current_ = true;
    QItemSelectionModel::setCurrentIndex(index, command);
    changing_current_ = false;
  }

  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
    if (!changing_current_) {
      for (const QModelIndex& index : selection.indexes()) {
        if (index != currentIndex()) return;
      }
    }
    QItemSelectionModel::select(selection, command);
  }
  using QItemSelectionModel::select;

 private:
  std::function<bool(const QModelIndex&)> changing_;
  bool changing_current_ = false;
};

}  // namespace qv::gui

// The catalog dialog's window: a thin Qt form over CatalogDialogPresenter. The tree shows the
// presenter's path tree and hands the user's selection back; the file box, the memo and the buttons
// go through the binder; Esc and the close box close like "Close".
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "editor/catalog/catalog_dialog.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qv::gui {
class Binder;
}

namespace qv::editor {

class TCatalogForm : public QDialog {
  Q_OBJECT

 public:
  TCatalogForm(CatalogDialogPresenter& presenter, QWidget* owner = nullptr);
  ~TCatalogForm() override;

  // Shows the window modally (gui::ExecModal) and returns its result.
  int ShowModal();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  // Runs a handler of the presenter and shows the result; closes when the handler ended the dialog.
  void Handle(const std::function<void()>& handler);
  void ShowTree();
  void AddItems(QTreeWidgetItem* parent, const PathNode& node);

  CatalogDialogPresenter& presenter_;
  std::unique_ptr<gui::Binder> binder_;
  QTreeWidget* tree_ = nullptr;
  int shown_version_ = -1;
  bool filling_ = false;
};

// Shows the catalog dialog over the document window; its modal result.
int32_t ShowCatalogDialog(CatalogDialogPresenter& presenter, QWidget* owner);

}  // namespace qv::editor

/*
 * Builds the dialog's widgets and keeps them in step with the presenter. Button clicks and tree
 * selections go through Handle, which runs the presenter's code, refills the tree if it changed,
 * pushes the view to the widgets and closes once a result is set. The presenter must outlive the
 * form, which holds it by reference.
 */
#include "editor/catalog/qt/catalog_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "gui/qt/form_widgets.h"
#include "gui/qt/modal_display.h"

namespace qv::editor {
namespace {

using gui::Named;

}  // namespace

TCatalogForm::TCatalogForm(CatalogDialogPresenter& presenter, QWidget* owner) : QDialog(owner), presenter_(presenter) {
  setObjectName("CatalogForm");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(536, 348);
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* file_row = new QHBoxLayout;
  auto* files = Named<QComboBox>("FileBox");
  auto* label = Named<QLabel>("Label1");
  label->setBuddy(files);
  file_row->addWidget(label);
  file_row->addWidget(files, 1);
  left->addLayout(file_row);
  auto* group = Named<QGroupBox>("GroupBox1");
  auto* group_layout = new QVBoxLayout(group);
  tree_ = Named<QTreeWidget>("Tree");
  tree_->setHeaderHidden(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* memo = Named<QPlainTextEdit>("Memo");
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setMaximumHeight(memo->fontMetrics().lineSpacing() * 5);
  group_layout->addWidget(tree_, 1);
  group_layout->addWidget(memo);
  left->addWidget(group, 1);
  layout->addLayout(left, 1);

  auto* buttons = new QVBoxLayout;
  // The array ends with the constructor, so each connection below copies its handler instead of
  // referring to the entry.
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"LoadButton", [this] { presenter_.LoadButtonClick(); }},
      {"SaveButton", [this] { presenter_.SaveButtonClick(); }},
      {"DeleteButton", [this] { presenter_.DeleteButtonClick(); }},
      {"InfoButton", [this] { presenter_.InfoButtonClick(); }}};
  for (const auto& action : actions) {
    auto* button = Named<QPushButton>(action.first);
    buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, handler = action.second] { Handle(handler); });
  }
  buttons->addStretch();
  auto* close = Named<QPushButton>("CloseButton");
  buttons->addWidget(close);
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
  layout->addLayout(buttons);

  binder_ = std::make_unique<gui::Binder>(*this, presenter_.view);
  binder_->OnUser("FileBox", [this] { presenter_.FileBoxChange(); });
  binder_->OnUser("Memo", {});
  // Another file can bring another tree; ShowTree compares version numbers and leaves an unchanged
  // tree alone.
  connect(files, &QComboBox::activated, this, [this] { ShowTree(); });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    // Clearing and filling the tree also change the current item; without this check the presenter
    // would be told of selections the user never made.
    if (filling_) return;
    auto* node = current ? static_cast<PathNode*>(current->data(0, Qt::UserRole).value<void*>()) : nullptr;
    Handle([this, node] { presenter_.Select(node); });
  });
  ShowTree();
  binder_->Push();
}

TCatalogForm::~TCatalogForm() = default;

// Depth first, and the root itself gets no item: its children become top-level ones. Items carry
// bare node pointers, valid only until the presenter rebuilds its tree.
void TCatalogForm::AddItems(QTreeWidgetItem* parent, const PathNode& node) {
  for (const auto& child : node.children) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, gui::Binder::SuiteTextToQString(child->text));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(child.get())));
    AddItems(item, *child);
    if (child.get() == presenter_.selected) tree_->setCurrentItem(item);
  }
}

void TCatalogForm::ShowTree() {
  // A changed path tree is shown only if tree_version changed with it; the initial -1 lets the
  // first call fill the tree for a version from 0 up.
  if (shown_version_ == presenter_.tree_version) return;
  shown_version_ = presenter_.tree_version;
  filling_ = true;
  tree_->clear();
  AddItems(nullptr, presenter_.tree.root);
  if (QTreeWidgetItem* current = tree_->currentItem()) tree_->scrollToItem(current);
  filling_ = false;
}

void TCatalogForm::Handle(const std::function<void()>& handler) {
  handler();
  ShowTree();
  binder_->Push();
  if (presenter_.modal_result != 0) done(presenter_.modal_result);
}

void TCatalogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  presenter_.FormShow();
  // FormShow changes the view, for instance its focus, and only a push takes that to the widgets.
  binder_->Push();
}

// Esc, the close box and the Close button all end here, so the presenter hears of each before its
// result is passed on.
void TCatalogForm::reject() {
  presenter_.CloseButtonClick();
  done(presenter_.modal_result);
}

int TCatalogForm::ShowModal() { return gui::ExecModal(*this); }

int32_t ShowCatalogDialog(CatalogDialogPresenter& presenter, QWidget* owner) {
  TCatalogForm form(presenter, owner);
  return form.ShowModal();
}

}  // namespace qv::editor

/*
 * Ties the tree, the name field and the buttons to the presenter rules_, which takes the
 * decisions. Keys and label edits go to the rules first; Save and Cancel hand the outcome the
 * rules return to Apply, which closes the dialog or ends an open label edit. Each tree item stores
 * a raw pointer to a node owned by the rules, so ShowTree must run after the rules rebuild their
 * nodes and before an item is used again. While filling_ is set, a change of the current item is
 * not taken for a choice of the user.
 */
#include "chartwin/document/qt/saved_views_form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"

namespace qv::chartwin {

// The tree: its keys go to the rules first, and a label edit reaches the rules before the label
// changes, so that a rejected name brings the old label back.
class SavedViewsTree : public QTreeWidget {
 public:
  explicit SavedViewsTree(TSaveViewForm& form) : QTreeWidget(&form), form_(form) {}

  // Ends a label edit: accepted (the rules judge the text) or given up.
  void EndEdit(bool accept) {
    QWidget* editor = indexWidget(currentIndex());
    if (editor == nullptr) return;
    if (accept) commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    const bool started = QTreeWidget::edit(index, trigger, event);
    if (started) {
      // From here on Save and Cancel end the label edit instead of the dialog. committed_ stays
      // false until commitData takes a text.
      form_.rules_.TreeEditing();
      committed_ = false;
      if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index))) gui::Binder::KeepStorable(*line);
    }
    return started;
  }
  // Stands in for the delegate's own write to the item: the rules return the label to show, which
  // may be the old one. After the early return committed_ is still false, so closeEditor reports
  // the edit as given up.
  void commitData(QWidget* editor) override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    QTreeWidgetItem* item = currentItem();
    // A label whose editor refused a typed character is not what the user typed: nothing is stored.
    if (line == nullptr || item == nullptr || gui::Binder::Refuses(*line)) return;
    committed_ = true;
    ViewTreeNode* node = form_.NodeOf(item);
    const std::string label =
        form_.rules_.TreeEdited(node, gui::Binder::FromEditText(node ? node->Text : std::string(), line->text()));
    form_.filling_ = true;
    item->setText(0, gui::Binder::SuiteTextToQString(label));
    form_.filling_ = false;
    form_.name_->setText(gui::Binder::SuiteTextToQString(form_.rules_.Name));
    // The renamed node takes its sorted place once the editor is gone.
    QMetaObject::invokeMethod(&form_, [form = &form_] { form->ShowTree(); }, Qt::QueuedConnection);
  }
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    // Also runs after a commit, where TreeEdited has already cleared the editing flag. Setting
    // committed_ afterwards keeps a second close from reporting the same edit again.
    if (!committed_) form_.rules_.TreeEditCancelled();
    committed_ = true;
    QTreeWidget::closeEditor(editor, hint);
  }
  void keyPressEvent(QKeyEvent* event) override {
    int key = 0;
    switch (event->key()) {
      case Qt::Key_Insert: key = SavedViewsPresenter::kKeyInsert; break;
      case Qt::Key_Delete: key = SavedViewsPresenter::kKeyDelete; break;
      case Qt::Key_F2: key = SavedViewsPresenter::kKeyF2; break;
      default: QTreeWidget::keyPressEvent(event); return;
    }
    unsigned shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= SavedViewsPresenter::kShift;
    if (event->modifiers() & Qt::AltModifier) shift |= SavedViewsPresenter::kAlt;
    if (event->modifiers() & Qt::ControlModifier) shift |= SavedViewsPresenter::kCtrl;
    const SavedViewsPresenter::KeyAction action = form_.rules_.TreeKeyDown(key, shift);
    event->accept();
    if (action == SavedViewsPresenter::KeyAction::StartEdit && currentItem() != nullptr) {
      // F2 is not among the tree's edit triggers, so the edit is started by hand.
      editItem(currentItem());
    } else if (key != SavedViewsPresenter::kKeyF2) {
      // Insert and Delete can make the rules free and rebuild their nodes, which leaves the items'
      // pointers dangling until the widget is filled anew.
      form_.ShowTree();
    }
  }

 private:
  TSaveViewForm& form_;
  bool committed_ = true;
};

// The rules keep a reference to views, so the list must outlive the form.
TSaveViewForm::TSaveViewForm(std::vector<tViewItem>& views, QWidget* parent) : QDialog(parent), rules_(views) {
  setObjectName("SaveViewForm");
  setWindowTitle("Save View");
  auto* layout = new QVBoxLayout(this);
  auto* views_label = new QLabel("Available &Views:", this);
  layout->addWidget(views_label);
  tree_ = new SavedViewsTree(*this);
  tree_->setObjectName("Tree");
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setEditTriggers(QAbstractItemView::SelectedClicked);
  views_label->setBuddy(tree_);
  layout->addWidget(tree_, 1);
  auto* name_row = new QHBoxLayout;
  auto* name_label = new QLabel("&Name:", this);
  name_ = new QLineEdit(this);
  name_->setObjectName("Name");
  gui::Binder::KeepStorable(*name_);
  name_label->setBuddy(name_);
  name_row->addWidget(name_label);
  name_row->addWidget(name_, 1);
  layout->addLayout(name_row);
  auto* buttons = new QHBoxLayout;
  auto button = [this, buttons](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* import = button("ImportButton", "&Import...");
  buttons->addStretch(1);
  QPushButton* save = button("SaveButton", "&Save");
  QPushButton* close = button("CloseButton", "Cancel");
  save->setDefault(true);
  layout->addLayout(buttons);
  resize(360, 320);

  // textEdited fires for typing only, not for setText, so names the code writes into the field do
  // not come back to the rules.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { rules_.Name = gui::Binder::FromEditText(rules_.Name, text); });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // During ShowTree the rules' selection is still being read by AddItems; a change passed on
    // here could overwrite it halfway.
    if (filling_) return;
    rules_.TreeChange(NodeOf(item));
    name_->setText(gui::Binder::SuiteTextToQString(rules_.Name));
  });
  connect(save, &QPushButton::clicked, this, [this] {
    // The name field refused a typed character: it does not hold what the user typed, so nothing is
    // stored; the red field says why.
    if (gui::Binder::Refuses(*name_)) {
      name_->setFocus();
      return;
    }
    Apply(rules_.SaveButtonClick());
  });
  connect(close, &QPushButton::clicked, this, [this] { Apply(rules_.CloseButtonClick()); });
  connect(import, &QPushButton::clicked, this, [this] {
    rules_.ImportButtonClick();
    ShowTree();
  });
  // This only sorts the list; the nodes are built in showEvent.
  rules_.FormCreate();
}

TSaveViewForm::~TSaveViewForm() = default;

// Erasing, renaming and importing act on the list at once, so the result can be true even when the
// dialog was left with Cancel.
bool TSaveViewForm::Edit(std::vector<tViewItem>& views, QWidget* parent, std::string* stored_name) {
  TSaveViewForm form(views, parent);
  gui::ExecModal(form);
  if (stored_name != nullptr) *stored_name = form.rules_.StoredName();
  return form.rules_.Changed();
}

void TSaveViewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow builds the nodes that ShowTree then reads, so the order matters.
  rules_.FormShow();
  ShowTree();
  name_->setFocus();
}

// The pointer is the one AddItems stored; it is valid only until the rules next rebuild their
// tree.
ViewTreeNode* TSaveViewForm::NodeOf(QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<ViewTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

// A null parent_item puts the children at the top level; deeper levels are filled by recursion.
void TSaveViewForm::AddItems(QTreeWidgetItem* parent_item, const ViewTreeNode& node) {
  for (const auto& child : node.Children) {
    auto* item = parent_item == nullptr ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parent_item);
    item->setText(0, gui::Binder::SuiteTextToQString(child->Text));
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(child.get())));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (child.get() == rules_.Selected()) {
      tree_->setCurrentItem(item);
      // A rebuilt tree starts collapsed, so the ancestors are opened to bring the selected item
      // into view.
      for (QTreeWidgetItem* p = item->parent(); p != nullptr; p = p->parent()) p->setExpanded(true);
    }
    AddItems(item, *child);
  }
}

void TSaveViewForm::ShowTree() {
  filling_ = true;
  tree_->clear();
  AddItems(nullptr, rules_.Tree());
  filling_ = false;
  // Without a selected node the field keeps its text, so a name being typed survives a rebuild.
  if (rules_.Selected() != nullptr) name_->setText(gui::Binder::SuiteTextToQString(rules_.Name));
}

void TSaveViewForm::Apply(SavedViewsPresenter::Outcome outcome) {
  using Outcome = SavedViewsPresenter::Outcome;
  switch (outcome) {
    // The rules may have normalised the name before staying open, for example when overwriting was
    // declined, so the field is written again.
    case Outcome::Stay: name_->setText(gui::Binder::SuiteTextToQString(rules_.Name)); break;
    case Outcome::CloseOk: QDialog::accept(); break;
    // The base class is named on purpose: the overridden reject() would ask the rules again and
    // call back into Apply without end.
    case Outcome::CloseCancel: QDialog::reject(); break;
    case Outcome::EndEditAccept: tree_->EndEdit(true); break;
    case Outcome::EndEditCancel: tree_->EndEdit(false); break;
  }
}

// Escape arrives here as well, so during a label edit it gives up the edit and leaves the dialog
// open.
void TSaveViewForm::reject() { Apply(rules_.CloseButtonClick()); }

}  // namespace qv::chartwin

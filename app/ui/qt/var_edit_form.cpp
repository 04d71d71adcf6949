/*
 * Wraps a Qt dialog around the presenter form_, which holds the editor's state while the widgets
 * only show it. WriteBack carries the edit fields into the presenter, one of the presenter's
 * handlers then acts on them, and Refresh copies the resulting state back to the widgets. While
 * Refresh runs, refreshing_ is set, so that the signals it causes are not taken for user input.
 * Callers set the presenter's caption, selection and button page after construction and before the
 * window is shown, because the first show reads them.
 */
#include "app/ui/qt/var_edit_form.h"

#include <QApplication>
#include <memory>

#include "app/ui/qt/main_form.h"
#include "gui/qt/binder.h"
#include "gui/qt/form_placement.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"
#include "model/document/document.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv::app {
namespace {

// The variables, their categories and values are texts of the suite.
QString ToQ(const std::string& text) { return gui::Binder::SuiteTextToQString(text); }

// The label is read only when there is an editor, so the empty page can pass null for both. The
// buddy makes the label's mnemonic work: Alt+N on "&Number:" moves the focus to the number field.
QWidget* Page(const char* name, QWidget* editor, const char* label) {
  auto* page = new QWidget;
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  if (editor) {
    auto* caption = new QLabel(label);
    caption->setBuddy(editor);
    layout->addWidget(caption);
    layout->addWidget(editor);
  }
  layout->addStretch();
  return page;
}

// The selected variable's dotted name. Names have no length limit: the label asks for no width of its
// own, so a long name never widens the window; one wider than the label is drawn cut short with an
// ellipsis (the label's tool tip holds it whole).
class NameLabel : public QLabel {
 public:
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    // Only the drawing is shortened: text() still returns the whole name, which Refresh copies
    // into the tool tip.
    painter.drawText(area, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
  }
};

}  // namespace

VarEditInsertWindow::VarEditInsertWindow(const std::vector<std::string>& categories, QWidget* parent)
    : QDialog(parent) {
  setObjectName("VarEditInsertForm");
  setWindowTitle("Create New Entry");
  combo_ = new QComboBox;
  combo_->setObjectName("ComboBox");
  // Added in the order given, so that the combo box's index is also the index into categories that
  // the caller gets back.
  for (const std::string& category : categories) combo_->addItem(ToQ(category));
  combo_->setCurrentIndex(0);
  name_ = new QLineEdit;
  name_->setObjectName("NameEdit");
  gui::Binder::KeepStorable(*name_);
  ok_ = new QPushButton("OK");
  ok_->setObjectName("Button1");
  ok_->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("Button2");
  auto* form = new QFormLayout;
  auto* category_label = new QLabel("&Categorie:");
  category_label->setBuddy(combo_);
  auto* name_label = new QLabel("&Name:");
  name_label->setBuddy(name_);
  form->addRow(category_label, combo_);
  form->addRow(name_label, name_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  // As wide as the title bar needs to show the caption whole.
  setMinimumWidth(std::max(minimumSizeHint().width(), gui::TitleWidth(windowTitle())));
  connect(ok_, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// CheckVarName may correct the name it is given. A refused name is shown corrected and the dialog
// stays open, so the user sees the change and confirms it with a second OK: " 3d.my value "
// becomes "_d.my_value" on the first click and is accepted on the next.
void VarEditInsertWindow::Button1Click() {
  std::string name = gui::Binder::FromEditText({}, name_->text());
  bool acceptable = CheckVarName(name);
  // Also done for an acceptable name, since the caller reads the result from this field after the
  // dialog has closed.
  name_->setText(ToQ(name));
  if (!acceptable) {
    name_->setFocus();
    return;
  }
  accept();
}

// Builds the widgets without showing any variable yet; FormShow fills them. The presenter gets
// access as a pointer, so callers declare the access object before the window and it is destroyed
// after it.
VarEditWindow::VarEditWindow(TVarAccess* access, QWidget* parent) : QDialog(parent), form_(access) {
  setObjectName("VarEditForm");
  setWindowTitle(gui::Binder::SuiteTextToQString(form_.caption));
  setWindowState(Qt::WindowMaximized);

  buttons_ = new QStackedWidget;
  buttons_->setObjectName("ButtonBar");
  auto* page1 = new QWidget;
  page1->setObjectName("1");
  close_ = new QPushButton("Close");
  close_->setObjectName("CloseButton");
  auto* row1 = new QHBoxLayout(page1);
  row1->addWidget(close_);
  row1->addStretch();
  auto* page2 = new QWidget;
  page2->setObjectName("2");
  back_ = new QPushButton("<&Back");
  back_->setObjectName("BackButton");
  forward_ = new QPushButton("&Forward>");
  forward_->setObjectName("ForwardButton");
  auto* row2 = new QHBoxLayout(page2);
  row2->addWidget(back_);
  row2->addWidget(forward_);
  row2->addStretch();
  buttons_->addWidget(page1);
  // The order of the pages counts: FormShow picks index 1 for button page 2 and index 0 otherwise.
  buttons_->addWidget(page2);
  buttons_->setFixedHeight(buttons_->sizeHint().height());
  // Without this QDialog could make one of these buttons its default and click it on Enter, a key
  // that belongs to the presenter here.
  for (QPushButton* button : {close_, back_, forward_}) button->setAutoDefault(false);

  tree_ = new QTreeWidget;
  tree_->setObjectName("TreeView");
  tree_->setHeaderHidden(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  var_name_ = new NameLabel;
  var_name_->setObjectName("VarName");
  type_combo_ = new QComboBox;
  type_combo_->setObjectName("DataTypeComboBox");
  // The positions 0 to 2 are the presenter's data type indexes, passed on unchanged in both
  // directions, so the order must not change.
  type_combo_->addItems({"Number", "Text", "Multi-Line Text"});
  type_combo_->setEnabled(false);
  type_panel_ = new QWidget;
  auto* type_row = new QHBoxLayout(type_panel_);
  type_row->addWidget(type_combo_);
  type_row->addStretch();

  double_edit_ = new QLineEdit;
  double_edit_->setObjectName("DoubleEdit");
  string_edit_ = new QLineEdit;
  string_edit_->setObjectName("StringEdit");
  memo_ = new QPlainTextEdit;
  memo_->setObjectName("Memo");
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  for (QWidget* field : std::initializer_list<QWidget*>{double_edit_, string_edit_, memo_}) gui::Binder::KeepStorable(*field);
  notebook_ = new QStackedWidget;
  notebook_->setObjectName("Notebook");
  // Refresh casts the presenter's page value to an index in this stack, so the pages must be added
  // in the order of those values.
  notebook_->addWidget(Page("Empty", nullptr, nullptr));
  notebook_->addWidget(Page("Double", double_edit_, "&Number:"));
  notebook_->addWidget(Page("String", string_edit_, "&Text:"));
  auto* text_page = new QWidget;
  text_page->setObjectName("Text");
  (new QVBoxLayout(text_page))->addWidget(memo_);
  notebook_->addWidget(text_page);

  auto* right = new QWidget;
  auto* right_layout = new QVBoxLayout(right);
  right_layout->addWidget(var_name_);
  right_layout->addWidget(type_panel_);
  right_layout->addWidget(notebook_, 1);
  auto* splitter = new QSplitter;
  splitter->addWidget(tree_);
  splitter->addWidget(right);

  status_ = new QStatusBar;
  status_->setObjectName("StatusBar");
  status_->setSizeGripEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(buttons_);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);

  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (refreshing_) return;
    // No current item, or one not in the map, is reported as -1.
    auto found = node_of_.find(item);
    form_.TreeViewChange(found == node_of_.end() ? -1 : found->second);
    Refresh(false);
  });
  // The activated signal comes only from a user's choice, not from setCurrentIndex, so no
  // refreshing_ check is needed. WriteBack comes first because Refresh would otherwise overwrite
  // typed text with the presenter's older value.
  connect(type_combo_, &QComboBox::activated, this, [this](int index) {
    WriteBack();
    form_.DataTypeComboBoxChange(index);
    Refresh(false);
  });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(back_, &QPushButton::clicked, this, &QDialog::reject);
  connect(forward_, &QPushButton::clicked, this, &QDialog::accept);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
  // Lets the presenter ask for a new entry without knowing any widget. On Cancel it returns false
  // and leaves index and name untouched.
  form_.insert_dialog = [this](const std::vector<std::string>& categories, int& index, std::string& name) {
    VarEditInsertWindow dialog(categories, this);
    if (gui::ExecModal(dialog) != QDialog::Accepted) return false;
    index = dialog.ComboBox()->currentIndex();
    name = gui::Binder::FromEditText({}, dialog.NameEdit()->text());
    return true;
  };
  tree_->installEventFilter(this);
  installEventFilter(this);
  // The focused widget gets a key before the dialog does. Without a filter on each, the memo, for
  // one, would take Enter as a line break.
  for (QWidget* editor : std::initializer_list<QWidget*>{double_edit_, string_edit_, memo_, type_combo_, close_, back_, forward_})
    editor->installEventFilter(this);
}

// The child widgets are deleted by the base class, after form_ is gone. A focus change at that
// point would still reach FocusChanged if the connection existed.
VarEditWindow::~VarEditWindow() { disconnect(qApp, nullptr, this, nullptr); }

// The presenter's FormShow must run before Refresh, which reads the nodes and selection it
// prepares. It also works without the window being visible.
void VarEditWindow::FormShow() {
  setWindowTitle(gui::Binder::SuiteTextToQString(form_.caption));
  buttons_->setCurrentIndex(form_.button_page == 2 ? 1 : 0);
  form_.FormShow();
  Refresh(true);
}

void VarEditWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can get several show events, for instance when restored after being minimized; only
  // the first may load the presenter, or the user's place in the tree would be reset.
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

int32_t VarEditWindow::ShowModal() { return gui::ExecModal(*this) == QDialog::Accepted ? kVarEditOk : kVarEditCancel; }

// Both accept and reject end here, so Back and Close keep an edited value too; the result only
// tells the caller which way the user went. WriteBack must precede FormClose, which knows the
// fields only through the presenter.
void VarEditWindow::done(int result) {
  // A value being edited is applied on every way out.
  WriteBack();
  form_.FormClose();
  QDialog::done(result);
}

// Copies all three fields whichever page is shown. Refresh fills all three as well, so a hidden
// field hands back what the presenter gave it.
void VarEditWindow::WriteBack() {
  form_.double_edit = gui::Binder::FromEditText(form_.double_edit, double_edit_->text());
  form_.string_edit = gui::Binder::FromEditText(form_.string_edit, string_edit_->text());
  form_.memo = gui::Binder::FromMemoText(memo_->toPlainText());
}

// Pass rebuild as true whenever nodes may have been added or removed: item_of_ and node_of_ are
// indexed by node number and go stale otherwise.
void VarEditWindow::Refresh(bool rebuild) {
  refreshing_ = true;
  const auto& nodes = form_.nodes();
  if (rebuild) {
    tree_->clear();
    node_of_.clear();
    item_of_.assign(nodes.size(), nullptr);
    // Node 0 gets no item of its own, and its children become top-level items. With
    // nodes[1].parent 0 and nodes[2].parent 1, item 1 is top-level and item 2 hangs below it. A
    // parent must precede its children in the list, since its item is looked up while the table is
    // being filled.
    for (size_t i = 1; i < nodes.size(); ++i) {
      QTreeWidgetItem* parent = nodes[i].parent > 0 ? item_of_[nodes[i].parent] : nullptr;
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
      item->setText(0, ToQ(nodes[i].text));
      item_of_[i] = item;
      node_of_[item] = static_cast<int>(i);
    }
    tree_->expandAll();
  }
  int selected = form_.selected_node();
  tree_->setCurrentItem(selected > 0 && selected < static_cast<int>(item_of_.size()) ? item_of_[selected] : nullptr);
  type_panel_->setVisible(!form_.selection_mode());
  var_name_->setText(ToQ(form_.var_name()));
  var_name_->setToolTip(var_name_->text());
  type_combo_->setEnabled(form_.data_type_enabled());
  type_combo_->setCurrentIndex(form_.data_type_index() >= 0 && form_.data_type_index() < 3 ? form_.data_type_index() : -1);
  double_edit_->setText(ToQ(form_.double_edit));
  // Starts from the page's palette each time, so the red of an earlier refusal disappears once the
  // presenter no longer reports one.
  QPalette number_palette = double_edit_->parentWidget() ? double_edit_->parentWidget()->palette() : QPalette();
  if (form_.double_refused()) number_palette.setColor(QPalette::Base, Qt::red);
  double_edit_->setPalette(number_palette);
  string_edit_->setText(ToQ(form_.string_edit));
  // Replaced only when the text differs, because setPlainText would reset the cursor and the undo
  // history.
  if (gui::Binder::FromMemoText(memo_->toPlainText()) != form_.memo) memo_->setPlainText(gui::Binder::ToMemoText(form_.memo));
  // The page is turned before the focus is set, as a field on a hidden page cannot take the
  // keyboard focus.
  notebook_->setCurrentIndex(static_cast<int>(form_.page()));
  switch (form_.focus()) {
    case VarFocus::Tree:
      tree_->setFocus();
      break;
    case VarFocus::DoubleEdit:
      double_edit_->setFocus();
      break;
    case VarFocus::StringEdit:
      string_edit_->setFocus();
      break;
    case VarFocus::Memo:
      memo_->setFocus();
      break;
    case VarFocus::CloseButton:
      close_->setFocus();
      break;
    case VarFocus::ForwardButton:
      forward_->setFocus();
      break;
    case VarFocus::Other:
      break;
  }
  status_->showMessage(gui::Binder::SuiteTextToQString(form_.status_text()));
  refreshing_ = false;
}

void VarEditWindow::FocusChanged(QWidget* now) {
  // The signal covers the whole application. Null means no widget has the focus, and another
  // window may be the new-entry dialog; in both cases the presenter keeps the last focus it knew.
  if (refreshing_ || !now || now->window() != this) return;
  VarFocus focus = now == tree_           ? VarFocus::Tree
                   : now == double_edit_  ? VarFocus::DoubleEdit
                   : now == string_edit_  ? VarFocus::StringEdit
                   : now == memo_         ? VarFocus::Memo
                   : now == close_        ? VarFocus::CloseButton
                   : now == forward_      ? VarFocus::ForwardButton
                                          : VarFocus::Other;
  form_.SetFocus(focus);
  status_->showMessage(gui::Binder::SuiteTextToQString(form_.status_text()));
}

// What Enter does depends on the presenter's focus. With 1.5 selected in the tree, the first Enter
// moves to the number field; after typing 2.25, the second stores it and goes on to the next
// variable. Returns false if the presenter has no use for the key, which then takes its normal
// way.
bool VarEditWindow::EnterPressed(bool ctrl) {
  WriteBack();
  if (!form_.FormKeyDown(ctrl)) return false;
  Refresh(false);
  return true;
}

bool VarEditWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
    return EnterPressed(key->modifiers() & Qt::ControlModifier);
  // Limited to the tree, so that Insert and Delete keep their editing meaning in the fields.
  if (watched == tree_ && (key->key() == Qt::Key_Insert || key->key() == Qt::Key_Delete)) {
    bool handled = form_.TreeKeyDown(key->key() == Qt::Key_Insert);
    Refresh(true);
    return handled;
  }
  return QDialog::eventFilter(watched, event);
}

// Returns whether the editor was opened, not how it was left; that goes into forward, which stays
// untouched when the result is false.
bool OpenVariablesEditor(TMainForm& main_window, const std::string& caption, const std::string& selection,
                         int32_t mode, bool& forward) {
  editor::TMDIChild* active = main_window.ActiveDocument();
  if (!active) return false;
  Document& document = active->document();
  // Pending changes of the selected node go into the document before the editor reads it; if they
  // cannot be applied, the editor does not open.
  if (TreeNode* selected = document.Selected(); selected && !active->core().ApplyChanges(selected)) return false;
  TKoraxVarAccess access(document);
  // Without owner, as the script's own step.
  auto window = std::make_unique<VarEditWindow>(&access);
  if (!caption.empty()) window->Presenter().caption = caption;
  window->Presenter().selection = selection;
  window->Presenter().button_page = mode == 2 ? 2 : 1;
  {
    // The main window is hidden while the editor is open and shown again where it was.
    gui::HiddenWhileAlive hidden(main_window);
    forward = window->ShowModal() == kVarEditOk;
    // Destroys the editor while hidden is still in scope, so it is gone before the main window
    // reappears.
    window.reset();
  }
  return true;
}

// A chart window's Diagram > "&Variables...": the editor without owner on that window's document.
void TMainForm::EditVariables(Document& document, const std::string& document_caption) {
  TKoraxVarAccess access(document);
  VarEditWindow window(&access);
  // kVarEditCaption already ends with its separator: "doc.krx" gives "KORAX Variables Editor -
  // doc.krx".
  window.Presenter().caption = std::string(kVarEditCaption) + document_caption;
  window.ShowModal();
}

}  // namespace qv::app

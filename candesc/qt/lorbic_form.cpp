/*
 * Builds the editor's window and joins it to the logic in core_. The tree view shows the logic's
 * tree through CanTreeModel, and a stack of tabbed pages shows the fields of the chosen node.
 * Input goes from the widgets into the logic's view state through the binder, or directly for the
 * memos, and Refresh() carries that state back to the widgets. The flags pushing_ and selecting_
 * mark changes that come from the logic, so that they are not taken for the user's. Object names
 * tie the two sides together and must match the names used in the view state.
 */
#include "candesc/qt/lorbic_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "candesc/qt/about_box.h"
#include "candesc/qt/can_tree_model.h"
#include "gui/qt/form_placement.h"
#include "gui/qt/key_routing.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/tree_selection_model.h"

namespace qv::candesc {
namespace {

// Builds the fields of a page into a grid, row by row: a label and one or more widgets.
class PageGrid {
 public:
  explicit PageGrid(QWidget* page) : page_(page), grid_(new QGridLayout(page)) {}

  QLineEdit* Edit(const char* name) {
    auto* edit = new QLineEdit(page_);
    edit->setObjectName(name);
    return edit;
  }
  QComboBox* List(const char* name, bool editable = false) {
    auto* box = new QComboBox(page_);
    box->setObjectName(name);
    box->setEditable(editable);
    return box;
  }
  QLabel* Label(const char* text, const char* name = nullptr) {
    auto* label = new QLabel(text, page_);
    if (name) label->setObjectName(name);
    return label;
  }
  // A row: the caption (its access key goes to the first widget), then the widgets.
  void Row(const char* caption, std::initializer_list<QWidget*> widgets) {
    QLabel* label = Label(caption);
    // The first widget is read without a test, so the list must not be empty.
    label->setBuddy(*widgets.begin());
    grid_->addWidget(label, row_, 0);
    // The widgets share one cell of the second column: the version row puts three edits and two
    // dots side by side there.
    auto* line = new QHBoxLayout;
    for (QWidget* widget : widgets) line->addWidget(widget);
    grid_->addLayout(line, row_, 1);
    ++row_;
  }
  void Wide(QWidget* widget) { grid_->addWidget(widget, row_++, 0, 1, 2); }
  // The empty row after the last takes all spare height, which keeps the fields together at the
  // top. Call it after the last row.
  void End() { grid_->setRowStretch(row_, 1); }

 private:
  QWidget* page_;
  QGridLayout* grid_;
  int row_ = 0;
};

// A page of the notebook: a tab control whose first tab holds the fields and whose second the memo.
QTabWidget* TabbedPage(QStackedWidget* notebook, const char* page, const char* tabs, const char* first_tab,
                       const char* first_caption, QWidget*& fields, const char* memo, QPlainTextEdit*& memo_edit) {
  auto* tab_widget = new QTabWidget(notebook);
  tab_widget->setObjectName(tabs);
  // Refresh() compares this property with the notebook's text to find the page to show.
  tab_widget->setProperty("page", page);
  // Handed back through the reference for the caller to fill; it has no layout until a PageGrid is
  // made on it.
  fields = new QWidget(tab_widget);
  fields->setObjectName(first_tab);
  tab_widget->addTab(fields, first_caption);
  auto* comment = new QWidget(tab_widget);
  // Page "Can" gets "CanCommentSheet". Refresh() looks tabs up by such names when one is to be
  // brought forward.
  comment->setObjectName(QString(page) + "CommentSheet");
  auto* comment_layout = new QVBoxLayout(comment);
  memo_edit = new QPlainTextEdit(comment);
  memo_edit->setObjectName(memo);
  comment_layout->addWidget(memo_edit);
  tab_widget->addTab(comment, "Comment");
  return tab_widget;
}

}  // namespace

TLorbic::TLorbic(QWidget* parent) : QMainWindow(parent), core_(*this), binder_(*this, core_.View()) {
  setObjectName("Lorbic");
  BuildMenus();
  statusBar()->setObjectName("StatusBar");

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("Splitter1");
  splitter->setHandleWidth(2);
  splitter->setChildrenCollapsible(false);
  setCentralWidget(splitter);

  tree_panel_ = new QWidget(splitter);
  tree_panel_->setObjectName("TreePanel");
  auto* tree_layout = new QVBoxLayout(tree_panel_);
  tree_layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeView(tree_panel_);
  tree_->setObjectName("Tree");
  tree_->setHeaderHidden(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  model_ = new CanTreeModel(core_.tree(), this);
  tree_->setModel(model_);
  QItemSelectionModel* old_selection = tree_->selectionModel();
  // Decides whether the current row may change. A selection made by the logic itself passes
  // without asking TreeChanging() again.
  auto changing = [this](const QModelIndex& index) {
    return selecting_ || core_.TreeChanging(CanTreeModel::NodeOf(index));
  };
  tree_->setSelectionModel(new gui::TreeSelectionModel(model_, changing, tree_));
  // setSelectionModel() does not delete the selection model that setModel() created, so it is
  // deleted here, once it has been replaced.
  delete old_selection;
  // Connected only now because the signal belongs to the selection model; a connection to the old
  // one would have gone with it.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { TreeCurrentChanged(current); });
  connect(model_, &CanTreeModel::ExpandRequested, tree_, &QTreeView::expand);
  connect(model_, &CanTreeModel::SelectRequested, this, [this](const QModelIndex& index) { SelectInTree(index); });
  tree_layout->addWidget(tree_);

  notebook_ = new QStackedWidget(splitter);
  notebook_->setObjectName("Notebook");
  notebook_->setContentsMargins(2, 2, 2, 2);
  notebook_->addWidget(BuildCanPage());
  notebook_->addWidget(BuildFramePage());
  notebook_->addWidget(BuildSignalPage());
  BindFields();

  // When the window grows, the notebook takes the extra width and the tree keeps its own.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  // 419 is the height left for the contents; the menu bar and the status bar come on top of it.
  resize(687, 419 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  // The tree gets 188, the handle 2 and the notebook the remaining 497 of the 687.
  splitter->setSizes({188, 687 - 188 - 2});
  // Installed on the application, so the window sees events before the widget they are meant for.
  qApp->installEventFilter(this);
  // Comes last, when the tree, the pages and the bindings that the logic's calls back into this
  // window rely on are there.
  core_.FormCreate();
}

// The view goes before the model it shows, and both go here rather than with the window's other
// children. Qt deletes those in the base class destructor, after the members, but the model's
// destructor still calls the tree owned by core_.
TLorbic::~TLorbic() {
  qApp->removeEventFilter(this);
  delete tree_;
  tree_ = nullptr;
  delete model_;
  model_ = nullptr;
}

void TLorbic::BuildMenus() {
  // Makes one menu entry that calls a method of core_. The command is captured by value because
  // the connection outlives this function.
  auto add = [this](QMenu* menu, const char* name, const char* caption, void (LorbicCore::*command)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, command] { (core_.*command)(); });
    return action;
  };
  QMenu* file = menuBar()->addMenu("&File");
  add(file, "Neu1", "&New", &LorbicCore::Neu1Click);
  add(file, "OpenItem", "&Open...", &LorbicCore::OpenItemClick);
  add(file, "SaveItem", "&Save", &LorbicCore::SaveItemClick);
  add(file, "Speichernunter1", "Save &as...", &LorbicCore::Speichernunter1Click);
  file->addSeparator();
  add(file, "Importieren1", "&Import...", &LorbicCore::Importieren1Click);
  add(file, "Anhngen1", "A&ppend...", &LorbicCore::Anhngen1Click);
  add(file, "Exportieren1", "&Export...", &LorbicCore::Exportieren1Click);
  file->addSeparator();
  add(file, "ExitItem", "E&xit", &LorbicCore::ExitItemClick);
  QMenu* edit = menuBar()->addMenu("&Edit");
  QMenu* messages = edit->addMenu("Sort &Messages");
  add(messages, "MessageSortNameItem", "By &Name", &LorbicCore::MessageSortNameItemClick);
  add(messages, "MessageSortIdentifierItem", "By &Identifier", &LorbicCore::MessageSortIdentifierItemClick);
  add(messages, "MessageSortInversItem", "&Reverse Order", &LorbicCore::MessageSortInversItemClick);
  QMenu* signal_sorts = edit->addMenu("Sort &Signals");
  add(signal_sorts, "SignalSortNameItem", "By &Name", &LorbicCore::SignalSortNameItemClick);
  add(signal_sorts, "SignalSortPositionItem", "By &Position", &LorbicCore::SignalSortPositionItemClick);
  add(signal_sorts, "SignalSortInversItem", "&Reverse Order", &LorbicCore::SignalSortInversItemClick);
  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "About1", "&Info...", &LorbicCore::About1Click);
}

QWidget* TLorbic::BuildCanPage() {
  QWidget* fields = nullptr;
  QPlainTextEdit* memo = nullptr;
  QTabWidget* page = TabbedPage(notebook_, "Can", "CanPages", "CanGeneralSheet", "General", fields, "CanComment", memo);
  // BindFields() and Refresh() handle the memos through this list, so each page must add its own
  // before BindFields() runs.
  memos_.push_back(memo);
  PageGrid grid(fields);
  grid.Row("&Name:", {grid.Edit("CanName")});
  grid.Row("&Identifier:", {grid.Edit("CanId")});
  grid.Row("&Manufacturer:", {grid.Edit("CanManufacturer")});
  grid.Row("&Version:", {grid.Edit("CanMajor"), grid.Label("."), grid.Edit("CanMinor"), grid.Label("."),
                         grid.Edit("CanRevision")});
  // Editable, so a rate that is not in the list can be typed.
  grid.Row("&Baud rate:", {grid.List("CanBaudrate", true)});
  grid.End();
  return page;
}

QWidget* TLorbic::BuildFramePage() {
  QWidget* fields = nullptr;
  QPlainTextEdit* memo = nullptr;
  QTabWidget* page =
      TabbedPage(notebook_, "Frame", "FramePages", "FrameMessageSheet", "Message", fields, "FrameComment", memo);
  memos_.push_back(memo);
  PageGrid grid(fields);
  grid.Row("&Name:", {grid.Edit("FrameName")});
  grid.Row("T&ype:", {grid.List("FrameType")});
  grid.Row("&Identifier (hex):", {grid.Edit("FrameId")});
  grid.Row("&Data length:", {grid.List("FrameSize")});
  // The check boxes have no caption column and span both; their text is not set here.
  for (const char* name : {"FrameReceiveAccess", "FrameTransmitAccess"}) {
    auto* box = new QCheckBox(fields);
    box->setObjectName(name);
    box->setAutoFillBackground(true);
    grid.Wide(box);
  }
  grid.End();
  return page;
}

QWidget* TLorbic::BuildSignalPage() {
  QWidget* fields = nullptr;
  QPlainTextEdit* memo = nullptr;
  QTabWidget* page =
      TabbedPage(notebook_, "Signal", "SignalPages", "SignalSignalSheet", "Signal", fields, "SignalComment", memo);
  memos_.push_back(memo);
  PageGrid grid(fields);
  grid.Row("&Name:", {grid.Edit("SignalName")});
  grid.Row("Start &bit:", {grid.Edit("SignalStartBit")});
  grid.Row("Bit &length:", {grid.Edit("SignalBitLength")});
  grid.Row("B&yte order:", {grid.List("SignalByteOrder")});
  grid.Row("Value &type:", {grid.List("SignalFormat")});
  // The row reads as a formula: with factor 2 and offset 5, a raw value b of 10 stands for 25 in
  // the unit at the end.
  grid.Row("&Physical value:", {grid.Label("P(b) = ("), grid.Edit("SignalFactor"), grid.Label("*b+"),
                                grid.Edit("SignalOffset"), grid.Label(")"), grid.Edit("SignalUnit")});
  // The unit label beside each limit starts empty and, unlike the caption labels, has a name by
  // which it can be found and filled.
  grid.Row("M&inimum:", {grid.Edit("SignalMin"), grid.Label("", "SignalUnit2")});
  grid.Row("M&aximum:", {grid.Edit("SignalMax"), grid.Label("", "SignalUnit3")});
  grid.Row("M&ultiplexer:", {grid.List("SignalMPName")});
  grid.Row("Multiplexer i&d:", {grid.Edit("SignalMPId")});
  grid.End();
  return page;
}

void TLorbic::BindFields() {
  // These fields are registered without a reaction of their own; only the unit calls the logic on
  // a change.
  for (const char* name :
       {"CanName", "CanId", "CanManufacturer", "CanMajor", "CanMinor", "CanRevision", "CanBaudrate", "FrameName",
        "FrameType", "FrameId", "FrameSize", "FrameReceiveAccess", "FrameTransmitAccess", "SignalName",
        "SignalStartBit", "SignalBitLength", "SignalByteOrder", "SignalFormat", "SignalFactor", "SignalOffset",
        "SignalMin", "SignalMax", "SignalMPName", "SignalMPId"})
    binder_.OnUser(name, nullptr);
  binder_.OnUser("SignalUnit", [this] { core_.SignalUnitChange(); });
  for (QPlainTextEdit* memo : memos_) {
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
      // setPlainText() in Refresh() emits textChanged too. Without this test the logic's own text
      // would be written back as if the user had typed it.
      if (!pushing_)
        core_.View()[memo->objectName().toStdString()].text = gui::Binder::FromMemoText(memo->toPlainText());
    });
  }
}

bool TLorbic::TreeFocused() const { return tree_->hasFocus(); }

bool TLorbic::ActiveControlIsMemo() const {
  QWidget* focus = QApplication::focusWidget();
  // The focus widget is that of the whole application, so a memo in another window must not count.
  return focus && isAncestorOf(focus) && qobject_cast<QPlainTextEdit*>(focus);
}

void TLorbic::FocusNextAfterTree() {
  // The focus chain is a ring, so the walk ends when it is back at the tree. If no field fits, the
  // focus stays where it is.
  for (QWidget* next = tree_->nextInFocusChain(); next && next != tree_; next = next->nextInFocusChain()) {
    // The shown page's tab control is passed over: the focus goes to its first field.
    if (notebook_->currentWidget()->isAncestorOf(next) && !qobject_cast<QTabBar*>(next) && !next->focusProxy() &&
        (next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void TLorbic::FocusTree() { tree_->setFocus(Qt::OtherFocusReason); }

tFormPlacement TLorbic::Placement() const {
  tFormPlacement record;
  gui::GetFormPlacement(record, *this);
  return record;
}

void TLorbic::ApplyPlacement(const tFormPlacement& record) { gui::SetFormPlacement(record, *this); }

int32_t TLorbic::TreePanelWidth() const { return tree_panel_->width(); }

void TLorbic::SetTreePanelWidth(int32_t width) {
  auto* splitter = findChild<QSplitter*>("Splitter1");
  QList<int> sizes = splitter->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  // The sum of both sides is kept: with 188 and 497, a width of 300 leaves 385 for the notebook. A
  // width above the sum leaves it 0, not a negative size.
  splitter->setSizes({width, std::max(0, total - width)});
  // TreePanelWidth() reads the panel itself, so the panel gets the new width directly as well.
  tree_panel_->resize(width, tree_panel_->height());
}

void TLorbic::ShowAboutBox() {
  TAboutBox box(this);
  gui::ExecModal(box);
}

// Goes through closeEvent(), so the logic can still refuse.
void TLorbic::CloseWindow() { close(); }

void TLorbic::Refresh() {
  gui::ViewModel& view = core_.View();
  // Stays set until the widgets have been filled, so that the memos' change signals are ignored
  // meanwhile.
  pushing_ = true;
  const gui::ControlState& notebook = view["Notebook"];
  // Direct children only: these are the pages themselves, not tab controls deeper inside them.
  for (QTabWidget* tabs : notebook_->findChildren<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const bool shown = tabs->property("page").toString().toStdString() == notebook.text;
    if (shown) notebook_->setCurrentWidget(tabs);
    // Only the shown page is visible; a page control whose tab was brought forward names that tab in
    // its text.
    gui::ControlState& state = view[tabs->objectName().toStdString()];
    state.visible = shown;
    if (!state.text.empty()) {
      if (QWidget* tab = tabs->findChild<QWidget*>(QString::fromStdString(state.text))) tabs->setCurrentWidget(tab);
      // The request is used up once; otherwise each later refresh would pull the user back to that
      // tab.
      state.text.clear();
    }
  }
  for (QPlainTextEdit* memo : memos_) {
    const QString text = gui::Binder::ToMemoText(view[memo->objectName().toStdString()].text);
    // Setting the text resets the cursor and the undo history, so an unchanged memo is left alone,
    // for instance while the user types in it.
    if (memo->toPlainText() != text) memo->setPlainText(text);
  }
  binder_.Push();
  pushing_ = false;
  // Taken after the push, because setting a field's text would drop a selection made before.
  const std::string selection = core_.TakeTextSelection();
  if (!selection.empty()) {
    QWidget* field = findChild<QWidget*>(QString::fromStdString(selection));
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    // A list that is not editable has no line edit and nothing to select.
    if (auto* box = qobject_cast<QComboBox*>(field); box && box->lineEdit()) box->lineEdit()->selectAll();
  }
}

void TLorbic::SelectInTree(const QModelIndex& index) {
  // currentChanged is emitted inside setCurrentIndex(), so the flag needs to be set only around
  // this call. It lets the change pass unasked and keeps TreeCurrentChanged() from reporting it to
  // the logic.
  selecting_ = true;
  tree_->setCurrentIndex(index);
  selecting_ = false;
}

void TLorbic::TreeCurrentChanged(const QModelIndex& current) {
  // The logic moved the selection itself, or rows are going: it shows the right page afterwards.
  if (selecting_ || model_->Removing()) return;
  // Reached only for a change that came from the view; an invalid index arrives as a null node.
  core_.TreeChange(CanTreeModel::NodeOf(current));
}

// An event that is not accepted leaves the window open.
void TLorbic::closeEvent(QCloseEvent* event) { event->setAccepted(core_.FormCloseQuery()); }

bool TLorbic::eventFilter(QObject* watched, QEvent* event) {
  // A true result stops the event here, before the watched object gets it.
  return gui::TakeWindowKey(*this, watched, *event, core_, *this);
}

}  // namespace qv::candesc

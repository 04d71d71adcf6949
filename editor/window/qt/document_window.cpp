#include "editor/window/qt/document_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/window/qt/document_tree_model.h"
#include "gui/qt/form_placement.h"
#include "gui/qt/key_routing.h"
#include "gui/qt/tree_selection_model.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"

namespace qv::editor {
namespace {

QFrame* Panel(const char* name, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  return panel;
}

}  // namespace

namespace {

// The window's size when nothing else sets it.
const QSize kStartingSize(691, 406);
// The tree panel's width in a new window.
constexpr int kTreePanelWidth = 189;

}  // namespace

TMDIChild::TMDIChild(std::unique_ptr<Document> document, MainWindowServices& main_window, QWidget* owner)
    : QWidget(owner), document_(std::move(document)), core_(*document_, *this, main_window), binder_(*this, core_.View()) {
  setObjectName("MDIChild");
  setAttribute(Qt::WA_DeleteOnClose);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("Splitter1");
  splitter->setHandleWidth(4);
  splitter->setChildrenCollapsible(false);
  layout->addWidget(splitter);

  tree_panel_ = Panel("TreePanel", splitter);
  auto* tree_layout = new QVBoxLayout(tree_panel_);
  tree_layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeView(tree_panel_);
  tree_->setObjectName("Tree");
  tree_->setHeaderHidden(true);
  tree_->setIndentation(19);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  model_ = new DocumentTreeModel(*document_, this);
  tree_->setModel(model_);
  auto* old_selection = tree_->selectionModel();
  // While rows go, the tree moves its selection off the node being deleted: that node's page is
  // not applied (its edits go with it), and the move cannot be refused.
  tree_->setSelectionModel(new gui::TreeSelectionModel(
      model_,
      [this](const QModelIndex& index) {
        return model_->Removing() || core_.TreeChanging(DocumentTreeModel::NodeOf(index));
      },
      tree_));
  delete old_selection;
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { TreeCurrentChanged(current); });
  connect(model_, &DocumentTreeModel::ExpandRequested, tree_, &QTreeView::expand);
  tree_layout->addWidget(tree_);
  document_->SetObserver(model_);

  auto* main_panel = Panel("MainPanel", splitter);
  main_panel->setFrameShape(QFrame::Panel);
  main_panel->setFrameShadow(QFrame::Sunken);
  auto* main_layout = new QVBoxLayout(main_panel);
  main_layout->setContentsMargins(6, 6, 6, 4);  // the margin panels
  auto* inner = Panel("InnerPanel", main_panel);
  main_layout->addWidget(inner);
  auto* inner_layout = new QVBoxLayout(inner);
  inner_layout->setContentsMargins(0, 0, 0, 0);
  inner_layout->setSpacing(0);
  auto* title_panel = Panel("NotebookTitlePanel", inner);
  title_panel->setFrameShape(QFrame::Panel);
  title_panel->setFrameShadow(QFrame::Sunken);
  // The original's 21 pixels, or more where the font needs it (a high resolution, a larger font).
  title_panel->setFixedHeight(std::max(21, title_panel->fontMetrics().height() + 6));
  title_panel->setAutoFillBackground(true);
  QPalette title_palette = title_panel->palette();
  title_palette.setColor(QPalette::Window, title_palette.color(QPalette::Light));
  title_panel->setPalette(title_palette);
  auto* title_layout = new QHBoxLayout(title_panel);
  title_layout->setContentsMargins(4, 0, 4, 0);
  auto* title = new QLabel(title_panel);
  title->setObjectName("NotebookTitle");
  // The path of a node with a long caption (a long signal name) would widen the main panel and push
  // the splitter into the tree panel: the title takes the width it is given and shows the path
  // from its start.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_layout->addWidget(title);
  inner_layout->addWidget(title_panel);
  auto* gap = Panel("NotebookTitleTopGap", inner);
  gap->setFixedHeight(4);
  inner_layout->addWidget(gap);
  notebook_ = new QStackedWidget(inner);
  notebook_->setObjectName("Notebook");
  for (const char* caption : kNotebookPages) {
    auto* page = new QWidget(notebook_);
    page->setObjectName(caption);
    auto* page_layout = new QVBoxLayout(page);
    auto* placeholder = new QLabel(page);
    placeholder->setObjectName(QString(caption) + "Placeholder");
    page_layout->addWidget(placeholder);
    page_layout->addStretch();
    notebook_->addWidget(page);
  }
  // A page wider or higher than the window scrolls instead of pushing the splitter into the tree
  // panel, which would narrow the tree on every selection of a larger page.
  // Shown with the notebook, so that no scroll bars stand where no page is.
  page_area_ = new QScrollArea(inner);
  page_area_->setObjectName("NotebookScrollArea");
  page_area_->setFrameShape(QFrame::NoFrame);
  page_area_->setWidgetResizable(true);
  page_area_->setWidget(notebook_);
  notebook_->setVisible(false);
  page_area_->setVisible(false);
  inner_layout->addWidget(page_area_, 1);
  // Keeps the title bar at the top while no page is shown.
  inner_layout->addStretch(0);

  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  resize(kStartingSize);
  splitter->setSizes({kTreePanelWidth, kStartingSize.width() - kTreePanelWidth - 4});
  SetCaption(document_->FileName);

  if (!owner) {
    move(-30000, -30000);
    resize(0, 0);
  }
  qApp->installEventFilter(this);
}

TMDIChild::~TMDIChild() {
  // Windows that show the document go while it still exists.
  for (QPointer<QWidget>& window : owned_windows_) delete window.data();
  qApp->removeEventFilter(this);
  document_->SetObserver(nullptr);
  delete tree_;
  tree_ = nullptr;
  delete model_;
  model_ = nullptr;
}

void TMDIChild::SetPage(std::string_view caption, ItemPage& page, QWidget* form) {
  const QString name = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
  form->setObjectName(name);
  if (QWidget* old = notebook_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly)) {
    const int at = notebook_->indexOf(old);
    notebook_->removeWidget(old);
    delete old;
    notebook_->insertWidget(at, form);
  } else {
    notebook_->addWidget(form);
  }
  // The page controls name their current tab in the view-model, whoever changed it, so that a
  // page can bring a tab forward and knows which one is in front.
  for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) binder_.OnUser(tabs->objectName().toStdString(), {});
  core_.RegisterPage(caption, page);
}

// At least the original's starting size, and wide and high enough for the tree panel beside the
// largest page with its title, so that a page shows whole (units and all) where the screen allows.
QSize TMDIChild::sizeHint() const {
  QSize page(0, 0);
  for (int i = 0; i < notebook_->count(); ++i) page = page.expandedTo(notebook_->widget(i)->sizeHint());
  const auto* title = findChild<QWidget*>("NotebookTitlePanel");
  const auto* splitter = findChild<QSplitter*>("Splitter1");
  const auto* main_panel = findChild<QFrame*>("MainPanel");
  // The main panel's frame and margins, the title and the gap above the page.
  const int frame = 2 * main_panel->frameWidth();
  const QSize whole(kTreePanelWidth + splitter->handleWidth() + frame + 6 + 6 + page.width(),
                    frame + 6 + 4 + title->height() + 4 + page.height());
  return kStartingSize.expandedTo(whole).expandedTo(minimumSizeHint());
}

// In the main window's area the window's place and state are those of its MDI frame.
QWidget& TMDIChild::Frame() {
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  return sub ? static_cast<QWidget&>(*sub) : *this;
}

const QWidget& TMDIChild::Frame() const { return const_cast<TMDIChild*>(this)->Frame(); }

void TMDIChild::CopyLayoutFrom(const TMDIChild& other) {
  tFormPlacement record;
  gui::GetFormPlacement(record, other.Frame());
  gui::SetFormPlacement(record, Frame());
  SetTreePanelWidth(other.TreePanelWidth());
}

void TMDIChild::RestoreChildPlacement() {
  tFormPlacement record;
  record.length = 0;  // stays 0 when nothing valid is stored
  LoadFormPlacement(kChildPlacementName, record);
  if (record.length != tFormPlacement::kPlacementLength) return;
  gui::SetFormPlacement(record, Frame());
  const int32_t width = TreePanelWidthOf(record);
  if (width >= 20) SetTreePanelWidth(width);
}

void TMDIChild::SetTreePanelWidth(int width) {
  auto* splitter = findChild<QSplitter*>("Splitter1");
  QList<int> sizes = splitter->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  splitter->setSizes({width, std::max(0, total - width)});
  tree_panel_->resize(width, tree_panel_->height());
}

bool TMDIChild::TreeFocused() const { return tree_->hasFocus(); }
std::string TMDIChild::RefusedEntry() const { return binder_.RefusedControl(); }
void TMDIChild::DiscardRefusedEntries() { binder_.ForgetRefusals(); }

bool TMDIChild::ActiveControlIsMemo() const {
  QWidget* focus = QApplication::focusWidget();
  return focus && isAncestorOf(focus) && (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus));
}

void TMDIChild::FocusNextAfterTree() {
  for (QWidget* next = tree_->nextInFocusChain(); next && next != tree_; next = next->nextInFocusChain()) {
    if (isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void TMDIChild::FocusTree() { tree_->setFocus(Qt::OtherFocusReason); }

bool TMDIChild::PlacedOnScreen() const { return Frame().x() > -30000 && Frame().y() > -30000; }

tFormPlacement TMDIChild::Placement() const {
  tFormPlacement record;
  gui::GetFormPlacement(record, Frame());
  return record;
}

int32_t TMDIChild::TreePanelWidth() const { return tree_panel_->width(); }

std::string TMDIChild::Caption() const { return core_.View().caption; }

void TMDIChild::SetCaption(const std::string& file_name) {
  core_.View().caption = TextFromDesktopName(DesktopName(file_name));
  setWindowTitle(gui::Binder::SuiteTextToQString(core_.View().caption));
}

void TMDIChild::SelectNode(TreeNode* node) {
  const QModelIndex index = model_->IndexOf(node);
  if (!index.isValid()) return;
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) tree_->expand(parent);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

bool TMDIChild::SaveDocument(bool ask_name) {
  const bool saved = ask_name ? qv::SaveAs(*document_, core_) : qv::Save(*document_, core_);
  if (saved) SetCaption(document_->FileName);
  return saved;
}

void TMDIChild::Refresh() {
  const std::string& page = core_.ActivePage();
  if (!page.empty()) {
    QWidget* shown = notebook_->findChild<QWidget*>(QString::fromStdString(page), Qt::FindDirectChildrenOnly);
    if (shown && shown != notebook_->currentWidget()) notebook_->setCurrentWidget(shown);
  }
  // Another node's page opens at its top and left, not where the last one was scrolled to, also when
  // both nodes show the same page (Fast Cycle, then Slow Cycle).
  if (document_->Selected() != page_node_) {
    page_node_ = document_->Selected();
    page_area_->verticalScrollBar()->setValue(0);
    page_area_->horizontalScrollBar()->setValue(0);
  }
  binder_.Push();
  page_area_->setVisible(!notebook_->isHidden());
  const std::string selection = core_.TakeTextSelection();
  if (!selection.empty()) {
    if (auto* edit = findChild<QLineEdit*>(QString::fromStdString(selection))) edit->selectAll();
  }
}

void TMDIChild::TreeCurrentChanged(const QModelIndex& current) {
  TreeNode* node = DocumentTreeModel::NodeOf(current);
  if (model_->Removing()) {
    // Rows are going: the tree's choice becomes the selection; the key that deleted shows it.
    document_->Select(node);
    return;
  }
  core_.TreeChange(node);
}

void TMDIChild::closeEvent(QCloseEvent* event) {
  if (!hold_reason_.empty()) {
    CurrentUserInterface().ShowStatusText(hold_reason_);
    event->ignore();
    return;
  }
  if (core_.FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
  return gui::TakeWindowKey(*this, watched, *event, core_, *this);
}

}  // namespace qv::editor

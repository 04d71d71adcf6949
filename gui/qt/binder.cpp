#include "gui/qt/binder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QToolTip>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "platform/desktop_text.h"
#include "platform/windows_1252.h"

namespace qv::gui {
namespace {

QStringList ToQStringList(const std::vector<std::string>& items) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& item : items) list.append(Binder::SuiteTextToQString(item));
  return list;
}

QStringList ItemsOf(const QComboBox& box) {
  QStringList list;
  for (int i = 0; i < box.count(); ++i) list.append(box.itemText(i));
  return list;
}

QStringList ItemsOf(const QListWidget& list_widget) {
  QStringList list;
  for (int i = 0; i < list_widget.count(); ++i) list.append(list_widget.item(i)->text());
  return list;
}

bool AllowsSeveral(const QListWidget& list) {
  return list.selectionMode() == QAbstractItemView::MultiSelection ||
         list.selectionMode() == QAbstractItemView::ExtendedSelection;
}

std::vector<int> SelectionOf(const QListWidget& list) {
  std::vector<int> selection;
  for (int i = 0; i < list.count(); ++i) {
    if (list.item(i)->isSelected()) selection.push_back(i);
  }
  return selection;
}

// The page control whose tab sheet the widget is, or null.
QTabWidget* PageControlOf(QWidget& widget) {
  auto* stack = qobject_cast<QStackedWidget*>(widget.parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  return tabs && tabs->indexOf(&widget) >= 0 ? tabs : nullptr;
}

// A tree's nodes in tree order (each parent before its children), with their levels.
void TreeNodes(QTreeWidgetItem* parent, int level, std::vector<QTreeWidgetItem*>& nodes, std::vector<int>* levels) {
  for (int i = 0; i < parent->childCount(); ++i) {
    nodes.push_back(parent->child(i));
    if (levels) levels->push_back(level);
    TreeNodes(parent->child(i), level + 1, nodes, levels);
  }
}

std::vector<QTreeWidgetItem*> TreeNodes(const QTreeWidget& tree, std::vector<int>* levels = nullptr) {
  std::vector<QTreeWidgetItem*> nodes;
  TreeNodes(tree.invisibleRootItem(), 0, nodes, levels);
  return nodes;
}

// Makes the tree's nodes those of the view-model when they differ: each node hangs below the last
// node before it one level up (a level without such a node counts as the top level). The nodes are
// shown expanded.
void PushTree(QTreeWidget& tree, const ControlState& state) {
  std::vector<int> levels;
  const std::vector<QTreeWidgetItem*> shown = TreeNodes(tree, &levels);
  bool same = shown.size() == state.items.size();
  for (size_t i = 0; same && i < shown.size(); ++i) {
    const int level = i < state.levels.size() ? state.levels[i] : 0;
    same = levels[i] == level && shown[i]->text(0) == Binder::SuiteTextToQString(state.items[i]);
  }
  if (!same) {
    tree.clear();
    std::vector<QTreeWidgetItem*> parents;
    for (size_t i = 0; i < state.items.size(); ++i) {
      const int level = std::max(i < state.levels.size() ? state.levels[i] : 0, 0);
      if (static_cast<size_t>(level) < parents.size()) parents.resize(static_cast<size_t>(level));
      auto* node = parents.empty() ? new QTreeWidgetItem(&tree) : new QTreeWidgetItem(parents.back());
      node->setText(0, Binder::SuiteTextToQString(state.items[i]));
      if (static_cast<size_t>(level) == parents.size()) parents.push_back(node);
    }
    tree.expandAll();
  }
  const std::vector<QTreeWidgetItem*> nodes = same ? shown : TreeNodes(tree);
  QTreeWidgetItem* current =
      state.item_index >= 0 && static_cast<size_t>(state.item_index) < nodes.size() ? nodes[size_t(state.item_index)] : nullptr;
  if (tree.currentItem() != current) tree.setCurrentItem(current);
}

// A grid's cells per row in the view-model: its columns, and its shown vertical header first.
int CellsPerRow(const QTableWidget& grid) {
  return grid.columnCount() + (grid.verticalHeader()->isHidden() ? 0 : 1);
}

int FirstColumnCell(const QTableWidget& grid) { return CellsPerRow(grid) - grid.columnCount(); }

void PushGrid(QTableWidget& grid, const std::vector<std::string>& cells) {
  const int per_row = CellsPerRow(grid);
  const int first = FirstColumnCell(grid);
  for (int row = 0; row < grid.rowCount(); ++row) {
    for (int cell = 0; cell < per_row; ++cell) {
      const size_t at = static_cast<size_t>(row * per_row + cell);
      if (at >= cells.size()) return;
      const QString text = Binder::SuiteTextToQString(cells[at]);
      if (cell < first) {
        QTableWidgetItem* header = grid.verticalHeaderItem(row);
        if (!header) grid.setVerticalHeaderItem(row, header = new QTableWidgetItem);
        if (header->text() != text) header->setText(text);
        continue;
      }
      QTableWidgetItem* item = grid.item(row, cell - first);
      if (!item) grid.setItem(row, cell - first, item = new QTableWidgetItem);
      if (item->text() != text) item->setText(text);
    }
  }
}

void PushColor(QWidget& widget, ControlColor color) {
  QPalette palette = widget.parentWidget() ? widget.parentWidget()->palette() : QPalette();
  // A drop-down list paints its face with the button colour.
  const bool face = qobject_cast<QComboBox*>(&widget) != nullptr;
  switch (color) {
    case ControlColor::Normal:
      break;
    case ControlColor::Red:
      palette.setColor(QPalette::Base, Qt::red);
      if (face) palette.setColor(QPalette::Button, Qt::red);
      break;
    case ControlColor::ButtonFace:
      palette.setColor(QPalette::Base, palette.color(QPalette::Button));
      break;
  }
  if (widget.palette() != palette) widget.setPalette(palette);
}

// Qt keeps one radio button of an exclusive group checked and ignores the unchecking of that one.
// The view-model may hold a pair with neither checked (set from a value that is neither), and the
// window must show it so: the user then sees that nothing is chosen, not the last choice, which is
// no longer what would be stored.
void SetChecked(QAbstractButton& button, bool checked) {
  if (button.isChecked() == checked) return;
  QButtonGroup* group = button.group();
  if (checked || !(button.autoExclusive() || (group && group->exclusive()))) {
    button.setChecked(checked);
  } else if (group && group->exclusive()) {
    group->setExclusive(false);
    button.setChecked(false);
    group->setExclusive(true);
  } else {
    button.setAutoExclusive(false);
    button.setChecked(false);
    button.setAutoExclusive(true);
  }
}

// The text of a control the user types into, for the test of its characters.
QString TypedText(QWidget& widget) {
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) return edit->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(&widget)) return memo->toPlainText();
  if (auto* box = qobject_cast<QComboBox*>(&widget)) return box->currentText();
  QString cells;
  if (auto* grid = qobject_cast<QTableWidget*>(&widget)) {
    for (int row = 0; row < grid->rowCount(); ++row)
      for (int column = 0; column < grid->columnCount(); ++column)
        if (const QTableWidgetItem* item = grid->item(row, column)) cells += item->text();
  }
  return cells;
}

// Where the cursor of a line or memo stands, counted from the end of its text.
int CursorFromEnd(QLineEdit* edit, QPlainTextEdit* memo) {
  if (edit) return static_cast<int>(edit->text().size()) - edit->cursorPosition();
  if (memo) return memo->document()->characterCount() - memo->textCursor().position();
  return 0;
}

// Puts the cursor back at the same distance from the end of the text the field holds now.
void PlaceCursorFromEnd(QLineEdit* edit, QPlainTextEdit* memo, int from_end) {
  if (edit) edit->setCursorPosition(std::max(0, static_cast<int>(edit->text().size()) - from_end));
  if (memo) {
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(std::max(0, memo->document()->characterCount() - from_end));
    memo->setTextCursor(cursor);
  }
}

// The property that marks a field whose last edit KeepStorable refused.
constexpr const char* kRefusedProperty = "qvRefusedEdit";

// The property that holds the view-model's text and items a bound control refused an edit of.
constexpr const char* kRefusedTextProperty = "qvRefusedText";

QByteArray RefusedText(const ControlState& state) {
  QByteArray text(state.text.data(), static_cast<qsizetype>(state.text.size()));
  for (const std::string& item : state.items) text.append('\0').append(item.data(), static_cast<qsizetype>(item.size()));
  return text;
}

void ShowRefusal(QWidget& widget, const QString& message) {
  widget.setToolTip(message);
  QToolTip::showText(widget.mapToGlobal(QPoint(0, widget.height())), message, &widget);
}

// The characters a control showed before the user's edit, which the edit may keep: a text the suite
// holds can name a file as spelled (TextFromDesktopName), and the control shows it so.
QString KeptCharacters(QWidget& widget, const ControlState& state) {
  if (qobject_cast<QPlainTextEdit*>(&widget)) return Binder::ToMemoText(state.text);
  QString kept = Binder::SuiteTextToQString(state.text);
  // A combo box's items and a grid's cells.
  for (const std::string& item : state.items) kept += Binder::SuiteTextToQString(item);
  return kept;
}

}  // namespace

QString Binder::UnstorableCharacter(const QString& text, const QString& kept) {
  // The characters the text held before may stay, as often as it held them.
  std::multiset<char32_t> held;
  for (char32_t code_point : kept.toUcs4())
    if (!HoldsInWindows1252(code_point)) held.insert(code_point);
  for (char32_t code_point : text.toUcs4()) {
    if (HoldsInWindows1252(code_point)) continue;
    if (const auto at = held.find(code_point); at != held.end()) held.erase(at);
    else return QString::fromUcs4(&code_point, 1);
  }
  return {};
}

QString Binder::UnstorableMessage(const QString& character) {
  return QStringLiteral("\"%1\" cannot be kept: texts hold only the characters of the Western European "
                        "code page (Windows-1252).")
      .arg(character);
}

void Binder::KeepStorable(QWidget& field) {
  auto* edit = qobject_cast<QLineEdit*>(&field);
  auto* memo = qobject_cast<QPlainTextEdit*>(&field);
  if (!edit && !memo) return;
  struct Guard {
    QString last;           // the last whole text
    QString own_tool_tip;   // the field's tool tip while it is marked
    bool marked = false;
    bool reverting = false;
  };
  auto guard = std::make_shared<Guard>();
  guard->last = TypedText(field);
  auto check = [&field, edit, memo, guard] {
    if (guard->reverting) return;
    const QString text = TypedText(field);
    const QString character = UnstorableCharacter(text, guard->last);
    if (character.isEmpty()) {
      guard->last = text;
      if (guard->marked) {
        guard->marked = false;
        field.setProperty(kRefusedProperty, false);
        field.setToolTip(guard->own_tool_tip);
        field.setPalette(QPalette());
      }
      return;
    }
    const int from_end = CursorFromEnd(edit, memo);
    guard->reverting = true;
    if (edit) edit->setText(guard->last);
    else memo->setPlainText(guard->last);
    PlaceCursorFromEnd(edit, memo, from_end);
    guard->reverting = false;
    if (!guard->marked) {
      guard->marked = true;
      guard->own_tool_tip = field.toolTip();
      field.setProperty(kRefusedProperty, true);
    }
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, Qt::red);
    field.setPalette(palette);
    ShowRefusal(field, UnstorableMessage(character));
  };
  if (edit) connect(edit, &QLineEdit::textChanged, edit, check);
  if (memo) connect(memo, &QPlainTextEdit::textChanged, memo, check);
}

bool Binder::Refuses(const QWidget& field) { return field.property(kRefusedProperty).toBool(); }

Binder::Binder(QWidget& form, ViewModel& view) : QObject(&form), form_(form), view_(view) {}

QString Binder::SuiteTextToQString(std::string_view text) {
  const std::string utf8 = Utf8FromKeptText(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string Binder::SuiteTextFromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return KeptTextFromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString Binder::FileNameToQString(std::string_view file_name) {
  return QFile::decodeName(QByteArray(file_name.data(), static_cast<qsizetype>(file_name.size())));
}

std::string Binder::FromEditText(std::string_view before, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return TextFromEditedDisplay(before, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string Binder::FileNameFromQString(const QString& file_name) { return QFile::encodeName(file_name).toStdString(); }

QString Binder::ToMemoText(std::string_view windows_1252) {
  const std::string utf8 = Utf8FromKeptText(windows_1252);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string Binder::FromMemoText(const QString& text) {
  const QByteArray utf8 = QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8();
  return KeptTextFromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void Binder::Push() {
  const bool outer = !std::exchange(pushing_, true);
  QString caption = SuiteTextToQString(view_.caption);
  if (form_.windowTitle() != caption) form_.setWindowTitle(caption);
  // Page controls last, once their tab sheets are shown or hidden; each then names the tab it
  // really shows (a hidden or unknown tab is not shown).
  std::vector<std::pair<std::string, QTabWidget*>> page_controls;
  view_.ForEach([&](const std::string& name, const ControlState& state) {
    QWidget* widget = form_.findChild<QWidget*>(QString::fromStdString(name));
    if (!widget) return;
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) page_controls.emplace_back(name, tabs);
    PushControl(*widget, state);
  });
  for (auto& [name, tabs] : page_controls) {
    ControlState& state = view_[name];
    QWidget* tab = state.text.empty() ? nullptr : tabs->findChild<QWidget*>(QString::fromStdString(state.text));
    if (tab) {
      const int index = tabs->indexOf(tab);
      if (index >= 0 && tabs->isTabVisible(index) && tabs->currentIndex() != index) tabs->setCurrentIndex(index);
    }
    state.text = tabs->currentWidget() ? tabs->currentWidget()->objectName().toStdString() : std::string();
  }
  if (!view_.focus.empty()) {
    if (QWidget* widget = form_.findChild<QWidget*>(QString::fromStdString(view_.focus))) widget->setFocus();
    view_.focus.clear();
  }
  if (outer) pushing_ = false;
}

void Binder::PushControl(QWidget& widget, const ControlState& state) {
  const QString text = SuiteTextToQString(state.text);
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
    if (edit->text() != text) edit->setText(text);
    edit->setReadOnly(state.read_only);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(&widget)) {
    const QString shown = ToMemoText(state.text);
    if (memo->toPlainText() != shown) memo->setPlainText(shown);
    memo->setReadOnly(state.read_only);
  } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
    if (label->text() != text) label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
    if (group->title() != text) group->setTitle(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    if (button->text() != text) button->setText(text);
    if (button->isCheckable()) SetChecked(*button, state.checked);
    if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(state.is_default);
  } else if (auto* box = qobject_cast<QComboBox*>(&widget)) {
    // What the user types is read back against the items and the text shown (FromEditText).
    QStringList items = ToQStringList(state.items);
    if (ItemsOf(*box) != items) {
      box->clear();
      box->addItems(items);
    }
    box->setCurrentIndex(state.item_index < box->count() ? state.item_index : -1);
    if (box->isEditable() && box->currentText() != text) box->setEditText(text);
  } else if (auto* list = qobject_cast<QListWidget*>(&widget)) {
    // A list box's items are only shown: the selection is read back, never the text.
    QStringList items = ToQStringList(state.items);
    if (ItemsOf(*list) != items) {
      list->clear();
      list->addItems(items);
    }
    if (AllowsSeveral(*list)) {
      for (int i = 0; i < list->count(); ++i) {
        const bool selected = std::find(state.selection.begin(), state.selection.end(), i) != state.selection.end();
        if (list->item(i)->isSelected() != selected) list->item(i)->setSelected(selected);
      }
    } else {
      list->setCurrentRow(state.item_index < list->count() ? state.item_index : -1);
    }
  } else if (auto* grid = qobject_cast<QTableWidget*>(&widget)) {
    PushGrid(*grid, state.items);
  } else if (auto* tree = qobject_cast<QTreeWidget*>(&widget)) {
    PushTree(*tree, state);
  } else if (auto* bar = qobject_cast<QProgressBar*>(&widget)) {
    if (bar->value() != state.value) bar->setValue(state.value);
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(&widget)) {
    if (slider->value() != state.value) slider->setValue(state.value);
  }
  if (widget.isEnabled() != state.enabled) widget.setEnabled(state.enabled);
  if (QTabWidget* tabs = PageControlOf(widget)) {
    // The page control shows and hides its sheets itself; visible is the tab's. When every tab is
    // hidden the page control shows no tabs at all, only its current sheet.
    bool all_hidden = true;
    for (int i = 0; i < tabs->count() && all_hidden; ++i) {
      const ControlState* sheet = view_.Find(tabs->widget(i)->objectName().toStdString());
      all_hidden = sheet && !sheet->visible;
    }
    const int index = tabs->indexOf(&widget);
    const bool tab_visible = state.visible || all_hidden;
    ShowTab(*tabs, index, tab_visible);
    if (tabs->tabBar()->isVisibleTo(tabs) == all_hidden) tabs->tabBar()->setVisible(!all_hidden);
  } else if (widget.isVisibleTo(&form_) != state.visible) {
    widget.setVisible(state.visible);
  }
  // A refusal's mark stays while the control shows the text it refused an edit of, and goes when
  // the view-model gives it another (the edit was taken, or the form shows another item).
  const auto marked = refused_.find(widget.objectName().toStdString());
  if (marked != refused_.end() && widget.property(kRefusedTextProperty).toByteArray() != RefusedText(state)) {
    widget.setToolTip(marked->second);
    refused_.erase(marked);
  }
  PushColor(widget, refused_.count(widget.objectName().toStdString()) ? ControlColor::Red : state.color);
}

void Binder::ShowTab(QTabWidget& tabs, int index, bool shown) {
  if (tabs.isTabVisible(index) != shown) tabs.setTabVisible(index, shown);
  if (tabs.tabBar()->isTabEnabled(index) != shown) tabs.tabBar()->setTabEnabled(index, shown);
}

bool Binder::OnUser(std::string_view control, std::function<void()> handler) {
  std::string name(control);
  QWidget* widget = form_.findChild<QWidget*>(QString::fromStdString(name));
  if (!widget) return false;
  auto edited = [this, widget, name, handler]() { UserEdit(widget, name, handler); };
  auto copied = [this, widget, name]() {
    if (!pushing_) CopyState(widget, name);
  };
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    connect(edit, &QLineEdit::textEdited, this, edited);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
    connect(memo, &QPlainTextEdit::textChanged, this, [this, widget, name, handler] {
      if (pushing_) return;
      if (handler) UserEdit(widget, name, handler);
      else if (!RefuseUnstorable(widget, name)) CopyState(widget, name);
    });
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, edited);
    // Radio buttons clear one another; the cleared ones are copied too.
    if (button->isCheckable()) connect(button, &QAbstractButton::toggled, this, copied);
  } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
    connect(box, &QComboBox::activated, this, edited);
    if (box->isEditable() && box->lineEdit()) connect(box->lineEdit(), &QLineEdit::textEdited, this, edited);
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    connect(list, &QListWidget::itemActivated, this, edited);
    connect(list, &QListWidget::itemSelectionChanged, this, copied);
  } else if (auto* grid = qobject_cast<QTableWidget*>(widget)) {
    connect(grid, &QTableWidget::itemChanged, this, [this, widget, name, handler] {
      if (!pushing_) UserEdit(widget, name, handler);
    });
  } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
    connect(tree, &QTreeWidget::currentItemChanged, this, [this, widget, name, handler] {
      if (!pushing_) UserEdit(widget, name, handler);
    });
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    connect(slider, &QAbstractSlider::valueChanged, this, [this, widget, name, handler] {
      if (pushing_) return;
      if (handler) UserEdit(widget, name, handler);
      else CopyState(widget, name);
    });
  } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
    connect(tabs, &QTabWidget::currentChanged, this, [this, widget, name, handler] {
      if (pushing_) return;
      if (handler) UserEdit(widget, name, handler);
      else CopyState(widget, name);
    });
  } else {
    return false;
  }
  return true;
}

bool Binder::OnUserSelect(std::string_view control, std::function<void()> handler) {
  std::string name(control);
  auto* list = form_.findChild<QListWidget*>(QString::fromStdString(name));
  if (!list) return false;
  connect(list, &QListWidget::currentRowChanged, this, [this, list, name, handler] {
    if (!pushing_) UserEdit(list, name, handler);
  });
  return true;
}

void Binder::CopyState(QWidget* widget, const std::string& control) {
  ControlState& state = view_[control];
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    state.text = FromEditText(state.text, edit->text());
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
    state.text = FromMemoText(memo->toPlainText());
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->isCheckable()) state.checked = button->isChecked();
  } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
    state.item_index = box->currentIndex();
    // The chosen item is the view-model's own text, as it was before it was shown; a typed text is
    // read back against the text shown before.
    const auto index = static_cast<size_t>(state.item_index);
    const bool item = state.item_index >= 0 && index < state.items.size() &&
                      (!box->isEditable() || box->currentText() == SuiteTextToQString(state.items[index]));
    state.text = item ? state.items[index] : FromEditText(state.text, box->currentText());
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    state.item_index = list->currentRow();
    if (AllowsSeveral(*list)) state.selection = SelectionOf(*list);
  } else if (auto* grid = qobject_cast<QTableWidget*>(widget)) {
    const int per_row = CellsPerRow(*grid);
    const int first = FirstColumnCell(*grid);
    state.items.resize(static_cast<size_t>(per_row * grid->rowCount()));
    for (int row = 0; row < grid->rowCount(); ++row) {
      for (int column = 0; column < grid->columnCount(); ++column) {
        const QTableWidgetItem* item = grid->item(row, column);
        std::string& cell = state.items[static_cast<size_t>(row * per_row + first + column)];
        cell = item ? FromEditText(cell, item->text()) : "";
      }
    }
  } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
    const std::vector<QTreeWidgetItem*> nodes = TreeNodes(*tree);
    const auto current = std::find(nodes.begin(), nodes.end(), tree->currentItem());
    state.item_index = current == nodes.end() ? -1 : static_cast<int>(current - nodes.begin());
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    state.value = slider->value();
  } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
    state.text = tabs->currentWidget() ? tabs->currentWidget()->objectName().toStdString() : std::string();
  }
}

bool Binder::RefuseUnstorable(QWidget* widget, const std::string& control) {
  const QString character = UnstorableCharacter(TypedText(*widget), KeptCharacters(*widget, view_[control]));
  const auto marked = refused_.find(control);
  if (character.isEmpty()) {
    if (marked != refused_.end()) {
      widget->setToolTip(marked->second);
      refused_.erase(marked);
    }
    return false;
  }
  if (marked == refused_.end()) refused_.emplace(control, widget->toolTip());
  widget->setProperty(kRefusedTextProperty, RefusedText(view_[control]));
  // Back to the text the view-model holds, the cursor where it stood counted from the end.
  auto* edit = qobject_cast<QLineEdit*>(widget);
  if (auto* box = qobject_cast<QComboBox*>(widget)) edit = box->lineEdit();
  auto* memo = qobject_cast<QPlainTextEdit*>(widget);
  const int from_end = CursorFromEnd(edit, memo);
  const bool outer = !std::exchange(pushing_, true);
  PushControl(*widget, view_[control]);
  if (outer) pushing_ = false;
  PlaceCursorFromEnd(edit, memo, from_end);
  ShowRefusal(*widget, UnstorableMessage(character));
  return true;
}

std::string Binder::RefusedControl() const { return refused_.empty() ? std::string() : refused_.begin()->first; }

void Binder::ForgetRefusals() {
  for (const auto& [control, tool_tip] : refused_) {
    if (QWidget* widget = form_.findChild<QWidget*>(QString::fromStdString(control))) {
      widget->setToolTip(tool_tip);
      PushColor(*widget, view_[control].color);
    }
  }
  refused_.clear();
}

void Binder::UserEdit(QWidget* widget, const std::string& control, const std::function<void()>& handler) {
  if (RefuseUnstorable(widget, control)) return;
  CopyState(widget, control);
  if (handler) handler();
  Push();
}

}  // namespace qv::gui

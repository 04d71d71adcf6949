#include "gui/qt/binder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "platform/windows_1252.h"

namespace qv::gui {
namespace {

QStringList ToQStringList(const std::vector<std::string>& items) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& item : items) list.append(Binder::ToQString(item));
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

void PushColor(QWidget& widget, ControlColor color) {
  QPalette palette = widget.parentWidget() ? widget.parentWidget()->palette() : QPalette();
  switch (color) {
    case ControlColor::Normal:
      break;
    case ControlColor::Red:
      palette.setColor(QPalette::Base, Qt::red);
      break;
    case ControlColor::ButtonFace:
      palette.setColor(QPalette::Base, palette.color(QPalette::Button));
      break;
  }
  if (widget.palette() != palette) widget.setPalette(palette);
}

}  // namespace

Binder::Binder(QWidget& form, ViewModel& view) : QObject(&form), form_(form), view_(view) {}

QString Binder::ToQString(std::string_view windows_1252) {
  std::string utf8 = Utf8FromWindows1252(windows_1252);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string Binder::FromQString(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return Windows1252FromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString Binder::ToMemoText(std::string_view windows_1252) {
  return ToQString(windows_1252).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string Binder::FromMemoText(const QString& text) {
  return FromQString(QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

void Binder::Push() {
  QString caption = ToQString(view_.caption);
  if (form_.windowTitle() != caption) form_.setWindowTitle(caption);
  view_.ForEach([this](const std::string& name, const ControlState& state) {
    if (QWidget* widget = form_.findChild<QWidget*>(QString::fromStdString(name))) PushControl(*widget, state);
  });
  if (!view_.focus.empty()) {
    if (QWidget* widget = form_.findChild<QWidget*>(QString::fromStdString(view_.focus))) widget->setFocus();
    view_.focus.clear();
  }
}

void Binder::PushControl(QWidget& widget, const ControlState& state) {
  QString text = ToQString(state.text);
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
    if (edit->text() != text) edit->setText(text);
    edit->setReadOnly(state.read_only);
  } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
    if (label->text() != text) label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
    if (group->title() != text) group->setTitle(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    if (button->text() != text) button->setText(text);
    if (button->isCheckable()) button->setChecked(state.checked);
    if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(state.is_default);
  } else if (auto* box = qobject_cast<QComboBox*>(&widget)) {
    QStringList items = ToQStringList(state.items);
    if (ItemsOf(*box) != items) {
      box->clear();
      box->addItems(items);
    }
    box->setCurrentIndex(state.item_index < box->count() ? state.item_index : -1);
    if (box->isEditable() && box->currentText() != text) box->setEditText(text);
  } else if (auto* list = qobject_cast<QListWidget*>(&widget)) {
    QStringList items = ToQStringList(state.items);
    if (ItemsOf(*list) != items) {
      list->clear();
      list->addItems(items);
    }
    list->setCurrentRow(state.item_index < list->count() ? state.item_index : -1);
  } else if (auto* bar = qobject_cast<QProgressBar*>(&widget)) {
    if (bar->value() != state.value) bar->setValue(state.value);
  }
  if (widget.isEnabled() != state.enabled) widget.setEnabled(state.enabled);
  if (widget.isVisibleTo(&form_) != state.visible) widget.setVisible(state.visible);
  PushColor(widget, state.color);
}

bool Binder::OnUser(std::string_view control, std::function<void()> handler) {
  std::string name(control);
  QWidget* widget = form_.findChild<QWidget*>(QString::fromStdString(name));
  if (!widget) return false;
  auto edited = [this, widget, name, handler]() { UserEdit(widget, name, handler); };
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    connect(edit, &QLineEdit::textEdited, this, edited);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, edited);
  } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
    connect(box, &QComboBox::activated, this, edited);
    if (box->isEditable() && box->lineEdit()) connect(box->lineEdit(), &QLineEdit::textEdited, this, edited);
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    connect(list, &QListWidget::itemActivated, this, edited);
  } else {
    return false;
  }
  return true;
}

void Binder::UserEdit(QWidget* widget, const std::string& control, const std::function<void()>& handler) {
  ControlState& state = view_[control];
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    state.text = FromQString(edit->text());
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->isCheckable()) state.checked = button->isChecked();
  } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
    state.item_index = box->currentIndex();
    state.text = FromQString(box->currentText());
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    state.item_index = list->currentRow();
  }
  if (handler) handler();
  Push();
}

}  // namespace qv::gui

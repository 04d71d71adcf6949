// Building the item pages' forms: controls named as the presenters name them, placed in layouts
// (no fixed sizes), labels with their access keys on the control they name.
#pragma once

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace qv::editor::forms {

// A control of type W named as given, with its text when it has one.
template <typename W>
W* Named(const char* name, const char* text = nullptr) {
  auto* widget = new W;
  widget->setObjectName(QString::fromLatin1(name));
  if constexpr (requires { widget->setText(QString()); }) {
    if (text) widget->setText(QString::fromUtf8(text));
  }
  return widget;
}

// A label whose access key moves the focus to the buddy.
inline QLabel* Caption(const char* text, QWidget* buddy = nullptr) {
  auto* label = new QLabel(QString::fromUtf8(text));
  if (buddy) label->setBuddy(buddy);
  return label;
}

// A page control and its tab sheets; each sheet gets a vertical layout.
inline QTabWidget* PageControl(const char* name) { return Named<QTabWidget>(name); }
inline QVBoxLayout* TabSheet(QTabWidget* pages, const char* name, const char* caption) {
  auto* sheet = Named<QWidget>(name);
  pages->addTab(sheet, QString::fromUtf8(caption));
  return new QVBoxLayout(sheet);
}

// A group box with a grid inside.
inline QGridLayout* Group(QBoxLayout* into, const char* title, const char* name = nullptr) {
  auto* group = new QGroupBox(QString::fromUtf8(title));
  if (name) group->setObjectName(QString::fromLatin1(name));
  into->addWidget(group);
  return new QGridLayout(group);
}

// One row of a grid: the caption, the control and, when given, the unit beside it.
inline void Row(QGridLayout* grid, int row, const char* caption, QWidget* control, QWidget* unit = nullptr) {
  grid->addWidget(Caption(caption, control), row, 0);
  grid->addWidget(control, row, 1);
  if (unit) grid->addWidget(unit, row, 2);
}
inline void Row(QGridLayout* grid, int row, const char* caption, QWidget* control, const char* unit) {
  Row(grid, row, caption, control, new QLabel(QString::fromUtf8(unit)));
}

// The root widget of a page: the page control fills it.
inline QWidget* PageRoot(QTabWidget* pages) {
  auto* root = new QWidget;
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages);
  return root;
}

}  // namespace qv::editor::forms

// Test support: the access keys (the letter after '&') that a window offers at once. Two controls
// with one key make Alt+key reach only the first, so every window keeps its keys unique.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

namespace qv::testing {

// The access key of a caption ('\0' when it has none); "&&" is a plain ampersand.
inline QChar AccessKey(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return QChar();
}

// How many access keys a caption marks: more than one leaves all but the first unusable and shows a
// plain ampersand as a key.
inline int AccessKeyCount(const QString& text) {
  int keys = 0;
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') ++keys;
    ++i;
  }
  return keys;
}

// "key: caption, caption" for each access key that more than one control of the window shows:
// the visible buttons, check boxes, labels, group boxes, tabs and menu bar entries. Controls on
// pages not in front count as hidden.
inline std::vector<std::string> AccessKeyClashes(const QWidget& window) {
  std::map<QChar, QStringList> owners;
  std::vector<std::string> clashes;
  auto add = [&owners, &clashes](const QString& text) {
    if (AccessKeyCount(text) > 1) clashes.push_back("more than one key: " + text.toStdString());
    const QChar key = AccessKey(text);
    if (!key.isNull()) owners[key].append(text);
  };
  auto shown = [&window](const QWidget* widget) { return widget == &window || widget->isVisibleTo(&window); };
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
    if (shown(button)) add(button->text());
  // A label's key moves the focus to its buddy; without one it has none.
  for (const QLabel* label : window.findChildren<QLabel*>())
    if (shown(label) && label->buddy()) add(label->text());
  for (const QGroupBox* group : window.findChildren<QGroupBox*>())
    if (shown(group)) add(group->title());
  for (const QTabBar* tabs : window.findChildren<QTabBar*>()) {
    if (!shown(tabs)) continue;
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->isTabVisible(i)) add(tabs->tabText(i));
  }
  for (const QMenuBar* bar : window.findChildren<QMenuBar*>()) {
    if (!shown(bar)) continue;
    for (const QAction* action : bar->actions())
      if (action->isVisible()) add(action->text());
  }
  for (const auto& [key, texts] : owners) {
    if (texts.size() > 1) clashes.push_back(QString(key).toStdString() + ": " + texts.join(", ").toStdString());
  }
  return clashes;
}

// The same for the entries of one menu, which is a window of its own while it is open.
inline std::vector<std::string> AccessKeyClashes(const QList<QAction*>& entries) {
  std::map<QChar, QStringList> owners;
  std::vector<std::string> clashes;
  for (const QAction* action : entries) {
    if (!action->isVisible() || action->isSeparator()) continue;
    if (AccessKeyCount(action->text()) > 1) clashes.push_back("more than one key: " + action->text().toStdString());
    const QChar key = AccessKey(action->text());
    if (!key.isNull()) owners[key].append(action->text());
  }
  for (const auto& [key, texts] : owners) {
    if (texts.size() > 1) clashes.push_back(QString(key).toStdString() + ": " + texts.join(", ").toStdString());
  }
  return clashes;
}

// The same for every menu of the window: the menus of its menu bar with their sub-menus, and its
// popup menus (an MDI frame's system menu among them), each filled first as for showing. Each clash
// reads "menu: key: captions".
inline std::vector<std::string> MenuAccessKeyClashes(const QWidget& window) {
  std::vector<std::string> clashes;
  for (QMenu* menu : window.findChildren<QMenu*>()) {
    Q_EMIT menu->aboutToShow();
    const QString name = menu->title().isEmpty() ? menu->objectName() : menu->title();
    for (const std::string& clash : AccessKeyClashes(menu->actions())) clashes.push_back(name.toStdString() + ": " + clash);
  }
  return clashes;
}

}  // namespace qv::testing

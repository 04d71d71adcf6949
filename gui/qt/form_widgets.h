// Building a form's controls by hand: each named as the form's tests and view-model find it, placed at
// its designed position where the form has no layout.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace qv::gui {

// A new control of type W under parent (none: the layout it is added to adopts it), with its object name.
template <typename W>
W* Named(const char* name, QWidget* parent = nullptr) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A control of type W on the parent, named and placed as designed, with its text when it has one.
template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text = nullptr) {
  W* widget = Named<W>(name, parent);
  widget->setGeometry(x, y, w, h);
  if constexpr (requires { widget->setText(QString()); }) {
    if (text) widget->setText(QString::fromLatin1(text));
  }
  return widget;
}

// Gives a word-wrapped label of the window as much height as its lines need at its width (a window's
// least size does not follow wrapped text by itself, so the last lines were cut); hidden, none.
inline void FitWrappedLabel(const QWidget& window, QLabel& label) {
  const int needed = label.isVisibleTo(&window) ? label.heightForWidth(label.width()) : 0;
  if (needed != label.minimumHeight()) label.setMinimumHeight(needed);
}

}  // namespace qv::gui

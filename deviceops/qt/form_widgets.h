// Building the device-operation windows' controls at their designed places.
#pragma once

#include <QString>
#include <QWidget>

namespace qv {

// A control of type W on the parent, named and placed as designed, with its text when it has one.
template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text = nullptr) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(x, y, w, h);
  if constexpr (requires { widget->setText(QString()); }) {
    if (text) widget->setText(QString::fromLatin1(text));
  }
  return widget;
}

}  // namespace qv

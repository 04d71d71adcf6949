// The one bridge between a form's view-model and its Qt widgets. Push copies the view-model to the
// widgets found by the controls' names; OnUser connects the user-driven signal of one widget, copies
// the user's edit into the view-model, runs the presenter's handler and pushes the result. Only
// user-driven signals are connected (textEdited, activated, clicked, itemActivated), so a Push
// never re-enters a presenter.
//
// Texts are Windows-1252 in the system and become QString here and nowhere else.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "gui/core/view_model.h"

class QWidget;

namespace qv::gui {

class Binder : public QObject {
  Q_OBJECT

 public:
  Binder(QWidget& form, ViewModel& view);

  static QString ToQString(std::string_view windows_1252);
  static std::string FromQString(const QString& text);
  // Multi-line texts: the program keeps their lines ended by CR LF, a text box by LF.
  static QString ToMemoText(std::string_view windows_1252);
  static std::string FromMemoText(const QString& text);

  // Copies the caption and every control's state to the widget of the same object name (controls
  // without a widget are skipped), then gives the focus to the control the view-model names.
  void Push();

  // Runs handler after the user changed or pressed the named widget; false when the form has no
  // such widget or it has no user-driven signal.
  bool OnUser(std::string_view control, std::function<void()> handler);

 private:
  void PushControl(QWidget& widget, const ControlState& state);
  void UserEdit(QWidget* widget, const std::string& control, const std::function<void()>& handler);

  QWidget& form_;
  ViewModel& view_;
};

}  // namespace qv::gui

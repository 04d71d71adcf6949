// The one bridge between a form's view-model and its Qt widgets. Push copies the view-model to the
// widgets found by the controls' names; OnUser connects the user-driven signal of one widget, copies
// the user's edit into the view-model, runs the presenter's handler and pushes the result. Only
// user-driven signals run handlers (textEdited, activated, clicked, itemActivated, and for grids
// and page controls their changes outside a Push), so a Push never re-enters a presenter.
//
// Besides edits, labels, group boxes, buttons, combo and list boxes and progress bars the binder
// knows: multi-line text boxes (their text with CR LF line ends in the view-model), track bars (the
// value), lists that allow several selected items (the selection), grids (QTableWidget: the cells
// row by row; a shown vertical header is the grid's fixed first column), trees (QTreeWidget: the
// nodes in tree order with their levels, the selected node; the user's change of the current node
// runs the handler), page controls (QTabWidget: the text names the current tab sheet) and tab sheets
// (visible shows or hides the tab; with every tab hidden the page control shows its current sheet
// without a tab bar). The state
// a user changes without a handler of its own (check marks that radio buttons clear among
// themselves, the selection of a list, a memo's text, a track bar, the current tab) is copied into
// the view-model as it changes, once the control was bound with OnUser.
//
// Texts are Windows-1252 in the system and become QString here and nowhere else, each by its kind:
// a text the suite stores (a name, a unit, a comment, a list entry, a node of a tree) has one reading
// wherever it is shown (SuiteTextToQString, and FromEditText for what the user typed over it). A
// text composed to be shown once (a window's caption, a message, the status text) is a text of the
// suite too, read the same way: the program's sentences and the stored texts it names are in the
// code page already, and a file name the system spells enters it through TextFromDesktopName where
// the text is composed, so that no byte of it is ever read by guessing its kind. File names handed
// to Qt as names are the system's own bytes (UTF-8), which FileNameToQString and
// FileNameFromQString take to and from Qt.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "gui/core/view_model.h"

class QTabWidget;
class QWidget;

namespace qv::gui {

class Binder : public QObject {
  Q_OBJECT

 public:
  Binder(QWidget& form, ViewModel& view);

  // A text of the suite as every control, caption, message and status bar shows it
  // (Utf8FromKeptText): the code page's characters, and a name kept as spelled as spelled. And back,
  // for a text a control showed and gives again (a status panel, a label): each character kept as
  // SuiteTextToQString shows it.
  static QString SuiteTextToQString(std::string_view text);
  static std::string SuiteTextFromQString(const QString& text);
  // The text of a field the user types into (a line edit, an editable combo box, a grid's cell):
  // shown as SuiteTextToQString shows it, and read back against the text the field showed before, so that
  // what the user left alone keeps its bytes (TextFromEditedDisplay). A name kept as spelled in such
  // a text stays; a character the code page cannot hold that the user types is refused
  // (UnstorableCharacter with the shown text as kept).
  static std::string FromEditText(std::string_view before, const QString& text);
  // A file name as the system gives it, and back; for names the user sees, picks or hands to
  // another program.
  static QString FileNameToQString(std::string_view file_name);
  static std::string FileNameFromQString(const QString& file_name);
  // Multi-line texts: the program keeps their lines ended by CR LF, a text box by LF. A name kept as
  // spelled in such a text (TextFromDesktopName) shows as spelled and comes back as it was.
  static QString ToMemoText(std::string_view windows_1252);
  static std::string FromMemoText(const QString& text);
  // The first character of the text that Windows-1252 cannot hold (a Greek or Chinese letter, an
  // emoji), or an empty text when it holds every one; and the sentence that refuses such an entry.
  // Characters the field's text held before (kept) may stay: a memo shows the characters of a name
  // the suite keeps as spelled (ToMemoText) and gives them back.
  static QString UnstorableCharacter(const QString& text, const QString& kept = {});
  static QString UnstorableMessage(const QString& character);
  // For a text field (a line edit or a memo) read outside a binder: an edit that brings in such a
  // character is refused as the binder refuses it (the field goes back to its last text, turns red
  // and says why in its tool tip, shown at once); the next whole text takes the colour and the tool
  // tip back. Other widgets are left alone.
  static void KeepStorable(QWidget& field);
  // Whether such a field refused its last edit and has not been given a whole text since: a dialog
  // takes no Enter then, for the text it holds is not what the user typed.
  static bool Refuses(const QWidget& field);
  // Shows or hides a page control's tab. A hidden tab is also disabled in the tab bar: Ctrl+Tab and
  // Ctrl+Shift+Tab skip disabled tabs only, and would otherwise bring a hidden page forward.
  static void ShowTab(QTabWidget& tabs, int index, bool shown);

  // The first control whose last edit was refused for a character the code page cannot hold and that
  // has not been given a whole text since, or an empty name: while there is one, the form stores
  // nothing, for what the control holds is not what the user typed.
  std::string RefusedControl() const;
  // Takes the refusals' marks back (the user discarded the edits).
  void ForgetRefusals();

  // Copies the caption and every control's state to the widget of the same object name (controls
  // without a widget are skipped), then gives the focus to the control the view-model names.
  void Push();

  // Runs handler (which may be empty) after the user changed or pressed the named widget; false
  // when the form has no such widget or it has no user-driven signal.
  bool OnUser(std::string_view control, std::function<void()> handler);
  // Runs handler after the user chose another item of the named list box (by click or key), where
  // OnUser's handler runs when an item is activated; false when the form has no such list box.
  bool OnUserSelect(std::string_view control, std::function<void()> handler);

 private:
  void PushControl(QWidget& widget, const ControlState& state);
  // Copies the widget's state into the view-model, and nothing else.
  void CopyState(QWidget* widget, const std::string& control);
  void UserEdit(QWidget* widget, const std::string& control, const std::function<void()>& handler);
  // An edit that holds a character the system's texts cannot keep (it would be stored as "?") is
  // refused: the widget goes back to the view-model's text, turns red and says why in its tool tip,
  // shown at once; the handler does not run. True when refused. The next whole edit of the control
  // clears the mark.
  bool RefuseUnstorable(QWidget* widget, const std::string& control);

  QWidget& form_;
  ViewModel& view_;
  bool pushing_ = false;
  std::map<std::string, QString> refused_;  // controls marked by a refusal, with their own tool tips
};

}  // namespace qv::gui

// The variables editor's window and its dialog "Create New Entry". The editor's rules live in
// TVarEditForm; these windows show its state and pass the user's actions on.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ui/var_editor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qv::app {

class VarEditInsertWindow : public QDialog {
 public:
  VarEditInsertWindow(const std::vector<std::string>& categories, QWidget* parent);
  QComboBox* ComboBox() const { return combo_; }
  QLineEdit* NameEdit() const { return name_; }
  QPushButton* Button1() const { return ok_; }
  // "OK": closes only when the name passes the check; the edit shows the corrected name.
  void Button1Click();

 private:
  QComboBox* combo_;
  QLineEdit* name_;
  QPushButton* ok_;
};

class VarEditWindow : public QDialog {
 public:
  // The editor on a variable access object; the opener sets the caption, selection and button page
  // on Presenter() before showing.
  VarEditWindow(TVarAccess* access, QWidget* parent = nullptr);
  ~VarEditWindow() override;

  TVarEditForm& Presenter() { return form_; }
  // Runs FormShow and shows the result (what showing the window does first).
  void FormShow();
  // Shows the window modally; returns kVarEditOk after "&Forward>", else kVarEditCancel.
  int32_t ShowModal();

  QTreeWidget* TreeView() const { return tree_; }
  QLabel* VarName() const { return var_name_; }
  QComboBox* DataTypeComboBox() const { return type_combo_; }
  QLineEdit* DoubleEdit() const { return double_edit_; }
  QLineEdit* StringEdit() const { return string_edit_; }
  QPlainTextEdit* Memo() const { return memo_; }
  QStackedWidget* Notebook() const { return notebook_; }
  QStackedWidget* ButtonBar() const { return buttons_; }
  QStatusBar* StatusBar() const { return status_; }
  QPushButton* CloseButton() const { return close_; }
  QPushButton* BackButton() const { return back_; }
  QPushButton* ForwardButton() const { return forward_; }

  // Refreshes the widgets from the editor; with rebuild the tree items are made again.
  void Refresh(bool rebuild);
  // Enter as the window handles it (true when swallowed).
  bool EnterPressed(bool ctrl);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;
  void showEvent(QShowEvent* event) override;

 private:
  void WriteBack();
  void FocusChanged(QWidget* now);

  TVarEditForm form_;
  bool refreshing_ = false;
  bool shown_once_ = false;
  std::map<QTreeWidgetItem*, int> node_of_;
  std::vector<QTreeWidgetItem*> item_of_;
  QTreeWidget* tree_;
  QWidget* type_panel_;
  QLabel* var_name_;
  QComboBox* type_combo_;
  QStackedWidget* notebook_;
  QLineEdit* double_edit_;
  QLineEdit* string_edit_;
  QPlainTextEdit* memo_;
  QStackedWidget* buttons_;
  QPushButton* close_;
  QPushButton* back_;
  QPushButton* forward_;
  QStatusBar* status_;
};

class TMainForm;

// Opens the editor modally on the main window's active document for a script: false when there is
// no active document or it refuses to apply the pending edits of its selected node. A non-empty
// caption replaces the window's caption, a non-empty selection limits it to those variables, mode 2
// shows the wizard's buttons. The visible main window is hidden meanwhile.
bool OpenVariablesEditor(TMainForm& main_window, const std::string& caption, const std::string& selection,
                         int32_t mode, bool& forward);

}  // namespace qv::app

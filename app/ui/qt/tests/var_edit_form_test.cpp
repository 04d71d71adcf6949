// The variables editor's windows, offscreen: the tree and value pages as the editor sets them, Enter
// confirming into the document, the wizard's buttons and the new-entry dialog's name check.
#include "app/ui/qt/var_edit_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>

#include "model/document/document.h"
#include "gui/qt/modal_display.h"
#include "model/ui/ui_services.h"

namespace {

using qv::app::VarEditWindow;

TEST(VarEditWindowTest, ShowsTheTreeAndConfirmsWithEnter) {
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  qv::Document doc;
  qv::TKoraxVarAccess access(doc);
  double number = 1.5;
  access.SetVariable(&access, -1, -1, "Operator.Age", 1, &number);
  access.SetVariable(&access, -1, -1, "Operator.Name", 2, "Ann");

  VarEditWindow window(&access);
  window.Presenter().button_page = 2;
  window.Presenter().caption = "Wizard step";
  window.FormShow();
  EXPECT_EQ(window.windowTitle(), "Wizard step");
  EXPECT_EQ(window.ButtonBar()->currentWidget()->objectName(), "2");
  ASSERT_EQ(window.TreeView()->topLevelItemCount(), 1);
  EXPECT_EQ(window.TreeView()->topLevelItem(0)->text(0), "File");
  EXPECT_EQ(window.VarName()->text(), "File.Operator.Age");
  EXPECT_EQ(window.Notebook()->currentWidget()->objectName(), "Double");
  EXPECT_EQ(window.DoubleEdit()->text(), "1.5");
  EXPECT_EQ(window.DataTypeComboBox()->currentText(), "Number");
  EXPECT_EQ(window.StatusBar()->currentMessage().toStdString(), qv::app::kVarStatusTreeFull);

  EXPECT_TRUE(window.EnterPressed(false));  // to the value editor
  window.DoubleEdit()->setText("2.25");
  EXPECT_TRUE(window.EnterPressed(false));  // confirmed: stored, next variable
  int type = 0;
  const void* value = nullptr;
  ASSERT_TRUE(access.GetVariable(&access, -1, -1, "Operator.Age", &type, &value));
  EXPECT_EQ(*static_cast<const double*>(value), 2.25);
  EXPECT_EQ(window.VarName()->text(), "File.Operator.Name");
  EXPECT_EQ(window.Notebook()->currentWidget()->objectName(), "String");
  EXPECT_EQ(window.StringEdit()->text(), "Ann");

  window.ForwardButton()->click();
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

// A number that is none is refused red with its sentence, the variable kept; a number typed behind
// blanks is taken as typed and the field is no longer red.
TEST(VarEditWindowTest, ARefusedNumberIsRedUntilANumberIsTaken) {
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  qv::Document doc;
  qv::TKoraxVarAccess access(doc);
  double number = 1.5;
  access.SetVariable(&access, -1, -1, "Operator.Age", 1, &number);
  VarEditWindow window(&access);
  window.FormShow();
  auto is_red = [&] { return window.DoubleEdit()->palette().color(QPalette::Base) == Qt::red; };
  EXPECT_FALSE(is_red());
  EXPECT_TRUE(window.EnterPressed(false));  // to the value editor
  window.DoubleEdit()->setText("12abc");
  EXPECT_TRUE(window.EnterPressed(false));
  EXPECT_TRUE(is_red());
  ASSERT_FALSE(ui.shown().empty());
  EXPECT_EQ(ui.shown().back().text, "'12abc' is not a valid floating point value");
  int type = 0;
  const void* value = nullptr;
  ASSERT_TRUE(access.GetVariable(&access, -1, -1, "Operator.Age", &type, &value));
  EXPECT_EQ(*static_cast<const double*>(value), 1.5);
  window.DoubleEdit()->setText(" -5");
  EXPECT_TRUE(window.EnterPressed(false));
  ASSERT_TRUE(access.GetVariable(&access, -1, -1, "Operator.Age", &type, &value));
  EXPECT_EQ(*static_cast<const double*>(value), -5.0);
  EXPECT_FALSE(is_red());
}

TEST(VarEditWindowTest, TheNewEntryDialogStaysOpenUntilTheNameIsAcceptable) {
  qv::app::VarEditInsertWindow dialog({"File", "Measurement.M1"}, nullptr);
  EXPECT_EQ(dialog.ComboBox()->count(), 2);
  EXPECT_EQ(dialog.ComboBox()->currentIndex(), 0);
  dialog.setResult(QDialog::Rejected);
  dialog.NameEdit()->setText(" 3d.my value ");
  dialog.Button1()->click();
  EXPECT_EQ(dialog.NameEdit()->text(), "_d.my_value");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  dialog.Button1()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A variable's name has no length limit: a long one does not widen the window beyond the screen, and
// its tool tip holds it whole.
TEST(VarEditWindowTest, ALongVariableNameKeepsTheWindowWithinTheScreen) {
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  qv::Document doc;
  qv::TKoraxVarAccess access(doc);
  const std::string key(3000, 'k');
  access.SetVariable(&access, -1, -1, key.c_str(), 2, "v");
  VarEditWindow window(&access);
  window.FormShow();
  ASSERT_EQ(window.VarName()->text().toStdString(), "File." + key);
  EXPECT_EQ(window.VarName()->toolTip(), window.VarName()->text());
  EXPECT_LT(window.minimumSizeHint().width(), 800);
}

// The dialog is no narrower than its title bar needs to show "Create New Entry" whole.
TEST(VarEditWindowTest, TheNewEntryDialogShowsItsCaptionWhole) {
  qv::app::VarEditInsertWindow dialog({"File"}, nullptr);
  dialog.show();
  QFont bold = QApplication::font();
  bold.setBold(true);
  EXPECT_GE(dialog.width(), QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 100);
}

}  // namespace

#include "app/ui/qt/main_form.h"
#include "model/driver/driver_directory.h"
#include "testing/fake_device_manager_client.h"
#include "testing/settings_scope.h"

namespace {

// KORAX's main window as the program makes it, with its settings, user interface and an empty
// device manager of the test's own.
struct MainWindow {
  qv::testing::SettingsScope settings;
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope{ui};
  qv::testing::FakeDeviceManagerClient client;
  qv::DriverDirectory drivers{&client};
  qv::app::TMainForm main{[] { return false; }, &drivers};
};

// A chart window's Diagram > "&Variables...": the editor on that window's document, whatever
// document is active, captioned with the document window's caption.
TEST(VarEditWindowTest, TheChartWindowsVariablesItemEditsItsDocument) {
  MainWindow program;
  qv::app::TMainForm& main = program.main;
  qv::Document doc;
  qv::TKoraxVarAccess access(doc);
  double number = 7;
  access.SetVariable(&access, -1, -1, "Test.Run", 1, &number);
  std::string caption, shown_variable;
  {
    qv::gui::ModalAnswerScope answer([&](VarEditWindow& window) {
      caption = window.windowTitle().toStdString();
      shown_variable = window.VarName()->text().toStdString();
      return int(QDialog::Rejected);
    });
    main.EditVariables(doc, "doc.krx");
  }
  EXPECT_EQ(caption, "KORAX Variables Editor - doc.krx");
  EXPECT_EQ(shown_variable, "File.Test.Run");
}

}  // namespace

namespace {

// View > Variables hides the main window while the editor is open and brings it back where the user
// had put it, also when the window manager places it anew as it maps it again.
TEST(VarEditWindowTest, ViewVariablesBringsTheMainWindowBackWhereItWas) {
  MainWindow program;
  qv::app::TMainForm& main = program.main;
  main.show();
  ASSERT_NE(main.OpenDocument("", false), nullptr);
  const QRect placed(70, 90, 700, 500);
  main.setGeometry(placed);  // where the user put it
  bool hidden = false;
  {
    qv::gui::ModalAnswerScope answer([&](VarEditWindow&) {
      hidden = !main.isVisible();
      return int(QDialog::Rejected);
    });
    main.Item("EditVariablesMenuItem")->trigger();
  }
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(main.geometry(), placed);
  main.setGeometry(200, 150, 700, 500);  // the window manager's placement as it maps the window
  EXPECT_EQ(main.geometry(), placed);
}

}  // namespace

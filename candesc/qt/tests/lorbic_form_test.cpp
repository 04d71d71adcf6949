#include "candesc/qt/lorbic_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "model/ui/ui_services.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::candesc {
namespace {

class LorbicFormTest : public ::testing::Test {
 protected:
  LorbicFormTest() {
    form_.show();
    form_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form_));
    tree_ = form_.Tree();
  }

  void ClickRow(const QModelIndex& index) {
    QTest::mouseClick(tree_->viewport(), Qt::LeftButton, Qt::NoModifier, tree_->visualRect(index).center());
  }
  QModelIndex Row(int row, const QModelIndex& parent) { return tree_->model()->index(row, 0, parent); }
  QString RowText(int row, const QModelIndex& parent) { return Row(row, parent).data().toString(); }
  QLineEdit* Edit(const char* name) { return form_.findChild<QLineEdit*>(name); }
  // Keys go to the control with the focus, as the user's do.
  void Press(QWidget* widget, Qt::Key key) {
    widget->setFocus();
    QTest::keyClick(widget, key);
  }
  void Type(const char* field, const char* text) {
    QLineEdit* edit = Edit(field);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  testing::SettingsScope settings_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  TLorbic form_;
  QTreeView* tree_ = nullptr;
};

TEST_F(LorbicFormTest, NamingAMessageThroughThePageGrowsTheTree) {
  EXPECT_EQ(form_.windowTitle(), "CAN Editor");
  auto* notebook = form_.findChild<QStackedWidget*>("Notebook");
  ASSERT_TRUE(notebook && form_.findChild<QWidget*>("TreePanel") && form_.findChild<QWidget*>("Splitter1"));
  EXPECT_EQ(notebook->currentWidget()->objectName(), "CanPages");
  const QModelIndex can = Row(0, {});
  EXPECT_EQ(can.data().toString(), "CAN");
  EXPECT_EQ(RowText(0, can), "<New Message>");

  ClickRow(Row(0, can));
  EXPECT_EQ(notebook->currentWidget()->objectName(), "FramePages");
  Type("FrameName", "Engine");
  Type("FrameId", "800");
  QTest::keyClick(Edit("FrameId"), Qt::Key_Return);
  // Too large for a standard identifier: the field turns red and keeps the focus.
  EXPECT_EQ(Edit("FrameId")->palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_TRUE(Edit("FrameId")->hasFocus());
  EXPECT_EQ(Edit("FrameId")->selectedText(), "800");
  ClickRow(can);
  EXPECT_EQ(tree_->currentIndex(), Row(0, can));  // the failing page keeps the selection

  Type("FrameId", "7FF");
  QTest::keyClick(Edit("FrameId"), Qt::Key_Return);
  EXPECT_TRUE(tree_->hasFocus());
  EXPECT_EQ(RowText(0, can), "Engine");
  EXPECT_EQ(RowText(1, can), "<New Message>");
  EXPECT_EQ(RowText(0, Row(0, can)), "<New Signal>");
  EXPECT_TRUE(tree_->isExpanded(Row(0, can)));
  EXPECT_TRUE(form_.core().Modified());

  // A signal through the keyboard: Enter on the tree enters the page.
  ClickRow(Row(0, Row(0, can)));
  EXPECT_EQ(notebook->currentWidget()->objectName(), "SignalPages");
  Press(tree_, Qt::Key_Return);
  EXPECT_TRUE(Edit("SignalName")->hasFocus());
  QTest::keyClicks(Edit("SignalName"), "Speed");
  Type("SignalUnit", "km/h");
  EXPECT_EQ(form_.findChild<QLabel*>("SignalUnit2")->text(), "km/h");
  QTest::keyClick(Edit("SignalUnit"), Qt::Key_Return);
  EXPECT_EQ(RowText(0, Row(0, can)), "Speed");
  EXPECT_EQ(RowText(1, Row(0, can)), "<New Signal>");

  // A second message moved up and deleted through the tree's keys; the selection follows the node.
  ClickRow(Row(1, can));
  Type("FrameName", "Body");
  Type("FrameId", "10");
  QTest::keyClick(Edit("FrameId"), Qt::Key_Return);
  ClickRow(Row(1, can));
  QTest::keyClick(tree_, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(RowText(0, can), "Body");
  EXPECT_EQ(RowText(1, can), "Engine");
  EXPECT_EQ(tree_->currentIndex(), Row(0, can));
  QTest::keyClick(tree_, Qt::Key_Delete);
  EXPECT_EQ(RowText(0, can), "Engine");
  EXPECT_EQ(tree_->currentIndex(), Row(0, can));
  EXPECT_EQ(Edit("FrameName")->text(), "Engine");

  // Closing asks to save; Cancel keeps the window.
  ui_.Answer(IDCANCEL);
  form_.close();
  EXPECT_TRUE(form_.isVisible());
  EXPECT_EQ(ui_.shown().back().text, "Save modifications of Noname?");
  ui_.Answer(IDNO);
  form_.close();
  EXPECT_FALSE(form_.isVisible());
}

TEST_F(LorbicFormTest, CommentsAndCheckBoxesReachTheNode) {
  const QModelIndex can = Row(0, {});
  auto* memo = form_.findChild<QPlainTextEdit*>("CanComment");
  ASSERT_TRUE(memo);
  form_.findChild<QTabWidget*>("CanPages")->setCurrentIndex(1);
  memo->setFocus();
  QTest::keyClicks(memo, "first");
  QTest::keyClick(memo, Qt::Key_Return);  // a line break in the memo, not a store
  QTest::keyClicks(memo, "second");
  EXPECT_EQ(memo->toPlainText(), "first\nsecond");
  form_.findChild<QTabWidget*>("CanPages")->setCurrentIndex(0);
  Press(Edit("CanName"), Qt::Key_Return);
  EXPECT_EQ(TextOf(form_.core().tree().Root()->Can()->Comment), "first\r\nsecond");

  ClickRow(Row(0, can));
  auto* reception = form_.findChild<QCheckBox*>("FrameReceiveAccess");
  auto* transmission = form_.findChild<QCheckBox*>("FrameTransmitAccess");
  ASSERT_TRUE(reception && transmission);
  EXPECT_EQ(reception->text(), "Enable message &reception");
  // On the box, not beside its text.
  QTest::mouseClick(reception, Qt::LeftButton, Qt::NoModifier, QPoint(8, reception->height() / 2));
  QTest::mouseClick(transmission, Qt::LeftButton, Qt::NoModifier, QPoint(8, transmission->height() / 2));
  Press(Edit("FrameName"), Qt::Key_Return);
  EXPECT_TRUE(reception->hasFocus());
  EXPECT_EQ(form_.findChild<QTabWidget*>("FramePages")->currentIndex(), 0);
  QTest::keyClick(reception, Qt::Key_Escape);
  EXPECT_TRUE(reception->isChecked());
  EXPECT_TRUE(tree_->hasFocus());
}

// Each entry of the File menu answers its own access key: Alt+F, then A saves under a name, P appends,
// I imports (the conversion script, an outside file, is not installed here: said at once, before any
// dialog) and X closes the window.
TEST_F(LorbicFormTest, TheFileMenusAccessKeysRunTheirCommands) {
  struct Case {
    Qt::Key key;
    const char* shown;  // the caption of the dialog or message the command shows
  };
  for (const Case& c : {Case{Qt::Key_A, "Save"}, Case{Qt::Key_P, "Open"}, Case{Qt::Key_I, "Error"}}) {
    const size_t before = ui_.shown().size();
    QTest::keyClick(&form_, Qt::Key_F, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << c.shown;
    QTest::keyClick(menu, c.key);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.shown;
    ASSERT_EQ(ui_.shown().size(), before + 1) << c.shown;
    EXPECT_EQ(ui_.shown().back().caption, c.shown);
  }
  EXPECT_NE(ui_.shown().back().text.find("canconv.sx"), std::string::npos) << ui_.shown().back().text;

  QTest::keyClick(&form_, Qt::Key_F, Qt::AltModifier);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(menu, Qt::Key_X);
  EXPECT_FALSE(form_.isVisible());
}

}  // namespace
}  // namespace qv::candesc

#include "gui/qt/binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv::gui {
namespace {

TEST(Binder, TextsAreWindows1252InsideAndUnicodeInTheWidgets) {
  const std::string bytes = "Gr\xF6\xDF" "e \x80 \x96";  // "Größe € –" in Windows-1252
  QString shown = Binder::ToQString(bytes);
  EXPECT_EQ(shown, QString::fromUtf8("Gr\u00F6\u00DFe \u20AC \u2013"));
  EXPECT_EQ(Binder::FromQString(shown), bytes);
  EXPECT_EQ(Binder::FromQString(QString::fromUtf8("\u4E2D")), "?");  // not in Windows-1252
}

TEST(Binder, MultiLineTextsEndTheirLinesWithCrLfInsideAndLfInTheWidgets) {
  const std::string bytes = "\x80 1\r\n2\rx\n";
  const QString shown = Binder::ToMemoText(bytes);
  EXPECT_EQ(shown, QString::fromUtf8("\u20AC 1\n2\rx\n"));
  EXPECT_EQ(Binder::FromMemoText(QString::fromUtf8("\u20AC 1\n2")), "\x80 1\r\n2");
}

// A small form: an edit whose text is mirrored into a label, a combo box, a check box, a bar.
class BoundForm : public ::testing::Test {
 protected:
  BoundForm() {
    auto* layout = new QVBoxLayout(&form_);
    for (const char* name : {"NameEdit"}) Add<QLineEdit>(*layout, name);
    Add<QLabel>(*layout, "Echo");
    Add<QComboBox>(*layout, "KindBox");
    Add<QCheckBox>(*layout, "EnabledCheck");
    Add<QProgressBar>(*layout, "Bar");
    Add<QPushButton>(*layout, "OkButton");
  }
  template <class Widget>
  Widget* Add(QVBoxLayout& layout, const char* name) {
    auto* widget = new Widget;
    widget->setObjectName(name);
    layout.addWidget(widget);
    return widget;
  }
  template <class Widget>
  Widget* Find(const char* name) {
    return form_.findChild<Widget*>(name);
  }

  QWidget form_;
  ViewModel view_;
  Binder binder_{form_, view_};
};

TEST_F(BoundForm, PushCopiesEveryStateToTheWidgetOfItsName) {
  view_.caption = "Input \xB0" "C";
  view_["NameEdit"].text = "first";
  view_["NameEdit"].read_only = true;
  view_["KindBox"].items = {"Voltage", "Current"};
  view_["KindBox"].item_index = 1;
  view_["EnabledCheck"].checked = true;
  view_["EnabledCheck"].enabled = false;
  view_["Bar"].value = 42;
  view_["OkButton"].visible = false;
  view_["OkButton"].is_default = true;
  view_["NameEdit"].color = ControlColor::Red;
  view_["NoSuchControl"].text = "kept in the view-model only";
  binder_.Push();
  EXPECT_EQ(form_.windowTitle(), QString::fromUtf8("Input \u00B0C"));
  EXPECT_EQ(Find<QLineEdit>("NameEdit")->text(), "first");
  EXPECT_TRUE(Find<QLineEdit>("NameEdit")->isReadOnly());
  EXPECT_EQ(Find<QLineEdit>("NameEdit")->palette().color(QPalette::Base), QColor(Qt::red));
  EXPECT_EQ(Find<QComboBox>("KindBox")->count(), 2);
  EXPECT_EQ(Find<QComboBox>("KindBox")->currentText(), "Current");
  EXPECT_TRUE(Find<QCheckBox>("EnabledCheck")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("EnabledCheck")->isEnabled());
  EXPECT_EQ(Find<QProgressBar>("Bar")->value(), 42);
  EXPECT_FALSE(Find<QPushButton>("OkButton")->isVisibleTo(&form_));
  EXPECT_TRUE(Find<QPushButton>("OkButton")->isDefault());
}

TEST_F(BoundForm, UserEditsReachTheViewModelAndTheHandlerButPushesDoNot) {
  int edits = 0, picks = 0, clicks = 0;
  ASSERT_TRUE(binder_.OnUser("NameEdit", [&] {
    ++edits;
    view_["Echo"].text = view_["NameEdit"].text;
  }));
  ASSERT_TRUE(binder_.OnUser("KindBox", [&] { ++picks; }));
  ASSERT_TRUE(binder_.OnUser("EnabledCheck", [&] { ++clicks; }));
  EXPECT_FALSE(binder_.OnUser("Echo", [] {}));  // a label has no user signal
  EXPECT_FALSE(binder_.OnUser("Missing", [] {}));
  view_["KindBox"].items = {"Voltage", "Current"};
  view_["KindBox"].item_index = 0;
  view_["NameEdit"].text = "set by the program";
  view_["EnabledCheck"].checked = true;
  binder_.Push();
  EXPECT_EQ(edits + picks + clicks, 0);

  form_.show();
  QTest::sendKeyEvent(QTest::Click, Find<QLineEdit>("NameEdit"), Qt::Key_unknown, QString(QChar(0xE4)),
                      Qt::NoModifier);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(view_["NameEdit"].text, "set by the program\xE4");
  EXPECT_EQ(Find<QLabel>("Echo")->text(), QString::fromUtf8("set by the program\u00E4"));

  auto* check = Find<QCheckBox>("EnabledCheck");
  QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(4, check->height() / 2));  // on the box
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(view_["EnabledCheck"].checked);

  QTest::keyClick(Find<QComboBox>("KindBox"), Qt::Key_Down);
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(view_["KindBox"].item_index, 1);
}

}  // namespace
}  // namespace qv::gui

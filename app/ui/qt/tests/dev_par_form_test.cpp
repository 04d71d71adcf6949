// The "Program Device" dialog through its widgets, offscreen: it appears on its "Info" page with the
// label hidden, names the device while programming, and on a failure shows the messages page until
// Close, which ends it with Cancel.
#include "app/ui/qt/dev_par_form.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/qt/modal_display.h"

namespace qv::app {
namespace {

TEST(DevParForm, ShowsTheDeviceBeingProgrammedAndTheMessagesUntilClose) {
  TDevParForm form;
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "Program Device");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  auto* notebook = form.findChild<QStackedWidget*>("Notebook");
  auto* label = form.findChild<QLabel*>("InitText");
  auto* group = form.findChild<QGroupBox*>("Group");
  auto* message = form.findChild<QPlainTextEdit*>("Message");
  auto* close = form.findChild<QPushButton*>("CloseButton");
  ASSERT_TRUE(notebook && label && group && message && close);
  EXPECT_EQ(notebook->currentWidget()->objectName(), "Info");
  // Only the current page shows: the messages page, shown over it, hid the label and was cut off.
  EXPECT_FALSE(group->isVisible());
  EXPECT_FALSE(close->isVisible());
  EXPECT_FALSE(label->isVisible());
  EXPECT_EQ(group->title(), "Messages");
  EXPECT_EQ(message->toPlainText(), "Message");
  EXPECT_EQ(close->text(), "Close");
  EXPECT_TRUE(close->isDefault());

  form.ShowProgramming("MX40P");
  EXPECT_TRUE(label->isVisible());
  EXPECT_FALSE(group->isVisible());
  EXPECT_EQ(label->text(), "Programming MX40P...");

  form.SetMessage("first line\r\nERROR: Cannot create parameter file!");
  std::string page, text;
  {
    gui::ModalAnswerScope answer([&](TDevParForm& shown) {
      page = notebook->currentWidget() == group->parentWidget() && group->isVisible() && close->isVisible() &&
                     !label->isVisible()
                 ? "messages"
                 : "other";
      text = message->toPlainText().toStdString();
      QTest::mouseClick(shown.findChild<QPushButton*>("CloseButton"), Qt::LeftButton);
      return shown.result();
    });
    form.ShowMessagesModal();
  }
  EXPECT_EQ(page, "messages");
  EXPECT_EQ(text, "first line\nERROR: Cannot create parameter file!");
  EXPECT_EQ(form.result(), 2);
  EXPECT_EQ(form.presenter().modal_result(), 2);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace qv::app

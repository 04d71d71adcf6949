// The script menu's window, offscreen: what it shows of the form, and its buttons, double click and
// Esc reaching the form's handlers.
#include "app/ui/qt/menu_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include "platform/scoped_override.h"

namespace {

using qv::app::MenuFormWindow;
using qv::app::TMenuForm;

class MenuFormWindowTest : public ::testing::Test {
 protected:
  static MenuFormWindow& Window(TMenuForm& form) { return *dynamic_cast<MenuFormWindow*>(form.view()); }

  // Declared before the override because the factory takes this widget's address; members are
  // destroyed in reverse order, so the override goes first.
  QWidget main_window_;
  qv::ScopedOverride<qv::app::MenuFormViewFactory> windows_{qv::app::SetMenuFormViewFactory,
                                                            qv::app::MenuFormWindows(&main_window_)};
};

TEST_F(MenuFormWindowTest, ShowsTheMenuAndItsButtonsReachTheForm) {
  TMenuForm form;
  // The last argument is the swap flag: false makes Button1 the default, while true, used further
  // down, makes Button2 the default and leaves Esc to Button1.
  form.Setup("Choose", {"one", "two", "three"}, "Run", "Quit", false);
  MenuFormWindow& window = Window(form);
  EXPECT_EQ(window.parentWidget(), &main_window_);
  window.Load();
  EXPECT_EQ(window.windowTitle(), "Choose");
  EXPECT_EQ(window.ListBox()->count(), 3);
  EXPECT_EQ(window.Notebook()->currentWidget()->objectName(), "Menu");
  EXPECT_EQ(window.Button1()->text(), "Run");
  EXPECT_TRUE(window.Button1()->isDefault());
  EXPECT_FALSE(window.Button2()->isDefault());

  window.Button2()->click();
  EXPECT_EQ(form.pressed_button, 2);
  window.ListBox()->setCurrentRow(1);
  EXPECT_EQ(form.selected, 1);
  // The signal is emitted directly, without a simulated mouse. pressed_button still holds 2 from
  // the click above, so reading 1 afterwards shows that the double click counts as Button1.
  emit window.ListBox()->itemDoubleClicked(window.ListBox()->item(1));
  EXPECT_EQ(form.pressed_button, 1);

  // Esc presses the cancel button; with the buttons swapped that is Button1.
  TMenuForm swapped;
  swapped.Setup("t", {"a"}, "A", "B", true);
  MenuFormWindow& other = Window(swapped);
  other.Load();
  EXPECT_TRUE(other.Button2()->isDefault());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers synchronously and leaves ownership with the caller, so the event can live
  // on the stack and the result can be checked without running an event loop.
  QApplication::sendEvent(&other, &escape);
  EXPECT_EQ(swapped.pressed_button, 1);
}

TEST_F(MenuFormWindowTest, AMessageShowsAtOnceWithoutButtons) {
  TMenuForm form;
  // With both captions empty, the single line goes to the message label instead of the list, and
  // the window shows without a Load call.
  form.Setup("Please wait", {"Copying..."}, "", "", false);
  MenuFormWindow& window = Window(form);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.Message()->text(), "Copying...");
  EXPECT_EQ(window.Notebook()->currentWidget()->objectName(), "Empty");
  // A child of a hidden window is never visible, so this check means something only because the
  // window was found visible above.
  EXPECT_FALSE(window.Button1()->isVisible());
  EXPECT_EQ(window.ListBox()->count(), 0);
}

}  // namespace

#include "gui/qt/form_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include <gtest/gtest.h>

#include "model/settings/settings.h"
#include "testing/settings_scope.h"

namespace qv::gui {
namespace {

TEST(FormPlacement, AWindowStoredAndRestoredKeepsItsPlace) {
  testing::SettingsScope settings;
  QWidget first;
  first.setGeometry(40, 60, 320, 200);
  tFormPlacement record;
  GetFormPlacement(record, first);
  EXPECT_EQ(record.length, 44u);
  EXPECT_EQ(record.show_command, SW_SHOWNORMAL);
  EXPECT_EQ(record.left, 40);
  EXPECT_EQ(record.top, 60);
  EXPECT_EQ(record.right, 360);
  EXPECT_EQ(record.bottom, 260);
  EXPECT_EQ(record.min_x, -1);
  EXPECT_EQ(record.ToBytes().substr(44), std::string(20, '\xFF'));

  StoreFormPlacement("Main", first);
  QWidget second;
  second.setGeometry(0, 0, 100, 100);
  RestoreFormPlacement("Main", second);
  EXPECT_EQ(second.geometry(), QRect(40, 60, 320, 200));
  EXPECT_FALSE(second.isMaximized());

  // "Protected": restored from the stored value, never overwritten.
  ASSERT_TRUE(WriteSettingInteger("Windows\\Main", "Protected", 1));
  second.setGeometry(10, 10, 50, 50);
  StoreFormPlacement("Main", second);
  QWidget third;
  RestoreFormPlacement("Main", third);
  EXPECT_EQ(third.geometry(), QRect(40, 60, 320, 200));

  // A window never stored stays as it is.
  QWidget untouched;
  untouched.setGeometry(5, 6, 70, 80);
  RestoreFormPlacement("NeverStored", untouched);
  EXPECT_EQ(untouched.geometry(), QRect(5, 6, 70, 80));
}

TEST(FormPlacement, MaximizedKeepsItsRestoredRectangle) {
  QWidget form;
  form.setGeometry(30, 40, 300, 200);
  form.showMaximized();
  tFormPlacement record;
  GetFormPlacement(record, form);
  EXPECT_EQ(record.show_command, SW_SHOWMAXIMIZED);
  EXPECT_EQ(record.left, 30);
  EXPECT_EQ(record.right, 330);

  QWidget restored;
  SetFormPlacement(record, restored);
  EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
  EXPECT_FALSE(restored.isVisible());  // applying a placement does not show a window
  restored.showNormal();
  EXPECT_EQ(restored.geometry(), QRect(30, 40, 300, 200));
}

TEST(FormPlacement, UnusableRectanglesAreNotApplied) {
  QWidget form;
  form.setGeometry(5, 6, 70, 80);
  tFormPlacement record;
  record.show_command = SW_SHOWNORMAL;
  const int32_t rectangles[][4] = {{100, 100, 100, 300},  // no width
                                   {100, 100, 50, 300},   // inverted
                                   {-2147483647 - 1, 0, 2147483647, 10}};  // wider than any window
  for (const auto& r : rectangles) {
    record.left = r[0];
    record.top = r[1];
    record.right = r[2];
    record.bottom = r[3];
    SetFormPlacement(record, form);
    EXPECT_EQ(form.geometry(), QRect(5, 6, 70, 80)) << r[0] << " " << r[2];
  }
  // Far outside every screen: moved onto the primary one, its size kept.
  record.left = 100000;
  record.top = 100000;
  record.right = 100200;
  record.bottom = 100100;
  SetFormPlacement(record, form);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(form.geometry()));
  EXPECT_EQ(form.size(), QSize(200, 100));
}

// A placement stored on a larger screen, or at a smaller scale, and one at the very top (as a first
// start takes the form's own place): the window lies inside the screen's available area with its
// title bar, as large as the area allows (less a frame of a few pixels either side).
TEST(FormPlacement, ATopLevelWindowIsKeptInsideTheAvailableScreenWithItsTitleBar) {
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget form;
  tFormPlacement record;
  record.show_command = SW_SHOWNORMAL;
  struct Case {
    QRect stored;
    const char* what;
  } cases[] = {{QRect(area.left() + area.width() / 2, area.top() + 40, area.width(), area.height() / 2), "40 % off to the right"},
               {QRect(area.left() - 100, area.top() + 50, area.width() * 3 / 2, area.height() * 3 / 2), "larger than the screen"},
               {QRect(area.left(), area.top(), 300, 200), "at the very top"}};
  for (const Case& c : cases) {
    record.left = c.stored.left();
    record.top = c.stored.top();
    record.right = c.stored.left() + c.stored.width();
    record.bottom = c.stored.top() + c.stored.height();
    SetFormPlacement(record, form);
    const QRect placed = form.geometry();
    EXPECT_TRUE(area.contains(placed)) << c.what;
    EXPECT_GE(placed.top() - area.top(), 20) << c.what << ": room for the title bar";
    EXPECT_GE(placed.width(), std::min(c.stored.width(), area.width() - 16)) << c.what;
  }
  // A window that fits keeps its place exactly.
  record.left = area.left() + 40, record.top = area.top() + 60, record.right = record.left + 320, record.bottom = record.top + 200;
  SetFormPlacement(record, form);
  EXPECT_EQ(form.geometry(), QRect(area.left() + 40, area.top() + 60, 320, 200));
}

// A document window in the main window's area, its placement stored while that area was larger: it
// lies inside the area, as large as the area allows; one that fits keeps its place. While the area is
// not shown (the program has no window yet) nothing is changed.
TEST(FormPlacement, AWindowInsideAnotherIsKeptInsideIt) {
  QWidget area;
  area.resize(500, 300);
  QWidget document(&area);
  tFormPlacement record;
  record.show_command = SW_SHOWNORMAL;
  auto place = [&](QRect rect) {
    record.left = rect.left(), record.top = rect.top();
    record.right = rect.left() + rect.width(), record.bottom = rect.top() + rect.height();
    SetFormPlacement(record, document);
    return document.geometry();
  };
  EXPECT_EQ(place(QRect(20, 10, 1280, 740)), QRect(20, 10, 1280, 740));
  area.show();
  EXPECT_EQ(place(QRect(20, 10, 1280, 740)), QRect(0, 0, 500, 300));
  EXPECT_EQ(place(QRect(300, 200, 400, 200)), QRect(100, 100, 400, 200));
  EXPECT_EQ(place(QRect(30, 40, 200, 100)), QRect(30, 40, 200, 100));
}

}  // namespace
}  // namespace qv::gui

namespace qv::gui {
namespace {

// A window hidden for a while comes back where it was, also when the window manager places it anew
// as it maps it again (as some do: where it first came up); a move after that (the user's) stays.
// A window that was hidden stays hidden.
TEST(FormPlacement, AWindowHiddenForAWhileComesBackWhereItWas) {
  QWidget form;
  form.setGeometry(40, 60, 320, 200);
  form.show();
  form.setGeometry(70, 90, 320, 200);  // the user put it there
  {
    HiddenWhileAlive hidden(form);
    EXPECT_FALSE(form.isVisible());
    form.setGeometry(200, 150, 320, 200);  // meanwhile
  }
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.geometry(), QRect(70, 90, 320, 200));
  form.setGeometry(200, 150, 320, 200);  // the window manager's placement as it maps the window
  EXPECT_EQ(form.geometry(), QRect(70, 90, 320, 200));
  form.setGeometry(10, 20, 320, 200);  // the user's next move
  EXPECT_EQ(form.geometry(), QRect(10, 20, 320, 200));

  QWidget hidden_form;
  { HiddenWhileAlive hidden(hidden_form); }
  EXPECT_FALSE(hidden_form.isVisible());
}

}  // namespace
}  // namespace qv::gui

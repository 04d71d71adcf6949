#include "gui/qt/form_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

}  // namespace
}  // namespace qv::gui

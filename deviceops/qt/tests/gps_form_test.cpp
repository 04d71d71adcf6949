// The GPS settings window through its real widgets, offscreen: choosing a resolution recomputes,
// leaving a reference edit moves it onto the grid, OK closes with 1 and the results match the
// screen, Esc closes with 2.
#include "deviceops/qt/gps_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "model/ui/ui_services.h"

namespace qv {
namespace {

TEST(GpsForm, ResolutionAndReferenceRecomputeAndOkClosesWithTheResults) {
  GpsSettingsPresenter presenter;
  TGPS form(presenter);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), "GPS-Settings for GARMIN-Receiver");
  auto* resolution = form.findChild<QComboBox*>("Resolution");
  auto* longitude = form.findChild<QLineEdit*>("Longitude");
  auto* range = form.findChild<QLineEdit*>("InfoDegreeRange");
  ASSERT_TRUE(resolution && longitude && range);
  EXPECT_EQ(resolution->count(), 37);
  EXPECT_EQ(resolution->currentText(), "1/5000");
  // At 1/5000 half the range is 32768 / 5000 = 6.5536 degrees and a thousand steps are 0.2
  // degrees, so 9.9536 lies on the grid: 6.5536 + 17 * 0.2.
  EXPECT_EQ(longitude->text(), "9.9536");
  EXPECT_TRUE(range->isReadOnly());
  EXPECT_EQ(form.findChild<QPushButton*>("Button1")->text(), "OK");

  resolution->setFocus();
  // The key changes the entry as a user does and emits the combo box's activated signal, which
  // setCurrentIndex would not.
  QTest::keyClick(resolution, Qt::Key_End);  // the last entry, "1/100"
  EXPECT_EQ(presenter.divisor, 600);
  // 65535 steps of 1/100 degree.
  EXPECT_EQ(range->text(), "655.35");

  longitude->setFocus();
  longitude->selectAll();
  QTest::keyClicks(longitude, "12");
  QTest::keyClick(longitude, Qt::Key_Tab);
  // 12 - 327.68 = -315.68 degrees: -31.568 thousand steps, stored as 32.
  EXPECT_EQ(presenter.longitude_offset, 32);
  // Back from the stored 32: 32000 steps of 1/100 degree are 320 degrees, and 327.68 - 320 = 7.68,
  // the grid point nearest to 12 (the next is 17.68).
  EXPECT_TRUE(longitude->text().startsWith("7.6800")) << longitude->text().toStdString();

  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  EXPECT_EQ(form.result(), 1);
  EXPECT_FALSE(form.isVisible());
}

TEST(GpsForm, ALatitudeOffTheGlobeTurnsRedAndKeepsTheDialogOpen) {
  // Declared before the form so that the scripted interface, which records the messages, outlives
  // it.
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  GpsSettingsPresenter presenter;
  TGPS form(presenter);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* latitude = form.findChild<QLineEdit*>("Latitude");
  auto* ok = form.findChild<QPushButton*>("Button1");
  latitude->setFocus();
  latitude->selectAll();
  QTest::keyClicks(latitude, "95");
  QTest::keyClick(latitude, Qt::Key_Tab);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, kGpsLatitudeRefused);
  EXPECT_EQ(latitude->text(), "95");
  EXPECT_EQ(latitude->palette().color(QPalette::Base), QColor(Qt::red));
  // The refused 95 stays visible in the edit but does not reach the presenter's offset.
  EXPECT_EQ(presenter.latitude_offset, -217);

  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  // 0 is the result a QDialog has after show(), so nothing has ended the dialog yet.
  EXPECT_EQ(form.result(), 0);
  EXPECT_GE(ui.shown().size(), 2u);

  // Leaving a refused entry for Cancel ends the dialog without a further message.
  const size_t messages = ui.shown().size();
  latitude->selectAll();
  QTest::keyClicks(latitude, "96");
  auto* cancel = form.findChild<QPushButton*>("Button2");
  // The edit loses the focus while it holds the refused 96, before the click arrives, as with a
  // real mouse press.
  cancel->setFocus(Qt::MouseFocusReason);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(form.result(), 2);
  EXPECT_EQ(ui.shown().size(), messages);
}

TEST(GpsForm, EscapeCancels) {
  GpsSettingsPresenter presenter;
  TGPS form(presenter);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::keyClick(&form, Qt::Key_Escape);
  // QDialog's own reject() would leave 0 here, so 2 shows that Esc takes the form's cancel path.
  EXPECT_EQ(form.result(), 2);
  EXPECT_EQ(presenter.modal_result, 2);
}

}  // namespace
}  // namespace qv

/*
 * Drives the real form with simulated clicks and keys, then checks both the widgets and the stored
 * options. It covers the binder and the presenter working together, from default settings to OK.
 */
#include "chartwin/online/qt/recording_settings_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace qv::chartwin {
namespace {

TEST(RecordingSettingsForm, ClicksKeepOneLimitAndOkStoresTheTypedRate) {
  tOnlineRecordingOptions settings;
  TOnlineDataForm form(settings);
  // Needed for the visibility checks: children of a form not shown count as invisible, so those
  // checks would pass without proving anything.
  form.show();
  auto* duration = form.findChild<QCheckBox*>("UseMaxSampleCountCheckBox");
  auto* size = form.findChild<QCheckBox*>("UseMaxMemSizeCheckBox");
  ASSERT_NE(duration, nullptr);
  ASSERT_NE(size, nullptr);
  // The captions stay once the settings are shown.
  EXPECT_EQ(form.windowTitle(), "Recording Settings");
  EXPECT_EQ(duration->text(), "&Max. Duration:");
  EXPECT_EQ(form.findChild<QCheckBox*>("RingBufferCheckBox")->text(), "&Ringbuffer");
  EXPECT_EQ(form.findChild<QPushButton*>("OK")->text(), "OK");
  EXPECT_TRUE(form.findChild<QPushButton*>("OK")->isDefault());
  EXPECT_EQ(form.findChild<QPushButton*>("Button1")->text(), "Cancel");
  EXPECT_FALSE(form.findChild<QCheckBox*>("InterruptCurveCheckBox")->isVisible());
  // The duration limit starts ticked by default; unticking it must tick the size limit and enable
  // its value.
  QTest::mouseClick(duration, Qt::LeftButton);
  EXPECT_FALSE(duration->isChecked());
  EXPECT_TRUE(size->isChecked());
  EXPECT_TRUE(form.findChild<QLineEdit*>("MaxMemSize")->isEnabled());
  auto* async = form.findChild<QCheckBox*>("AsyncCheckBox");
  QTest::mouseClick(async, Qt::LeftButton);
  EXPECT_FALSE(form.findChild<QCheckBox*>("SyncCheckBox")->isVisible());
  auto* rate = form.findChild<QLineEdit*>("AsyncRate");
  ASSERT_TRUE(rate->isEnabled());
  // Emptied first, or the typed digits would join the rate already there.
  rate->clear();
  QTest::keyClicks(rate, "20");
  QTest::mouseClick(form.findChild<QPushButton*>("OK"), Qt::LeftButton);
  EXPECT_TRUE(form.Presenter().Changed);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The field is in milliseconds and the option in seconds: 20 becomes 0.02.
  EXPECT_DOUBLE_EQ(settings.SamplingRate, 0.02);
  EXPECT_TRUE(settings.UseDifferentSamplingRate);
  EXPECT_TRUE(settings.UseMaxSize);
  EXPECT_FALSE(settings.UseMaxDuration);
}

}  // namespace
}  // namespace qv::chartwin

/*
 * Checks how stored settings override the built-in options for online recording, and which texts
 * leave an option as it is.
 */
#include "app/ui/online_recording_settings.h"

#include <gtest/gtest.h>

#include "model/settings/settings.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

// With nothing stored, the options passed in have to come back unchanged.
TEST(OnlineRecordingSettings, WithoutSettingsTheBuiltInValuesStay) {
  testing::SettingsScope settings;
  EXPECT_EQ(ReadOnlineRecordingSettings({}), tOnlineRecordingOptions{});
}

// Switches are stored as integers, and 5 counts as on just as 1 would. Rates are stored as text,
// where a decimal comma and an exponent are both understood.
TEST(OnlineRecordingSettings, StoredValuesReplaceTheDefaults) {
  testing::SettingsScope settings;
  WriteSettingInteger(kOnlineRecordingKey, "UseRingBuffer", 0);
  WriteSettingInteger(kOnlineRecordingKey, "ForceAsync", 5);
  WriteSettingInteger(kOnlineRecordingKey, "MaxSize", 250);
  WriteSettingString(kOnlineRecordingKey, "MaxDuration", "");
  WriteSettingString(kOnlineRecordingKey, "SamplingRate", "0,5");
  WriteSettingString(kOnlineRecordingKey, "CurveDrawingRate", "1e-2");
  tOnlineRecordingOptions options = ReadOnlineRecordingSettings({});
  EXPECT_FALSE(options.UseRingBuffer);
  EXPECT_TRUE(options.ForceAsync);
  EXPECT_EQ(options.MaxSize, 250u);
  EXPECT_EQ(options.MaxDuration, 300.0);  // an empty text keeps the value
  EXPECT_EQ(options.SamplingRate, 0.5);   // decimal comma
  EXPECT_EQ(options.CurveDrawingRate, 0.01);
}

}  // namespace
}  // namespace qv::app

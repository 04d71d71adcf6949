/*
 * Checks the GPS settings dialog through its presenter: the tests set control texts, call the
 * handlers and read back texts, colours, offsets and modal_result. The expected numbers follow one
 * scheme. There are 60000 / divisor steps to a degree, and an offset counts thousands of steps
 * with its sign reversed, so base = -1000 x offset / steps_per_degree. The reference shown is the
 * middle of the range, base + 32768 / steps_per_degree. Tests that look at messages put a
 * ScriptedUserInterface in scope before they create the dialog.
 */
#include "deviceops/gps/gps_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/ui/ui_services.h"

namespace qv {
namespace {

// The resolution must be one of the listed items; for any other text std::find returns the end and
// the index lands one past the last item. The handler runs after the index is set, because it
// works from the new choice and the texts then in the view.
void Choose(GpsSettingsPresenter& dialog, const std::string& resolution) {
  auto& items = dialog.view["Resolution"].items;
  dialog.view["Resolution"].item_index = static_cast<int>(std::find(items.begin(), items.end(), resolution) - items.begin());
  dialog.ResolutionChange();
}

TEST(GpsSettings, NewDialogMovesTenEastFiftyNorthOntoTheGrid) {
  GpsSettingsPresenter dialog;
  EXPECT_EQ(dialog.view.caption, "GPS-Settings for GARMIN-Receiver");
  EXPECT_EQ(dialog.view["Resolution"].items.size(), 37u);
  EXPECT_EQ(dialog.view["Resolution"].items[dialog.view["Resolution"].item_index], "1/5000");
  // 10 - 32768 / 5000 = 3.4464 degrees is 17.232 thousand steps, which rounds to 17. That gives
  // offset -17, base 17000 / 5000 = 3.4 and the middle 3.4 + 6.5536 = 9.9536. The latitude goes
  // the same way from 43.4464 through 217.232 to 49.9536.
  EXPECT_EQ(dialog.view["Longitude"].text, "9.9536");
  EXPECT_EQ(dialog.view["Latitude"].text, "49.9536");
  EXPECT_EQ(dialog.divisor, 12);
  EXPECT_EQ(dialog.longitude_offset, -17);
  EXPECT_EQ(dialog.latitude_offset, -217);
  EXPECT_DOUBLE_EQ(dialog.longitude_base, 3.4);
  EXPECT_DOUBLE_EQ(dialog.latitude_base, 43.4);
  EXPECT_DOUBLE_EQ(dialog.steps_per_degree, 5000);
  EXPECT_EQ(dialog.view["InfoDegreeRange"].text, "13.107");
  // One step of 1/5000 degree is 22.2 m north-south, and shorter east-west at 50 degrees north.
  EXPECT_EQ(dialog.view["InfoResolution"].text.substr(0, 6), "22.235");
  EXPECT_EQ(dialog.view["InfoRange"].text.substr(0, 6), "1457.2");
  // The cosine is taken at the latitude shown, not the one first meant: 22.235 x cos(49.9536) is
  // about 14.306, while cos(50) would give 14.29.
  EXPECT_EQ(dialog.view["InfoCosResolution"].text.substr(0, 5), "14.30");
  EXPECT_TRUE(dialog.view["InfoRange"].read_only);

  dialog.Button1Click();
  EXPECT_EQ(dialog.modal_result, 1);
}

TEST(GpsSettings, ResolutionsGiveDivisorAndValidRange) {
  const struct {
    const char* resolution;
    uint16_t divisor;
    const char* valid_range;
  } cases[] = {{"1/60000", 1, "1.09225"}, {"1/5000", 12, "13.107"}, {"1/100", 600, "655.35"}};
  for (const auto& c : cases) {
    GpsSettingsPresenter dialog;
    Choose(dialog, c.resolution);
    // The valid range is 65535 steps in degrees: 65535 / 60000 = 1.09225 for divisor 1, and 65535
    // / 100 = 655.35 for divisor 600.
    EXPECT_EQ(dialog.divisor, c.divisor) << c.resolution;
    EXPECT_EQ(dialog.view["InfoDegreeRange"].text, c.valid_range) << c.resolution;
  }
}

TEST(GpsSettings, OffsetsRoundHalvesAwayFromZero) {
  // At 1/250 the lower edge is the reference minus 131.072 degrees; an edge of +-10 degrees is
  // 2.5 thousand steps.
  const struct {
    const char* reference;
    int16_t offset;
  } cases[] = {{"141.072", -3}, {"121.072", 3}};
  for (const auto& c : cases) {
    GpsSettingsPresenter dialog;
    // The reference must be in place before Choose, whose handler reads it. 141.072 - 131.072 = 10
    // degrees is 2500 steps; 2.5 rounds to 3, so the offset is -3 and the base 12. 121.072 mirrors
    // this with -2.5 and offset 3.
    dialog.view["Longitude"].text = c.reference;
    Choose(dialog, "1/250");
    EXPECT_EQ(dialog.longitude_offset, c.offset) << c.reference;
    EXPECT_DOUBLE_EQ(dialog.longitude_base, -1000.0 * c.offset / dialog.steps_per_degree) << c.reference;
  }
}

TEST(GpsSettings, ReferencesOffTheGlobeOrNoNumbersAreRefusedAndChangeNothing) {
  const struct {
    const char* control;
    const char* text;
    const char* message;
  } cases[] = {{"Longitude", "1e999", kGpsLongitudeRefused},  {"Longitude", "-1000", kGpsLongitudeRefused},
               {"Longitude", "180.001", kGpsLongitudeRefused}, {"Longitude", "12abc", kGpsLongitudeRefused},
               {"Longitude", "", kGpsLongitudeRefused},        {"Latitude", "95", kGpsLatitudeRefused},
               {"Latitude", "-90,5", kGpsLatitudeRefused},     {"Latitude", "north", kGpsLatitudeRefused}};
  for (const auto& c : cases) {
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    GpsSettingsPresenter dialog;
    dialog.view[c.control].text = c.text;
    dialog.Button1Click();
    EXPECT_EQ(dialog.modal_result, 0) << c.text;
    // The refused text stays in the field, so the user can correct it instead of typing it again.
    EXPECT_EQ(dialog.view[c.control].text, c.text);
    EXPECT_EQ(dialog.view[c.control].color, gui::ControlColor::Red) << c.text;
    EXPECT_EQ(dialog.view.focus, c.control) << c.text;
    ASSERT_EQ(ui.shown().size(), 1u) << c.text;
    EXPECT_EQ(ui.shown()[0].text, c.message);
    // The results still describe what the dialog showed before.
    EXPECT_EQ(dialog.longitude_offset, -17) << c.text;
    EXPECT_EQ(dialog.latitude_offset, -217) << c.text;

    // Corrected, the entry is taken and the field is no longer red.
    dialog.view[c.control].text = "-45";
    dialog.Button1Click();
    EXPECT_EQ(dialog.modal_result, 1) << c.text;
    EXPECT_EQ(dialog.view[c.control].color, gui::ControlColor::Normal) << c.text;
    EXPECT_EQ(ui.shown().size(), 1u) << c.text;
  }
}

TEST(GpsSettings, EdgesOfTheGlobeAndTheDialogsOwnTextsAreTaken) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  GpsSettingsPresenter dialog;
  dialog.view["Longitude"].text = "-180";
  dialog.view["Latitude"].text = "90";
  dialog.Button1Click();
  EXPECT_EQ(dialog.modal_result, 1);

  // At 1/120 the grid's centres lie 8.3 degrees apart: 180 degrees east is shown as 181.4, which
  // OK takes as it is.
  GpsSettingsPresenter coarse;
  coarse.view["Longitude"].text = "180";
  // 180 - 32768 / 120 = -93.067 degrees is -11.168 thousand steps, rounded to -11. The base
  // becomes -91.667 and the middle 181.4.
  Choose(coarse, "1/120");
  EXPECT_EQ(coarse.view["Longitude"].text.substr(0, 5), "181.4");
  coarse.Button1Click();
  EXPECT_EQ(coarse.modal_result, 1);
  EXPECT_EQ(coarse.longitude_offset, 11);

  // A stored setting far off the globe is shown and kept.
  GpsSettingsPresenter stored;
  // The latitude offset comes before the longitude offset. With divisor 1 the base is 32767000 /
  // 60000 = 546.117 degrees, and half the range adds 0.546.
  stored.LoadSettings(1, -32767, 0, 0, 0);
  EXPECT_EQ(stored.view["Latitude"].text.substr(0, 6), "546.66");
  stored.Button1Click();
  EXPECT_EQ(stored.modal_result, 1);
  EXPECT_EQ(stored.latitude_offset, -32767);
  EXPECT_TRUE(ui.shown().empty());
}

TEST(GpsSettings, LoadSettingsShowsStoredReferenceOrKeepsTheDefaults) {
  GpsSettingsPresenter loaded;
  Choose(loaded, "1/100");
  loaded.LoadSettings(12, -217, -17, 0, 0);
  EXPECT_EQ(loaded.view["Resolution"].items[loaded.view["Resolution"].item_index], "1/5000");
  EXPECT_EQ(loaded.view["Latitude"].text, "49.9536");
  EXPECT_EQ(loaded.view["Longitude"].text, "9.9536");
  EXPECT_EQ(loaded.latitude_offset, -217);
  EXPECT_EQ(loaded.longitude_offset, -17);

  const struct {
    uint16_t divisor, further1, further2;
  } ignored[] = {{0, 0, 0}, {7, 0, 0}, {12, 1, 0}, {12, 0, 1}, {60000 / 2, 0, 0} /* 1/2 is not listed */};
  for (const auto& c : ignored) {
    GpsSettingsPresenter dialog;
    // The offsets of -100 differ from the defaults, so a setting that was wrongly accepted would
    // show in the latitude text.
    dialog.LoadSettings(c.divisor, -100, -100, c.further1, c.further2);
    EXPECT_EQ(dialog.divisor, 12) << c.divisor;
    EXPECT_EQ(dialog.view["Latitude"].text, "49.9536") << c.divisor;
  }
}

TEST(GpsSettings, NumbersUseTheUsersDecimalSeparator) {
  GpsSettingsPresenter dialog(',');
  EXPECT_EQ(dialog.view["Longitude"].text, "9,9536");
  EXPECT_EQ(dialog.view["InfoDegreeRange"].text, "13,107");
  dialog.view["Latitude"].text = "48,5";
  dialog.ResolutionChange();
  EXPECT_EQ(dialog.latitude_offset, -210);  // 48.5 - 6.5536 = 41.9464 degrees: 209.7 thousand steps
  EXPECT_EQ(dialog.view["Latitude"].text, "48,5536");
  dialog.Button2Click();
  EXPECT_EQ(dialog.modal_result, 2);
}

}  // namespace
}  // namespace qv

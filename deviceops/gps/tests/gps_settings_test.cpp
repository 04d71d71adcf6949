#include "deviceops/gps/gps_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qv {
namespace {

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
    EXPECT_EQ(dialog.divisor, c.divisor) << c.resolution;
    EXPECT_EQ(dialog.view["InfoDegreeRange"].text, c.valid_range) << c.resolution;
  }
}

TEST(GpsSettings, OffsetsRoundHalvesAwayFromZeroAndStayWithinSixteenBits) {
  // At 1/125 the lower edge is the reference minus 262.144 degrees; an edge of +-20 degrees is
  // 2.5 thousand steps.
  const struct {
    const char* reference;
    const char* resolution;
    int16_t offset;
  } cases[] = {{"282.144", "1/125", -3},
               {"242.144", "1/125", 3},
               // Far outside the globe: the word stays the negation of an offset that fits.
               {"-1000", "1/60000", 32767},
               {"1000", "1/60000", -32767}};
  for (const auto& c : cases) {
    GpsSettingsPresenter dialog;
    dialog.view["Longitude"].text = c.reference;
    Choose(dialog, c.resolution);
    EXPECT_EQ(dialog.longitude_offset, c.offset) << c.reference;
    EXPECT_DOUBLE_EQ(dialog.longitude_base, -1000.0 * c.offset / dialog.steps_per_degree) << c.reference;
  }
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

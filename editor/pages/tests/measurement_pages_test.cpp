/*
 * Checks the page of a measurement: its times and comment, and the button that runs calculation
 * rules on its data. The fixture adds one measurement to the document, and the tests change it
 * directly before calling Show. The button test supplies its own data file, rule file and disk
 * figures, then reads from ui.shown() the dialogs and messages in the order they appeared.
 */
#include "editor/pages/measurement_pages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "editor/pages/tests/page_fixture.h"
#include "model/files/disk_space.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "platform/day_count_date.h"

namespace qv::editor {
namespace {

class MeasurementPageTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    node = document.AddMeasurement(1);
    measurement = document.GetMeasurement(node);
    measurement->Comment = "first\r\nsecond";
  }

  MeasurementPage page{view, services};
  TreeNode* node = nullptr;
  tMeasurementNode* measurement = nullptr;
};

TEST_F(MeasurementPageTest, TimesAreEmptyWhenNotSet) {
  measurement->SetupTime = ToDayCount({2024, 3, 9, 14, 5, 30});
  Show(page, node);
  EXPECT_EQ(view["MeasurementStart"].text, "2024-03-09 14:05:30");
  EXPECT_EQ(view["MeasurementSync"].text, "");
  EXPECT_EQ(view["MeasurementStop"].text, "");
  EXPECT_EQ(view["MeasurementComment"].text, "first\r\nsecond");

  // The callback is set after the page was built, so the page has to look it up when it is filled.
  // The cast drops the half day of 45000.5.
  services.date_time_text = [](double days) { return "day " + std::to_string(static_cast<int>(days)); };
  measurement->SavedTime = 45000.5;
  Show(page, node);
  EXPECT_EQ(view["MeasurementStop"].text, "day 45000");
}

TEST_F(MeasurementPageTest, TheCommentIsStoredUnlessASettingMakesItReadOnly) {
  tDevice* device = EveryItemDevice();
  ASSERT_NE(device, nullptr);
  device->LastProgramTime = 1;
  Show(page, node);
  EXPECT_FALSE(view["MeasurementComment"].read_only);
  view["MeasurementComment"].text = "edited";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(measurement->Comment, "edited");
  EXPECT_TRUE(document.Modified);
  // A comment belongs to the measurement, so the device's marker stays at 1.
  EXPECT_EQ(device->LastProgramTime, 1.0);

  WriteSettingInteger("Options", "MeasurementCommentReadOnly", 1);
  // Show has to run again for the box to pick up the setting.
  Show(page, node);
  EXPECT_TRUE(view["MeasurementComment"].read_only);
  view["MeasurementComment"].text = "typed anyway";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(measurement->Comment, "edited");
  // Modified was true after the first edit and is false now, so in these tests it speaks for the
  // latest round alone.
  EXPECT_FALSE(document.Modified);
}

TEST_F(MeasurementPageTest, TheCalculationButtonRunsTheChosenRules) {
  // One 8-bit signal with three samples.
  measurement->Signals[0].Name = "V";
  measurement->Signals[0].DataType = SampleType::U8;
  measurement->Signals[0].SampleSize = 1;
  measurement->SampleCount = 3;
  measurement->SampleInterval.Set(-3, 10.0);
  measurement->Data.DataFileName = settings.File("run.dat");
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the page can use it.
  std::ofstream(measurement->Data.DataFileName, std::ios::binary) << "\x01\x02\x03";
  measurement->Data.DataSize = 3;
  ASSERT_TRUE(SetDirectory("Calc", settings.File("")));
  const std::string rules = settings.File("x.cdf");
  std::ofstream(rules, std::ios::binary) << "[Rules]\nDef0=B,no_such_module\nInclude=*\n";
  // Fixed disk figures, with 2^40 bytes free, keep the result independent of the machine that runs
  // the test; the override ends with the scope.
  ScopedOverride<DiskQuery> disk{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                   f.free_available = f.total = f.total_free = uint64_t(1) << 40;
                                   f.cluster_size = 4096;
                                   f.sector_size = 512;
                                   return true;
                                 }};
  Show(page, node);

  // Cancelled: nothing runs.
  ui.AnswerText(std::nullopt);
  page.MeasurementCalcButtonClick();
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, kCalcDefinitionTitle);
  EXPECT_EQ(ui.shown()[0].filter, kCalcDefinitionFilter);
  EXPECT_EQ(ui.shown()[0].text, GetDirectory("Calc"));

  ui.AnswerText(rules);
  page.MeasurementCalcButtonClick();
  // The list keeps growing: entry 0 is the cancelled file dialog, entry 1 the second one and entry
  // 2 the error message.
  ASSERT_EQ(ui.shown().size(), 3u);
  EXPECT_EQ(ui.shown()[2].text, "Error #3 during execution of " + rules + "!");
  EXPECT_EQ(ui.shown()[2].caption, "Calculation");
  EXPECT_EQ(ui.shown()[2].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(document.MeasurementsRoot()->ChildCount(), 1u);

  // Without a measurement selected the button does nothing.
  document.Select(document.MeasurementsRoot());
  page.MeasurementCalcButtonClick();
  EXPECT_EQ(ui.shown().size(), 3u);
}

}  // namespace
}  // namespace qv::editor

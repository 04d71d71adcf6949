/*
 * Drives the save dialog through real Qt clicks and key presses against a host whose answers the
 * test sets, so that the wiring from button to rule to host is tested without a file dialog or a
 * saved document. One form is cancelled, then completed; a second one is built over an empty
 * recording.
 */
#include "chartwin/online/qt/save_measurement_form.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace qv::chartwin {
namespace {

struct Host : SaveRecordingHost {
  // Starts as nullopt, which stands for a cancelled file dialog until the test sets a name.
  std::optional<std::string> AskFile(const std::string&) override { return answer; }
  void Error(const std::string&, const std::string&) override {}
  bool Confirm(const std::string&, const std::string&) override { return true; }
  bool OpenElsewhere(const std::string&) override { return false; }
  bool SaveDocument(const std::string&) override { return true; }
  void SetFileName(const std::string& file) override { file_name = file; }
  void DetachData() override { ++detached; }
  std::optional<std::string> answer;
  std::string file_name;
  int detached = 0;
};

TEST(SaveMeasurementForm, ButtonsRunTheRulesAndAnEmptyRecordingOffersOnlyCancel) {
  tMeasurement m;
  m.SampleCount = 10;
  Host host;
  {
    TSaveMeasurementForm form(host, m);
    form.show();
    QTest::mouseClick(form.findChild<QPushButton*>("SaveAnalyzeButton"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);  // the file dialog was cancelled: it stays open
    host.answer = "/tmp/x.krx";
    QTest::keyClicks(form.findChild<QPlainTextEdit*>("Comment"), "note");
    QTest::mouseClick(form.findChild<QPushButton*>("SaveNewButton"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Rules().Comment, "note");
    EXPECT_EQ(host.file_name, "/tmp/x.krx");
    EXPECT_EQ(host.detached, 1);
  }
  // The second form is not shown, so the buttons must have their enabled state from construction
  // alone.
  m.SampleCount = 0;
  TSaveMeasurementForm empty(host, m);
  for (const char* name : {"SaveNewButton", "SaveAnalyzeButton", "DiscardButton"}) {
    EXPECT_FALSE(empty.findChild<QPushButton*>(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(empty.findChild<QPushButton*>("CancelButton")->isEnabled());
}

}  // namespace
}  // namespace qv::chartwin

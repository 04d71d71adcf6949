/*
 * Tests the wave settings dialog and the sound commands of the chart window's menu. The first test
 * drives the real dialog over its presenter with typed keys and mouse clicks. The second opens an
 * offline chart window, swaps in a player that only logs and a callback that answers the dialog,
 * then follows one signal from the menu through the settings and the written file to the player.
 * Both read the outcome from recorded calls, so no sound plays.
 */
#include "chartwin/sound/qt/chart_sound_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/window/qt/chart_form.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

TEST(WaveFormDialog, ShowsTheSettingsAndKeepsABadRateFromClosingIt) {
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  gui::ViewModel view;
  WaveFormPresenter presenter(view);
  // The 2 is a zero-based index into the five names, so the third one, Sawtooth, is preselected;
  // the 4 ends up in ScaleEdit.
  presenter.Fill({"Sinus", "Square", "Sawtooth", "Triangle", "buzz"}, 2, 4, "", "km/h");
  TWaveForm form(presenter);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Wave-Settings for Frequency Signal");
  EXPECT_EQ(form.findChild<QLabel*>("UserUnit")->text(), "Hz = km/h");
  EXPECT_EQ(form.findChild<QLineEdit*>("ScaleEdit")->text(), "4");
  auto* wave_form = form.findChild<QComboBox*>("WaveFormComboBox");
  EXPECT_EQ(wave_form->count(), 5);
  EXPECT_EQ(wave_form->currentText(), "Sawtooth");
  auto* rate = form.findChild<QComboBox*>("SampleRateComboBox");
  EXPECT_EQ(rate->currentText(), "44100");
  // Selecting all first makes the typed text replace 44100 instead of being inserted into it.
  rate->lineEdit()->selectAll();
  QTest::keyClicks(rate->lineEdit(), "fast");
  QTest::mouseClick(form.findChild<QPushButton*>("OkButton"), Qt::LeftButton);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "'fast' is not a valid integer value (a whole number from -2147483648 to 2147483647)");
  EXPECT_TRUE(form.isVisible());
  rate->lineEdit()->selectAll();
  QTest::keyClicks(rate->lineEdit(), "22050");
  QTest::mouseClick(form.findChild<QPushButton*>("OkButton"), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(presenter.Rate, 22050);
  EXPECT_EQ(presenter.WaveForm, 2);
}

// Logs each call as text, with the loop flag as the prefix. The log is borrowed, so it must
// outlive the window that owns the player.
struct Player : SoundPlayer {
  explicit Player(std::vector<std::string>* log) : log(log) {}
  bool Play(const std::string& file, bool loop, std::string*) override {
    log->push_back((loop ? "loop " : "play ") + file);
    return true;
  }
  void Stop() override { log->push_back("stop"); }
  std::vector<std::string>* log;
};

TEST(ChartSoundMenu, TheCurveMenuPlaysStopsAndRepeatsTheSelectedSignal) {
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  test::AddShownMeasurement(document, data.measurement);
  ChartWindowServices services;
  std::unique_ptr<TKoraxChartForm> owner = OpenOfflineChart(document, "doc.krx", 0, services);
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();

  QAction* play = form->MenuItem("PlaySoundMenuItem");
  QAction* again = form->MenuItem("PlaySoundAgainMenuItem");
  QAction* stop = form->MenuItem("StopSoundMenuItem");
  QAction* repeat = form->MenuItem("RepeatSoundMenuItem");
  ASSERT_TRUE(play && again && stop && repeat);
  EXPECT_TRUE(play->isEnabled() && again->isEnabled() && repeat->isEnabled());
  EXPECT_TRUE(form->MenuItem("ExportSoundMenuItem")->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(repeat->isChecked());
  EXPECT_EQ(play->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));

  std::vector<std::string> log;
  form->Sound().SetPlayer(std::make_unique<Player>(&log));
  int dialogs = 0;
  // Stands in for the modal dialog: it types a rate into the view and returns what the presenter's
  // OK handler says.
  form->Sound().ShowWaveForm = [&](WaveFormPresenter& presenter) {
    ++dialogs;
    presenter.View()["SampleRateComboBox"].text = "1000";
    return presenter.OkClick();
  };
  SoundSettings() = {};
  // The speed signal v (km/h) sounds as a tone: 10 s at 1000 per second.
  form->SlotControl().Control().SelectSlot(form->ChartDocument().SignalNodes().at(1)->Slot);
  play->trigger();
  // The samples are written on the window's worker; the sound plays once they are.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty(); }));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "loop " + form->Sound().SoundFile());
  // A 44-byte wave header, then 10 s * 1000 samples * 2 bytes = 20000 bytes.
  EXPECT_EQ(std::filesystem::file_size(form->Sound().SoundFile()), 44u + 20000u);
  EXPECT_TRUE(stop->isEnabled());
  stop->trigger();
  EXPECT_FALSE(stop->isEnabled());
  again->trigger();
  // The third entry is the new play, after "loop" and "stop".
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 3; }));
  EXPECT_FALSE(repeat->isChecked());
  // Still one dialog: playing again reuses the settings already answered.
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(log.back(), "play " + form->Sound().SoundFile());
  repeat->trigger();
  EXPECT_TRUE(form->Sound().Repeat);
  // Copied because the window, and its sound object, are gone when the path is checked.
  const std::string file = form->Sound().SoundFile();
  // Destroyed by hand while the log still exists, since closing writes a last "stop" to it.
  owner.reset();
  EXPECT_FALSE(FileExists(file)) << "the window's sound file goes with it";
  EXPECT_EQ(log.back(), "stop");
  // These settings outlive the window, so they are reset for later tests.
  SoundSettings() = {};
}

}  // namespace
}  // namespace qv::chartwin

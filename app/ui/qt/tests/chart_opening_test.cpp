// The chart window as the program shows it: modally, through its own modal display, in place of the
// main window. Every command of its menus keeps the window open, with the user's work in it; only
// the commands that close the window end the display, and they go through its close protocol.
#include "app/ui/qt/chart_opening.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/qt/main_form.h"
#include "app/ui/qt/tests/saved_measurement_document.h"
#include "chartwin/online/online_live.h"
#include "chartwin/online/qt/save_measurement_form.h"
#include "chartwin/online/tests/online_fakes.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"
#include "gui/qt/modal_display.h"
#include "model/document/document_file.h"
#include "model/driver/driver_directory.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"
#include "platform/scoped_override.h"
#include "testing/fake_device_manager_client.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

// The enabled, visible commands of the window's menu bar, submenus included, by object name.
std::vector<std::string> MenuCommands(chartwin::TKoraxChartForm& form) {
  std::vector<std::string> names;
  std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
    for (QAction* action : actions) {
      if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
      if (QMenu* sub = action->menu()) {
        walk(sub->actions());
        continue;
      }
      if (!action->objectName().isEmpty()) names.push_back(action->objectName().toStdString());
    }
  };
  if (auto* bar = form.findChild<QMenuBar*>("MainMenu")) walk(bar->actions());
  return names;
}

// What happened to the window shown modally while one command ran.
struct Outcome {
  bool still_open = false;       // the display went on after the command, with the window shown
  bool close_asked = false;      // the window got a close event (its close protocol ran)
  bool recording_asked = false;  // the save-or-discard question came
};

// Plays the user on the chart window the program shows: once its modal display runs, `command` is
// triggered; a moment later (still inside the display, unless it ended) the window is checked and
// closed. Every dialog a command opens is cancelled; the recording question too while the command
// runs, and answered with Discard when the test closes the window.
class ChartUser {
 public:
  explicit ChartUser(std::string command) : command_(std::move(command)) {}

  // Runs show() (which shows the chart modally and returns when it ended) and reports.
  Outcome Run(const std::function<void()>& show) {
    ScopedOverride<gui::ModalAnswer> answers(gui::SetModalAnswer, [this](QWidget& window) -> std::optional<int> {
      if (auto* chart = dynamic_cast<chartwin::TKoraxChartForm*>(&window)) {
        // The program's own modal display runs; the command goes in once it does.
        chart_ = chart;
        chart->installEventFilter(&close_seen_);
        QTimer::singleShot(0, &close_seen_, [this] { Trigger(); });
        return std::nullopt;
      }
      if (auto* save = dynamic_cast<chartwin::TSaveMeasurementForm*>(&window)) {
        outcome_.recording_asked = true;
        if (closing_) {
          if (QWidget* discard = save->findChild<QWidget*>("DiscardButton")) QMetaObject::invokeMethod(discard, "click");
          return save->result();
        }
      }
      return 0;  // cancelled
    });
    show();
    ended_ = true;
    return outcome_;
  }

 private:
  struct CloseSeen : QObject {
    bool* seen = nullptr;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Close && seen != nullptr) *seen = true;
      return false;
    }
  };

  void Trigger() {
    close_seen_.seen = &outcome_.close_asked;
    QAction* action = chart_ != nullptr ? chart_->findChild<QAction*>(QString::fromStdString(command_)) : nullptr;
    ASSERT_NE(action, nullptr) << command_;
    action->trigger();
    QTimer::singleShot(0, &close_seen_, [this] { CheckAndClose(); });
  }

  void CheckAndClose() {
    if (ended_) return;  // the display ended with the command
    outcome_.still_open = chart_ != nullptr && chart_->isVisible();
    if (chart_ == nullptr) return;
    close_seen_.seen = nullptr;
    closing_ = true;
    if (chart_->State() == chartwin::OnlineState::Recording) chart_->SetOnlineState(chartwin::OnlineState::Stopped);
    if (!chart_->close()) {
      ADD_FAILURE() << command_ << ": the window would not close afterwards";
      chart_->deleteLater();
    }
  }

  std::string command_;
  QPointer<chartwin::TKoraxChartForm> chart_;
  CloseSeen close_seen_;
  Outcome outcome_;
  bool closing_ = false;
  bool ended_ = false;
};

// The commands that close the window; every other one keeps it.
bool ClosesTheWindow(const std::string& command) { return command == "CloseMenuItem" || command == "CloseFileItem"; }

class ChartOpeningTest : public ::testing::Test {
 protected:
  testing::SettingsScope settings;
  ScriptedUserInterface user_interface;
  UserInterfaceScope interface_scope{user_interface};
  testing::FakeDeviceManagerClient client;
  DriverDirectory drivers{&client};
  testing::ScratchDirectory folder;
};

using testing_support::SavedMeasurementDocument;

// View > Diagram on a measurement: every command of every menu of the chart window, its dialogs
// cancelled, leaves the window open in the program's modal display (Diagram > Variables... hides
// it while the editor is open and shows it again); the closing commands end the display through
// the window's close protocol, and the main window comes back.
TEST_F(ChartOpeningTest, EveryMenuCommandOfAnOfflineChartKeepsTheWindowOrClosesItThroughItsProtocol) {
  const std::string file = SavedMeasurementDocument(folder);
  TMainForm form([] { return false; }, &drivers);
  form.show();
  editor::TMDIChild* child = form.OpenDocument(file, true);
  ASSERT_NE(child, nullptr);

  std::vector<std::string> commands;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm& chart) { commands = MenuCommands(chart); });
    form.Item("ChartMenuItem")->trigger();
  }
  ASSERT_FALSE(commands.empty());
  ASSERT_NE(std::find(commands.begin(), commands.end(), "Variablen1"), commands.end());
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    ChartUser user(command);
    const Outcome outcome = user.Run([&] { form.Item("ChartMenuItem")->trigger(); });
    if (ClosesTheWindow(command)) {
      EXPECT_FALSE(outcome.still_open);
      EXPECT_TRUE(outcome.close_asked);
    } else {
      EXPECT_TRUE(outcome.still_open);
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(child->document().GetFirstMeasurement()->ChartWindow, nullptr);
  }
}

// An online chart holding a recording not saved yet, shown by the program's modal display: no
// command drops the recording without the question; the closing commands ask it (and, cancelled,
// keep the window), every other command keeps the window.
TEST_F(ChartOpeningTest, EveryMenuCommandOfAnOnlineChartWithAnUnsavedRecordingKeepsItOrAsks) {
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &chartwin::test::HundredMiB};
  TMainForm form([] { return false; }, &drivers);
  form.show();
  std::vector<std::string> commands;
  for (size_t round = 0;; ++round) {
    Document document;
    document.RecordingOptions.ForceAsync = true;
    document.RecordingOptions.UseDifferentSamplingRate = true;
    document.RecordingOptions.SamplingRate = 0.01;
    tDevice device;
    device.Port = tSimpleString("COM1");
    device.SampleCounter.TimeBase.Set(-2, 1.0);
    device.SampleCounter.Channel = 0xE0;
    device.MaxOnlineChannels = 16;
    device.Driver = tSimpleString("F6B");
    tAnalogIn speed;
    speed.Name = tSimpleString("speed");
    speed.TypeCode = InputType::Analog;
    speed.Channel = 0x61;
    speed.Used = 1;
    speed.ScalePhys0 = 0, speed.ScaleRaw0 = 0, speed.ScalePhys1 = 1, speed.ScaleRaw1 = 1;
    device.Inputs = {&speed};
    auto logger = std::make_unique<chartwin::test::FakeLogger>();
    chartwin::test::FakeLogger* fake = logger.get();
    std::unique_ptr<chartwin::TKoraxChartForm> owner = chartwin::OpenOnlineChart(
        document, "doc.krx", *chartwin::CreateOnlineMeasurement(document, {"speed"}), device, false, form,
        std::move(logger));
    // Watches whether anything but the owner destroys the window.
    QPointer<chartwin::TKoraxChartForm> chart(owner.get());
    ASSERT_NE(chart, nullptr);
    // A recording of a few samples, stopped, not saved.
    ASSERT_TRUE(chart->SetOnlineState(chartwin::OnlineState::Recording));
    for (uint8_t counter : {5, 6, 7, 8}) fake->answers.push_back({counter, 0x10, 0x00});
    for (int i = 0; i < 6; ++i) chart->Online()->Session().Poll();
    ASSERT_TRUE(chart->SetOnlineState(chartwin::OnlineState::Stopped));
    ASSERT_TRUE(chart->SetOnlineState(chartwin::OnlineState::Offline));
    ASSERT_GT(chart->Online()->Measurement().SampleCount, 0u);

    if (round == 0) {
      commands = MenuCommands(*chart);
      ASSERT_FALSE(commands.empty());
      owner.reset();
      continue;
    }
    if (round > commands.size()) {
      owner.reset();
      break;
    }
    const std::string& command = commands[round - 1];
    SCOPED_TRACE(command);
    ChartUser user(command);
    const Outcome outcome = user.Run([&] { ShowChartModally(form, *chart); });
    // The window is there until the program destroys it after the display.
    if (chart == nullptr) static_cast<void>(owner.release());  // gone already: nothing left to own
    ASSERT_NE(chart, nullptr);
    if (ClosesTheWindow(command)) {
      EXPECT_TRUE(outcome.close_asked);
      EXPECT_TRUE(outcome.recording_asked);  // the recording question came before anything went
    }
    // Cancelled, the question keeps the window, and so does every other command.
    EXPECT_TRUE(outcome.still_open);
    EXPECT_TRUE(form.isVisible());
    owner.reset();
  }
}

}  // namespace
}  // namespace qv::app

// KORAX as the program puts it together, with the device manager program on a private bus and a
// simulated MX40R logger holding a recording behind COM2: start-up reaching the manager, and the main
// window's read-out.
// Each test needs a process of its own (ctest runs them so): the bus library reads the session bus
// address once per process.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QInputDevice>
#include <QListWidget>
#include <QPushButton>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <signal.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/ui/device_programming.h"
#include "app/ui/qt/korax_program.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/program_hooks.h"
#include "app/ui/qt/splash_form.h"
#include "devclient/qdm_client.h"
#include "devclient/qdm_notify_event.h"
#include "deviceops/qt/read_measurement_form.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/tests/window_thread_watch.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/file_io.h"
#include "platform/registry.h"
#include "platform/scoped_override.h"
#include "testing/child_process.h"
#include "testing/device_manager_on_bus.h"
#include "testing/logger_parameter_document.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_memory.h"

namespace qv::app {
namespace {

using testing::SimulatedLoggerMemory;

// Stores its argument as the string "Saved" under Software\ReadOutTest.
constexpr const char* kArgumentRecorder = R"(
    .module builtins
    .string path "HKCU\\Software\\ReadOutTest\\Saved"
  .function main
    args 1
    push0
    rtop 0
    pushabs path
    pushloc 0
    setn 2
    ext 0:251
    drop
    ret 1
)";

class KoraxProgramOnBus : public ::testing::Test {
 public:
  void SetUp() override {
    env = std::make_unique<testing::DeviceManagerOnBus>(QV_QVDEVMAN);
    ASSERT_TRUE(env->ok());
    // The MX40R driver with its inputs, so that a recording has named signals. (A device keeps its
    // recording lists in a document only together with its trigger items.)
    env->install.WriteFile("drivers.ini",
                           "[Drivers]\r\nDriver0=\"MX40\",\"mx40\",\"x\",1\r\nDriver1=\"MX40R\",\"mx40r\",\"z\",3\r\n");
    std::string description = "[Info]\r\nId=MX40R\r\nDriver=F6B\r\n[English]\r\nShortName=MX40R\r\n"
                              "LongName=Logger MX40R\r\n[Properties]\r\nAnalogInCount=3\r\nTrigCount=1\r\n";
    for (int i = 0; i < 3; ++i) {
      description += "AnalogIn" + std::to_string(i) + "=" + std::to_string(i + 1) +
                     ",unused,0,0,65535,10,0,0,100,10,3,0,100\r\n";
    }
    env->install.WriteFile("mx40r.DAT", description);
    ASSERT_TRUE(env->StartManager());
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) QdmDestroy();  // whatever a failed test left connected
    env.reset();
  }

  // A recording of the logger on COM2, with the parameter document it was programmed with.
  void LoadRecording(const DriverDirectory& drivers) {
    SimulatedLoggerMemory memory;
    memory.SetIdentity("MX40R", 300);
    memory.SetConfiguration({0x1000, 0x9000, 0x9000, 0xB000, 0, {1, 2}, {3}});
    memory.SetWritePointers(0x3000, 0x9400);
    memory.SetMeasurementIdentity("recid001");
    SimulatedLoggerMemory::Header header;
    std::string error;
    ASSERT_TRUE(testing::LoggerParameterDocument(drivers, scratch.File("parameters.krx"), header.document, &error))
        << error;
    header.identity_copy = "recid001";
    header.file_name = "run.krx";
    memory.SetHeader(header);
    memory.SetSampling(4, 40);
    memory.Write(0x2000, std::string("\0\x01\xFF\0ab", 6));
    memory.SetDword("SY", 0);
    memory.LoadInto(env->loggers[1].logger);
  }

  // Save as with the device manager told to end during it (see its definition).
  void EndManagerDuringSaveAs(bool copy);

  testing::SettingsScope settings;  // first, so that the manager started later shares its registry
  std::unique_ptr<testing::DeviceManagerOnBus> env;
  testing::ScratchDirectory scratch;
};

// Start-up in normal mode: the splash is on the screen while the device manager is reached (which may
// start it), and the drivers then read the manager's device list.
TEST_F(KoraxProgramOnBus, TheSplashIsShownBeforeTheDeviceManagerIsReached) {
  int attempts = 0;
  bool splash_visible = false;
  ScopedOverride<std::function<void()>> watcher(ProgramDevices::SetConnectWatcher, [&] {
    ++attempts;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<TSplashForm*>(widget) && widget->isVisible()) splash_visible = true;
  });
  KoraxProgram program({});
  ASSERT_NE(program.splash(), nullptr);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(splash_visible);
  EXPECT_TRUE(program.drivers().SearchPort("COM2"));
}

// Hardware > Save Measurement: the user searches, picks the logger, updates it and saves its
// recording, the window answering throughout; the configured read-out script runs with the saved file, which the
// main window then shows.
TEST_F(KoraxProgramOnBus, SavingAReadOutFromTheMainWindowRunsTheReadMeasurementScript) {
  KoraxProgram program({});
  program.Start();
  TMainForm& form = program.main_form();
  LoadRecording(program.drivers());
  const testing::AssembledListing assembled = testing::AssembleListing(kArgumentRecorder);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = scratch.File("readout.sxw");
  std::ofstream(script, std::ios::binary) << assembled.Build();
  ASSERT_TRUE(WriteSettingString("Script", "ReadMeasurement", script));
  ASSERT_TRUE(program.drivers().SearchPort("COM2"));

  // (the scratch folder's name may hold "//", which the main window's file names do not)
  const std::string target = std::filesystem::path(scratch.File("Read.krx")).lexically_normal().string();
  int shown = 0;
  {
    gui::ModalAnswerScope answer([&](TDevReadMeasurementForm& window) {
      ++shown;
      auto* list = window.findChild<QListWidget*>("DeviceListBox");
      auto* save = window.findChild<QPushButton*>("ReadButton");
      auto* update = window.findChild<QPushButton*>("UpdateButton");
      auto* search = window.findChild<QPushButton*>("SearchButton");
      if (!list || !save || !update || !search) return static_cast<int>(QDialog::Rejected);
      // The file dialog's answer; every call of Search logger, Update and Save as that waits on the
      // manager or the logger waits beside the window's thread, which goes on running its timers.
      testing::ScriptedWindows user;
      UserInterfaceScope user_scope(user);
      {
        testing::WindowThreadWatched watched;
        QTest::mouseClick(search, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([search] { return search->isEnabled(); }, 60000)) << "the search did not end";
        watched.ExpectTheWindowAnswered("Search logger");
      }
      const QList<QListWidgetItem*> lines = list->findItems("Logger MX40R (COM2)", Qt::MatchExactly);
      if (lines.size() != 1) return static_cast<int>(QDialog::Rejected);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(lines[0]).center());
      // (Update asks the logger a few short questions: it answers them slowly, so that each waits.
      // Save as writes to a disk that takes long to flush each file, the settings among them.)
      for (const auto& [command, button] : {std::pair{"Update", update}, std::pair{"Save as", save}}) {
        testing::WindowThreadWatched watched;
        env->loggers[1].logger.SetAnswerDelay(std::chrono::milliseconds(button == update ? 6 : 0));
        std::optional<ScopedOverride<FileCallFailure>> slow_disk;
        if (button == save) {
          slow_disk.emplace(SetFileCallFailure, [](FileCall call, const char*) {
            if (call == FileCall::kFsync) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return 0;
          });
          user.AnswerText(target);
          // The saved document's window, which opens afterwards, is the window's own work.
          watched.EndWhen([&target] { return std::filesystem::exists(target); });
        }
        QTest::mouseClick(button, Qt::LeftButton);
        watched.ExpectTheWindowAnswered(command);
      }
      return window.result();
    });
    form.Item("Messungauslesen1")->trigger();
  }

  EXPECT_EQ(shown, 1);
  Registry reader;
  std::string saved;
  ASSERT_TRUE(reader.OpenKey("Software\\ReadOutTest", false));
  ASSERT_TRUE(reader.ReadString("Saved", saved));
  EXPECT_EQ(saved, target);
  EXPECT_NE(form.FindDocumentWindow(target), nullptr);
}

// Scripted answers that note each message with the time it was shown, and call chosen once a file
// was chosen to save.
struct TimedWindows : testing::ScriptedWindows {
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    shown_at.push_back(std::chrono::steady_clock::now());
    said.push_back(text);
    return ScriptedWindows::MessageBox(text, caption, flags);
  }
  bool SaveFileDialog(tFileDialog& dialog) override {
    const bool saved = ScriptedWindows::SaveFileDialog(dialog);
    if (saved && chosen) chosen();
    return saved;
  }
  std::vector<std::chrono::steady_clock::time_point> shown_at;
  std::vector<std::string> said;
  std::function<void()> chosen;
};

// Hardware > Save Measurement with the device manager told to end (SIGTERM) while it reads a block of
// a logger turned slow for Save as: of the logger's memory description (copy false: each byte
// answered 40 ms late, the signal 300 ms into its first block of 96 bytes) or of the recording's
// copy (copy true: each byte 25 ms late, the signal 2 s into the copy's first block of up to 510
// bytes). The message names the manager's end once its name has left the bus, not once the block it
// was reading is over, and never an empty logger.
void KoraxProgramOnBus::EndManagerDuringSaveAs(bool copy) {
  KoraxProgram program({});
  program.Start();
  LoadRecording(program.drivers());
  ASSERT_TRUE(program.drivers().SearchPort("COM2"));
  const std::string target = std::filesystem::path(scratch.File("Read.krx")).lexically_normal().string();
  testing::SimulatedLogger& logger = env->loggers[1].logger;
  TimedWindows user;
  std::atomic<size_t> watched_from{SIZE_MAX};  // the logger's lines from which a block read is awaited
  std::atomic<bool> signalled{false};
  std::atomic<int64_t> signalled_ns{0};
  bool save_clicked = false;
  {
    gui::ModalAnswerScope answer([&](TDevReadMeasurementForm& window) {
      auto* list = window.findChild<QListWidget*>("DeviceListBox");
      auto* save = window.findChild<QPushButton*>("ReadButton");
      auto* search = window.findChild<QPushButton*>("SearchButton");
      if (!list || !save || !search) return static_cast<int>(QDialog::Rejected);
      UserInterfaceScope user_scope(user);
      QTest::mouseClick(search, Qt::LeftButton);
      if (!QTest::qWaitFor([search] { return search->isEnabled(); }, 60000)) return static_cast<int>(QDialog::Rejected);
      const QList<QListWidgetItem*> lines = list->findItems("Logger MX40R (COM2)", Qt::MatchExactly);
      if (lines.size() != 1) return static_cast<int>(QDialog::Rejected);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(lines[0]).center());
      // The choice reads the logger's description beside the window: Save as waits for its end.
      if (!QTest::qWaitFor([save] { return save->isEnabled(); }, 60000)) return static_cast<int>(QDialog::Rejected);
      // The moment watched: Save as from the click, or the copy from the choice of the file.
      if (copy) user.chosen = [&] { watched_from = logger.Lines().size(); };
      else watched_from = logger.Lines().size();
      std::thread terminate([&, pid = env->manager->pid()] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const auto seen = [&](const char* command) {
          const std::vector<std::string> lines = logger.Lines();
          for (size_t i = watched_from; i < lines.size(); ++i)
            if (lines[i].starts_with(command)) return true;
          return false;
        };
        const auto await = [&](const char* command) {
          while (!seen(command) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        // The logger turns slow with the moment's first block address, before its block is read.
        await("BA");
        logger.SetAnswerDelay(std::chrono::milliseconds(copy ? 25 : 40));
        await("BG");
        std::this_thread::sleep_for(std::chrono::milliseconds(copy ? 2000 : 300));
        signalled_ns = std::chrono::steady_clock::now().time_since_epoch().count();
        signalled = ::kill(pid, SIGTERM) == 0;
      });
      user.AnswerText(target);
      save_clicked = true;
      QTest::mouseClick(save, Qt::LeftButton);
      // (The message comes within the click's own wait, or once it has ended.)
      if (!QTest::qWaitFor([&] { return !user.said.empty(); }, 120000)) ADD_FAILURE() << "nothing was said";
      terminate.join();
      logger.SetAnswerDelay(std::chrono::milliseconds(0));
      return static_cast<int>(QDialog::Rejected);
    });
    program.main_form().Item("Messungauslesen1")->trigger();
  }
  ASSERT_TRUE(save_clicked);
  ASSERT_TRUE(signalled);
  EXPECT_EQ(env->manager->Wait(), 0);
  env->loggers[1].pty.OpenerKilled();
  const auto tail = [&logger] {
    const std::vector<std::string> all = logger.Lines();
    std::string text = std::to_string(all.size()) + " lines, the last:";
    for (size_t i = all.size() > 40 ? all.size() - 40 : 0; i < all.size(); ++i) text += " [" + all[i] + "]";
    return text;
  };
  ASSERT_FALSE(user.said.empty()) << tail() << "; watched from " << watched_from;
  const std::string said = user.said[0];
  EXPECT_EQ(said.rfind("Cannot save measurement!\nThe device manager ended while the logger was being read", 0), 0u)
      << said;
  const auto signal_time = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(signalled_ns.load()));
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(user.shown_at[0] - signal_time);
  // The rest of the block under way would have held the message for 3.5 s or more.
  EXPECT_LE(after.count(), 2000) << said;
}

TEST_F(KoraxProgramOnBus, AManagerToldToEndWhileSaveAsReadsTheDescriptionIsNamedAtOnce) {
  EndManagerDuringSaveAs(false);
}

TEST_F(KoraxProgramOnBus, AManagerToldToEndWhileSaveAsCopiesIsNamedAtOnce) { EndManagerDuringSaveAs(true); }

}  // namespace
}  // namespace qv::app

#include <QLabel>
#include <QMenuBar>

#include "app/scripting/script_host.h"
#include "app/ui/qt/script_chart_host.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"
#include "model/document/document_file.h"
#include "model/driver/add_device.h"

namespace qv::app {
namespace {

// Shows the online chart of the active document's logger (chart function 22, 1) with an event
// function; on the first event the event function registers a sample function for the online
// state, and that one writes "sample" into the window's info line.
constexpr const char* kOnlineChartScript = R"(
    .module builtins
    .module KORAX 109
    .number online 1
    .number forward 4
    .number onlineSamples 1101
    .number infoText 1201
    .number zero 0
    .string sampled "sample"
  .function main
    push0
    rtop 0
    pushabs online
    pushabs zero
    pushfn event
    setn 3
    ext KORAX:22
    aresult
    store
    ret 0
  .function event
    args 1
    push0
    rtop 0
    pushabs forward
    pushabs onlineSamples
    pushfn sample
    setn 3
    ext KORAX:22
    aresult
    store
    ret 1
  .function sample
    args 1
    push0
    rtop 0
    pushabs forward
    pushabs infoText
    pushabs sampled
    setn 3
    ext KORAX:22
    aresult
    store
    ret 1
)";

// The chart programs the device first; a device programmed since its last change (with every input
// active, as the online chart programs it, from the device manager's present configuration) is
// skipped, without asking to search the hardware.
void ProgrammedAlready(editor::TMDIChild& child, const DriverDirectory& drivers) {
  WriteSettingInteger("Answers", "UpdateQDM", 0);
  WriteSettingInteger("Devices\\MX40", "SkipCheck", 1);
  tDevice* device = child.document().GetFirstDevice();
  ASSERT_NE(device, nullptr);
  for (tAnalogIn& input : device->AnalogIn) input.Used = 1;  // as that programming left them
  device->LastProgramTime = 46000.25;
  device->LastProgramActivateUnused = 1;
  device->LastProgramConfig = drivers.ConfigHandle();
}

// An MX40 on COM1 that streams two live values (before the program reads its drivers).
void InstallStreamingLogger(KoraxProgramOnBus& test) {
  test.env->install.WriteFile(
      "mx40.DAT",
      "[Info]\r\nId=MX40\r\nDriver=F6\r\n[English]\r\nShortName=MX40\r\nLongName=Logger MX40\r\n"
      "[Properties]\r\nAnalogInCount=2\r\nDefaultSamplingRate=1,-2\r\nTimerCount=1\r\nTimer0=224,0,0\r\n"
      "MaxOnlineChannels=16\r\nAnalogIn0=97,unused,0,0,65535,10,0,0,100,10,3,0,100\r\n"
      "AnalogIn1=98,unused,0,0,65535,10,0,0,100,10,3,0,100\r\n");
  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40", 300);
  memory.SetLiveValue(0x61, 1000);
  memory.SetLiveValue(0x62, 2000);
  memory.LoadInto(test.env->loggers[0].logger);
  test.env->loggers[0].logger.StreamCounter(0xE0, std::chrono::milliseconds(10));  // the sampling rate of 10 ms
}

// A document of the streaming logger's device with its two inputs recorded, opened in the program's
// main window.
editor::TMDIChild* OpenStreamingLoggerDocument(KoraxProgramOnBus& test, KoraxProgram& program) {
  program.Start();
  // The search finds the logger; the manager's notification of that change, handled once the chart
  // runs, reports the configuration the programming saw and leaves the device programmed.
  EXPECT_TRUE(program.drivers().SearchPort("COM1"));
  const std::string file = std::filesystem::path(test.scratch.File("online.krx")).lexically_normal().string();
  {
    Document document;
    std::string error;
    TreeNode* node = AddDevice(document, program.drivers(), "MX40", &error);
    EXPECT_NE(node, nullptr) << error;
    tDevice* device = node != nullptr ? document.GetDevice(node) : nullptr;
    if (device == nullptr || device->AnalogIn.size() != 2) return nullptr;
    EXPECT_EQ(device->SampleCounter.Channel, 0xE0u);
    device->Port = tSimpleString("COM1");
    const char* names[] = {"speed", "load"};
    for (size_t i = 0; i < 2; ++i) {
      device->AnalogIn[i].Name = tSimpleString(names[i]);
      device->AnalogIn[i].Used = 1;
    }
    document.RecordingOptions.ForceAsync = true;
    EXPECT_TRUE(SaveToFileDirect(document, file));
  }
  editor::TMDIChild* child = program.main_form().OpenDocument(file, true);
  if (child != nullptr) ProgrammedAlready(*child, program.drivers());
  return child;
}

TEST_F(KoraxProgramOnBus, AScriptShowsTheOnlineChartOfTheDocumentsLoggerAndGetsItsSamples) {
  InstallStreamingLogger(*this);
  KoraxProgram program({});
  editor::TMDIChild* child = OpenStreamingLoggerDocument(*this, program);
  ASSERT_NE(child, nullptr);

  bool menu_gone = false, info_shown = false, sampled = false;
  int32_t state = 0;
  gui::ModalAnswerScope answer([&](chartwin::TKoraxChartForm& chart) {
    menu_gone = chart.findChild<QMenuBar*>("MainMenu") == nullptr;
    auto* info = chart.findChild<QLabel*>("InfoPanel");
    info_shown = info != nullptr && !info->isHidden();
    state = chart.State();
    sampled = QTest::qWaitFor([info] { return info->text() == "sample"; }, 120000);
  });
  const testing::AssembledListing assembled = testing::AssembleListing(kOnlineChartScript);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = scratch.File("online.sx");
  std::ofstream(script, std::ios::binary) << assembled.Build();
  int32_t result = -1;
  EXPECT_TRUE(RunScriptFileChecked(script, "", result));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(menu_gone);
  EXPECT_TRUE(info_shown);
  EXPECT_EQ(state, chartwin::OnlineState::Online);
  EXPECT_TRUE(sampled);  // the script's sample function ran with the streamed samples
  // Nothing was recorded: the online measurement left the document with the window.
  EXPECT_EQ(child->document().GetFirstMeasurement(), nullptr);
}

// A key pressed and let go on the keyboard: queued with the window system's events, for the window
// that is active when the program handles it.
void PressOnTheKeyboard(Qt::Key key) {
  using Queued = QWindowSystemInterface::AsynchronousDelivery;
  QWindowSystemInterface::handleKeyEvent<Queued>(nullptr, QEvent::KeyPress, key, Qt::NoModifier);
  QWindowSystemInterface::handleKeyEvent<Queued>(nullptr, QEvent::KeyRelease, key, Qt::NoModifier);
}

// Keys pressed on the keyboard for one window every 100 ms by a thread of their own, as a keyboard
// presses them whatever the window's thread does; how late the window system handed each to the
// window, and the wait windows shown meanwhile.
class ChartInput : public QObject {
 public:
  explicit ChartInput(QWindow* window) : window_(window) {
    // The keyboard the window system names for each key, made here: made by the pressing thread,
    // it would belong to that thread.
    QInputDevice::primaryKeyboard();
    qApp->installEventFilter(this);
  }
  ~ChartInput() override {
    Stop();
    qApp->removeEventFilter(this);
  }
  // Presses count keys, one every 100 ms.
  void Start(size_t count) {
    keyboard_ = std::thread([this, count] {
      auto next = std::chrono::steady_clock::now();
      for (size_t i = 0; i < count && !stop_; ++i) {
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
        {
          std::lock_guard lock(mutex_);
          pressed_.push_back(std::chrono::steady_clock::now());
        }
        PressOnTheKeyboard(Qt::Key_Right);
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (keyboard_.joinable()) keyboard_.join();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched == window_) {
      std::lock_guard lock(mutex_);
      if (keys < pressed_.size()) {
        const auto lateness = std::chrono::steady_clock::now() - pressed_[keys];
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(lateness));
        if (lateness > std::chrono::milliseconds(100)) ++late;
        ++keys;
      }
    }
    if (event->type() == QEvent::Show && watched->objectName() == "WaitForm") ++wait_windows;
    return false;
  }
  size_t sent() {
    std::lock_guard lock(mutex_);
    return pressed_.size();
  }
  size_t keys = 0;
  int late = 0;
  std::chrono::milliseconds longest{0};
  int wait_windows = 0;

 private:
  QWindow* window_;
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> pressed_;
  std::atomic<bool> stop_{false};
  std::thread keyboard_;
};

// View > Diagram (F4) on a logger that answers each byte 40 ms late, so that every poll waits on it a
// while: keys pressed every 100 ms in the online chart are each handled within 100 ms, the window's
// timer never stands still, the samples keep coming, and no wait window flashes up for the polls.
TEST_F(KoraxProgramOnBus, TheOnlineChartAnswersKeysWhileItsPollsWaitOnASlowLogger) {
  InstallStreamingLogger(*this);
  KoraxProgram program({});
  editor::TMDIChild* child = OpenStreamingLoggerDocument(*this, program);
  ASSERT_NE(child, nullptr);
  testing::SimulatedLogger& logger = env->loggers[0].logger;
  size_t sent = 0, handled = 0;
  int late = 0, polls = 0, wait_windows = -1;
  uint32_t samples = 0;
  std::chrono::milliseconds gap{-1}, longest_key{-1};
  bool charted = false;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm& chart) {
      chartwin::OnlineChart& online = *chart.Online();
      if (!QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 120000)) {
        ADD_FAILURE() << "no sample came";
        return;
      }
      // (The answer stands in for the window's modal loop, which shows it.)
      chart.show();
      // Asked again until it is: on a loaded machine the first request can be lost to a window the
      // opening still had up.
      if (!QTest::qWaitFor([&] { chart.activateWindow(); return chart.isActiveWindow(); }, 20000)) {
        ADD_FAILURE() << "the chart did not become active";
        return;
      }
      charted = true;
      logger.SetAnswerDelay(std::chrono::milliseconds(40));
      ChartInput input(chart.windowHandle());
      const int polls_before = online.Poll().Polls();
      const uint32_t samples_before = online.Session().SampleIndex();
      testing::WindowTicks ticks;
      input.Start(30);
      // The window's thread waits in its event loop, which wakes for each event as the program's own
      // loop does (QTest's waits sleep 10 ms between their turns, which a loaded machine stretches).
      QEventLoop loop;
      QTimer done;
      QObject::connect(&done, &QTimer::timeout, [&] {
        if (input.keys >= 30) loop.quit();
      });
      done.start(20);
      QTimer::singleShot(60000, &loop, &QEventLoop::quit);
      loop.exec();
      input.Stop();
      if (input.sent() < 30) ADD_FAILURE() << "the probes did not run";
      gap = ticks.LongestGap();
      sent = input.sent();
      handled = input.keys;
      late = input.late;
      polls = online.Poll().Polls() - polls_before;
      samples = online.Session().SampleIndex() - samples_before;
      wait_windows = input.wait_windows;
      longest_key = input.longest;
      logger.SetAnswerDelay(std::chrono::milliseconds(0));
    });
    program.main_form().Item("ChartMenuItem")->trigger();
  }
  ASSERT_TRUE(charted);
  EXPECT_EQ(handled, sent);
  // (A key held for a poll's wait comes 200 ms late or more.)
  EXPECT_EQ(late, 0) << "of " << sent << " keys; the latest came " << longest_key.count() << " ms late";
  EXPECT_LE(gap.count(), testing::kLongestWindowGap.count());
  EXPECT_GE(polls, 3);
  EXPECT_GT(samples, 0u);
  EXPECT_EQ(wait_windows, 0);
}

// View > Diagram (F4) with the device manager killed while the chart opens the programmed logger
// (its identity being read): no chart opens, a message names the manager's end and View > Diagram
// as the way back, and choosing it again shows the chart online through a manager started anew.
TEST_F(KoraxProgramOnBus, AManagerKilledWhileTheChartOpensTheLoggerIsNamedAndDiagramAgainGoesOnline) {
  InstallStreamingLogger(*this);
  testing::ChildProcess registering(env->ProgramPath(), {"/RegServer"});
  ASSERT_EQ(registering.Wait(), 0);
  KoraxProgram program({});
  editor::TMDIChild* child = OpenStreamingLoggerDocument(*this, program);
  ASSERT_NE(child, nullptr);
  ScriptedUserInterface user;
  UserInterfaceScope user_scope(user);
  testing::SimulatedLogger& logger = env->loggers[0].logger;
  // A slow logger: the identity takes a while, and the manager ends in the middle of it.
  logger.SetAnswerDelay(std::chrono::milliseconds(20));
  logger.ClearLog();
  std::atomic<bool> done{false};
  bool killed = false;
  std::thread ender([&] {
    while (!done && logger.Received().find('\xF7') == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done) return;
    ::kill(env->manager->pid(), SIGKILL);
    env->manager->Wait();
    env->loggers[0].pty.OpenerKilled();
    killed = true;
  });
  bool charted = false;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm&) { charted = true; });
    program.main_form().Item("ChartMenuItem")->trigger();
  }
  done = true;
  ender.join();
  ASSERT_TRUE(killed);
  EXPECT_FALSE(charted);
  ASSERT_EQ(user.shown().size(), 1u);
  EXPECT_EQ(user.shown()[0].caption, "Online");
  EXPECT_EQ(user.shown()[0].text,
            "Cannot go online!\nThe device manager ended. Choose View > Diagram (F4) again: the device manager is "
            "started again and looks for the logger at COM1.");
  EXPECT_EQ(child->document().GetFirstMeasurement(), nullptr);

  logger.SetAnswerDelay(std::chrono::milliseconds(0));
  int32_t state = 0;
  bool sampled = false;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm& chart) {
      charted = true;
      state = chart.State();
      chartwin::OnlineChart& online = *chart.Online();
      sampled = QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 120000);
    });
    program.main_form().Item("ChartMenuItem")->trigger();
  }
  const testing::ManagerOnBusEnder again{env->ManagerOnBusPid()};
  EXPECT_GT(again.pid, 0) << "no device manager was started again";
  EXPECT_TRUE(charted);
  EXPECT_EQ(state, chartwin::OnlineState::Online);
  EXPECT_TRUE(sampled) << "no sample arrived after View > Diagram again";
  EXPECT_EQ(user.shown().size(), 1u);
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

// Shows the online chart with an event function that records (stopping itself after 300 ms), and on
// each stop saves the document with the recording into a file of its own (1220), detaches the
// recording (1221) and records again; after the second recording it closes the window.
constexpr const char* kRecordingLoopScript = R"(
    .module builtins
    .module KORAX 109
    .number online 1
    .number forward 4
    .number close 3
    .number zero 0
    .number one 1
    .number two 2
    .number connected 1
    .number stopped 1004
    .number record 1002
    .number autoStop 1222
    .number stopAfter 300
    .number save 1220
    .number detach 1221
    .string first "@FIRST@"
    .string second "@SECOND@"
    .global count
  .function main
    push0
    rtop 0
    pushabs online
    pushabs zero
    pushfn event
    setn 3
    ext KORAX:22
    aresult
    store
    ret 0
  .function event
    args 1
    pushabs zero
    setc 1
    aeltloc 0
    pushabs connected
    jaeq start
    pushabs stopped
    jaeq keep
    jmp done
  start:
    push0
    rtop 0
    pushabs forward
    pushabs record
    setn 2
    ext KORAX:22
    drop
    push0
    rtop 0
    pushabs forward
    pushabs autoStop
    pushabs stopAfter
    setn 3
    ext KORAX:22
    drop
    jmp done
  keep:
    aabs count
    inca
    pushabs count
    pushabs one
    eq
    jz secondFile
    push0
    rtop 0
    pushabs forward
    pushabs save
    pushabs first
    setn 3
    ext KORAX:22
    drop
    jmp detachData
  secondFile:
    push0
    rtop 0
    pushabs forward
    pushabs save
    pushabs second
    setn 3
    ext KORAX:22
    drop
  detachData:
    push0
    rtop 0
    pushabs forward
    pushabs detach
    setn 2
    ext KORAX:22
    drop
    pushabs count
    pushabs two
    lt
    jnz start
    push0
    rtop 0
    pushabs close
    setn 1
    ext KORAX:22
    drop
  done:
    aresult
    pushabs one
    store
    ret 1
)";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST_F(KoraxProgramOnBus, AScriptRecordsSavesAndDetachesTwiceInOneOnlineChart) {
  InstallStreamingLogger(*this);
  KoraxProgram program({});
  editor::TMDIChild* child = OpenStreamingLoggerDocument(*this, program);
  ASSERT_NE(child, nullptr);
  const std::string first = scratch.File("first.krx"), second = scratch.File("second.krx");
  std::string listing = Replaced(Replaced(kRecordingLoopScript, "@FIRST@", first), "@SECOND@", second);
  const testing::AssembledListing assembled = testing::AssembleListing(listing);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = scratch.File("loop.sx");
  std::ofstream(script, std::ios::binary) << assembled.Build();
  // The window closes itself after its second recording; the test only waits for that.
  gui::ModalAnswerScope answer([](chartwin::TKoraxChartForm& window) {
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.isVisible(); }, 120000));
  });
  int32_t result = -1;
  EXPECT_TRUE(RunScriptFileChecked(script, "", result));
  // Each file holds the document with one recording of its own.
  for (const std::string& file : {first, second}) {
    SCOPED_TRACE(file);
    Document saved;
    std::string error;
    ASSERT_TRUE(LoadFromFile(saved, file, &error)) << error;
    const tMeasurementNode* measurement = saved.GetFirstMeasurement();
    ASSERT_NE(measurement, nullptr);
    EXPECT_GT(measurement->SampleCount, 0u);
  }
  // The last recording was detached: nothing recorded stays, and the measurement left the document.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(child->document().GetFirstMeasurement(), nullptr);
}

}  // namespace
}  // namespace qv::app

#include "app/ui/qt/dev_par_form.h"

namespace qv::app {
namespace {

// Hardware > Program Device with the search for connected hardware answered Yes: a logger that is
// not found is named with the ports searched and what to do next; once it answers, the status bar
// names every parameter file written, the companion file of a logger with triggers among them.
TEST_F(KoraxProgramOnBus, ProgramDeviceSaysWhereALoggerWasSoughtAndNamesEveryFileWritten) {
  KoraxProgram program({});
  program.Start();
  TMainForm& form = program.main_form();
  ScriptedUserInterface user;
  UserInterfaceScope user_scope(user);
  ASSERT_TRUE(SetDirectory("DriverTemp", scratch.path()));
  editor::TMDIChild* child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  std::string error;
  TreeNode* node = AddDevice(child->document(), program.drivers(), "MX40R", &error);
  ASSERT_NE(node, nullptr) << error;
  tDevice* device = child->document().GetDevice(node);
  ASSERT_FALSE(device->Record.Triggers.empty());
  device->Port = tSimpleString("COM2");
  const auto program_device = [&] {
    gui::ModalAnswerScope answer([](TDevParForm&) {});
    user.Answer(IDYES);  // search for connected hardware first
    form.Item("ProgramDeviceItem")->trigger();
  };

  // The loggers on the ports answer as another model.
  program_device();
  ASSERT_EQ(user.shown().size(), 2u);  // the question, then the message
  const std::string& message = user.shown()[1].text;
  EXPECT_EQ(user.shown()[1].caption, "Programming Device");
  EXPECT_EQ(message.rfind("MX40R not found!\n", 0), 0u) << message;
  for (const char* part : {"COM2", "switched on", "Hardware > Device Manager...", "Update all ports"})
    EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
  // COM3 of the manager's table has no node on this machine: searched, but not named.
  EXPECT_EQ(message.find("COM3"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(scratch.File("DEVICE.P01")));

  SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40R", 300);
  memory.LoadInto(env->loggers[1].logger);
  program_device();
  EXPECT_NE(device->LastProgramTime, 0.0);
  // The record names the configuration the programming saw: the manager's notification of that
  // configuration (its search's, handled late) leaves the device programmed; one of another has it
  // programmed afresh.
  const uint32_t seen = program.drivers().ConfigHandle();
  EXPECT_NE(seen, 0u);
  EXPECT_EQ(device->LastProgramConfig, seen);
  QCoreApplication::sendEvent(&form, std::make_unique<QdmNotifyEvent>(kDeviceManagerNotification, seen).get());
  EXPECT_NE(device->LastProgramTime, 0.0);
  EXPECT_TRUE(std::filesystem::exists(scratch.File("DEVICE.P01")));
  EXPECT_TRUE(std::filesystem::exists(scratch.File("DEVICE.P02")));
  ASSERT_FALSE(user.status_texts().empty());
  EXPECT_EQ(user.status_texts().back(),
            "Program Device: DEVICE.P01 and DEVICE.P02 for MX40R are written; nothing is sent to it.");
  QCoreApplication::sendEvent(&form, std::make_unique<QdmNotifyEvent>(kDeviceManagerNotification, seen + 1).get());
  EXPECT_EQ(device->LastProgramTime, 0.0);
}

// Program Device's search of a silent logger runs beside the window: while it runs, the document
// can be closed neither from the menu nor by its window nor with the program, the wait window takes
// the keys, and Esc there stops the search without a "not found" box.
TEST_F(KoraxProgramOnBus, ProgramDeviceSearchAnswersKeysAndKeepsItsDocumentOpen) {
  KoraxProgram program({});
  program.Start();
  TMainForm& form = program.main_form();
  testing::ScriptedWindows user;
  UserInterfaceScope user_scope(user);
  ASSERT_TRUE(SetDirectory("DriverTemp", scratch.path()));
  env->loggers[1].logger.SetSilent(true);
  QPointer<editor::TMDIChild> child = form.OpenDocument("", true);
  ASSERT_NE(child, nullptr);
  std::string error;
  TreeNode* node = AddDevice(child->document(), program.drivers(), "MX40R", &error);
  ASSERT_NE(node, nullptr) << error;
  child->document().GetDevice(node)->Port = tSimpleString("COM2");

  struct {
    bool seen = false, held_disabled = false, close_disabled = false, exit_disabled = false;
    bool window_closed = true, program_closed = true, wait_window = false;
  } during;
  bool programming = true;
  std::function<void()> look;
  look = [&] {
    if (!programming) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (form.DeviceSearchDocument() != child || child == nullptr || !modal || modal->objectName() != "WaitForm") {
      QTimer::singleShot(5, &form, look);  // the search, or its wait window, has not begun yet
      return;
    }
    during.seen = true;
    during.wait_window = modal->isVisible();
    during.held_disabled = !child->isEnabled();
    during.close_disabled = !form.Item("FileCloseItem")->isEnabled();
    during.exit_disabled = !form.Item("FileExitItem")->isEnabled();
    during.window_closed = child->parentWidget()->close();
    during.program_closed = form.close();
    QTest::keyClick(modal, Qt::Key_Escape);
  };
  QTimer::singleShot(0, &form, look);
  user.Answer(IDYES);  // search for connected hardware first
  {
    testing::WindowThreadWatched watched;
    form.Item("ProgramDeviceItem")->trigger();
    watched.ExpectTheWindowAnswered("Program Device's search");
  }
  programming = false;

  EXPECT_TRUE(during.seen);
  EXPECT_TRUE(during.wait_window);
  EXPECT_TRUE(during.held_disabled);
  EXPECT_TRUE(during.close_disabled);
  EXPECT_TRUE(during.exit_disabled);
  EXPECT_FALSE(during.window_closed);
  EXPECT_FALSE(during.program_closed);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->isEnabled());
  EXPECT_TRUE(form.Item("FileCloseItem")->isEnabled());
  EXPECT_EQ(form.DeviceSearchDocument(), nullptr);
  EXPECT_EQ(user.shown().size(), 1u);  // the question only: no "not found" box
  ASSERT_FALSE(user.status_texts().empty());
  EXPECT_EQ(user.status_texts().back(), SearchStoppedText("MX40R"));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("DEVICE.P01")));
}

}  // namespace
}  // namespace qv::app

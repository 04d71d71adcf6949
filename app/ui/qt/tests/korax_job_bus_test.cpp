// The whole job end to end through KORAX as main() puts it together, as a new user does it: the
// device manager and its data files laid out as an installation, the shipped example driver
// descriptions copied into the data folder as their README says, the manager's default options
// (it searches the ports only when asked) on a private session bus, and a simulated "Logger MX40R"
// on a USB serial adapter. File > New, the add-device dialog's "&Search..." finds the logger, and
// with the recording options every new document gets the user programs it, goes online, records
// and saves the recording, reads the logger's memory out into a document, and reopens both saved
// documents. Every chart of the job must show its curves: each shown signal has data, and its value
// axis runs the right way up over the data.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/qt/dev_par_form.h"
#include "app/ui/qt/korax_program.h"
#include "app/ui/qt/main_form.h"
#include "chartwin/document/chart_document.h"
#include "chartwin/online/qt/save_measurement_form.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"
#include "devclient/qdm_client.h"
#include "deviceops/qt/read_measurement_form.h"
#include "deviceops/readout/logger_measurements.h"
#include "editor/window/qt/document_window.h"
#include "gui/dialogs/qt/add_device_form.h"
#include "gui/qt/modal_display.h"
#include "model/ui/ui_services.h"
#include "testing/child_process.h"
#include "testing/device_manager_on_bus.h"
#include "testing/environment_scope.h"
#include "testing/own_mount_namespace.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_memory.h"

namespace qv::app {
namespace {

using chartwin::TKoraxChartForm;
using testing::SimulatedLoggerMemory;

// The example logger as its shipped description gives it: inputs on the channels 97 (0x61) up, its
// clock timer on channel 225, which paces the samples of a rate of their own.
constexpr uint8_t kClockTimer = 225;
constexpr uint8_t kChannels[3] = {0x61, 0x62, 0x63};
constexpr const char* kInputs[3] = {"oil", "p_hy", "temp"};  // the names the user gives them
constexpr const char* kAdapter = "/dev/ttyUSB0";

namespace fs = std::filesystem;

// The device manager program and its data files laid out as an installation: the program in bin/,
// the data folder share/quorvik/ as the build ships it (the shipped "qvdevman.INI", the empty
// "drivers.ini", the examples).
struct Installation {
  explicit Installation(const std::string& root) : bin(root + "/bin"), data(root + "/share/quorvik") {
    fs::create_directories(bin);
    fs::create_directories(data);
    fs::copy(QV_BUILD_DATADIR, data, fs::copy_options::recursive);
    fs::copy_file(QV_QVDEVMAN, bin + "/qvdevman");
  }
  // Step 1 of the examples' README: the descriptions and their "drivers.ini" into the data folder.
  void CopyExamplesAsTheReadmeSays() const {
    for (const char* file : {"mx40r.DAT", "mx40.DAT", "voxl1.DAT", "drivers.ini"}) {
      fs::copy_file(data + "/examples/" + file, data + "/" + file, fs::copy_options::overwrite_existing);
    }
  }
  std::string ManagerPath() const { return bin + "/qvdevman"; }

  std::string bin, data;
};

// The device manager started by hand in a mount namespace of its own, whose /dev holds the machine's
// devices and the logger's pseudo-terminal as the USB serial adapter kAdapter: the manager sees the
// machine the user has, with the logger plugged in. Any user may do so (testing/own_mount_namespace.h).
std::unique_ptr<testing::ChildProcess> StartManagerBehindAdapter(const std::string& program, const std::string& pty,
                                                                 const std::string& folder) {
  static const std::string kScript =
      "set -e\n"
      "folder=$1; pty=$2; adapter=$3; shift 3\n"
      "mkdir -p \"$folder/machine-dev\"\n"
      "mount --rbind /dev \"$folder/machine-dev\"\n"
      "mount -t tmpfs -o mode=755 dev /dev\n"
      "for entry in \"$folder\"/machine-dev/*; do ln -s \"$entry\" /dev/; done\n"
      "ln -s \"$folder/machine-dev/${pty#/dev/}\" \"$adapter\"\n";
  return testing::StartInOwnMountNamespace(kScript, {folder, pty, kAdapter, program},
                                           {{"QT_QPA_PLATFORM", "offscreen"}});
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What keeps a chart from showing its curves: for each shown signal of the chart, no data, a value
// that is no number, a signal range still unknown, or a value axis that is upside down, empty or
// misses the data; and a chart without any curve or with a degenerate time axis. Empty: all shown.
std::vector<std::string> ChartFaults(TKoraxChartForm& form) {
  std::vector<std::string> faults;
  chartwin::tKoraxChart& chart = form.ChartDocument();
  int curves = 0;
  for (chartwin::tKoraxChartSignal* node : chart.SignalNodes()) {
    if (!node->Shown || node->Signal == nullptr || node == node->MeasurementNode()->TimeBase) continue;
    const std::string name = node->Signal->Name;
    std::ostringstream fault;
    if (!node->Data.IsBound() || node->Data.LastIndex < node->Data.FirstIndex) {
      faults.push_back(name + ": no data");
      continue;
    }
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (int32_t i = node->Data.FirstIndex; i <= node->Data.LastIndex; ++i) {
      const double y = node->Data.GetY(i);
      if (!std::isfinite(y)) {
        faults.push_back(name + ": sample " + std::to_string(i) + " is no number");
        break;
      }
      low = std::min(low, y), high = std::max(high, y);
    }
    if (node->Signal->Minimum > node->Signal->Maximum) {
      fault << name << ": the signal's range is unknown (" << node->Signal->Minimum << " .. " << node->Signal->Maximum
            << ")";
      faults.push_back(fault.str());
      continue;
    }
    const chart::TQvChartAxis* axis = node->UsedAxis;
    if (axis == nullptr) {
      faults.push_back(name + ": no value axis");
      continue;
    }
    const double margin = 1e-9 * std::max(1.0, std::abs(high));
    if (!(axis->Min < axis->Max) || low < axis->Min - margin || high > axis->Max + margin) {
      fault << name << ": the value axis " << axis->Min << " .. " << axis->Max << " does not show the data " << low
            << " .. " << high;
      faults.push_back(fault.str());
      continue;
    }
    ++curves;
  }
  if (curves == 0) faults.push_back("no curve shown");
  if (chart.XAxis == nullptr || !(chart.XAxis->Min < chart.XAxis->Max)) faults.push_back("the time axis is degenerate");
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

class KoraxJobOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::OwnMountNamespacesAllowed()) GTEST_SKIP() << "this system lets no user make a user namespace, which plugs in " << kAdapter;
    install.CopyExamplesAsTheReadmeSays();
    // The manager's options are its defaults: the settings scope holds no value of its own.

    // The logger answers with its identity and live values, and counts on its clock timer.
    live.SetIdentity("MX40R", 300);
    for (int i = 0; i < 3; ++i) live.SetLiveValue(kChannels[i], static_cast<uint16_t>(1000 * (i + 1)));
    live.SetDword("BR", 1);  // 115200 bits per second
    live.LoadInto(logger.logger);
    logger.logger.StreamCounter(kClockTimer, std::chrono::milliseconds(10));

    fs::create_directories(scratch.File("data/dbus-1/services"));
    bus = std::make_unique<testing::PrivateBus>(scratch.File("data/dbus-1/services"));
    ASSERT_TRUE(bus->ok());
    manager = StartManagerBehindAdapter(install.ManagerPath(), logger.pty.path(), scratch.path());
    ASSERT_TRUE(manager->started());
    testing::RawClient probe(bus->address(), "probe");
    ASSERT_TRUE(testing::ServeUntil([&] { return probe.NameOwned() || manager->Exited(); },
                                    std::chrono::seconds(20)) &&
                !manager->Exited())
        << "stopped at: the device manager did not come up on the bus";
    ASSERT_TRUE(testing::ServeUntil([&] { return probe.U("GetConfigHandle") != 0; }, std::chrono::seconds(20)));
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) QdmDestroy();
    if (manager) manager->Stop();
  }

  // The logger's memory after a run under the user's document, which the logger was programmed
  // with: the fast cycle holds oil and p_hy, the slow cycle temp, each a ramp.
  void LoadRecording(const std::string& parameter_document) {
    SimulatedLoggerMemory memory = live;
    memory.SetConfiguration({0x1000, 0x9000, 0x9000, 0xB000, 0, {kChannels[0], kChannels[1]}, {kChannels[2]}});
    memory.SetWritePointers(0x3000, 0x9400);
    memory.SetMeasurementIdentity("recid001");
    SimulatedLoggerMemory::Header header;
    header.document = FileBytes(parameter_document);
    ASSERT_FALSE(header.document.empty());
    header.identity_copy = "recid001";
    header.file_name = parameter_document;
    memory.SetHeader(header);
    memory.SetSampling(4, 40);
    for (uint32_t i = 0; i < 0x2000 / 4; ++i) {
      memory.WriteU16(0x1000 + 4 * i, static_cast<uint16_t>(1000 + i));
      memory.WriteU16(0x1002 + 4 * i, static_cast<uint16_t>(30000 - 3 * i));
    }
    for (uint32_t i = 0; i < 0x400 / 2; ++i) memory.WriteU16(0x9000 + 2 * i, static_cast<uint16_t>(500 + 7 * (i % 50)));
    memory.SetDword("SY", 0);
    memory.LoadInto(logger.logger);
  }

  // What the user was told: the boxes shown and the status bar's texts.
  static std::string Said(const ScriptedUserInterface& user) {
    std::string text;
    for (const auto& shown : user.shown()) text += "\n  shown: " + shown.caption + ": " + shown.text;
    for (const auto& status : user.status_texts()) text += "\n  status: " + status;
    return text;
  }

  // Hardware > Program Device, the device manager's search answered with Yes: the messages of the
  // programming dialog.
  static std::string ProgramTheDevice(TMainForm& form, ScriptedUserInterface& user) {
    std::string messages;
    gui::ModalAnswerScope answer([&](TDevParForm& dialog) {
      for (QPlainTextEdit* text : dialog.findChildren<QPlainTextEdit*>())
        messages += text->toPlainText().toStdString() + "\n";
    });
    user.Answer(IDYES);  // search for connected hardware first
    form.Item("ProgramDeviceItem")->trigger();
    return messages;
  }

  // The last command lines the logger received.
  std::vector<std::string> LastLines() {
    std::vector<std::string> lines = logger.logger.Lines();
    if (lines.size() > 12) lines.erase(lines.begin(), lines.end() - 12);
    return lines;
  }

  // Runs what the user does in a chart window that the action opens: as a window shown modally, or
  // as a sub-window of the main window's area; the window is closed afterwards. False when no chart
  // window opened.
  bool InChartWindow(TMainForm& form, QAction* open, const std::function<void(TKoraxChartForm&)>& use) {
    bool used = false;
    {
      gui::ModalAnswerScope answer([&](TKoraxChartForm& chart) {
        used = true;
        use(chart);
        chart.close();
      });
      open->trigger();
    }
    if (used) return true;
    auto* area = form.findChild<QMdiArea*>("MdiArea");
    if (area == nullptr) return false;
    for (QMdiSubWindow* sub : area->subWindowList()) {
      auto* chart = dynamic_cast<TKoraxChartForm*>(sub->widget());
      if (chart == nullptr) continue;
      use(*chart);
      sub->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return true;
    }
    return false;
  }

  // The offline chart of all measurements of a document the main window shows: its faults.
  std::vector<std::string> FaultsOfDocumentChart(TMainForm& form, const std::string& file) {
    editor::TMDIChild* child = form.FindDocumentWindow(file);
    if (child == nullptr) return {"the document " + file + " is not open"};
    form.findChild<QMdiArea*>("MdiArea")->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
    child->document().Select(nullptr);
    std::vector<std::string> faults;
    if (!InChartWindow(form, form.Item("ChartMenuItem"), [&](TKoraxChartForm& chart) { faults = ChartFaults(chart); }))
      return {"View > Diagram opened no chart of " + file};
    return faults;
  }

  testing::SettingsScope settings;  // first, so that the manager started later shares its registry
  testing::ScratchDirectory scratch;
  Installation install{scratch.File("prefix")};
  testing::SerialLogger logger;
  SimulatedLoggerMemory live;
  testing::EnvironmentScope data_home{"XDG_DATA_HOME", scratch.File("data").c_str()};
  std::unique_ptr<testing::PrivateBus> bus;
  std::unique_ptr<testing::ChildProcess> manager;
};

TEST_F(KoraxJobOnBus, ConfigureProgramRecordReadOutSaveReopenAndEveryChartShowsItsCurves) {
  KoraxProgram program({});
  program.Start();
  TMainForm& form = program.main_form();
  ScriptedUserInterface user;
  UserInterfaceScope user_scope(user);

  // File > New: the add-device dialog lists the example loggers offline; "&Search..." finds the
  // logger on the COM port the adapter became, and "&Add" adds it on that port.
  std::string port, hint;
  std::vector<std::string> lines_before;
  {
    gui::ModalAnswerScope answer([&](gui::TAddDeviceForm& dialog) {
      auto* list = dialog.findChild<QListWidget*>("ListBox");
      for (int i = 0; i < list->count(); ++i) lines_before.push_back(list->item(i)->text().toStdString());
      hint = dialog.findChild<QLabel*>("Hint")->text().toStdString();
      auto* search = dialog.findChild<QPushButton*>("Button4");
      QTest::mouseClick(search, Qt::LeftButton);
      // The search runs beside the dialog: the button comes back when it has ended.
      if (!QTest::qWaitFor([&] { return search->isEnabled(); }, 60000)) return static_cast<int>(QDialog::Rejected);
      QListWidgetItem* found = nullptr;
      for (int i = 0; i < list->count() && found == nullptr; ++i) {
        const std::string line = list->item(i)->text().toStdString();
        if (line.rfind("Logger MX40R (COM", 0) == 0) {
          found = list->item(i);
          port = line.substr(line.find('(') + 1, line.size() - line.find('(') - 2);
        }
      }
      if (found == nullptr) return static_cast<int>(QDialog::Rejected);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found).center());
      QTest::mouseClick(dialog.findChild<QPushButton*>("Button1"), Qt::LeftButton);
      return dialog.result();
    });
    form.Item("FileNewItem")->trigger();
  }
  EXPECT_EQ(lines_before, (std::vector<std::string>{"Logger MX40R (Offline)", "Logger MX40 (Offline)",
                                                    "Card Logger (Offline)"}))
      << "the manager scanned the ports by itself, or the examples are not installed";
  EXPECT_NE(hint.find("\"Search...\""), std::string::npos) << hint;
  ASSERT_FALSE(port.empty()) << "stopped at: \"&Search...\" did not find the logger" << Said(user);
  editor::TMDIChild* child = form.ActiveDocument();
  ASSERT_NE(child, nullptr);
  tDevice* device = child->document().GetFirstDevice();
  ASSERT_NE(device, nullptr) << "stopped at: adding the logger" << Said(user);
  EXPECT_EQ(std::string(device->Port.text()), port);

  // The user names the inputs in use and records two in the fast cycle, one in the slow cycle
  // (the recording options stay as the new document got them), and saves the document.
  ASSERT_EQ(device->AnalogIn.size(), 4u);
  for (size_t i = 0; i < 3; ++i) device->AnalogIn[i].Name = tSimpleString(kInputs[i]);
  for (size_t i = 0; i < 2; ++i) device->Record.FastRec.emplace_back().Source = tSimpleString(kInputs[i]);
  device->Record.SlowRec.emplace_back().Source = tSimpleString(kInputs[2]);
  device->UpdateInputList();
  device->UpdateOutputList();
  device->UpdateInputNames();
  child->document().MarkModified();
  const std::string job = fs::path(scratch.File("job.krx")).lexically_normal().string();
  user.AnswerText(job);
  form.Item("FileSaveAsItem")->trigger();
  ASSERT_TRUE(fs::exists(job)) << "stopped at: saving the document" << Said(user);

  // Hardware > Program device.
  const std::string programming_messages = ProgramTheDevice(form, user);
  ASSERT_NE(device->LastProgramTime, 0.0)
      << "stopped at: programming the logger: " << programming_messages << Said(user);

  // View > Diagram: the online chart; record, stop, and Save & Analyze into a file.
  const std::string recording = std::filesystem::path(scratch.File("recording.krx")).lexically_normal().string();
  std::vector<std::string> recorded_faults;
  bool saved = false;
  {
    gui::ModalAnswerScope save_answer([&](chartwin::TSaveMeasurementForm& dialog) {
      user.AnswerText(recording);
      QTest::mouseClick(dialog.findChild<QPushButton*>("SaveAnalyzeButton"), Qt::LeftButton);
      saved = dialog.result() == QDialog::Accepted;
      return dialog.result();
    });
    const bool opened = InChartWindow(form, form.Item("ChartMenuItem"), [&](TKoraxChartForm& chart) {
      chart.resize(800, 600);
      chart.show();
      ASSERT_NE(chart.Online(), nullptr);
      chartwin::OnlineChart& online = *chart.Online();
      ASSERT_EQ(chart.State(), chartwin::OnlineState::Online) << "stopped at: going online" << Said(user);
      // The new document's options: samples at a rate of their own, paced by the clock timer.
      EXPECT_EQ(chart.StatusText(2), "Async-Online");
      EXPECT_TRUE(online.Session().Link().different_rate);
      ASSERT_TRUE(QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 20000))
          << "stopped at: live samples (" << chart.StatusText(2) << "); the logger's last commands:"
          << Joined(LastLines());
      // Time runs: the newest sample lies after the first.
      ASSERT_TRUE(QTest::qWaitFor([&] { return online.Session().Current().ChannelCount > 0 &&
                                               online.Session().Current().Values[0] > 0.0; }, 5000))
          << "stopped at: the time of the live samples stays 0";
      // The live value axes follow the values seen so far.
      ASSERT_TRUE(QTest::qWaitFor([&] {
        for (chartwin::tKoraxChartSignal* node : chart.ChartDocument().SignalNodes()) {
          if (node == node->MeasurementNode()->TimeBase || !node->Shown) continue;
          const double value = node->Slot != nullptr ? node->Slot->Value : NAN;
          if (node->UsedAxis == nullptr || !(node->UsedAxis->Min < node->UsedAxis->Max) ||
              !(node->UsedAxis->Min <= value && value <= node->UsedAxis->Max))
            return false;
        }
        return true;
      }, 5000)) << "stopped at: the live value axes do not show the live values";

      chart.findChild<QAction*>("RecMenuItem")->trigger();
      ASSERT_EQ(chart.State(), chartwin::OnlineState::Recording) << "stopped at: recording" << Said(user);
      ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= 10; }, 20000)) << "stopped at: recording";
      // The values change during the recording.
      for (int i = 0; i < 3; ++i) {
        const uint16_t value = static_cast<uint16_t>(1000 * (i + 1) + 500);
        logger.logger.SetValue(kChannels[i], std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)});
      }
      const uint32_t before = online.Ring().Count();
      ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= before + 10; }, 20000))
          << "stopped at: recording";
      chart.findChild<QAction*>("StopMenuItem")->trigger();  // asks to save
      ASSERT_TRUE(saved) << "stopped at: Save & Analyze" << Said(user);
      recorded_faults = ChartFaults(chart);
    });
    ASSERT_TRUE(opened) << "stopped at: View > Diagram opened no online chart" << Said(user);
  }
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_TRUE(recorded_faults.empty()) << "the recording after Save & Analyze:" << Joined(recorded_faults);
  ASSERT_TRUE(std::filesystem::exists(recording)) << "stopped at: saving the recording";
  // File > Open of the saved recording.
  ASSERT_NE(form.OpenDocument(recording, true), nullptr) << "stopped at: opening " << recording << Said(user);
  EXPECT_TRUE(FaultsOfDocumentChart(form, recording).empty())
      << "the recording's chart:" << Joined(FaultsOfDocumentChart(form, recording));

  // Hardware > Save Measurement: the logger's memory read out into a document.
  ASSERT_NO_FATAL_FAILURE(LoadRecording(job));
  const std::string read_out = std::filesystem::path(scratch.File("read.krx")).lexically_normal().string();
  bool listed = false;
  {
    gui::ModalAnswerScope answer([&](TDevReadMeasurementForm& window) {
      auto* list = window.findChild<QListWidget*>("DeviceListBox");
      auto* save = window.findChild<QPushButton*>("ReadButton");
      if (!list || !save) return static_cast<int>(QDialog::Rejected);
      const QList<QListWidgetItem*> lines =
          list->findItems(QString::fromStdString("Logger MX40R (" + port + ")"), Qt::MatchExactly);
      if (lines.size() != 1) return static_cast<int>(QDialog::Rejected);
      listed = true;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(lines[0]).center());
      user.AnswerText(read_out);
      QTest::mouseClick(save, Qt::LeftButton);
      return window.result();
    });
    form.Item("Messungauslesen1")->trigger();
  }
  ASSERT_TRUE(listed) << "stopped at: the read-out does not list the logger" << Said(user);
  ASSERT_NE(form.FindDocumentWindow(read_out), nullptr) << "stopped at: reading the logger out" << Said(user);
  EXPECT_TRUE(FaultsOfDocumentChart(form, read_out).empty())
      << "the read-out's chart:" << Joined(FaultsOfDocumentChart(form, read_out));

  // Both documents closed and opened again from the disk.
  for (const std::string& file : {recording, read_out}) {
    ASSERT_TRUE(form.CloseDocumentWindow(file)) << "stopped at: closing " << file << Said(user);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(form.FindDocumentWindow(file), nullptr);
    ASSERT_NE(form.OpenDocument(file, true), nullptr) << "stopped at: reopening " << file << Said(user);
    const std::vector<std::string> faults = FaultsOfDocumentChart(form, file);
    EXPECT_TRUE(faults.empty()) << "the reopened " << file << ":" << Joined(faults);
  }
}

// A logger added offline (or a document opened again after a restart, whose port the manager does
// not know yet): Program Device's search looks for it on the serial ports, finds it there and
// programs it, and the status bar says what was done.
TEST_F(KoraxJobOnBus, ALoggerAddedOfflineIsFoundByTheSearchBeforeProgramming) {
  KoraxProgram program({});
  program.Start();
  TMainForm& form = program.main_form();
  ScriptedUserInterface user;
  UserInterfaceScope user_scope(user);
  {
    gui::ModalAnswerScope answer([&](gui::TAddDeviceForm& dialog) {
      auto* list = dialog.findChild<QListWidget*>("ListBox");
      const QList<QListWidgetItem*> lines = list->findItems("Logger MX40R (Offline)", Qt::MatchExactly);
      if (lines.size() != 1) return static_cast<int>(QDialog::Rejected);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(lines[0]).center());
      QTest::mouseClick(dialog.findChild<QPushButton*>("Button1"), Qt::LeftButton);
      return dialog.result();
    });
    form.Item("FileNewItem")->trigger();
  }
  editor::TMDIChild* child = form.ActiveDocument();
  ASSERT_NE(child, nullptr);
  tDevice* device = child->document().GetFirstDevice();
  ASSERT_NE(device, nullptr) << "stopped at: adding the logger offline";
  EXPECT_EQ(std::string(device->Port.text()), "");
  const std::string job = fs::path(scratch.File("offline.krx")).lexically_normal().string();
  user.AnswerText(job);
  form.Item("FileSaveAsItem")->trigger();
  ASSERT_TRUE(fs::exists(job));

  const std::string programming_messages = ProgramTheDevice(form, user);
  ASSERT_NE(device->LastProgramTime, 0.0) << programming_messages << Said(user);
  EXPECT_EQ(std::string(device->Port.text()).rfind("COM", 0), 0u) << device->Port.text();
  EXPECT_NE(std::find(user.status_texts().begin(), user.status_texts().end(),
                      "Program Device: DEVICE.P01 and DEVICE.P02 for MX40R are written; nothing is sent to it."),
            user.status_texts().end());
}

// Nothing is sent to the example MX40R, so its read-out warns of channels that differ from the
// document's: the shipped README quotes that warning as the program words it.
TEST(ExamplesReadme, QuotesTheWarningThatTheExampleMx40rsReadOutShows) {
  std::string readme = FileBytes(std::string(QV_BUILD_DATADIR) + "/examples/README");
  ASSERT_FALSE(readme.empty());
  // The README's lines are wrapped: one blank stands for each run of white space.
  std::string words;
  for (char c : readme) {
    const bool space = c == ' ' || c == '\n' || c == '\r';
    if (!space) words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  EXPECT_NE(words.find("\"" + std::string(LoggerMeasurement::kChannelsDisagree) + "\""), std::string::npos);
}

}  // namespace
}  // namespace qv::app

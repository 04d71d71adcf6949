#include "chartwin/window/qt/chart_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "chartwin/analysis/driving_tests.h"
#include "chartwin/analysis/gps_track.h"
#include "chartwin/analysis/range_export.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "chartwin/sound/chart_sound.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/chart_services.h"
#include "gui/qt/desktop_opener.h"
#include "gui/qt/modal_display.h"
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/environment_scope.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

using enum test::TwoMeasurementsNode;

// The chart window over a document with the fixture's measurement A (10 Hz, 10 s, with a GPS
// track), its services replaced by recorders.
struct WindowFixture {
  WindowFixture() {
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[kAt].Maximum = 10;
    form = OpenOfflineChart(document, "doc.krx", 0, services);
    form->resize(800, 600);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::processEvents();
    ChartWindowTools& tools = *form->Tools();
    tools.Clipboard = [this](const std::string& text) { clipboard = text; };
    tools.Opener = [this](const std::string& path) {
      opened.push_back(path);
      return desktop_shows;
    };
    tools.Clock = [this] { return now += 100; };
    tools.TemplateFolder = std::string(QV_SOURCE_DIR) + "/chartwin/analysis/templates";
    tools.DataFolder = scratch.path();
  }
  tKoraxChart& Chart() { return form->ChartDocument(); }
  chart::TQvChart& Control() { return form->ChartControl().Chart(); }
  tKoraxChartSlot* Slot(size_t n) { return Chart().SignalNodes().at(n)->Slot; }
  // A key pressed on the chart with the slot selected.
  void Press(size_t n, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    form->SlotControl().Control().SelectSlot(Slot(n));
    QTest::keyClick(&form->ChartControl(), key, modifiers);
  }
  void Cursors(size_t n, double first, double second = -1) {
    Control().SetCursorMode(true);
    Control().SetCursorCurve(Slot(n)->Curve);
    Control().SetCursorPosition(0, first);
    if (second >= 0) Control().SetCursorPosition(1, second);
  }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  test::RecordFile data{scratch.File("a.bin"), test::MeasurementA(), 100};
  Document document;
  ChartWindowServices services;
  std::unique_ptr<TKoraxChartForm> form;
  std::string clipboard;
  std::vector<std::string> opened;
  bool desktop_shows = true;  // the desktop has a program for the files opened
  int64_t now = 0;
};

// The status bar says what a command working off the window's thread does until it is through.
bool Exporting(TKoraxChartForm& form) { return form.StatusText(0).rfind("Exporting visible range...", 0) == 0; }

// Waits until the export has written the file and the window has taken its end.
bool WaitForExport(TKoraxChartForm& form, const std::string& file) {
  return QTest::qWaitFor([&] { return FileExists(file) && !Exporting(form); }, 60000);
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

// The save dialog of "Export visible range" answered with the file and the filter of its name.
gui::ModalAnswerScope AnswerExportDialog(const std::string& file) {
  return gui::ModalAnswerScope([file](QFileDialog& dialog) {
    const int filter = file.ends_with(".kml") ? 1 : file.ends_with(".gpx") ? 2 : 0;
    dialog.selectNameFilter(dialog.nameFilters().at(filter));
    const QFileInfo chosen(QDir::cleanPath(QString::fromStdString(file)));
    dialog.setDirectory(chosen.absolutePath());
    dialog.selectFile(chosen.fileName());
    return int(QDialog::Accepted);
  });
}

TEST(ChartTools, SlotKeysReachTheSelectedSlotThroughTheWindow) {
  WindowFixture f;
  f.Cursors(kAv, 10);
  f.Slot(kAlat)->Digits = -6;
  f.Slot(kAlon)->Digits = -6;
  f.Press(kAv, Qt::Key_G);
  EXPECT_EQ(f.clipboard, "N48.001000 E10.999000");

  // Shift+G writes the track into the data folder and opens it with the desktop's opener.
  f.Press(kAv, Qt::Key_G, Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.opened.empty(); }, 60000));
  ASSERT_EQ(f.opened, std::vector<std::string>{f.scratch.File("KORAX.kml")});
  EXPECT_TRUE(FileExists(f.scratch.File("KORAX.kml")));

  // 0 twice: the cursor reads 0, then the offset is gone.
  f.Press(kAv, Qt::Key_0);
  EXPECT_NEAR(f.Slot(kAv)->Value, 0, 1e-9);
  f.Press(kAv, Qt::Key_0);
  EXPECT_NEAR(f.Slot(kAv)->Value, 60, 1e-9);

  // Home and PageDown step the cursor.
  f.Press(kAv, Qt::Key_Home);
  f.Press(kAv, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(f.Control().GetCursorPosition(0), 10);
}

// Where the desktop has no program for the track files, the keys still write them and say where,
// and why nothing shows them; plain G without a cursor says what it needs.
TEST(ChartTools, TheGpsKeysNameTheTrackTheDesktopCannotShow) {
  WindowFixture f;
  f.desktop_shows = false;
  f.Slot(kAlat)->Digits = -6;
  f.Slot(kAlon)->Digits = -6;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  f.Control().SetCursorMode(true);
  f.Press(kAv, Qt::Key_G);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "GPS position");
  EXPECT_EQ(ui.shown()[0].text.rfind("G copies the GPS position at the cursor: ", 0), 0u) << ui.shown()[0].text;
  EXPECT_TRUE(f.clipboard.empty());
  for (const bool kml : {true, false}) {
    SCOPED_TRACE(kml);
    const size_t before = ui.shown().size();
    const std::string path = f.scratch.File(kml ? "KORAX.kml" : "KORAX.gpx");
    f.Press(kAv, Qt::Key_G, kml ? Qt::ShiftModifier : Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.shown().size() > before; }, 60000));
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(f.opened.back(), path);
    EXPECT_EQ(ui.shown().back().caption, "GPS track");
    EXPECT_EQ(ui.shown().back().text, TrackNotShownText(path));
    EXPECT_NE(ui.shown().back().text.find(kml ? "\".kml\" files" : "\".gpx\" files"), std::string::npos);
  }
}

// The desktop's own opener as a desktop without a program for the file has it: an xdg-open that
// ends with code 3 once the file "go" beside it exists. The window learns from that exit code that
// nothing showed the file, not from the opener's start.
struct NoProgramDesktop {
  NoProgramDesktop() {
    std::ofstream(bin.File("xdg-open")) << "#!/bin/sh\nwhile [ ! -e '" << bin.File("go")
                                        << "' ]; do sleep 0.01; done\nexit 3\n";
    ::chmod(bin.File("xdg-open").c_str(), 0755);
  }
  // Lets the openers started end, and waits until they have.
  bool EndOpeners() {
    std::ofstream(bin.File("go")) << "";
    return QTest::qWaitFor([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }, 60000);
  }
  testing::ScratchDirectory bin;
  testing::EnvironmentScope path{"PATH", bin.File("").c_str()};
  testing::EnvironmentScope browser{"BROWSER", nullptr};
};

TEST(ChartTools, AnOpenerThatEndsWithoutAProgramIsToldForTheTrackAndTheHelpPage) {
  WindowFixture f;
  f.form->Tools()->Opener = nullptr;
  f.Slot(kAlat)->Digits = -6;
  f.Slot(kAlon)->Digits = -6;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  {
    NoProgramDesktop desktop;
    f.Press(kAv, Qt::Key_G, Qt::ShiftModifier);
    const std::string page = HelpPagePath(ProgramDataDirectory(), "krxonl.html");
    f.form->findChild<QAction*>("HelpItem")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.form->Tools()->CommandWorking(); }, 60000));
    EXPECT_TRUE(ui.shown().empty()) << "nothing is said while the opener still looks";
    ASSERT_TRUE(desktop.EndOpeners());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.shown().size() == 2; }, 60000));
    const std::string track = f.scratch.File("KORAX.kml");
    EXPECT_TRUE(FileExists(track));
    // The two openers end in either order.
    std::map<std::string, std::string> said;
    for (const auto& shown : ui.shown()) said[shown.caption] = shown.text;
    EXPECT_EQ(said, (std::map<std::string, std::string>{
                        {"GPS track", TrackNotShownText(track)},
                        {"Error", gui::NoDesktopProgramText("The help page", page, "xdg-open ended with code 3")}}));
  }
  // The window went before its opener ended: nothing is said of it any more.
  {
    NoProgramDesktop desktop;
    f.form->findChild<QAction*>("HelpItem")->trigger();
    f.form.reset();
    ASSERT_TRUE(desktop.EndOpeners());
    QApplication::processEvents();
    EXPECT_EQ(ui.shown().size(), 2u);
  }
}

TEST(ChartTools, ReplayRunsOnTheClockAndAKeyEndsIt) {
  WindowFixture f;
  f.Cursors(kAv, 20, 60);
  f.Press(kAv, Qt::Key_Greater, Qt::ShiftModifier);
  EXPECT_EQ(f.Control().CursorState, 2);
  EXPECT_DOUBLE_EQ(f.Control().GetCursorPosition(0), 60);

  // A key waiting during the replay ends it; the cursors then span the rest.
  f.Cursors(kAv, 20, 60);
  QKeyEvent pending(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QCoreApplication::postEvent(&f.form->ChartControl(), pending.clone());
  f.Press(kAv, Qt::Key_Greater, Qt::ShiftModifier);
  EXPECT_EQ(f.Control().CursorState, 3);
  EXPECT_LT(f.Control().GetCursorPosition(0), 60);
  EXPECT_DOUBLE_EQ(f.Control().GetCursorPosition(1), 60);
}

TEST(ChartTools, ExportVisibleRangeWritesTheChosenFormat) {
  WindowFixture f;
  QAction* item = f.form->MenuItem("Messwerteexportieren1");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  std::string file;
  int filter = 1;
  bool cancel = false;
  // The save dialog: the file and the filter (1 document, 2 KML, 3 GPX) chosen, or Cancel.
  gui::ModalAnswerScope answer([&](QFileDialog& dialog) {
    dialog.selectNameFilter(dialog.nameFilters().at(filter - 1));
    // The scratch folder's path may hold a doubled slash, which the dialog would read as a name
    // inside its current folder: the folder and the name are chosen apart.
    const QFileInfo chosen(QDir::cleanPath(QString::fromStdString(file)));
    dialog.setDirectory(chosen.absolutePath());
    dialog.selectFile(chosen.fileName());
    return int(cancel ? QDialog::Rejected : QDialog::Accepted);
  });
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  file = f.scratch.File("cut.krx");
  cancel = true;
  item->trigger();
  EXPECT_FALSE(FileExists(file));
  EXPECT_TRUE(ui.shown().empty());
  cancel = false;
  item->trigger();
  ASSERT_TRUE(WaitForExport(*f.form, file));
  // Written, the export says where.
  const std::string written = QDir::cleanPath(QString::fromStdString(file)).toStdString();
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Export visible range");
  EXPECT_EQ(ui.shown()[0].text, "The visible range was written to \"" + written + "\".");
  Document read;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(read, file, &error)) << error;
  ASSERT_NE(read.GetMeasurementByIndex(0), nullptr);
  EXPECT_GT(read.GetMeasurementByIndex(0)->SampleCount, 0u);
  // GPX writes the track alone.
  file = f.scratch.File("track.gpx");
  filter = 3;
  item->trigger();
  EXPECT_TRUE(WaitForExport(*f.form, file));
  EXPECT_FALSE(FileExists(f.scratch.File("track.krx")));
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[1].text,
            "The GPS track was written to \"" + QDir::cleanPath(QString::fromStdString(file)).toStdString() + "\".");
  // With no curve shown nothing goes out, and the command says why before any dialog.
  f.Press(kAt, Qt::Key_V);
  ASSERT_FALSE(f.Slot(kAv)->Curve->Visible);
  file = f.scratch.File("nothing.krx");
  filter = 1;
  item->trigger();
  ASSERT_EQ(ui.shown().size(), 3u);
  EXPECT_EQ(ui.shown()[2].text.rfind("No curve is shown: ", 0), 0u) << ui.shown()[2].text;
  EXPECT_FALSE(FileExists(file));
}

// Records the thread of every message box beside what the scripted services record.
class ThreadRecordingUserInterface : public ScriptedUserInterface {
 public:
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    threads.push_back(std::this_thread::get_id());
    return ScriptedUserInterface::MessageBox(text, caption, flags);
  }
  std::vector<std::thread::id> threads;
};

TEST(ChartTools, AnExportWhoseDriveFillsMeanwhileAsksNothingOnTheWorkerAndSaysWhyOnTheWindowsThread) {
  WindowFixture f;
  // The drive has room when the window looks before the export starts; by the time the worker saves
  // the document it has filled up.
  const std::thread::id window_thread = std::this_thread::get_id();
  ScopedOverride disk(SetDiskQuery, [window_thread](const std::string&, DiskFigures& figures) {
    figures.free_available = std::this_thread::get_id() == window_thread ? uint64_t{1} << 40 : 1000;
    figures.total = figures.total_free = figures.free_available;
    figures.cluster_size = figures.sector_size = 4096;
    return true;
  });
  ThreadRecordingUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  const std::string file = f.scratch.File("cut.krx");
  gui::ModalAnswerScope answer = AnswerExportDialog(file);
  f.form->MenuItem("Messwerteexportieren1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.shown().empty(); }, 60000));
  // One error box, no question, shown from the window's thread once the worker was through.
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].kind, ScriptedUserInterface::Kind::MessageBox);
  EXPECT_EQ(ui.shown()[0].flags, uint32_t{MB_OK | MB_ICONERROR});
  EXPECT_EQ(ui.shown()[0].caption, "Export visible range");
  const std::string& text = ui.shown()[0].text;
  const std::string chosen = QDir::cleanPath(QString::fromStdString(file)).toStdString();
  EXPECT_EQ(text.rfind("Cannot create file " + chosen + ": ", 0), 0u) << text;
  EXPECT_NE(text.find(" Bytes required on drive "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(". Only 1000 Bytes are available.")) << text;
  EXPECT_EQ(ui.threads, std::vector<std::thread::id>{window_thread});
  EXPECT_FALSE(Exporting(*f.form));
  EXPECT_FALSE(FileExists(file));
}

// Holds a command's worker where it looks at the drive before its save, until the test lets it go on
// (or the gate goes): the window's thread is seen answering while the worker is in the middle of its
// work, whatever the size of the data. Looks from the window's thread pass at once.
class WorkerDiskGate {
 public:
  WorkerDiskGate()
      : state_(std::make_shared<State>()),
        disk_(SetDiskQuery, [state = state_, window = std::this_thread::get_id()](const std::string&,
                                                                                  DiskFigures& figures) {
          if (std::this_thread::get_id() != window) {
            std::unique_lock lock(state->mutex);
            state->reached = true;
            state->changed.wait(lock, [&] { return state->open; });
          }
          figures.free_available = figures.total = figures.total_free = uint64_t{1} << 40;
          figures.cluster_size = figures.sector_size = 4096;
          return true;
        }) {}
  // The drive's seam is put back by disk_; a worker still held is let go first.
  ~WorkerDiskGate() { Open(); }
  bool Reached() {
    std::lock_guard lock(state_->mutex);
    return state_->reached;
  }
  void Open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, open = false;
  };
  std::shared_ptr<State> state_;
  ScopedOverride<DiskQuery> disk_;
};

// What the window's thread saw when it first answered after a command started: an event posted
// before the command starts is taken as soon as that thread is free again; meanwhile runs then.
struct FirstAnswer {
  bool answered = false;
  bool written = true;  // the command's result was there by then
  std::string status;   // the status bar's first panel
};
FirstAnswer TakeTheFirstAnswer(TKoraxChartForm& form, const std::function<void()>& start,
                               const std::function<bool()>& done, const std::function<void()>& meanwhile = {}) {
  FirstAnswer first;
  QTimer::singleShot(0, &form, [&] {
    first.answered = true;
    first.written = done();
    first.status = form.StatusText(0);
    if (meanwhile) meanwhile();
  });
  start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.answered; }));
  return first;
}
FirstAnswer TriggerAndTakeTheFirstAnswer(TKoraxChartForm& form, const char* item, const std::string& file) {
  return TakeTheFirstAnswer(form, [&] { form.MenuItem(item)->trigger(); }, [&] { return FileExists(file); });
}

// Each of the menu items, while a command works, shows one message box with `why` and nothing else.
void ExpectEachRefused(TKoraxChartForm& form, ScriptedUserInterface& ui, std::initializer_list<const char*> items,
                       const std::string& why) {
  for (const char* item : items) {
    SCOPED_TRACE(item);
    const size_t shown = ui.shown().size();
    form.MenuItem(item)->trigger();
    ASSERT_EQ(ui.shown().size(), shown + 1);
    EXPECT_EQ(ui.shown().back().kind, ScriptedUserInterface::Kind::MessageBox);
    EXPECT_EQ(ui.shown().back().text, why);
  }
}

// A measurement of a million records (a counter for the time, two 16-bit signals and a 32-bit one),
// its data file written at once, in a chart window as the program opens it, everything in view.
struct LargeWindowFixture {
  static constexpr uint32_t kRows = 1'000'000;
  // A few thousand records: enough for several steps of the export's copy.
  static constexpr uint32_t kFewRows = 10'000;
  static std::vector<test::Column> Columns() {
    std::vector<test::Column> c;
    c.push_back(test::Column("t", SampleType::Counter, 0, nullptr).Scale(0.1));
    c.back().unit = "s";
    // v is a speed too, and v and w the latitude and longitude of a track.
    c.push_back(test::Column("v", SampleType::U16, 2, nullptr));
    c.back().unit = "\xB0N";
    c.push_back(test::Column("w", SampleType::U16, 2, nullptr));
    c.back().unit = "\xB0" "E";
    c.push_back(test::Column("n", SampleType::I32, 4, nullptr));
    return c;
  }
  explicit LargeWindowFixture(uint32_t count = kRows) : rows(count) {
    {
      std::FILE* out = std::fopen(scratch.File("large.bin").c_str(), "r+b");
      std::fseek(out, 0, SEEK_END);
      std::vector<uint8_t> block(8 * 65536);
      for (uint32_t r = 0; r < rows; r += 65536) {
        const uint32_t n = std::min<uint32_t>(65536, rows - r);
        for (uint32_t k = 0; k < n; ++k) {
          StoreLE16(&block[8 * k], static_cast<uint16_t>((r + k) % 1000));
          StoreLE16(&block[8 * k + 2], static_cast<uint16_t>((r + k) * 7 % 1000));
          StoreLE32(&block[8 * k + 4], r + k);
        }
        std::fwrite(block.data(), 8, n, out);
      }
      std::fclose(out);
    }
    tMeasurementNode* m = test::AddShownMeasurement(document, data.measurement);
    m->Signals[0].Minimum = 0;
    m->Signals[0].Maximum = rows / 10;
    for (size_t k : {1, 2}) {
      m->Signals[k].Minimum = 0;
      m->Signals[k].Maximum = 1000;
    }
    m->Signals[3].Minimum = 0;
    m->Signals[3].Maximum = rows;
    form = OpenOfflineChart(document, "large.krx", 0, services);
    form->resize(800, 600);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ChartWindowTools& tools = *form->Tools();
    tools.Opener = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
    tools.TemplateFolder = std::string(QV_SOURCE_DIR) + "/chartwin/analysis/templates";
    tools.DataFolder = scratch.File("data");
    std::filesystem::create_directories(tools.DataFolder);
  }
  // A key pressed on the chart with signal v's slot selected.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    form->SlotControl().Control().SelectSlot(form->ChartDocument().SignalNodes().at(1)->Slot);
    QTest::keyClick(&form->ChartControl(), key, modifiers);
  }
  bool ReadWhole() {
    return QTest::qWaitFor([&] { return form->ChartDocument().DataReadFraction() >= 1; }, 60000);
  }

  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  std::vector<std::string> opened;
  uint32_t rows;
  test::RecordFile data{scratch.File("large.bin"), Columns(), rows, 100, 0};
  Document document;
  ChartWindowServices services;
  std::unique_ptr<TKoraxChartForm> form;
};

TEST(ChartTools, ExportVisibleRangeCopiesWhileTheWindowAnswersAndWritesWhatItWroteBefore) {
  LargeWindowFixture f(LargeWindowFixture::kFewRows);
  WorkerDiskGate gate;
  // The window has read its data (the status bar says so until then).
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.form->ChartDocument().DataReadFraction() >= 1; }, 60000));
  // What the export writes when it all runs at once.
  const std::string before = f.scratch.File("before.krx");
  std::string error;
  ASSERT_TRUE(ExportVisibleRange(f.form->ChartDocument(), ChooseVisibleRange(f.form->ChartDocument()), before, &error))
      << error;
  const std::string file = f.scratch.File("cut.krx");
  gui::ModalAnswerScope answer = AnswerExportDialog(file);
  const FirstAnswer first = TriggerAndTakeTheFirstAnswer(*f.form, "Messwerteexportieren1", file);
  ASSERT_TRUE(first.answered);
  EXPECT_FALSE(first.written) << "the window's thread waited for the whole export";
  EXPECT_EQ(first.status.rfind("Exporting visible range...", 0), 0u) << first.status;
  // The worker has copied the records and is about to save them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, 60000));
  EXPECT_TRUE(Exporting(*f.form));
  EXPECT_FALSE(FileExists(file));
  // Keys go on reaching the window meanwhile; a second export or a sound meanwhile says why it does
  // not start, before any dialog of its own.
  QTest::keyClick(&f.form->ChartControl(), Qt::Key_Right);
  {
    ScriptedUserInterface ui;
    UserInterfaceScope ui_scope(ui);
    ExpectEachRefused(*f.form, ui, {"Messwerteexportieren1", "PlaySoundMenuItem", "ExportSoundMenuItem"},
                      "The export of the visible range is still being written. Please wait until it ends.");
  }
  gate.Open();
  ASSERT_TRUE(WaitForExport(*f.form, file));
  EXPECT_EQ(f.form->StatusText(0), f.form->ChartDocument().ValuePanel->Text);
  const std::string bytes = FileBytes(file);
  EXPECT_GT(bytes.size(), size_t{8} * LargeWindowFixture::kFewRows);
  EXPECT_TRUE(bytes == FileBytes(before)) << "the exported document differs from the one written at once";
}

TEST(ChartTools, SaveSoundWritesWhileTheWindowAnswersAndWritesWhatItWroteBefore) {
  LargeWindowFixture f;
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.form->ChartDocument().DataReadFraction() >= 1; }, 60000));
  tKoraxChartSlot* slot = f.form->ChartDocument().SignalNodes().at(1)->Slot;
  f.form->SlotControl().Control().SelectSlot(slot);
  // What the sound of signal v is when it is all written at once: a wave of a million samples.
  const std::string before = f.scratch.File("before.wav");
  int64_t first = 0, end = 0;
  f.form->Sound().SoundRange(*slot, first, end);
  std::string error;
  ASSERT_TRUE(WriteSound(before, slot, first, end, false, {}, &error)) << error;
  const std::string file = f.scratch.File("v.wav");
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  ui.AnswerText(file);
  const FirstAnswer answer = TriggerAndTakeTheFirstAnswer(*f.form, "ExportSoundMenuItem", file);
  ASSERT_TRUE(answer.answered);
  EXPECT_FALSE(answer.written) << "the window's thread waited for the whole sound";
  EXPECT_EQ(answer.status.rfind("Writing sound...", 0), 0u) << answer.status;
  // A second sound or an export meanwhile says why it does not start, before any dialog of its own.
  ExpectEachRefused(*f.form, ui, {"PlaySoundMenuItem", "PlaySoundAgainMenuItem", "Messwerteexportieren1"},
                    "The sound is still being written. Please wait until it ends.");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return FileExists(file) && f.form->StatusText(0).rfind("Writing sound...", 0) != 0; }, 60000));
  EXPECT_EQ(f.form->StatusText(0), f.form->ChartDocument().ValuePanel->Text);
  const std::string bytes = FileBytes(file);
  EXPECT_EQ(bytes.size(), 44u + 2u * LargeWindowFixture::kRows);
  EXPECT_TRUE(bytes == FileBytes(before)) << "the sound differs from the one written at once";
}

// The text without its first element of that name (the time a GPX file was written).
std::string Without(std::string text, const std::string& element) {
  const size_t open = text.find("<" + element + ">");
  const size_t close = text.find("</" + element + ">");
  if (open != std::string::npos && close != std::string::npos) text.erase(open, close - open);
  return text;
}

TEST(ChartTools, TrackFilesAreWrittenWhileTheWindowAnswersAndAsTheyWereWrittenAtOnce) {
  LargeWindowFixture f;
  ASSERT_TRUE(f.ReadWhole());
  ChartWindowTools& tools = *f.form->Tools();
  const struct {
    const char* how;
    TrackFormat format;
    std::string file;
    std::function<void()> start;
    const char* status;
    const char* why;
  } cases[] = {
      {"Export visible range as KML", TrackFormat::Kml, f.scratch.File("track.kml"),
       [&] { f.form->MenuItem("Messwerteexportieren1")->trigger(); }, "Exporting visible range...",
       "The export of the visible range is still being written. Please wait until it ends."},
      {"Ctrl+G", TrackFormat::Gpx, JoinPath(tools.DataFolder, "KORAX.gpx"),
       [&] { f.Press(Qt::Key_G, Qt::ControlModifier); }, "Writing GPS track...",
       "The GPS track is still being written. Please wait until it ends."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // What the writer gives at once, under the same file name (which the file holds).
    const std::string before = f.scratch.File("before/" + FileNamePart(c.file));
    std::filesystem::create_directories(f.scratch.File("before"));
    std::string error;
    ASSERT_TRUE(WriteTrackFile(c.format, f.form->ChartDocument(), before, tools.TrackContext(), &error)) << error;
    gui::ModalAnswerScope dialog = AnswerExportDialog(c.file);
    ScriptedUserInterface ui;
    UserInterfaceScope ui_scope(ui);
    auto working = [&] { return f.form->StatusText(0).rfind(c.status, 0) == 0; };
    const FirstAnswer first = TakeTheFirstAnswer(
        *f.form, c.start, [&] { return FileExists(c.file); },
        // A second command meanwhile says why it does not start, before any dialog of its own.
        [&] {
          ExpectEachRefused(*f.form, ui, {"Messwerteexportieren1", "ExportSoundMenuItem"}, c.why);
          f.Press(Qt::Key_G, Qt::ShiftModifier);
          ASSERT_FALSE(ui.shown().empty());
          EXPECT_EQ(ui.shown().back().text, c.why);
        });
    ASSERT_TRUE(first.answered);
    EXPECT_FALSE(first.written) << "the window's thread waited for the whole track";
    EXPECT_EQ(first.status.rfind(c.status, 0), 0u) << first.status;
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileExists(c.file) && !working(); }, 60000));
    EXPECT_EQ(f.form->StatusText(0), f.form->ChartDocument().ValuePanel->Text);
    const std::string bytes = FileBytes(c.file);
    EXPECT_GT(bytes.size(), size_t{10} * LargeWindowFixture::kRows / 10);
    EXPECT_TRUE(Without(bytes, "time") == Without(FileBytes(before), "time"))
        << "the track differs from the one written at once";
  }
  // The keys' track is opened once written.
  EXPECT_EQ(f.opened, std::vector<std::string>{JoinPath(tools.DataFolder, "KORAX.gpx")});
}

// The markers of the window's measurement, each with all it holds.
std::string Markers(TKoraxChartForm& form) {
  std::string state;
  for (const tSignalMarker& m : form.ChartDocument().SignalNodes().at(3)->MeasurementNode()->Measurement->Markers) {
    state += m.Id + ' ' + std::to_string(m.Signal) + ' ' + FormatC("%.17g", m.Position) + ' ' + std::to_string(m.Type) +
             ' ' + std::to_string(m.Angle) + ' ' + m.Text + '\n';
  }
  return state;
}

TEST(ChartTools, DrivingTestEvaluationSearchesWhileTheWindowAnswersAndMarksWhatItMarkedBefore) {
  LargeWindowFixture f;
  ASSERT_TRUE(f.ReadWhole());
  // n climbs by one a sample from a standstill: one acceleration run over all the samples.
  const std::string menu = f.scratch.File("menu.ini");
  std::ofstream(menu) << "[Acc]\nv=n\nv_start=10\nv_stop=100\nv_reset=5\nMarkerCount=2\n"
                         "Marker0=0,100,Acc,<dt> s <ds> m\nMarker1=50,max,Top,<vmax> <aavg>\n"
                         "DistMarkerCount=1\nDistMarker0=0,100,D100,<dt> s <v> km/h\n";
  // What the evaluation marks when it runs at once.
  IniFile definitions;
  definitions.Load(menu.c_str());
  EvaluateTraction(f.form->ChartDocument(), f.form->SlotControl().Control(), definitions, "Acc");
  const std::string before = Markers(*f.form);
  ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 3);

  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  const char* why = "The driving-test evaluation is still running. Please wait until it ends.";
  const FirstAnswer first = TakeTheFirstAnswer(
      *f.form, [&] { RunChartMenuEntry(f.form.get(), ">TractionPower Acc", menu); },
      [&] { return !Markers(*f.form).empty(); },
      [&] {
        ExpectEachRefused(*f.form, ui, {"Messwerteexportieren1", "ExportSoundMenuItem"}, why);
        const size_t shown = ui.shown().size();
        RunChartMenuEntry(f.form.get(), ">TractionPower Acc", menu);
        ASSERT_EQ(ui.shown().size(), shown + 1);
        EXPECT_EQ(ui.shown().back().text, why);
      });
  ASSERT_TRUE(first.answered);
  // The window's thread took the earlier markers away and answered before the runs were marked anew.
  EXPECT_FALSE(first.written) << "the window's thread waited for the whole evaluation";
  EXPECT_EQ(first.status.rfind("Evaluating driving test...", 0), 0u) << first.status;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return f.form->StatusText(0).rfind("Evaluating driving test...", 0) != 0; }, 60000));
  EXPECT_TRUE(Markers(*f.form) == before) << "the markers differ from those of the evaluation at once";
}

TEST(ChartTools, ClosingTheWindowWhileItWritesEndsTheWorkWithoutAFile) {
  for (const char* name : {"cut.krx", "track.kml", "KORAX.kml"}) {
    SCOPED_TRACE(name);
    LargeWindowFixture f;
    const bool key = std::string(name) == "KORAX.kml";
    const std::string file = key ? JoinPath(f.form->Tools()->DataFolder, name) : f.scratch.File(name);
    gui::ModalAnswerScope answer = AnswerExportDialog(file);
    if (key) {
      f.Press(Qt::Key_G, Qt::ShiftModifier);
    } else {
      f.form->MenuItem("Messwerteexportieren1")->trigger();
    }
    f.form->close();
    f.form.reset();
    QApplication::processEvents();
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(f.opened.empty());
  }
}

}  // namespace
}  // namespace qv::chartwin

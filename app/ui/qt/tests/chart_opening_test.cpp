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
#include <QWindow>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/qt/main_form.h"
#include "app/ui/qt/tests/saved_measurement_document.h"
#include "chartwin/online/online_live.h"
#include "chartwin/online/qt/save_measurement_form.h"
#include "chartwin/online/tests/online_fakes.h"
#include "chartwin/document/chart_document.h"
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

// The online chart of a document's device with one analog input, "speed", on a simulated logger
// that answers sample requests; the caller shows it.
struct OnlineSpeedChart {
  explicit OnlineSpeedChart(TMainForm& main) : OnlineSpeedChart(main, own_document, "doc.krx") {}
  // The chart of a document window's document, as View > Diagram opens it for a document with a device.
  OnlineSpeedChart(TMainForm& main, Document& of, const std::string& caption) : document(of) {
    document.RecordingOptions.ForceAsync = true;
    document.RecordingOptions.UseDifferentSamplingRate = true;
    document.RecordingOptions.SamplingRate = 0.01;
    device.Port = tSimpleString("COM1");
    device.SampleCounter.TimeBase.Set(-2, 1.0);
    device.SampleCounter.Channel = 0xE0;
    device.MaxOnlineChannels = 16;
    device.Driver = tSimpleString("F6B");
    speed.Name = tSimpleString("speed");
    speed.TypeCode = InputType::Analog;
    speed.Channel = 0x61;
    speed.Used = 1;
    speed.ScalePhys0 = 0, speed.ScaleRaw0 = 0, speed.ScalePhys1 = 1, speed.ScaleRaw1 = 1;
    device.Inputs = {&speed};
    auto link = std::make_unique<chartwin::test::FakeLogger>();
    logger = link.get();
    window = chartwin::OpenOnlineChart(document, caption, *chartwin::CreateOnlineMeasurement(document, {"speed"}),
                                       device, false, main, std::move(link));
  }
  // Starts a recording and takes a few samples into it.
  bool Record() {
    if (!window->SetOnlineState(chartwin::OnlineState::Recording)) return false;
    for (uint8_t counter : {5, 6, 7, 8}) logger->answers.push_back({counter, 0x10, 0x00});
    for (int i = 0; i < 6; ++i) window->Online()->Session().Poll();
    return true;
  }

  Document own_document;
  Document& document;
  tDevice device;
  tAnalogIn speed;
  chartwin::test::FakeLogger* logger = nullptr;
  std::unique_ptr<chartwin::TKoraxChartForm> window;
};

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

// A recording cut inside its rows, as a crash leaves it, opened from File > Open: the warning names
// the rows kept, View > Diagram charts them, and File > Save asks before it writes over the file
// (cancelled, the file keeps its bytes).
TEST_F(ChartOpeningTest, ACutRecordingOpensWithItsWholeRowsChartsThemAndSaveAsksFirst) {
  const std::string whole = SavedMeasurementDocument(folder);
  std::string bytes;
  {
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t rows = bytes.find(std::string("\x32\x00\x33\x00", 4));  // speeds 50 and 51
  ASSERT_NE(rows, std::string::npos);
  const std::string part = bytes.substr(0, rows + 101);  // 50 whole rows and a byte of the next
  const std::string file = AbsolutePath(folder.File("cut.krx"));
  {
    std::ofstream out(file, std::ios::binary);
    out.write(part.data(), static_cast<std::streamsize>(part.size()));
  }
  TMainForm form([] { return false; }, &drivers);
  form.show();
  editor::TMDIChild* child = form.OpenDocument(file, true);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(user_interface.shown().size(), 1u);
  EXPECT_NE(user_interface.shown()[0].text.find("M1: 50 of 100 rows"), std::string::npos)
      << user_interface.shown()[0].text;
  ASSERT_NE(child->document().GetFirstMeasurement(), nullptr);
  EXPECT_EQ(child->document().GetFirstMeasurement()->SampleCount, 50u);

  bool charted = false;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm&) { charted = true; });
    form.Item("ChartMenuItem")->trigger();
  }
  EXPECT_TRUE(charted);

  user_interface.Answer(IDCANCEL);
  form.Item("FileSaveItem")->trigger();
  ASSERT_EQ(user_interface.shown().size(), 2u);
  EXPECT_NE(user_interface.shown()[1].text.find("ended early"), std::string::npos) << user_interface.shown()[1].text;
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), part);
}

// View > Diagram on a document without measurements or devices says why nothing opens.
TEST_F(ChartOpeningTest, DiagramOnADocumentWithoutMeasurementsSaysWhy) {
  const std::string file = AbsolutePath(folder.File("empty.krx"));
  {
    Document empty;
    ASSERT_TRUE(SaveToFile(empty, file, true));
  }
  TMainForm form([] { return false; }, &drivers);
  form.show();
  ASSERT_NE(form.OpenDocument(file, true), nullptr);
  bool charted = false;
  {
    gui::ModalAnswerScope look([&](chartwin::TKoraxChartForm&) { charted = true; });
    form.Item("ChartMenuItem")->trigger();
  }
  EXPECT_FALSE(charted);
  ASSERT_EQ(user_interface.shown().size(), 1u);
  EXPECT_EQ(user_interface.shown()[0].text, "\"" + file + "\" holds no measurement to chart and no device whose inputs "
                                            "could be shown online. Open a document that holds a measurement, or add a "
                                            "device to this one.");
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
    OnlineSpeedChart online(form);
    std::unique_ptr<chartwin::TKoraxChartForm>& owner = online.window;
    // Watches whether anything but the owner destroys the window.
    QPointer<chartwin::TKoraxChartForm> chart(owner.get());
    ASSERT_NE(chart, nullptr);
    // A recording of a few samples, stopped, not saved.
    ASSERT_TRUE(online.Record());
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


// A recording saved through Save && Analyze onto the file of the chart's own document window is
// refused as for any open document: that window's next save would write the document without the
// recording over it. The file keeps its bytes, and the recording stays unsaved in the chart.
TEST_F(ChartOpeningTest, ARecordingIsNotSavedOverTheFileOfTheChartsOwnDocument) {
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &chartwin::test::HundredMiB};
  const std::string file = AbsolutePath(folder.File("cfg.krx"));
  {
    Document empty;
    ASSERT_TRUE(SaveToFile(empty, file, true));
  }
  const auto bytes = [&file] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string before = bytes();
  TMainForm form([] { return false; }, &drivers);
  form.show();
  editor::TMDIChild* child = form.OpenDocument(file, true);
  ASSERT_NE(child, nullptr);
  OnlineSpeedChart online(form, child->document(), file);
  ASSERT_TRUE(online.Record());
  ASSERT_TRUE(online.window->SetOnlineState(chartwin::OnlineState::Stopped));

  user_interface.AnswerText(file);          // the document's own file, Yes to replacing it
  user_interface.AnswerText(std::nullopt);  // then the dialog cancelled
  bool asked = false;
  {
    ScopedOverride<gui::ModalAnswer> answers(gui::SetModalAnswer, [&](QWidget& window) -> std::optional<int> {
      auto* save = dynamic_cast<chartwin::TSaveMeasurementForm*>(&window);
      if (save == nullptr) return 0;
      asked = true;
      QMetaObject::invokeMethod(save->findChild<QWidget*>("SaveAnalyzeButton"), "click");
      return save->result();
    });
    online.window->findChild<QAction*>("SaveMenuItem")->trigger();
  }
  ASSERT_TRUE(asked);
  std::vector<std::string> errors;
  for (const auto& shown : user_interface.shown()) {
    if (shown.kind == ScriptedUserInterface::Kind::MessageBox) errors.push_back(shown.text);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"Datei ist bereits in KORAX ge\xF6" "ffnet!"});
  EXPECT_EQ(bytes(), before);
  EXPECT_GT(online.window->Online()->Measurement().SampleCount, 0u) << "the recording stays in the chart";
  EXPECT_EQ(online.window->FileName(), "") << "the chart names no file";
}

// Diagram > Close File while the online chart records: the window stays (a recording must be stopped
// first) and its status bar says why; the document window stays too.
TEST_F(ChartOpeningTest, CloseFileDuringARecordingKeepsTheWindowAndSaysWhy) {
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &chartwin::test::HundredMiB};
  TMainForm form([] { return false; }, &drivers);
  form.show();
  OnlineSpeedChart online(form);
  ASSERT_NE(online.window, nullptr);
  ASSERT_TRUE(online.Record());
  chartwin::TKoraxChartForm& chart = *online.window;
  bool still_open = false;
  std::string said, after_stop;
  ScopedOverride<gui::ModalAnswer> answer(gui::SetModalAnswer, [&](QWidget& window) -> std::optional<int> {
    if (auto* save = dynamic_cast<chartwin::TSaveMeasurementForm*>(&window)) {
      // Closing at the end of the test: the recording goes.
      if (QWidget* discard = save->findChild<QWidget*>("DiscardButton")) QMetaObject::invokeMethod(discard, "click");
      return save->result();
    }
    if (&window != &chart) return 0;
    QTimer::singleShot(0, &chart, [&] {
      chart.MenuItem("CloseFileItem")->trigger();
      still_open = chart.isVisible();
      said = chart.StatusText(0);
      chart.SetOnlineState(chartwin::OnlineState::Stopped);
      after_stop = chart.StatusText(0);
      chart.close();
    });
    return std::nullopt;
  });
  ShowChartModally(form, chart);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(said, "The window cannot close while recording: stop the recording first.");
  EXPECT_NE(after_stop, said) << "the sentence goes with the recording";
}

// A saved document holding one measurement of 1000 records over 2 s: "Square", +1 and -1 in halves
// of 0.5 s, and "Bit", 1 and 0 in halves of 0.25 s, each with the range of its values (the axes end
// at the levels).
std::string LevelsDocument(const testing::ScratchDirectory& folder) {
  const std::string data = folder.File("levels.bin");
  {
    std::ofstream out(data, std::ios::binary);
    for (int r = 0; r < 1000; ++r) {
      const int16_t square = (r / 250) % 2 == 0 ? 1 : -1;
      const uint8_t bit = (r / 125) % 2 == 0 ? 1 : 0;
      out.put(static_cast<char>(square & 0xFF)).put(static_cast<char>((square >> 8) & 0xFF)).put(static_cast<char>(bit));
    }
  }
  Document document;
  tMeasurementNode* m = document.GetMeasurement(document.AddMeasurement(3));
  m->Signals[0].Name = "Time";
  m->Signals[0].Unit = "s";
  m->Signals[0].DataType = SampleType::Counter;
  m->Signals[0].SampleSize = 0;
  m->Signals[0].ScalePoints[2] = 0.002;
  m->Signals[0].Minimum = 0;
  m->Signals[0].Maximum = 1.998;
  m->Signals[1].Name = "Square";
  m->Signals[1].DataType = SampleType::I16;
  m->Signals[1].SampleSize = 2;
  m->Signals[1].Minimum = -1;
  m->Signals[1].Maximum = 1;
  m->Signals[2].Name = "Bit";
  m->Signals[2].DataType = SampleType::U8;
  m->Signals[2].SampleSize = 1;
  m->Signals[2].Minimum = 0;
  m->Signals[2].Maximum = 1;
  m->SampleCount = 1000;
  m->Data.DataFileName = data;
  m->Data.DataSize = 3000;
  const std::string file = AbsolutePath(folder.File("levels.krx"));
  EXPECT_TRUE(SaveToFile(document, file, true));
  return file;
}

// What the window shows, in the screen's pixels: the whole window painted as it paints itself on the
// screen, at the screen's pixel ratio (the chart's composed frame of grid, curve layer and markers).
QImage Shown(QWidget& window) {
  QCoreApplication::processEvents();
  return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A chart colour (0x00BBGGRR, red in the low byte) as the pixel the window shows for it.
QRgb ShownColour(uint32_t color) {
  return qRgb(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
              static_cast<int>((color >> 16) & 0xFF));
}

// In the picture of the window, the device rows of the plot's frame lines and, at a sample's column,
// the device rows between them that hold a curve's colour.
struct ShownPlot {
  ShownPlot(const QImage& picture, chartwin::TKoraxChartForm& form) : image(picture) {
    chart::ChartWidget& widget = form.ChartControl();
    ratio = form.windowHandle() != nullptr ? form.windowHandle()->devicePixelRatio() : 1.0;
    origin = widget.mapTo(&form, QPoint(0, 0));
    const chart::DrawRect plot = widget.Chart().PlotRegion->Rect();
    const QRgb frame = ShownColour(widget.Chart().AxisPen.Color);
    const int left = Device(origin.x() + plot.left) + 2, right = Device(origin.x() + plot.right) - 2;
    // A frame line is one device row at any scale: the row near the edge where its colour runs
    // furthest across the plot (curves drawn over it leave part of it; ticks are short).
    auto frame_row = [&](int near) {
      int best = -1, best_count = (right - left) / 8;
      for (int y = Device(origin.y() + near) - 3; y <= Device(origin.y() + near) + 3; ++y) {
        if (y < 0 || y >= image.height()) continue;
        int count = 0;
        for (int x = left; x < right; ++x) count += image.pixel(x, y) == frame;
        if (count > best_count) best = y, best_count = count;
      }
      return best;
    };
    const int top = frame_row(plot.top), bottom = frame_row(plot.bottom);
    found_frame = top >= 0 && bottom > top;
    inside_top = top + 1;
    inside_bottom = bottom - 1;
  }
  int Device(int logical) const { return static_cast<int>(std::lround(logical * ratio)); }
  // The device rows inside the frame, at the column of the curve's sample, that hold its colour.
  std::vector<int> CurveRows(const chart::TQvChartCurve& curve, int32_t sample) const {
    const int x = Device(origin.x() + curve.Data->GetXPixel(sample));
    const QRgb colour = ShownColour(curve.Pen.Color);
    std::vector<int> rows;
    for (int y = inside_top; y <= inside_bottom; ++y) {
      if (image.pixel(x, y) == colour) rows.push_back(y);
    }
    return rows;
  }

  QImage image;
  qreal ratio = 1;
  QPoint origin;
  bool found_frame = false;
  int inside_top = 0, inside_bottom = -1;
};

// View > Diagram on a measurement of a +/-1 and a 0/1 signal, each on an axis that ends at its
// levels: in the window as the screen shows it (frame, grid, curve layer and markers composed, at the
// screen's scale: the test runs once more at 1.25, 1.5, 1.75 and 2), both levels of both curves are
// drawn on rows between the frame's lines, at every window height.
TEST_F(ChartOpeningTest, BothLevelsOfEachCurveAreDrawnInsideThePlotsFrameAsTheScreenShowsThem) {
  const std::string file = LevelsDocument(folder);
  TMainForm form([] { return false; }, &drivers);
  form.show();
  editor::TMDIChild* child = form.OpenDocument(file, true);
  ASSERT_NE(child, nullptr);
  bool checked = false;
  QPointer<chartwin::TKoraxChartForm> shown;
  // What the user sees, once the display runs: for each height, the window as the screen holds it.
  auto look = [&] {
    if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
      EXPECT_EQ(shown->windowHandle()->devicePixelRatio(), std::atof(scale)) << "the scaled run";
    }
    std::vector<std::pair<std::string, chart::TQvChartCurve*>> curves;
    for (chartwin::tKoraxChartSignal* node : shown->ChartDocument().SignalNodes()) {
      if (node->Curve != nullptr && node->Curve->Visible) curves.emplace_back(std::string(node->Signal->Name), node->Curve);
    }
    ASSERT_EQ(curves.size(), 2u);
    for (const int height : {700, 800, 900, 1000}) {
      SCOPED_TRACE(::testing::Message() << "window height " << height);
      shown->setWindowState(Qt::WindowNoState);
      shown->resize(1000, height);
      ASSERT_TRUE(shown->ChartControl().WaitForCurveLayer(30000));
      const ShownPlot plot(Shown(*shown), *shown);
      ASSERT_TRUE(plot.found_frame) << "the plot's frame lines in the picture";
      const int middle = (plot.inside_top + plot.inside_bottom) / 2;
      // Samples where the two signals stand at different levels, so that neither covers the other.
      struct Sample {
        int32_t index;
        bool square_high;
      };
      for (const Sample at : {Sample{187, true}, Sample{312, false}, Sample{687, true}, Sample{812, false}}) {
        for (const auto& [name, curve] : curves) {
          const bool high = name == "Square" ? at.square_high : !at.square_high;
          SCOPED_TRACE(::testing::Message() << name << (high ? " high" : " low") << " at sample " << at.index);
          const std::vector<int> rows = plot.CurveRows(*curve, at.index);
          ASSERT_FALSE(rows.empty()) << "no row between the frame's lines (" << plot.inside_top << ".."
                                     << plot.inside_bottom << ") holds the curve";
          EXPECT_TRUE(high ? rows.front() < middle : rows.back() > middle);
        }
      }
    }
    checked = true;
  };
  ScopedOverride<gui::ModalAnswer> answer(gui::SetModalAnswer, [&](QWidget& window) -> std::optional<int> {
    auto* chart = dynamic_cast<chartwin::TKoraxChartForm*>(&window);
    if (chart == nullptr) return 0;
    shown = chart;
    // The program's own modal display shows the window; the user looks once it runs.
    QTimer::singleShot(0, chart, [&] {
      look();
      shown->close();
    });
    return std::nullopt;
  });
  form.Item("ChartMenuItem")->trigger();
  EXPECT_TRUE(checked);
  EXPECT_EQ(shown, nullptr) << "the program destroyed the window after its display";
}

}  // namespace
}  // namespace qv::app

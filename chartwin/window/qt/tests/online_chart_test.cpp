// The online chart end to end: KORAX's chart window connects to a simulated logger through the real
// device manager on a private bus, shows and records the streamed samples, and the saved document
// holds them. Each test needs a process of its own (the bus library reads the session bus address
// once per process); ctest runs them so.
#include "chartwin/window/qt/online_chart.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "chartwin/data/meas_chart_data.h"
#include "chartwin/online/online_live.h"
#include "chartwin/online/tests/online_fakes.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/online/qt/qdm_online_logger.h"
#include "devclient/qdm_client.h"
#include "gui/qt/modal_display.h"
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "platform/special_folders.h"
#include "script/owned_variable.h"
#include "testing/child_process.h"
#include "testing/device_manager_on_bus.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_memory.h"

namespace qv::chartwin {
namespace {

constexpr uint8_t kCounter = 0xE0;

struct OnlineRecordingServices : ChartWindowServices {
  void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
  // The port check runs while the logger is being opened, its handle open and its identity not read
  // yet: port_checked plays what happens meanwhile (once).
  bool PortListedFor(const std::string&, const std::string&) override {
    if (port_checked) std::exchange(port_checked, nullptr)();
    return true;
  }
  std::vector<std::string> errors;
  std::function<void()> port_checked;
};

void Input(tAnalogIn& input, const char* name, uint32_t channel) {
  input.Name = tSimpleString(name);
  input.TypeCode = InputType::Analog;
  input.Channel = channel;
  input.Used = 1;
  input.ScalePhys0 = 0, input.ScaleRaw0 = 0, input.ScalePhys1 = 1, input.ScaleRaw1 = 1;
}

// A logger on COM1 that counts samples every 10 ms on the counter channel and streams up to 16 channels.
void CountingDevice(tDevice& device) {
  device.Port = tSimpleString("COM1");
  device.SampleCounter.TimeBase.Set(-2, 1.0);
  device.SampleCounter.Channel = kCounter;
  device.MaxOnlineChannels = 16;
}

TEST(OnlineChartOnBus, RecordsStreamedSamplesIntoTheDocument) {
  testing::SettingsScope settings;
  auto env = std::make_unique<testing::DeviceManagerOnBus>(QV_QVDEVMAN);
  ASSERT_TRUE(env->ok());
  testing::SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40", 300);
  memory.SetLiveValue(0x61, 1000);
  memory.SetLiveValue(0x62, 2000);
  memory.LoadInto(env->loggers[0].logger);
  env->loggers[0].logger.StreamCounter(kCounter, std::chrono::milliseconds(10));
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());

  testing::ScratchDirectory scratch;
  Document document;
  document.RecordingOptions.ForceAsync = true;  // the simulated logger answers sample requests
  tDevice device;
  CountingDevice(device);
  device.Driver = tSimpleString("F6");
  tAnalogIn speed, load;
  Input(speed, "speed", 0x61);
  Input(load, "load", 0x62);
  device.Inputs = {&speed, &load};

  OnlineRecordingServices services;
  std::vector<double> events;
  std::unique_ptr<TKoraxChartForm> owner =
      OpenOnlineChart(document, "doc.krx", *CreateOnlineMeasurement(document, {"speed", "load"}), device, false, services);
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  form->resize(800, 600);
  form->show();
  OnlineChart& online = *form->Online();
  EXPECT_EQ(form->State(), OnlineState::Online);
  EXPECT_FALSE(online.Session().Link().synchronous);
  EXPECT_EQ(form->StatusText(2), "Async-Online");
  EXPECT_TRUE(online.Poll().Running());
  // Live values reach the slot header.
  ASSERT_TRUE(QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 120000));
  tKoraxChartSignal* speed_node = form->Commands().SignalAt(1);
  ASSERT_NE(speed_node, nullptr);
  EXPECT_EQ(speed_node->Slot->Value, 1000);

  QAction* online_item = form->findChild<QAction*>("OnlineMenuItem");
  QAction* record = form->findChild<QAction*>("RecMenuItem");
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(online_item->isChecked());
  EXPECT_TRUE(record->isEnabled());
  record->trigger();
  EXPECT_EQ(form->State(), OnlineState::Recording);
  EXPECT_EQ(form->StatusText(2), "Async-Recording");
  EXPECT_FALSE(record->isEnabled());
  EXPECT_FALSE(online_item->isEnabled());
  EXPECT_TRUE(form->findChild<QAction*>("StopMenuItem")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= 20; }, 120000));
  ASSERT_TRUE(form->SetOnlineState(OnlineState::Stopped));
  EXPECT_EQ(form->StatusText(2), "Stopped");
  tMeasurement& m = online.Measurement();
  ASSERT_GE(m.SampleCount, 20u);
  const uint32_t recorded = m.SampleCount;
  EXPECT_TRUE(services.errors.empty());
  EXPECT_EQ(FindVariant(m.Properties, tVariant("Info.Asynchronous")).number, 1);
  // Streaming goes on above the recording.
  EXPECT_TRUE(online.Poll().Running());

  const std::string path = scratch.File("rec.krx");
  std::string error;
  ASSERT_TRUE(SaveToFile(document, path, true, &error)) << error;
  EXPECT_TRUE(form->findChild<QAction*>("SaveMenuItem")->isEnabled());
  // Save & New: the recording leaves the window, which streams on without data.
  const std::string data_file = m.Data.DataFile();
  online.DetachData();
  EXPECT_EQ(form->State(), OnlineState::Online);
  EXPECT_EQ(m.SampleCount, 0u);
  EXPECT_FALSE(std::filesystem::exists(data_file));
  EXPECT_FALSE(form->findChild<QAction*>("SaveMenuItem")->isEnabled());
  ASSERT_TRUE(form->SetOnlineState(OnlineState::Offline));
  EXPECT_FALSE(online.Poll().Running());
  owner.reset();

  Document back;
  ASSERT_TRUE(LoadFromFile(back, path, &error)) << error;
  tMeasurementNode* read = back.GetFirstMeasurement();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->SampleCount, recorded);
  ASSERT_EQ(read->Signals.size(), 3u);
  EXPECT_EQ(read->Signals[1].Name, "speed");
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(read->Data.DataFile()));
  tInputFileCache cache;
  ASSERT_TRUE(cache.Open(&file, read->Data.DataOffset, int64_t{read->Data.DataOffset} + read->Data.DataSize));
  for (uint32_t signal : {1u, 2u}) {
    tMeasChartData data;
    data.Bind(read, nullptr, &cache, signal, 0);
    for (int32_t i = 0; i < static_cast<int32_t>(recorded); ++i) {
      ASSERT_EQ(data.GetY(i), signal == 1 ? 1000 : 2000) << "signal " << signal << " sample " << i;
    }
  }
  for (int i = 0; i < 8; ++i) QdmDestroy();
  env.reset();
}


// Opening for the online display holds the logger against the device list and against the name in
// its identity, read afresh; reopening after a failed read does not.
TEST(OnlineChartOnBus, OpeningChecksTheDeviceListAndTheLoggersName) {
  testing::SettingsScope settings;
  auto env = std::make_unique<testing::DeviceManagerOnBus>(QV_QVDEVMAN);
  ASSERT_TRUE(env->ok());
  testing::SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40", 300);
  memory.LoadInto(env->loggers[0].logger);
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());

  struct Case {
    bool listed, compatible, opens;
  };
  std::string seen;
  for (const Case& c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.listed << c.compatible);
    seen.clear();
    QdmOnlineLogger::Checks checks;
    checks.port_listed = [&] { return c.listed; };
    checks.name_compatible = [&](const std::string& name) {
      seen = name;
      return c.compatible;
    };
    QdmOnlineLogger logger("COM1", checks);
    EXPECT_EQ(logger.Open(), c.opens);
    EXPECT_EQ(logger.IsOpen(), c.opens);
    EXPECT_EQ(seen, c.listed ? "MX40" : "");  // an unlisted port is refused before the identity is read
    if (!c.listed) {
      EXPECT_TRUE(logger.Reopen());
    }
  }
  QdmOnlineLogger elsewhere("COM9");
  EXPECT_FALSE(elsewhere.Open());  // no logger on that port
  for (int i = 0; i < 8; ++i) QdmDestroy();
  env.reset();
}
}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

int RecordingFiles() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SpecialFolderPath(SpecialFolder::kTemp))) {
    n += entry.path().filename().string().rfind("korax-recording-", 0) == 0 ? 1 : 0;
  }
  return n;
}

TEST(OnlineChart, InputsARequestCannotHoldAreLeftOutOnASecondTry) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  const int files_before = RecordingFiles();
  Document document;
  document.RecordingOptions.ForceAsync = true;
  tDevice device;
  CountingDevice(device);
  device.Driver = tSimpleString("F6");
  tAnalogIn speed, low;
  Input(speed, "speed", 0x61);
  Input(low, "low", 0x40);  // below 0x60: no asynchronous request can hold it
  device.Inputs = {&speed, &low};
  OnlineRecordingServices services;
  auto logger = std::make_unique<test::FakeLogger>();
  test::FakeLogger* fake = logger.get();
  std::unique_ptr<TKoraxChartForm> form(
      OpenOnlineChart(document, "doc.krx", *CreateOnlineMeasurement(document, {"speed", "low"}), device, false,
                      services, std::move(logger)));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->State(), OnlineState::Online);
  EXPECT_TRUE(fake->open);
  ASSERT_NE(document.GetFirstMeasurement(), nullptr);
  EXPECT_EQ(document.GetMeasurementByIndex(1), nullptr);  // the first try's measurement went again
  EXPECT_EQ(document.Modified, 0);                        // without marking the document
  EXPECT_EQ(document.GetFirstMeasurement()->ChartWindow, form.get());
  const tMeasurement& m = form->Online()->Measurement();
  ASSERT_EQ(m.Signals.size(), 2u);
  EXPECT_EQ(m.Signals[1].Name, "speed");
  EXPECT_EQ(RecordingFiles(), files_before + 1);
  form.reset();
  EXPECT_EQ(RecordingFiles(), files_before);  // no recording file left behind
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

TEST(OnlineChart, ABufferTheDiskCannotHoldIsRefusedUnlessTheUserAccepts) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  ScopedOverride<DiskQuery> disk{SetDiskQuery, [](const std::string&, DiskFigures& figures) {
    figures.free_available = figures.total_free = 1000;
    figures.total = 1 << 20;
    return true;
  }};
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope(ui);
  for (int32_t answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    ui.Answer(answer);
    Document document;
    document.RecordingOptions.ForceAsync = true;
    tDevice device;
    CountingDevice(device);
    tAnalogIn speed;
    Input(speed, "speed", 0x61);
    device.Inputs = {&speed};
    OnlineRecordingServices services;
    std::unique_ptr<TKoraxChartForm> form(OpenOnlineChart(document, "doc.krx",
                                                          *CreateOnlineMeasurement(document, {"speed"}), device, false,
                                                          services, std::make_unique<test::FakeLogger>()));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->State(), OnlineState::Online);  // the online display works either way
    EXPECT_EQ(form->SetOnlineState(OnlineState::Recording), answer == IDYES);
  }
  EXPECT_EQ(ui.shown().size(), 2u);  // the question, once per window
}

// Start and then Stop from the menu, before the first sample, after one and after many: the window
// can go on. Nothing recorded: it stays online, says "Stopped" and that no sample came, Start is
// offered again and closing asks nothing. Something recorded: the recording is offered for saving;
// declined, the window is offline and Online starts it again, with Start offered.
TEST(OnlineChart, StartThenStopFromTheMenuLeavesAWindowThatCanGoOn) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  for (const int samples : {0, 1, 40}) {
    SCOPED_TRACE(std::to_string(samples) + " samples");
    Document document;
    document.RecordingOptions.ForceAsync = true;
    tDevice device;
    CountingDevice(device);
    tAnalogIn speed;
    Input(speed, "speed", 0x61);
    device.Inputs = {&speed};
    OnlineRecordingServices services;
    auto logger = std::make_unique<test::FakeLogger>();
    test::FakeLogger* fake = logger.get();
    std::unique_ptr<TKoraxChartForm> form(OpenOnlineChart(document, "doc.krx",
                                                          *CreateOnlineMeasurement(document, {"speed"}), device, false,
                                                          services, std::move(logger)));
    ASSERT_NE(form, nullptr);
    form->show();
    OnlineChart& online = *form->Online();
    QAction* online_item = form->findChild<QAction*>("OnlineMenuItem");
    QAction* start = form->findChild<QAction*>("RecMenuItem");
    QAction* stop = form->findChild<QAction*>("StopMenuItem");
    ASSERT_TRUE(start->isEnabled());
    start->trigger();
    ASSERT_EQ(form->State(), OnlineState::Recording);
    // The logger's answers: counter, the input's raw value, and the byte that makes the check come out.
    const OnlineLink& link = online.Session().Link();
    const size_t raw = online.Session().Current().RecordSize;
    for (int k = 1; k <= samples; ++k) {
      std::vector<uint8_t> answer;
      for (uint32_t b = 0; b < link.counter_width; ++b) answer.push_back(static_cast<uint8_t>(k >> (8 * b)));
      answer.resize(answer.size() + raw, 0x11);
      uint8_t check = link.request_xor;
      for (uint8_t b : answer) check ^= b;
      answer.push_back(check);
      fake->answers.push_back(answer);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= static_cast<uint32_t>(samples); }, 20000));
    int offered = 0;
    uint32_t recorded = 0;
    {
      gui::ModalAnswerScope answers([&](QDialog& dialog) {
        ++offered;
        recorded = online.Measurement().SampleCount;
        return dialog.result();
      });
      stop->trigger();
    }
    if (samples == 0) {
      EXPECT_EQ(offered, 0);
      EXPECT_EQ(form->State(), OnlineState::Online);
      EXPECT_EQ(form->StatusText(2), "Stopped");
      EXPECT_EQ(form->StatusText(0), kNoSampleRecordedText) << "the user hears that nothing was recorded";
      EXPECT_TRUE(online_item->isEnabled());
      EXPECT_TRUE(online_item->isChecked());
      EXPECT_TRUE(online.Poll().Running()) << "the live values go on";
      EXPECT_EQ(document.Modified, 0);
    } else {
      EXPECT_EQ(offered, 1);
      EXPECT_EQ(recorded, static_cast<uint32_t>(samples));
      EXPECT_EQ(form->State(), OnlineState::Offline);
      ASSERT_TRUE(online_item->isEnabled());
      online_item->trigger();
      EXPECT_EQ(form->State(), OnlineState::Online);
    }
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    start->trigger();
    EXPECT_EQ(form->State(), OnlineState::Recording) << "a second recording starts";
    EXPECT_EQ(form->StatusText(0), "") << "the word on the first recording goes";
    form->SetOnlineState(OnlineState::Offline);
    if (samples == 0) {
      gui::ModalAnswerScope answers([&](QDialog& dialog) {
        ++offered;
        return dialog.result();
      });
      EXPECT_TRUE(form->close());
      EXPECT_EQ(offered, 0) << "closing asks nothing when nothing was recorded";
    }
  }
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

// A logger on the private bus's first pseudo-terminal, live values 1000 and 2000 on 0x61 and 0x62,
// streaming with its sample counter, and a device with the two inputs.
struct LiveLogger {
  LiveLogger() {
    EXPECT_TRUE(env->ok());
    memory.SetIdentity("MX40", 300);
    memory.SetLiveValue(0x61, 1000);
    memory.SetLiveValue(0x62, 2000);
    memory.LoadInto(env->loggers[0].logger);
    env->loggers[0].logger.StreamCounter(kCounter, std::chrono::milliseconds(10));
    started = env->StartManager();
    QdmCreate();
    started = started && QdmUpdate();
    CountingDevice(device);
    device.Driver = tSimpleString("F6");
    Input(speed, "speed", 0x61);
    Input(load, "load", 0x62);
    device.Inputs = {&speed, &load};
  }
  ~LiveLogger() {
    for (int i = 0; i < 8; ++i) QdmDestroy();
    env.reset();
  }
  testing::SimulatedLogger& Logger() { return env->loggers[0].logger; }
  // The chart window opened online over "speed" and "load", sampling on its own thread, shown, once
  // five samples have come in; null when it did not get there.
  std::unique_ptr<TKoraxChartForm> OpenSampledChart() {
    document.RecordingOptions.ForceAsync = true;
    std::unique_ptr<TKoraxChartForm> form =
        OpenOnlineChart(document, "doc.krx", *CreateOnlineMeasurement(document, {"speed", "load"}), device, false,
                        services);
    if (!form) return nullptr;
    form->show();
    OnlineChart& online = *form->Online();
    if (!QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 120000)) return nullptr;
    return form;
  }

  testing::SettingsScope settings;
  std::unique_ptr<testing::DeviceManagerOnBus> env = std::make_unique<testing::DeviceManagerOnBus>(QV_QVDEVMAN);
  testing::SimulatedLoggerMemory memory;
  bool started = false;
  testing::ScratchDirectory scratch;
  Document document;
  tDevice device;
  tAnalogIn speed, load;
  OnlineRecordingServices services;
};

// A link fast enough for the sample period streams synchronously: the channel list goes to the
// logger, which then samples by itself, and a recording holds its samples.
TEST(OnlineChartOnBus, StreamsSynchronouslyWhenTheLinkIsFastEnough) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  live.Logger().SetDword("BR", 1);  // 115200 bits per second
  std::unique_ptr<TKoraxChartForm> form(
      OpenOnlineChart(live.document, "doc.krx", *CreateOnlineMeasurement(live.document, {"speed", "load"}),
                      live.device, false, live.services));
  ASSERT_NE(form, nullptr);
  form->resize(800, 600);
  form->show();
  OnlineChart& online = *form->Online();
  ASSERT_EQ(form->State(), OnlineState::Online);
  EXPECT_TRUE(online.Session().Link().synchronous);
  EXPECT_EQ(form->StatusText(2), "Online");
  EXPECT_TRUE(live.Logger().Synchronous());
  const std::array<uint8_t, 64> list = live.Logger().ChannelList();
  EXPECT_EQ(list[0], 3);  // time signal and the two inputs
  EXPECT_EQ(list[1], 0x61);
  EXPECT_EQ(list[2], 0x62);
  ASSERT_TRUE(QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 120000));
  EXPECT_EQ(form->Commands().SignalAt(2)->Slot->Value, 2000);
  // The live value axes span the values seen so far, the right way up.
  auto covers = [](const tKoraxChartSignal& s, double v) {
    return s.UsedAxis != nullptr && s.UsedAxis->Min < s.UsedAxis->Max && s.UsedAxis->Min <= v && v <= s.UsedAxis->Max;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return covers(*form->Commands().SignalAt(1), 1000); }, 120000));
  EXPECT_TRUE(covers(*form->Commands().SignalAt(2), 2000));

  const auto started = std::chrono::steady_clock::now();
  form->findChild<QAction*>("RecMenuItem")->trigger();
  ASSERT_EQ(form->State(), OnlineState::Recording);
  EXPECT_EQ(form->StatusText(2), "Recording");
  ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= 20; }, 120000));
  const double until_stop = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(form->SetOnlineState(OnlineState::Stopped));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  tMeasurement& m = online.Measurement();
  ASSERT_GE(m.SampleCount, 20u);
  EXPECT_TRUE(live.services.errors.empty());
  EXPECT_EQ(FindVariant(m.Properties, tVariant("Info.Asynchronous")).number, 0);
  // The logger's counter runs with the clock (10 ms a sample): the recording's time follows the
  // clock, however often the samples were fetched. A recording counting one sample a fetch would
  // hold a small part of that time. The bounds leave room for the samples of before the start that
  // a late poll fetches after it, and for a busy machine's slow polls.
  const double recorded = (m.SampleCount - 1) * m.SampleInterval.Get(0);
  EXPECT_LE(recorded, elapsed + 1.0);
  EXPECT_GE(recorded, until_stop / 4 - 0.5);
  // The recorded signals carry their data's range, and the value axes show it.
  EXPECT_EQ(m.Signals[1].Minimum, 1000);
  EXPECT_EQ(m.Signals[1].Maximum, 1000);
  EXPECT_TRUE(covers(*form->Commands().SignalAt(1), 1000));
  EXPECT_TRUE(covers(*form->Commands().SignalAt(2), 2000));
  tFastBinaryInputFile file;
  ASSERT_TRUE(file.Open(m.Data.DataFile()));
  tInputFileCache cache;
  ASSERT_TRUE(cache.Open(&file, m.Data.DataOffset, int64_t{m.Data.DataOffset} + m.Data.DataSize));
  tMeasChartData speed;
  speed.Bind(&m, nullptr, &cache, 1, 0);
  for (int32_t i = 0; i < static_cast<int32_t>(m.SampleCount); ++i) ASSERT_EQ(speed.GetY(i), 1000) << i;
  ASSERT_TRUE(form->SetOnlineState(OnlineState::Offline));
}

// A pick on the live display: command 1202 starts it on a shown signal, and 1203 hands the newest
// streamed sample to the script's event function once. The per-state sample function sees every
// sample with its values.
TEST(OnlineChartOnBus, PicksAndSampleFunctionsSeeTheStreamedSamples) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  live.document.RecordingOptions.ForceAsync = true;
  std::unique_ptr<TKoraxChartForm> form(
      OpenOnlineChart(live.document, "doc.krx", *CreateOnlineMeasurement(live.document, {"speed", "load"}),
                      live.device, false, live.services));
  ASSERT_NE(form, nullptr);
  form->resize(800, 600);
  form->show();
  ASSERT_EQ(form->State(), OnlineState::Online);
  std::vector<std::vector<double>> events;
  form->ScriptEvent = [&events](const pcVariable* array) {
    std::vector<double> numbers;
    for (uint32_t i = 0; i < pcbVariableGetSize(array); ++i) {
      const pcVariable* item = pcbVariableGetConstElt(array, i);
      if (item->tag != pcVector) {
        numbers.push_back(pcbVariableGetDouble(item));
        continue;
      }
      for (uint32_t k = 0; k < pcbVariableGetSize(item); ++k)
        numbers.push_back(pcbVariableGetDouble(pcbVariableGetConstElt(item, k)));
    }
    events.push_back(numbers);
    return 0.0;
  };
  std::vector<std::vector<double>> samples;
  uint32_t called = 0;
  form->ScriptCall = [&](uint32_t function, const pcVariable* argument) {
    called = function;
    const pcVariable* values = pcbVariableGetConstElt(argument, 0);
    std::vector<double> sample;
    for (uint32_t k = 0; k < pcbVariableGetSize(values); ++k)
      sample.push_back(pcbVariableGetDouble(pcbVariableGetConstElt(values, k)));
    samples.push_back(sample);
    return 0.0;
  };
  auto run = [&form](double code, const pcVariable* argument, std::vector<double> more = {}) {
    OwnedVariables raw(2 + more.size());
    pcbVariableAssignDouble(&raw[0], code);
    pcbVariableAssignVariable(&raw[1], argument);
    for (size_t i = 0; i < more.size(); ++i) pcbVariableAssignDouble(&raw[2 + i], more[i]);
    OwnedVariable result;
    form->ScriptCommand(raw.data(), raw.size(), result.get());
    return pcbVariableGetDouble(result.get());
  };
  const OwnedVariable number(7);
  OwnedVariable function;
  pcbVariableAssignFunctionIndex(function.get(), 42);
  run(1101, function.get());  // the online state's sample function
  ASSERT_TRUE(QTest::qWaitFor([&] { return samples.size() >= 3; }, 120000));
  EXPECT_EQ(called, 42u);
  ASSERT_EQ(samples.back().size(), 3u);  // time, speed, load
  EXPECT_EQ(samples.back()[1], 1000);
  EXPECT_EQ(samples.back()[2], 2000);

  EXPECT_EQ(run(1202, number.get(), {1}), 1);  // pick 7 on speed
  EXPECT_TRUE(form->ChartControl().Chart().CursorMode);
  events.clear();
  EXPECT_EQ(run(1203, number.get()), 1);  // finished, with 7 as its value
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 6u);
  EXPECT_EQ(events[0][0], 1203);
  EXPECT_EQ(events[0][1], 7);
  EXPECT_EQ(events[0][2], 7);
  EXPECT_EQ(events[0][4], 1000);
  EXPECT_EQ(events[0][5], 2000);
  EXPECT_EQ(run(1203, number.get()), 0);  // nothing pending any more
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(form->ChartControl().Chart().CursorMode);
  run(1101, number.get());  // no function: the samples go on without a call
  const size_t seen = samples.size();
  const uint32_t index = form->Online()->Session().SampleIndex();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Online()->Session().SampleIndex() >= index + 3; }, 120000));
  EXPECT_EQ(samples.size(), seen);
  ASSERT_TRUE(form->SetOnlineState(OnlineState::Offline));
}

}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

// The options an "F6B" device presets in a new document: asynchronous samples at 10 ms of their own.
void F6BPresets(Document& document) {
  document.RecordingOptions.ForceAsync = true;
  document.RecordingOptions.UseDifferentSamplingRate = true;
  document.RecordingOptions.SamplingRate = 0.01;
}

// A device without a clock timer (no channel, or a period of 0) cannot pace samples of a rate of
// their own: the window goes online at the device's sample rate with its sample counter as the time
// channel, never on channel 0 or with a period of 0, and says why.
TEST(OnlineChart, WithoutAClockTimerTheSamplesFollowTheDevicesRateAndTheWindowSaysWhy) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  const struct {
    const char* what;
    uint32_t channel;
    double period_s;
  } cases[] = {{"no clock timer channel", 0, 0.0}, {"a clock timer without a period", 0xE1, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Document document;
    F6BPresets(document);
    tDevice device;
    CountingDevice(device);
    device.Driver = tSimpleString("F6B");
    device.ClockTimer.Channel = c.channel;
    device.ClockTimer.TimeBase.Set(0, c.period_s);
    tAnalogIn speed;
    Input(speed, "speed", 0x61);
    device.Inputs = {&speed};
    OnlineRecordingServices services;
    auto logger = std::make_unique<test::FakeLogger>();
    test::FakeLogger* fake = logger.get();
    std::unique_ptr<TKoraxChartForm> form(
        OpenOnlineChart(document, "doc.krx", *CreateOnlineMeasurement(document, {"speed"}), device, false, services,
                        std::move(logger)));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->State(), OnlineState::Online);
    OnlineChart& online = *form->Online();
    EXPECT_FALSE(online.Session().Link().different_rate);
    EXPECT_EQ(online.Measurement().Signals[0].Channel, kCounter);
    EXPECT_DOUBLE_EQ(online.Measurement().SampleInterval.Get(0), 0.01);
    EXPECT_EQ(online.Ring().Capacity, 30001u);  // 300 s at 10 ms
    EXPECT_EQ(form->StatusText(0), kNoClockTimerText);
    EXPECT_TRUE(services.errors.empty());
    // Samples with the counter (8 bits for this driver) and the value: the time runs.
    for (uint8_t counter : {5, 6, 7}) fake->answers.push_back({counter, 0x10, 0x00});
    for (int i = 0; i < 4; ++i) online.Session().Poll();
    EXPECT_EQ(online.Session().SampleIndex(), 2u);
    EXPECT_DOUBLE_EQ(online.Session().Current().Values[0], 0.02);
  }
}

// A device with neither a sample counter nor a clock timer has nothing to number the samples it
// is asked for one by one: no window goes online, the measurement leaves the document, and the caller learns why (a serial "F6" logger asked for asynchronous
// samples, and an "F6B" logger, which is always asked so). With a clock timer paced at a rate of
// its own, the same device goes online.
TEST(OnlineChart, ADeviceWithoutACounterIsNotShownOnlineAndTheCallerLearnsWhy) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  const struct {
    const char* driver;
    bool clock_timer;
  } cases[] = {{"F6", false}, {"F6B", false}, {"F6B", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + (c.clock_timer ? " with a clock timer" : ""));
    Document document;
    F6BPresets(document);
    tDevice device;
    CountingDevice(device);
    device.Driver = tSimpleString(c.driver);
    device.SampleCounter.Channel = 0;
    if (c.clock_timer) {
      device.ClockTimer.Channel = 0xE1;
      device.ClockTimer.TimeBase.Set(-3, 1.0);
    }
    tAnalogIn speed;
    Input(speed, "speed", 0x61);
    device.Inputs = {&speed};
    OnlineRecordingServices services;
    auto logger = std::make_unique<test::FakeLogger>();
    std::string why;
    std::unique_ptr<TKoraxChartForm> form(OpenOnlineChart(document, "doc.krx",
                                                          *CreateOnlineMeasurement(document, {"speed"}), device,
                                                          false, services, std::move(logger), &why));
    if (c.clock_timer) {
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->State(), OnlineState::Online);
      EXPECT_TRUE(why.empty());
      continue;
    }
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(why, kNoSampleCounterText);
    EXPECT_EQ(document.GetFirstMeasurement(), nullptr);
    EXPECT_TRUE(services.errors.empty());
  }
}

// A chart opened without a connection (programming failed) cannot go online: Recording > Online is
// disabled. Its value axes show the inputs' working ranges and its time axis the first second, the
// right way up.
TEST(OnlineChart, WithoutAConnectionOnlineIsDisabledAndTheAxesShowTheInputsRanges) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  Document document;
  F6BPresets(document);
  tDevice device;
  CountingDevice(device);
  device.Driver = tSimpleString("F6B");
  tAnalogIn speed, pressure;
  Input(speed, "speed", 0x61);
  Input(pressure, "pressure", 0x62);
  speed.Unit = tSimpleString("V");
  speed.Range0 = -10, speed.Range100 = 10;
  pressure.Unit = tSimpleString("bar");
  pressure.Range0 = 0, pressure.Range100 = 250;
  device.Inputs = {&speed, &pressure};
  OnlineRecordingServices services;
  auto logger = std::make_unique<test::FakeLogger>();
  test::FakeLogger* fake = logger.get();
  std::unique_ptr<TKoraxChartForm> form(
      OpenOnlineChart(document, "doc.krx", *CreateOnlineMeasurement(document, {"speed", "pressure"}), device, true,
                      services, std::move(logger)));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->State(), OnlineState::Offline);
  EXPECT_FALSE(fake->open);
  EXPECT_EQ(form->StatusText(2), "Offline");
  QAction* online = form->findChild<QAction*>("OnlineMenuItem");
  ASSERT_NE(online, nullptr);
  EXPECT_FALSE(online->isEnabled());
  const struct {
    int64_t signal;
    double low, high;
    const char* key;
  } axes[] = {{1, -10, 10, "-10...10 V"}, {2, 0, 250, "0...250 bar"}};
  for (const auto& a : axes) {
    const tKoraxChartSignal* s = form->Commands().SignalAt(a.signal);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->UsedAxis, nullptr) << a.key;
    EXPECT_EQ(s->UsedAxis->Min, a.low) << a.key;
    EXPECT_EQ(s->UsedAxis->Max, a.high) << a.key;
    EXPECT_EQ(s->RangeKey, a.key);
  }
  const tKoraxChart& chart = form->ChartDocument();
  ASSERT_NE(chart.XAxis, nullptr);
  EXPECT_EQ(chart.XAxis->Min, 0);
  EXPECT_EQ(chart.XAxis->Max, 1);
}


// A logger whose line hangs up during a recording (a pulled adapter): the window says the connection
// is lost, keeps what was recorded for saving and shows the offline menus.
TEST(OnlineChartOnBus, ALineHungUpDuringARecordingKeepsItAndLeavesTheWindowOffline) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  std::unique_ptr<TKoraxChartForm> owner = live.OpenSampledChart();
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  OnlineChart& online = *form->Online();
  form->findChild<QAction*>("RecMenuItem")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= 20; }, 120000));
  ASSERT_TRUE(live.env->loggers[0].pty.HangUp());
  // The poll's timer stops at its next turn after the session went offline.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->State() == OnlineState::Offline && !online.Poll().Running(); }, 120000));

  // What ended is named: the logger, not the device manager.
  EXPECT_EQ(live.services.errors,
            std::vector<std::string>{"Connection to data source detached!\nThe logger at COM1 does not answer: check "
                                     "that it is connected and switched on, then choose Recording > Online."});
  EXPECT_EQ(form->StatusText(2), "");
  tMeasurement& m = online.Measurement();
  EXPECT_GE(m.SampleCount, 20u);
  EXPECT_TRUE(std::filesystem::exists(m.Data.DataFile()));
  EXPECT_TRUE(form->findChild<QAction*>("SaveMenuItem")->isEnabled());
  EXPECT_FALSE(form->findChild<QAction*>("OnlineMenuItem")->isChecked());
  EXPECT_TRUE(form->findChild<QAction*>("OnlineMenuItem")->isEnabled());
  EXPECT_FALSE(form->findChild<QAction*>("RecMenuItem")->isEnabled());
  EXPECT_TRUE(form->findChild<QAction*>("CursorMenuItem")->isEnabled());

  const std::string path = live.scratch.File("kept.krx");
  std::string error;
  ASSERT_TRUE(SaveToFile(live.document, path, true, &error)) << error;
  Document back;
  ASSERT_TRUE(LoadFromFile(back, path, &error)) << error;
  ASSERT_NE(back.GetFirstMeasurement(), nullptr);
  EXPECT_EQ(back.GetFirstMeasurement()->SampleCount, m.SampleCount);
  owner.reset();
}

// Offline after a lost link, the slot header no longer shows the last live values: they are cleared
// and the header is painted anew as titles only.
TEST(OnlineChartOnBus, ALostLinkLeavesNoLiveValueInTheSlotHeader) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  std::unique_ptr<TKoraxChartForm> owner = live.OpenSampledChart();
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  OnlineChart& online = *form->Online();
  tKoraxChartSignal* speed = form->Commands().SignalAt(1);
  ASSERT_NE(speed, nullptr);
  ASSERT_EQ(speed->Slot->Value, 1000);
  // The header's paints once the window is offline.
  struct PaintsWhenOffline : QObject {
    explicit PaintsWhenOffline(TKoraxChartForm& f) : form(f) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && form.State() == OnlineState::Offline) ++paints;
      return false;
    }
    TKoraxChartForm& form;
    int paints = 0;
  } watch(*form);
  form->SlotControl().installEventFilter(&watch);
  ASSERT_TRUE(live.env->loggers[0].pty.HangUp());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->State() == OnlineState::Offline && !online.Poll().Running(); }, 120000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.paints > 0; }, 5000)) << "the header still shows the live values";
  for (chart::TQvChartSlot* slot : form->SlotControl().Control().Slots()) {
    EXPECT_EQ(slot->Mode, 0) << slot->Title;
    EXPECT_EQ(slot->Value, 0) << slot->Title;
  }
  form->SlotControl().removeEventFilter(&watch);
  owner.reset();
}
// The device manager ended by the signal while the window is online: the window says that the
// manager ended, not the logger, and goes online again, as it says, through the manager the library
// starts anew (by itself, or by Recording > Online where the window stayed offline).
void ManagerEndsWhileOnline(int signal) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  testing::ChildProcess registering(live.env->ProgramPath(), {"/RegServer"});
  ASSERT_EQ(registering.Wait(), 0);
  std::unique_ptr<TKoraxChartForm> owner = live.OpenSampledChart();
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  OnlineChart& online = *form->Online();
  ::kill(live.env->manager->pid(), signal);
  live.env->manager->Wait();
  live.env->loggers[0].pty.OpenerKilled();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !live.services.errors.empty(); }, 120000));
  const std::string said = live.services.errors.front();
  EXPECT_TRUE(said.starts_with("Connection to data source detached!\nThe device manager ended.")) << said;
  EXPECT_EQ(said.find("does not answer"), std::string::npos) << said;

  QAction* online_item = form->findChild<QAction*>("OnlineMenuItem");
  if (form->State() == OnlineState::Offline) online_item->trigger();
  const testing::ManagerOnBusEnder again{live.env->ManagerOnBusPid()};
  ASSERT_GT(again.pid, 0) << "no device manager was started again";
  EXPECT_EQ(form->State(), OnlineState::Online);
  EXPECT_TRUE(online_item->isChecked());
  const uint32_t before = online.Session().SampleIndex();
  EXPECT_TRUE(QTest::qWaitFor([&] { return online.Session().SampleIndex() >= before + 5; }, 120000))
      << "no sample arrived after going online again";
  EXPECT_EQ(live.services.errors.size(), 1u);
  owner.reset();
}

TEST(OnlineChartOnBus, AManagerKilledWhileOnlineIsNamedAndTheWindowGoesOnlineAgain) {
  ManagerEndsWhileOnline(SIGKILL);
}

TEST(OnlineChartOnBus, AManagerEndedWhileOnlineIsNamedAndTheWindowGoesOnlineAgain) {
  ManagerEndsWhileOnline(SIGTERM);
}

// The device manager ends while the window opens the logger, after the device was programmed: no
// window opens, nothing is shown by the window, and the caller learns what ended with View > Diagram
// (F4) as the way back (no second try with fewer signals). Opening again reaches the logger through
// a manager the library starts anew, and the window goes online.
TEST(OnlineChartOnBus, AManagerKilledWhileTheWindowOpensTheLoggerIsNamedAndOpeningAgainGoesOnline) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  testing::ChildProcess registering(live.env->ProgramPath(), {"/RegServer"});
  ASSERT_EQ(registering.Wait(), 0);
  live.document.RecordingOptions.ForceAsync = true;
  int port_checks = 0;
  live.services.port_checked = [&] {
    ++port_checks;
    ::kill(live.env->manager->pid(), SIGKILL);
    live.env->manager->Wait();
    live.env->loggers[0].pty.OpenerKilled();
  };
  std::string error, unreachable;
  EXPECT_EQ(OpenOnlineChart(live.document, "doc.krx", *CreateOnlineMeasurement(live.document, {"speed", "load"}),
                            live.device, false, live.services, nullptr, &error, &unreachable),
            nullptr);
  EXPECT_EQ(port_checks, 1);
  EXPECT_EQ(unreachable,
            "Cannot go online!\nThe device manager ended. Choose View > Diagram (F4) again: the device manager is "
            "started again and looks for the logger at COM1.");
  EXPECT_EQ(error, "");
  EXPECT_TRUE(live.services.errors.empty());
  EXPECT_EQ(live.document.GetFirstMeasurement(), nullptr);

  unreachable.clear();
  std::unique_ptr<TKoraxChartForm> form =
      OpenOnlineChart(live.document, "doc.krx", *CreateOnlineMeasurement(live.document, {"speed", "load"}),
                      live.device, false, live.services, nullptr, &error, &unreachable);
  const testing::ManagerOnBusEnder again{live.env->ManagerOnBusPid()};
  ASSERT_GT(again.pid, 0) << "no device manager was started again";
  ASSERT_NE(form, nullptr) << unreachable;
  EXPECT_EQ(form->State(), OnlineState::Online);
  form->show();
  OnlineChart& online = *form->Online();
  EXPECT_TRUE(QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 120000))
      << "no sample arrived after opening again";
  EXPECT_TRUE(live.services.errors.empty());
  form.reset();
}

// The device manager killed in the window's first polls, and its logger's port cannot be opened
// again at once: the window said that the manager ended and that Recording > Online goes online
// again, and it is there to offer it, offline, rather than gone. Once the port opens, Recording >
// Online takes the window online through a manager started anew.
TEST(OnlineChartOnBus, AManagerKilledInTheFirstPollsLeavesTheWindowOfflineWithOnlineToChoose) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  live.document.RecordingOptions.ForceAsync = true;
  testing::SimulatedLogger& logger = live.Logger();
  // A slow logger: the manager ends while the first sample request is being answered.
  logger.SetAnswerDelay(std::chrono::milliseconds(20));
  logger.ClearLog();
  // The first request may come while the window opens or, on busy cores, from a poll after it: the
  // manager is killed either way, and the window has gone offline once the loss is shown.
  std::atomic<bool> given_up{false};
  std::atomic<bool> killed{false};
  std::thread ender([&] {
    while (!given_up && logger.Received().find('\xFA') == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (given_up) return;
    ::kill(live.env->manager->pid(), SIGKILL);
    live.env->manager->Wait();
    live.env->loggers[0].pty.OpenerKilled();
    live.env->loggers[0].pty.SetOpenable(false);
    killed = true;
  });
  std::string unreachable;
  std::unique_ptr<TKoraxChartForm> form =
      OpenOnlineChart(live.document, "doc.krx", *CreateOnlineMeasurement(live.document, {"speed", "load"}),
                      live.device, false, live.services, nullptr, nullptr, &unreachable);
  const bool seen = QTest::qWaitFor([&] { return killed.load(); }, 60000);
  given_up = true;
  ender.join();
  // What the window and the logger went through, for a failure's message: the window's state, what it
  // said, the logger's command lines and the last bytes it received.
  auto told = [&] {
    std::string received;
    for (unsigned char c : logger.Received()) received += std::to_string(c) + " ";
    std::string lines;
    for (const std::string& l : logger.Lines()) lines += "[" + l + "] ";
    return "form " + std::string(form ? (form->State() == OnlineState::Online ? "online" : "offline") : "null") +
           ", unreachable " + unreachable + ", errors " + ::testing::PrintToString(live.services.errors) +
           ", lines " + lines + ", received " + received.substr(received.size() > 600 ? received.size() - 600 : 0);
  };
  ASSERT_TRUE(seen) << "no sample request reached the logger; " << told();
  ASSERT_NE(form, nullptr) << unreachable;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return form->State() == OnlineState::Offline && !live.services.errors.empty(); }, 60000));
  ASSERT_EQ(live.services.errors.size(), 1u) << told();
  EXPECT_TRUE(live.services.errors[0].starts_with("Connection to data source detached!\nThe device manager ended."))
      << live.services.errors[0];
  EXPECT_NE(live.services.errors[0].find("Recording > Online"), std::string::npos) << live.services.errors[0];
  QAction* online_item = form->findChild<QAction*>("OnlineMenuItem");
  EXPECT_TRUE(online_item->isEnabled());
  EXPECT_FALSE(online_item->isChecked());

  logger.SetAnswerDelay(std::chrono::milliseconds(0));
  ASSERT_TRUE(live.env->loggers[0].pty.SetOpenable(true));
  form->show();
  online_item->trigger();
  const testing::ManagerOnBusEnder again{live.env->ManagerOnBusPid()};
  ASSERT_GT(again.pid, 0) << "no device manager was started again";
  EXPECT_EQ(form->State(), OnlineState::Online) << told();
  OnlineChart& online = *form->Online();
  EXPECT_TRUE(QTest::qWaitFor([&] { return online.Session().SampleIndex() >= 5; }, 120000))
      << "no sample arrived after Recording > Online";
  EXPECT_EQ(live.services.errors.size(), 1u) << told();
  form.reset();
}

// The session bus ends while the window opens the logger: the caller hears the bus's end and its one
// way back, and opening again says the same rather than blaming the logger.
TEST(OnlineChartOnBus, TheSessionBusEndedWhileTheWindowOpensTheLoggerIsNamed) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  live.document.RecordingOptions.ForceAsync = true;
  live.services.port_checked = [&] { ::kill(live.env->bus->pid(), SIGKILL); };
  const std::string bus_ended =
      "Cannot go online!\nThe session bus ended. No device manager can be reached without it: save your work, quit "
      "KORAX and start it again in a desktop session.";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string unreachable;
    EXPECT_EQ(OpenOnlineChart(live.document, "doc.krx", *CreateOnlineMeasurement(live.document, {"speed", "load"}),
                              live.device, false, live.services, nullptr, nullptr, &unreachable),
              nullptr);
    EXPECT_EQ(unreachable, bus_ended);
    EXPECT_EQ(live.document.GetFirstMeasurement(), nullptr);
  }
  EXPECT_TRUE(live.services.errors.empty());
}

// The session bus killed while the window records: the window names the bus and the one way back
// (going online again cannot work without it) and keeps what was recorded for saving; going online
// again says the same and leaves the recording as it was.
TEST(OnlineChartOnBus, TheSessionBusEndedDuringARecordingIsNamedAndTheRecordingIsKept) {
  LiveLogger live;
  ASSERT_TRUE(live.started);
  std::unique_ptr<TKoraxChartForm> owner = live.OpenSampledChart();
  ASSERT_NE(owner, nullptr);
  TKoraxChartForm* form = owner.get();
  OnlineChart& online = *form->Online();
  form->findChild<QAction*>("RecMenuItem")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= 20; }, 120000));
  ::kill(live.env->bus->pid(), SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->State() == OnlineState::Offline && !online.Poll().Running(); }, 120000));
  const std::vector<std::string> bus_ended = {
      "Connection to data source detached!\nThe session bus ended. No device manager can be reached without it: "
      "save your work, quit KORAX and start it again in a desktop session."};
  EXPECT_EQ(live.services.errors, bus_ended);
  tMeasurement& m = online.Measurement();
  const uint32_t recorded = m.SampleCount;
  EXPECT_GE(recorded, 20u);
  EXPECT_TRUE(form->findChild<QAction*>("SaveMenuItem")->isEnabled());

  form->findChild<QAction*>("OnlineMenuItem")->trigger();
  EXPECT_EQ(form->State(), OnlineState::Offline);
  ASSERT_EQ(live.services.errors.size(), 2u);
  EXPECT_NE(live.services.errors.back().find("The session bus ended."), std::string::npos)
      << live.services.errors.back();
  EXPECT_EQ(m.SampleCount, recorded);
  const std::string path = live.scratch.File("kept.krx");
  std::string error;
  ASSERT_TRUE(SaveToFile(live.document, path, true, &error)) << error;
  Document back;
  ASSERT_TRUE(LoadFromFile(back, path, &error)) << error;
  ASSERT_NE(back.GetFirstMeasurement(), nullptr);
  EXPECT_EQ(back.GetFirstMeasurement()->SampleCount, recorded);
  owner.reset();
}

}  // namespace
}  // namespace qv::chartwin

// The online chart end to end: KORAX's chart window connects to a simulated logger through the real
// device manager on a private bus, shows and records the streamed samples, and the saved document
// holds them. Each test needs a process of its own (the bus library reads the session bus address
// once per process); ctest runs them so.
#include "chartwin/qt/online_chart.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <memory>

#include "chartwin/core/meas_chart_data.h"
#include "chartwin/core/tests/online_fakes.h"
#include "chartwin/qt/chart_form.h"
#include "chartwin/qt/qdm_online_logger.h"
#include "devclient/qdm_client.h"
#include "model/document/document_file.h"
#include "model/files/disk_space.h"
#include "model/ui/ui_services.h"
#include "platform/special_folders.h"
#include "testing/device_manager_on_bus.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger_memory.h"

namespace qv::chartwin {
namespace {

// Channel of the sample counter. The devices below name it in SampleCounter.Channel and the first
// test has the simulated logger stream it, so both sides have to use the same value.
constexpr uint8_t kCounter = 0xE0;

struct RecordingServices : ChartWindowServices {
  void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

// Fills an enabled analog input with an identity scaling: raw 0 gives 0 and raw 1 gives 1, so a
// raw value of 1000 has to appear as 1000 both in the display and in the recording.
void Input(tAnalogIn& input, const char* name, uint32_t channel) {
  input.Name = tSimpleString(name);
  input.TypeCode = InputType::Analog;
  input.Channel = channel;
  input.Used = 1;
  input.ScalePhys0 = 0, input.ScaleRaw0 = 0, input.ScalePhys1 = 1, input.ScaleRaw1 = 1;
}

// Takes one window through online, recording, stopped, detached and offline, then loads the saved
// file into a second document and compares each recorded sample with the value the logger held.
TEST(OnlineChartOnBus, RecordsStreamedSamplesIntoTheDocument) {
  testing::SettingsScope settings;
  auto env = std::make_unique<testing::DeviceManagerOnBus>(QV_QVDEVMAN);
  ASSERT_TRUE(env->ok());
  testing::SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40", 300);
  // The live values stay constant, so each sample of a channel has one right value, whatever
  // moment it was taken at.
  memory.SetLiveValue(0x61, 1000);
  memory.SetLiveValue(0x62, 2000);
  memory.LoadInto(env->loggers[0].logger);
  env->loggers[0].logger.StreamCounter(kCounter);
  ASSERT_TRUE(env->StartManager());
  // The manager has to run before this, since QdmUpdate is asserted to succeed against it.
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());

  testing::ScratchDirectory scratch;
  Document document;
  document.RecordingOptions.ForceAsync = true;  // the simulated logger answers sample requests
  tDevice device;
  device.Port = tSimpleString("COM1");
  device.Driver = tSimpleString("F6");
  device.SampleCounter.TimeBase.Set(-2, 1.0);  // 10 ms
  device.SampleCounter.Channel = kCounter;
  device.MaxOnlineChannels = 16;
  tAnalogIn speed, load;
  Input(speed, "speed", 0x61);
  Input(load, "load", 0x62);
  // The order fixes the signal numbers used below: one signal comes ahead of the inputs, so speed
  // is signal 1 and load is signal 2.
  device.Inputs = {&speed, &load};

  RecordingServices services;
  std::vector<double> events;
  TKoraxChartForm* form = OpenOnlineChart(nullptr, document, "doc.krx", device, false, services);
  ASSERT_NE(form, nullptr);
  // Without an area no sub-window owns the form, so the test does. The owner is declared after the
  // document, the device and the services, so the form goes before them even when an assertion
  // leaves the test early.
  std::unique_ptr<TKoraxChartForm> owner(form);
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
  // The identity scaling leaves the live value 1000 as it is.
  EXPECT_EQ(speed_node->Slot->Value, 1000);

  QAction* online_item = form->findChild<QAction*>("OnlineMenuItem");
  QAction* record = form->findChild<QAction*>("RecMenuItem");
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(online_item->isChecked());
  EXPECT_TRUE(record->isEnabled());
  // Triggering the action instead of calling SetOnlineState covers the menu's wiring too. While
  // recording, Record and Online have to be barred and Stop offered.
  record->trigger();
  EXPECT_EQ(form->State(), OnlineState::Recording);
  EXPECT_EQ(form->StatusText(2), "Async-Recording");
  EXPECT_FALSE(record->isEnabled());
  EXPECT_FALSE(online_item->isEnabled());
  EXPECT_TRUE(form->findChild<QAction*>("StopMenuItem")->isEnabled());
  // Waits with the event loop running until the ring holds 20 samples. More may arrive before the
  // stop below, so the measurement is only required to have at least 20.
  ASSERT_TRUE(QTest::qWaitFor([&] { return online.Ring().Count() >= 20; }, 120000));
  ASSERT_TRUE(form->SetOnlineState(OnlineState::Stopped));
  EXPECT_EQ(form->StatusText(2), "Stopped");
  tMeasurement& m = online.Measurement();
  ASSERT_GE(m.SampleCount, 20u);
  // Kept apart because DetachData sets SampleCount to 0, while the loaded file is still to be
  // compared with this count.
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
  // The data file's path was read before this call, which removes that file. The saved document
  // does not depend on it, as the loading below shows.
  online.DetachData();
  EXPECT_EQ(form->State(), OnlineState::Online);
  EXPECT_EQ(m.SampleCount, 0u);
  EXPECT_FALSE(std::filesystem::exists(data_file));
  EXPECT_FALSE(form->findChild<QAction*>("SaveMenuItem")->isEnabled());
  ASSERT_TRUE(form->SetOnlineState(OnlineState::Offline));
  EXPECT_FALSE(online.Poll().Running());
  // The window goes before the device client that it works through is taken down.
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
  // The cache covers just this measurement's data, from DataOffset up to DataOffset + DataSize.
  // The offset is widened before the addition so that the sum cannot wrap in a narrower type.
  ASSERT_TRUE(cache.Open(&file, read->Data.DataOffset, int64_t{read->Data.DataOffset} + read->Data.DataSize));
  for (uint32_t signal : {1u, 2u}) {
    tMeasChartData data;
    data.Bind(read, nullptr, &cache, signal, 0);
    for (int32_t i = 0; i < static_cast<int32_t>(recorded); ++i) {
      ASSERT_EQ(data.GetY(i), signal == 1 ? 1000 : 2000) << "signal " << signal << " sample " << i;
    }
  }
  // The client is taken down before env, which holds the manager it talks to.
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
  // Cleared before each case, so that an empty text afterwards shows that the name check never
  // ran.
  std::string seen;
  // Three cases: an unlisted port is refused though the name would pass, a listed port is refused
  // for its name, and only a port that passes both checks opens.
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
    // Open has just refused this port as unlisted, so success here shows that Reopen does not ask
    // port_listed.
    if (!c.listed) EXPECT_TRUE(logger.Reopen());
  }
  // Built without checks, so the refusal comes from the port itself.
  QdmOnlineLogger elsewhere("COM9");
  EXPECT_FALSE(elsewhere.Open());  // no logger on that port
  for (int i = 0; i < 8; ++i) QdmDestroy();
  env.reset();
}
}  // namespace
}  // namespace qv::chartwin

namespace qv::chartwin {
namespace {

// Counts the recording files in the temporary folder. With start position 0, rfind can match only
// at the beginning of the name, which makes it a prefix test. Files from elsewhere may lie there
// too, so callers compare with an earlier count.
int RecordingFiles() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SpecialFolderPath(SpecialFolder::kTemp))) {
    n += entry.path().filename().string().rfind("korax-recording-", 0) == 0 ? 1 : 0;
  }
  return n;
}

TEST(OnlineChart, InputsARequestCannotHoldAreLeftOutOnASecondTry) {
  testing::SettingsScope settings;
  // A fixed answer to the memory query keeps the test independent of the machine's real memory.
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  const int files_before = RecordingFiles();
  Document document;
  document.RecordingOptions.ForceAsync = true;
  tDevice device;
  device.Port = tSimpleString("COM1");
  device.Driver = tSimpleString("F6");
  device.SampleCounter.TimeBase.Set(-2, 1.0);
  device.SampleCounter.Channel = kCounter;
  device.MaxOnlineChannels = 16;
  tAnalogIn speed, low;
  Input(speed, "speed", 0x61);
  Input(low, "low", 0x40);  // below 0x60: no asynchronous request can hold it
  device.Inputs = {&speed, &low};
  RecordingServices services;
  auto logger = std::make_unique<test::FakeLogger>();
  // The window takes the logger over, so this raw pointer is good only as long as the new owner
  // keeps the logger.
  test::FakeLogger* fake = logger.get();
  std::unique_ptr<TKoraxChartForm> form(
      OpenOnlineChart(nullptr, document, "doc.krx", device, false, services, std::move(logger)));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->State(), OnlineState::Online);
  EXPECT_TRUE(fake->open);
  ASSERT_NE(document.GetFirstMeasurement(), nullptr);
  EXPECT_EQ(document.GetMeasurementByIndex(1), nullptr);  // the first try's measurement went again
  const tMeasurement& m = form->Online()->Measurement();
  // The leading signal and speed; low would have been a third.
  ASSERT_EQ(m.Signals.size(), 2u);
  EXPECT_EQ(m.Signals[1].Name, "speed");
  // One file more than before, not two: the first try's recording file is gone as well.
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
  // Reports 1000 free bytes for any path, too few for the recording buffer, so that the question
  // to the user comes up whatever disk the test runs on.
  DiskQuery previous_query = SetDiskQuery([](const std::string&, DiskFigures& figures) {
    figures.free_available = figures.total_free = 1000;
    figures.total = 1 << 20;
    return true;
  });
  ScriptedUserInterface ui;
  UserInterface* previous = SetCurrentUserInterface(&ui);
  for (int32_t answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    ui.Answer(answer);
    Document document;
    document.RecordingOptions.ForceAsync = true;
    tDevice device;
    device.Port = tSimpleString("COM1");
    device.SampleCounter.TimeBase.Set(-2, 1.0);
    device.SampleCounter.Channel = kCounter;
    device.MaxOnlineChannels = 16;
    tAnalogIn speed;
    Input(speed, "speed", 0x61);
    device.Inputs = {&speed};
    RecordingServices services;
    std::unique_ptr<TKoraxChartForm> form(OpenOnlineChart(nullptr, document, "doc.krx", device, false, services,
                                                          std::make_unique<test::FakeLogger>()));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->State(), OnlineState::Online);  // the online display works either way
    // No leaves recording barred although the window is online; Yes lets the same request through.
    EXPECT_EQ(form->SetOnlineState(OnlineState::Recording), answer == IDYES);
  }
  EXPECT_EQ(ui.shown().size(), 2u);  // the question, once per window
  // The current user interface is a local object of this test, so the former one has to be put
  // back before the test ends. The disk query is global in the same way.
  SetCurrentUserInterface(previous);
  SetDiskQuery(previous_query);
}

TEST(OnlineChart, ClosingTheWindowTakesItsMeasurementOutAndKeepsChangedScalings) {
  testing::SettingsScope settings;
  ScopedOverride<MemoryStatusQuery> memory{SetMemoryStatusQuery, &test::HundredMiB};
  Document document;
  document.RecordingOptions.ForceAsync = true;
  tDevice device;
  device.Port = tSimpleString("COM1");
  device.SampleCounter.TimeBase.Set(-2, 1.0);
  device.SampleCounter.Channel = kCounter;
  device.MaxOnlineChannels = 16;
  tAnalogIn speed;
  Input(speed, "speed", 0x61);
  device.Inputs = {&speed};
  RecordingServices services;
  QMdiArea area;
  // With an area given, the form sits in a sub-window that deletes it, so the test holds no owner
  // of its own.
  TKoraxChartForm* form = OpenOnlineChart(&area, document, "doc.krx", device, false, services,
                                          std::make_unique<test::FakeLogger>());
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->State(), OnlineState::Online);
  ASSERT_NE(document.GetFirstMeasurement(), nullptr);
  tMeasSignal& signal = form->Online()->Measurement().Signals[1];
  ASSERT_EQ(signal.Kind, 4);
  // This scale point is the counterpart of the input's ScalePhys1, which was 1; closing the window
  // has to carry the 250 over to it.
  signal.ScalePoints[2] = 250;  // the user rescaled the input while online
  // A QPointer turns null when its widget is destroyed, which lets the test see the deletion after
  // the close.
  QPointer<QWidget> sub = form->parentWidget();
  ASSERT_TRUE(sub->close());
  // The window is deleted through a deferred event, and no event loop runs here to deliver it, so
  // the test sends it by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(sub.isNull());
  EXPECT_EQ(document.GetFirstMeasurement(), nullptr);
  EXPECT_EQ(speed.ScalePhys1, 250);
}

}  // namespace
}  // namespace qv::chartwin

// The client library against the real device manager program on a private session bus, with
// simulated loggers on pseudo-terminals: the road of saving a measurement, notifications, the
// handles closed at the end, the manager started by the bus or by the library, a manager that
// appears after its client or ends under it, and the manager of an install.
#include "devclient/qdm_client.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QObject>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devclient/manager_start.h"
#include "devclient/qdm_client_util.h"
#include "devclient/qdm_device_manager_client.h"
#include "devclient/qdm_notify_event.h"
#include "devman/bus/qdm_names.h"
#include "model/driver/driver_directory.h"
#include "platform/scoped_override.h"
#include "testing/device_manager_on_bus.h"
#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using testing::ChildProcess;
using testing::DeviceManagerOnBus;
using testing::EnvironmentScope;
using testing::RawClient;
using testing::ScratchDirectory;
using testing::ServeUntil;

// Ends a manager that the bus or the library started (not a child of the test) if it outlives the test.
struct Reaper {
  pid_t pid = 0;
  ~Reaper() {
    if (pid > 0 && ::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
  }
};

class Receiver : public QObject {
 public:
  std::vector<uint32_t> handles;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != static_cast<QEvent::Type>(kQdmNotifyMessage)) return QObject::event(e);
    handles.push_back(static_cast<QdmNotifyEvent*>(e)->configHandle());
    return true;
  }
};

class QdmBus : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<DeviceManagerOnBus>(QV_QVDEVMAN);
    ASSERT_TRUE(env->ok());
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) QdmDestroy();  // whatever a failed test left connected
    env.reset();
  }

  SearchReport SearchEndedAtCom1(DriverDirectory& drivers, const std::function<void()>& end);

  // The index of the device on port in the library's table, or -1.
  static int DeviceOn(const std::string& port) {
    for (uint32_t i = 0; i < QdmGetDevSize(); ++i)
      if (QdmGetDevBegin()[i].PortName() == port) return static_cast<int>(i);
    return -1;
  }

  std::unique_ptr<DeviceManagerOnBus> env;
};

std::string Bytes(const tbSimpleString* s) { return std::string(SimpleStringText(s), SimpleStringLength(s)); }

TEST_F(QdmBus, SavingAMeasurement) {
  testing::SimulatedLogger& logger = env->loggers[0].logger;
  const std::string memory = std::string("0123456789abcdef") + std::string(4080, '\x5A');
  logger.SetMemory(memory);
  logger.SetDword("SY", 0);
  ASSERT_TRUE(env->StartManager());

  QdmCreate();
  ASSERT_TRUE(QdmAvailable());
  ASSERT_TRUE(QdmUpdate());
  ASSERT_EQ(QdmGetDevSize(), 1u);
  const tF6DeviceInfo& entry = *QdmGetDevBegin();
  EXPECT_EQ(entry.PortName(), "COM1");
  EXPECT_EQ(entry.DriverNumber(), 1u);
  EXPECT_EQ(std::memcmp(entry.bytes.data(), env->stored.bytes.data(), tF6DeviceInfo::kIdentitySize), 0);

  // COM2's logger becomes known: the table no longer belongs to the manager's configuration, and
  // opening fails until the next update.
  EXPECT_EQ(QdmUpdatePort("COM2"), 1);
  EXPECT_FALSE(QdmValid());
  EXPECT_EQ(QdmDevOpen(0), 0u);
  ASSERT_TRUE(QdmUpdate());
  EXPECT_TRUE(QdmValid());
  ASSERT_EQ(QdmGetDevSize(), 2u);
  const int com1 = DeviceOn("COM1");
  ASSERT_GE(com1, 0);
  const uint32_t h = QdmDevOpen(static_cast<uint32_t>(com1));
  ASSERT_NE(h, 0u);

  tSimpleString sy("SY");
  ASSERT_TRUE(QdmDevF6PutDword(h, sy.get(), 1));
  EXPECT_EQ(logger.Dword("SY"), 1u);
  uint32_t value = 0;
  ASSERT_TRUE(QdmDevF6GetDword(h, sy.get(), &value));
  EXPECT_EQ(value, 1u);
  tbSimpleString* answer = nullptr;
  ASSERT_TRUE(QdmDevF6Execute(h, tSimpleString("SY?").get(), &answer));
  EXPECT_EQ(Bytes(answer), "1");

  tbSimpleString* info = nullptr;
  ASSERT_TRUE(QdmDevReadInfo(h, &info));
  ASSERT_EQ(SimpleStringLength(info), 493u);
  EXPECT_EQ(Bytes(info).substr(10, 4), "MX40");
  tbSimpleString* port = nullptr;
  ASSERT_TRUE(QdmDevGetPortName(h, &port));
  EXPECT_EQ(Bytes(port), "COM1");
  EXPECT_EQ(QdmDevGetDrv(h), 1u);

  tbSimpleString* block = nullptr;
  ASSERT_TRUE(QdmDevF6ReadBlock(h, 0, static_cast<uint32_t>(memory.size()), &block));
  EXPECT_EQ(Bytes(block), memory);
  std::string changed = Bytes(block);
  std::reverse(changed.begin(), changed.begin() + 16);
  tSimpleString back(changed.data(), static_cast<uint32_t>(changed.size()));
  ASSERT_TRUE(QdmDevF6WriteBlock(h, 0, back.get()));
  EXPECT_EQ(logger.MemoryAt(0, 16), "fedcba9876543210");

  ASSERT_TRUE(QdmDevF6PutDword(h, sy.get(), 0));
  EXPECT_EQ(logger.Dword("SY"), 0u);
  QdmDevClose(h);
  QdmDestroy();
  EXPECT_FALSE(QdmAvailable());
  for (tbSimpleString* s : {answer, info, port, block}) tbSimpleStringDestroy(s);

  // The port is free for the next client.
  RawClient other(env->bus->address(), "other");
  const uint cfg = other.U("GetConfigHandle");
  EXPECT_NE(other.U("OpenDevice", {cfg, static_cast<uint>(com1)}), 0u);
}

TEST_F(QdmBus, ABlockLargerThanOneCallTravelsInPieces) {
  testing::SimulatedLogger& logger = env->loggers[0].logger;
  std::string memory((1u << 20) + 3000, '\0');
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  logger.SetMemory(memory);
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  const int com1 = DeviceOn("COM1");
  ASSERT_GE(com1, 0);
  const uint32_t h = QdmDevOpen(static_cast<uint32_t>(com1));
  ASSERT_NE(h, 0u);
  tbSimpleString* block = nullptr;
  ASSERT_TRUE(QdmDevF6ReadBlock(h, 16, static_cast<uint32_t>(memory.size() - 16), &block));
  EXPECT_TRUE(Bytes(block) == memory.substr(16));
  std::string changed(memory.size() - 8, 'w');
  tSimpleString back(changed.data(), static_cast<uint32_t>(changed.size()));
  ASSERT_TRUE(QdmDevF6WriteBlock(h, 8, back.get()));
  EXPECT_TRUE(logger.MemoryAt(0, static_cast<uint32_t>(memory.size())) == memory.substr(0, 8) + changed);
  tbSimpleStringDestroy(block);
  QdmDevClose(h);
  QdmDestroy();
}

TEST_F(QdmBus, DriverDescriptionsPortsAndFailures) {
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmAvailable());
  EXPECT_EQ(QdmDrvCount(), 2u);
  ASSERT_TRUE(QdmDrvLock(1));
  tbSimpleString* value = nullptr;
  ASSERT_TRUE(QdmDrvGetString(1, 1, "ChannelsCount", -1, &value));
  EXPECT_EQ(Bytes(value), "3");
  ASSERT_TRUE(QdmDrvGetString(1, 2, "ShortName", -1, &value));
  EXPECT_EQ(Bytes(value), "MX");
  EXPECT_EQ(QdmDrvGetListSize(1, 1, "Channels"), 3u);
  EXPECT_TRUE(QdmDrvUnlock(1));
  EXPECT_FALSE(QdmDrvGetString(9, 1, "ChannelsCount", -1, &value));
  EXPECT_EQ(value, nullptr);

  tbSimpleString* names = nullptr;
  ASSERT_TRUE(QdmGetPortNames(1, &names));
  EXPECT_EQ(Bytes(names), std::string("COM1\0COM2\0COM3\0", 15) + qv::testing::MachinePortNamesFrom(4) + '\0');
  tbSimpleString* block = tbSimpleStringCreateFromString("old");
  EXPECT_FALSE(QdmDevF6ReadBlock(77, 0, 4, &block)) << "a handle never opened";
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(QdmDevF6GetHandle(77), 0xFFFFFFFFu);
  tbSimpleStringDestroy(names);
  QdmDestroy();
}

TEST_F(QdmBus, ChangesArriveAsOneEventPerRegistration) {
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  Receiver a, b;
  QdmAddNotifyWindow(&a);
  QdmAddNotifyWindow(&b);
  QdmAddNotifyWindow(&a);
  EXPECT_EQ(QdmUpdatePort("COM2"), 1);
  ASSERT_TRUE(ServeUntil([&] { return a.handles.size() >= 2 && b.handles.size() >= 1; }));
  ServeUntil([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_TRUE(QdmUpdate());
  EXPECT_EQ(a.handles, (std::vector<uint32_t>(2, 2u)));
  EXPECT_EQ(b.handles, (std::vector<uint32_t>{2u}));

  QdmRemoveNotifyWindow(&a);
  env->loggers[1].logger.SetSilent(true);  // COM2's logger goes quiet
  EXPECT_EQ(QdmUpdatePort("COM2"), 1);
  ASSERT_TRUE(ServeUntil([&] { return b.handles.size() >= 2; }));
  ServeUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(a.handles.size(), 2u);
  EXPECT_EQ(b.handles.size(), 2u);
  QdmRemoveNotifyWindow(&b);
  QdmDestroy();
}

TEST_F(QdmBus, TheLastDestroyClosesTheHandlesStillOpen) {
  ASSERT_TRUE(env->StartManager());
  RawClient other(env->bus->address(), "other");
  QdmCreate();
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  ASSERT_NE(QdmDevOpen(0), 0u);
  QdmDestroy();
  const uint cfg = other.U("GetConfigHandle");
  EXPECT_EQ(other.U("OpenDevice", {cfg, 0u}), 0u) << "still held by the library";
  QdmDestroy();
  EXPECT_FALSE(QdmAvailable());
  EXPECT_NE(other.U("OpenDevice", {cfg, 0u}), 0u);
  // The library's lock went with it: this client's is the only one.
  EXPECT_EQ(other.I("Lock"), 1);
  EXPECT_EQ(other.I("Unlock"), 0);
}

TEST_F(QdmBus, TheLibraryStartsTheManagerWhenTheBusCannot) {
  const std::string program = env->ProgramPath();
  EnvironmentScope named("QVDEVMAN", program.c_str());
  RawClient probe(env->bus->address(), "probe");
  ASSERT_FALSE(probe.NameOwned());
  ASSERT_FALSE(std::filesystem::exists(QdmActivationFilePath())) << "the bus could start it";
  QdmCreate();
  ASSERT_TRUE(QdmAvailable());
  Reaper reaper{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  ASSERT_GT(reaper.pid, 0);
  ASSERT_TRUE(ServeUntil([] { return QdmUpdate() && QdmGetDevSize() == 1; }));
  EXPECT_EQ(QdmGetDevBegin()->PortName(), "COM1");
  // Started for automation: it ends after its last client.
  QdmDestroy();
  EXPECT_TRUE(ServeUntil([&] { return ::kill(reaper.pid, 0) != 0; }, std::chrono::seconds(20)));
}

TEST_F(QdmBus, TheBusStartsTheManagerFromItsActivationFile) {
  ChildProcess registering(env->ProgramPath(), {"/RegServer"});
  ASSERT_EQ(registering.Wait(), 0);
  ASSERT_TRUE(std::filesystem::exists(QdmActivationFilePath()));
  EnvironmentScope named("QVDEVMAN", nullptr);
  RawClient probe(env->bus->address(), "probe");
  ASSERT_FALSE(probe.NameOwned());
  QdmCreate();
  ASSERT_TRUE(QdmAvailable());
  Reaper reaper{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  ASSERT_GT(reaper.pid, 0);
  QdmDestroy();
  EXPECT_TRUE(ServeUntil([&] { return ::kill(reaper.pid, 0) != 0; }, std::chrono::seconds(20)));
}

TEST_F(QdmBus, AManagerThatEndsLeavesTheFailureValues) {
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  const uint32_t h = QdmDevOpen(0);
  ASSERT_NE(h, 0u);
  env->manager->Stop();
  env->manager.reset();
  EXPECT_FALSE(QdmUpdate());
  EXPECT_EQ(QdmGetDevSize(), 0u);
  EXPECT_FALSE(QdmValid());
  tbSimpleString* block = tbSimpleStringCreateFromString("old");
  EXPECT_FALSE(QdmDevF6ReadBlock(h, 0, 4, &block));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(QdmDevOpen(0), 0u);
  QdmDestroy();
  EXPECT_FALSE(QdmAvailable());
}

TEST_F(QdmBus, ALibraryThatFoundNoManagerConnectsOnItsNextCallOnceOneAppears) {
  EnvironmentScope named("QVDEVMAN", nullptr);
  ASSERT_FALSE(std::filesystem::exists(QdmActivationFilePath())) << "the bus could start it";
  QdmCreate();
  ASSERT_FALSE(QdmAvailable());
  EXPECT_FALSE(QdmUpdate());
  ASSERT_TRUE(env->StartManager());
  ASSERT_TRUE(ServeUntil([] { return QdmUpdate() && QdmGetDevSize() == 1; }));
  EXPECT_TRUE(QdmAvailable());
  EXPECT_EQ(QdmGetDevBegin()->PortName(), "COM1");
  // Connected as a create would: the library holds its lock on the manager.
  RawClient other(env->bus->address(), "other");
  EXPECT_EQ(other.I("Lock"), 2);
  EXPECT_EQ(other.I("Unlock"), 1);
  QdmDestroy();
  EXPECT_FALSE(QdmAvailable());
  EXPECT_EQ(other.I("Lock"), 1);
  EXPECT_EQ(other.I("Unlock"), 0);
}

// KORAX's search over the library, registered with the bus and begun against the manager started
// by hand, with COM1's logger answering slowly; end runs once COM1's check has reached the logger.
// The search ends at COM1 and says so; returns its report.
SearchReport QdmBus::SearchEndedAtCom1(DriverDirectory& drivers, const std::function<void()>& end) {
  ChildProcess registering(env->ProgramPath(), {"/RegServer"});
  EXPECT_EQ(registering.Wait(), 0);
  EXPECT_TRUE(env->StartManager());
  drivers.ReadDriverList();
  EXPECT_GT(drivers.Drivers.size(), 0u);
  drivers.UpdateDeviceList();
  EXPECT_EQ(drivers.Devices[0].Port, tSimpleString("COM1"));
  env->loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(200));
  env->loggers[0].logger.ClearLog();
  std::optional<SearchReport> report;
  drivers.StartSearchHardware([&](const SearchReport& r) { report = r; });
  EXPECT_TRUE(ServeUntil([&] { return !env->loggers[0].logger.Received().empty(); }));
  end();
  EXPECT_TRUE(ServeUntil([&] { return report.has_value(); }, std::chrono::seconds(60)));
  if (!report) return {};
  EXPECT_TRUE(report->manager_ended);
  EXPECT_EQ(report->ended_at, "COM1");
  return *report;
}

// The device manager killed during the search: the device list is read again from the manager the
// bus starts anew (COM1's logger is known to it), and the next command finds the manager there.
TEST_F(QdmBus, AManagerKilledDuringASearchEndsItWithATrueSentenceAndTheNextCallStartsItAgain) {
  RawClient probe(env->bus->address(), "probe");
  QdmDeviceManagerClient client;
  DriverDirectory drivers(&client);
  const SearchReport report = SearchEndedAtCom1(drivers, [&] {
    ::kill(env->manager->pid(), SIGKILL);
    env->manager->Wait();
  });
  Reaper reaper{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  EXPECT_TRUE(report.manager_back);
  EXPECT_FALSE(report.bus_ended);
  const std::string said = NothingFoundText(report, "Search...", ".");
  EXPECT_TRUE(said.starts_with("The device manager ended while COM1 was being searched")) << said;
  EXPECT_EQ(said.find("No logger answered"), std::string::npos) << said;
  // The list is the new manager's: COM1's stored logger is listed, and the library holds its lock.
  ASSERT_GT(reaper.pid, 0);
  ASSERT_GT(drivers.Devices.size(), 0u);
  EXPECT_EQ(drivers.Devices[0].Port, tSimpleString("COM1"));
  EXPECT_EQ(probe.I("Lock"), 2);
  EXPECT_EQ(probe.I("Unlock"), 1);

  // Killed while nothing asks it: the next command starts it again and is answered.
  ::kill(reaper.pid, SIGKILL);
  ASSERT_TRUE(ServeUntil([&] { return !probe.NameOwned(); }));
  env->loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(0));
  const std::vector<std::string> present = drivers.ManagerPortNames(0);
  EXPECT_EQ(std::vector<std::string>(present.begin(), present.begin() + std::min<size_t>(2, present.size())),
            (std::vector<std::string>{"COM1", "COM2"}));
  Reaper again{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  EXPECT_GT(again.pid, 0);
  EXPECT_NE(again.pid, reaper.pid);
}

// The same with the manager ended by SIGTERM while it checks COM1: it ends once that check is over,
// and the search names COM1, not COM2, which the manager never checked.
TEST_F(QdmBus, AManagerEndedDuringASearchNamesThePortItWasChecking) {
  RawClient probe(env->bus->address(), "probe");
  QdmDeviceManagerClient client;
  DriverDirectory drivers(&client);
  const SearchReport report = SearchEndedAtCom1(drivers, [&] {
    ::kill(env->manager->pid(), SIGTERM);
    env->manager->Wait();
  });
  Reaper reaper{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  const std::string said = NothingFoundText(report, "Search...", ".");
  EXPECT_TRUE(said.starts_with("The device manager ended while COM1 was being searched")) << said;
}

// The manager stopped (SIGSTOP) while it checks COM1 for a search: the search ends there within
// the pings' bound and names the manager as not answering; once it runs again the list is its own.
TEST_F(QdmBus, AManagerThatStopsAnsweringDuringASearchEndsItThereAndSaysSo) {
  QdmDeviceManagerClient client;
  DriverDirectory drivers(&client);
  pid_t stopped = 0;
  const SearchReport report = SearchEndedAtCom1(drivers, [&] {
    stopped = env->manager->pid();
    ::kill(stopped, SIGSTOP);
  });
  ::kill(stopped, SIGCONT);
  const std::string said = NothingFoundText(report, "Search...", ".");
  EXPECT_TRUE(said.starts_with("The device manager stopped answering while COM1 was being searched")) << said;
  env->loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(0));
  EXPECT_TRUE(ServeUntil([&] {
    drivers.UpdateDeviceList();
    return drivers.Devices.size() > 0 && drivers.Devices[0].Port == tSimpleString("COM1");
  }));
}

// The session bus itself ended during the search: no manager can come back on it, so the sentence
// names the bus and the one way back, not a search again; the library says so until a manager is
// reached, and its next calls find none without waiting.
TEST_F(QdmBus, TheSessionBusEndedDuringASearchIsNamedAsSuch) {
  QdmDeviceManagerClient client;
  DriverDirectory drivers(&client);
  const SearchReport report = SearchEndedAtCom1(drivers, [&] { ::kill(env->bus->pid(), SIGKILL); });
  EXPECT_TRUE(report.bus_ended);
  EXPECT_FALSE(report.manager_back);
  EXPECT_EQ(NothingFoundText(report, "Search...", "."),
            "The session bus ended while COM1 was being searched, so the search stopped there. No device manager "
            "can be reached without it: save your work, quit KORAX and start it again in a desktop session.");
  EXPECT_TRUE(QdmSessionBusEnded());
  EXPECT_FALSE(QdmUpdate());
  EXPECT_TRUE(QdmSessionBusEnded());
  // The manager on that bus ends with it.
  EXPECT_TRUE(ServeUntil([&] { return env->manager->Exited(); }, std::chrono::seconds(10)));
}

// The session bus ended while the library is idle: the library sees it from its event loop, and its
// receivers hear of it, as of a manager's end, to read their lists again.
TEST_F(QdmBus, TheSessionBusEndedWhileIdleIsSeenWithoutACall) {
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  Receiver receiver;
  QdmAddNotifyWindow(&receiver);
  ASSERT_TRUE(QdmUpdate());
  const uint32_t ends = QdmManagerEndCount();
  receiver.handles.clear();
  ::kill(env->bus->pid(), SIGKILL);
  EXPECT_TRUE(ServeUntil([&] { return !receiver.handles.empty(); }));
  EXPECT_EQ(QdmManagerEndCount(), ends + 1);
  EXPECT_TRUE(QdmSessionBusEnded());
  QdmDestroy();
}

// A search that finds no logger names the ports it searched that exist on the machine, not every
// port the manager's table holds (COM3 has no device here).
TEST_F(QdmBus, ASearchThatFindsNothingNamesOnlyThePortsThatExist) {
  ASSERT_TRUE(env->StartManager());
  for (auto& logger : env->loggers) logger.logger.SetSilent(true);
  QdmDeviceManagerClient client;
  DriverDirectory drivers(&client);
  drivers.ReadDriverList();
  std::optional<SearchReport> report;
  drivers.StartSearchHardware([&](const SearchReport& r) { report = r; });
  ASSERT_TRUE(ServeUntil([&] { return report.has_value(); }, std::chrono::seconds(60)));
  // The machine's own serial devices get ports of their own behind COM3.
  EXPECT_TRUE(std::find(report->searched.begin(), report->searched.end(), "COM3") != report->searched.end());
  const std::string said = NothingFoundText(*report, "Search...", ".");
  EXPECT_TRUE(said.starts_with("No logger answered on COM1, COM2")) << said;
  EXPECT_EQ(said.find("COM3"), std::string::npos) << said;
}

// A logger that answers with a type no line of "drivers.ini" names: the manager keeps it without a
// driver, KORAX cannot list it, and the search names it with its type instead of as silent, beside a
// port where nothing answered.
TEST_F(QdmBus, ALoggerOfATypeNoDriverNamesIsNamedWithItsTypeNotAsSilent) {
  testing::SimulatedIdentity identity;
  identity.name = "MX40RG";
  env->loggers[1].logger.SetIdentityFrame(testing::BuildIdentityFrame(identity));
  env->loggers[0].logger.SetSilent(true);
  ASSERT_TRUE(env->StartManager());
  QdmDeviceManagerClient client;
  DriverDirectory drivers(&client);
  drivers.ReadDriverList();
  std::optional<SearchReport> report;
  drivers.StartSearchPorts({"COM1", "COM2"}, [&](const SearchReport& r) { report = r; });
  ASSERT_TRUE(ServeUntil([&] { return report.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(drivers.Lines.size(), drivers.Drivers.size());  // the offline lines alone
  EXPECT_EQ(NothingFoundText(*report, "Search...", ", or add a device offline."),
            "The logger on COM2 answered as type \"MX40RG\", which no driver description names: add a line for that "
            "type to the device manager's \"drivers.ini\", then quit KORAX and start it again. No logger answered on "
            "COM1. Check that the logger is connected and switched on, then press \"Search...\" again, or add a "
            "device offline.");
  // Alone, it is followed by the way to search again.
  report->searched = {"COM2"};
  EXPECT_TRUE(NothingFoundText(*report, "Search logger", ".")
                  .ends_with("then quit KORAX and start it again. Then press \"Search logger\" again."));
}

// A manager that stops answering (a stopped process) in the middle of a command: the call ends with
// its failure value instead of waiting for ever, the library leaves that manager as it leaves one
// that ended, and the sentence names it as not answering. Once it runs again the next calls reach
// it on a fresh connection and work; the one the library left is cleaned up by the manager.
TEST_F(QdmBus, AManagerThatStopsAnsweringEndsTheCallAndIsReachedAgainOnceItRuns) {
  RawClient probe(env->bus->address(), "probe");
  const std::string memory(4096, '\x5A');
  env->loggers[0].logger.SetMemory(memory);
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  const uint32_t h = QdmDevOpen(0);
  ASSERT_NE(h, 0u);
  const uint32_t ends = QdmManagerEndCount();
  const pid_t manager = env->manager->pid();

  ASSERT_EQ(::kill(manager, SIGSTOP), 0);
  std::future<bool> read = std::async(std::launch::async, [h] {
    tbSimpleString* block = nullptr;
    const bool ok = QdmDevF6ReadBlock(h, 0, 4096, &block);
    tbSimpleStringDestroy(block);
    return ok;
  });
  const bool ended = read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  ::kill(manager, SIGCONT);
  ASSERT_TRUE(ended) << "the call waited on the stopped manager";
  EXPECT_FALSE(read.get());
  EXPECT_EQ(QdmManagerEndCount(), ends + 1);
  EXPECT_FALSE(QdmSessionBusEnded());
  EXPECT_EQ(ManagerEndText(false, " while the measurement was being read", "Read it again."),
            "The device manager stopped answering while the measurement was being read. Read it again.");

  // Running again: a fresh connection reaches it, and the handle of the connection left behind
  // means nothing any more.
  ASSERT_TRUE(QdmUpdate());
  tbSimpleString* block = nullptr;
  EXPECT_FALSE(QdmDevF6ReadBlock(h, 0, 16, &block));
  const uint32_t again = QdmDevOpen(0);
  ASSERT_NE(again, 0u);
  ASSERT_TRUE(QdmDevF6ReadBlock(again, 0, 4096, &block));
  EXPECT_EQ(Bytes(block), memory);
  tbSimpleStringDestroy(block);
  // The manager counts the library once: the connection left behind was cleaned up.
  EXPECT_TRUE(ServeUntil([&] { return probe.I("Lock") == 2 && probe.I("Unlock") == 1; }));
  QdmDestroy();
}

// The manager the bus started stops answering (a stopped process) during a long block read and runs
// again later: it goes on with what it was asked until it sees its caller gone and, started for
// automation with no client left, ends. Calls while it is stopped reach no manager; once it has
// ended, the next call reaches a new one, which lists COM1's logger and reads it.
TEST_F(QdmBus, AManagerStoppedDuringALongReadIsFollowedByANewOneOnceItHasEnded) {
  using namespace std::chrono_literals;
  ChildProcess registering(env->ProgramPath(), {"/RegServer"});
  ASSERT_EQ(registering.Wait(), 0);
  EnvironmentScope named("QVDEVMAN", nullptr);
  RawClient probe(env->bus->address(), "probe");
  testing::SimulatedLogger& logger = env->loggers[0].logger;
  const std::string memory(4096, '\x5A');
  logger.SetMemory(memory);
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  Reaper stopped{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  ASSERT_GT(stopped.pid, 0);
  const uint32_t h = QdmDevOpen(0);
  ASSERT_NE(h, 0u);
  logger.SetAnswerDelay(40ms);
  logger.ClearLog();
  std::future<bool> read = std::async(std::launch::async, [h] {
    tbSimpleString* block = nullptr;
    const bool ok = QdmDevF6ReadBlock(h, 0, 4096, &block);
    tbSimpleStringDestroy(block);
    return ok;
  });
  ASSERT_TRUE(ServeUntil([&] { return logger.Received().size() > 3; })) << "the read did not start";
  ASSERT_EQ(::kill(stopped.pid, SIGSTOP), 0);
  const bool ended = read.wait_for(60s) == std::future_status::ready;
  if (!ended) ::kill(stopped.pid, SIGCONT);
  ASSERT_TRUE(ended) << "the read waited on the stopped manager";
  EXPECT_FALSE(read.get());
  EXPECT_FALSE(QdmUpdate());

  ASSERT_EQ(::kill(stopped.pid, SIGCONT), 0);
  ASSERT_TRUE(ServeUntil([&] { return ::kill(stopped.pid, 0) != 0; }, 120s)) << "the stopped manager did not end";
  logger.SetAnswerDelay(0ms);
  ASSERT_TRUE(QdmUpdate()) << "no manager was reached after the stopped one ended";
  Reaper again{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  EXPECT_NE(again.pid, stopped.pid);
  ASSERT_EQ(QdmGetDevSize(), 1u);
  EXPECT_EQ(QdmGetDevBegin()->PortName(), "COM1");
  const uint32_t opened = QdmDevOpen(0);
  ASSERT_NE(opened, 0u);
  tbSimpleString* block = nullptr;
  ASSERT_TRUE(QdmDevF6ReadBlock(opened, 0, 16, &block));
  EXPECT_EQ(Bytes(block), memory.substr(0, 16));
  tbSimpleStringDestroy(block);
  QdmDestroy();
}

// The session bus's daemon stopped: connecting to it ends without a manager instead of waiting for
// ever, and once the daemon runs again the next call connects.
TEST_F(QdmBus, AStoppedSessionBusLeavesTheLibraryWithoutAManagerUntilItRunsAgain) {
  ASSERT_TRUE(env->StartManager());
  ASSERT_EQ(::kill(env->bus->pid(), SIGSTOP), 0);
  std::future<bool> create = std::async(std::launch::async, [] {
    QdmCreate();
    return QdmAvailable();
  });
  const bool ended = create.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  ::kill(env->bus->pid(), SIGCONT);
  ASSERT_TRUE(ended) << "connecting waited on the stopped bus";
  EXPECT_FALSE(create.get());
  EXPECT_TRUE(ServeUntil([] { return QdmUpdate() && QdmGetDevSize() == 1; }, std::chrono::seconds(60)));
  QdmDestroy();
}

std::vector<std::string> recorded_remarks;
void RecordRemark(const char* remark) { recorded_remarks.emplace_back(remark); }

// Another program reads a block from COM1's slow logger; the library's probe of that port waits
// behind it, the manager answering pings meanwhile: the library says why its wait takes longer (once,
// and takes it back when its call is over) and does not take the manager for one that stopped.
TEST_F(QdmBus, ACallWaitingBehindAnotherProgramsLongReadSaysSoAndGoesOn) {
  using namespace std::chrono_literals;
  testing::SimulatedLogger& logger = env->loggers[0].logger;
  constexpr uint kBytes = 4096;
  logger.SetMemory(std::string(kBytes, '\x5A'));
  ASSERT_TRUE(env->StartManager());
  QdmCreate();
  ASSERT_TRUE(QdmUpdate());
  const uint32_t ends = QdmManagerEndCount();
  recorded_remarks.clear();
  ScopedOverride<QdmWaitRemarkNoter> noted(QdmSetWaitRemarkNoter, RecordRemark);

  RawClient other(env->bus->address(), "other");
  ASSERT_EQ(other.I("Lock"), 2);
  const uint h = other.U("OpenDevice", {other.U("GetConfigHandle"), 0u});
  ASSERT_NE(h, 0u);
  logger.ClearLog();
  logger.SetAnswerDelay(4ms);  // about 16 s for the block
  QDBusMessage call = QDBusMessage::createMethodCall(kQdmServiceName, kQdmObjectPath, kQdmInterface, "DeviceF6ReadBlock");
  call.setArguments({h, 0u, kBytes});
  const QDBusPendingCall read = other.bus().asyncCall(call, 600000);
  ASSERT_TRUE(ServeUntil([&] {
    for (const std::string& line : logger.Lines())
      if (line.rfind("BR ", 0) == 0 || line.rfind("BG ", 0) == 0) return true;
    return false;
  })) << "the read did not start";

  QdmUpdatePort("COM1");
  EXPECT_EQ(recorded_remarks, (std::vector<std::string>{kQdmBusyRemark, ""}));
  EXPECT_EQ(QdmManagerEndCount(), ends);
  EXPECT_TRUE(ServeUntil([&] { return read.isFinished(); }, 60s));
  logger.SetAnswerDelay(0ms);
  EXPECT_TRUE(QdmUpdate());
  QdmDestroy();
}

// The suite installed into a prefix (as cmake --install lays it out): the programs run from bin/,
// the bus starts the installed manager through the activation file the install wrote, and that
// manager reads its configuration and the makers' driver descriptions from share/quorvik/.
TEST_F(QdmBus, TheInstalledManagerIsStartedThroughTheInstallsActivationFileAndReadsItsData) {
  namespace fs = std::filesystem;
  if (::access(QV_BUILD_DIR, W_OK) != 0)
    GTEST_SKIP() << "cmake --install writes its manifest into the build tree, which this user may not write";
  ScratchDirectory scratch;
  const fs::path prefix = fs::path(scratch.path()) / "prefix";
  ChildProcess install(QV_CMAKE_COMMAND, {"--install", QV_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(install.Wait(), 0);
  for (const char* file : {"bin/korax", "bin/qvdevman", "bin/lorbic", "bin/wexla", "lib/libqv_qdmcl.so",
                           "lib/SplitKrx.so", "share/quorvik/qvdevman.INI", "share/quorvik/drivers.ini",
                           "share/quorvik/wexla.INI", "share/quorvik/SplitKrx.cvt"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  // The installed main program finds its libraries in the install's lib/.
  ChildProcess korax((prefix / "bin/korax").string(), {"--help"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(korax.Wait(), 0);

  // Driver descriptions are added beside the shipped "drivers.ini".
  const fs::path data = prefix / "share/quorvik";
  for (const char* file : {"drivers.ini", "mx40.DAT"})
    fs::copy_file(fs::path(env->ProgramPath()).parent_path() / file, data / file, fs::copy_options::overwrite_existing);
  // The install's activation file, where this bus looks for them.
  fs::create_directories(fs::path(QdmActivationFilePath()).parent_path());
  fs::copy_file(prefix / "share/dbus-1/services" / (std::string(kQdmServiceName) + ".service"), QdmActivationFilePath());

  EnvironmentScope named("QVDEVMAN", nullptr);
  RawClient probe(env->bus->address(), "probe");
  ASSERT_FALSE(probe.NameOwned());
  QdmCreate();
  ASSERT_TRUE(QdmAvailable());
  Reaper reaper{static_cast<pid_t>(probe.bus().interface()->servicePid(kQdmServiceName).value())};
  ASSERT_GT(reaper.pid, 0);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(reaper.pid) + "/exe"), prefix / "bin/qvdevman");
  EXPECT_EQ(QdmDrvCount(), 2u);
  ASSERT_TRUE(QdmDrvLock(1));
  tbSimpleString* text = nullptr;
  EXPECT_TRUE(QdmDrvGetString(1, 1, "ChannelsCount", -1, &text));
  EXPECT_EQ(text ? Bytes(text) : std::string(), "3");
  EXPECT_TRUE(QdmDrvUnlock(1));
  tbSimpleStringDestroy(text);
  QdmDestroy();
  EXPECT_TRUE(ServeUntil([&] { return ::kill(reaper.pid, 0) != 0; }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace qv

// USB serial adapters plugged in and out while the device manager program runs on a private bus,
// followed through KORAX's add-device search and KORAX's own File > New dialog. The manager runs in a mount namespace of its own whose
// /dev holds the machine's devices; an adapter is plugged in as the kernel and udev do it: its
// stable name under /dev/serial/by-id, then its node /dev/ttyUSB<n> (here a link to a simulated
// logger's pseudo-terminal); unplugged, both go.
// Each test needs a process of its own (ctest runs them so): the bus library reads the session bus
// address once per process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/qt/korax_program.h"
#include "app/ui/qt/main_form.h"
#include "devclient/qdm_client.h"
#include "devclient/qdm_device_manager_client.h"
#include "gui/dialogs/core/add_device_presenter.h"
#include "gui/dialogs/qt/add_device_form.h"
#include "gui/qt/modal_display.h"
#include "model/device/device.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "testing/device_manager_on_bus.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/udev_netlink_events.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

bool MountNamespacesAllowed() {
  qv::testing::ChildProcess probe("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/true"});
  return probe.started() && probe.Wait() == 0;
}

class SerialAdaptersOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MountNamespacesAllowed()) GTEST_SKIP() << "needs a mount namespace of its own (root) to plug in adapters";
    qv::testing::SimulatedIdentity second;
    second.name = "Other";
    loggers[1].logger.SetIdentityFrame(qv::testing::BuildIdentityFrame(second));
    loggers[2].logger.SetSilent(true);
    // The COM ports follow the machine's serial devices; the user's registry has none stored.
    qv::testing::PortInstallation::SetPortCounts(2, 0, 0);
    install.WriteFile("mx40.DAT", "[Info]\r\nId=MX40\r\nDriver=F6B\r\n[English]\r\nShortName=MX40\r\nLongName=Logger MX40\r\n");
    install.WriteFile("other.DAT", "[Info]\r\nId=Other\r\nDriver=F6B\r\n[English]\r\nShortName=Other\r\nLongName=Logger Other\r\n");
    bus = std::make_unique<qv::testing::PrivateBus>();
    ASSERT_TRUE(bus->ok());
    StartManager();
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) QdmDestroy();
    if (manager) manager->Stop();
  }

  void StartManager() {
    static const std::string kScript =
        "set -e\n"
        "folder=$1; shift\n"
        "mkdir -p \"$folder/machine-dev\"\n"
        "mount --rbind /dev \"$folder/machine-dev\"\n"
        "mount -t tmpfs -o mode=755 dev /dev\n"
        "for entry in \"$folder\"/machine-dev/*; do ln -s \"$entry\" /dev/; done\n"
        "rm -f /dev/serial; mkdir -p /dev/serial/by-id\n"
        // udev runs (its monitors listen only then), and its events reach the manager alone: the
        // manager has a network namespace of its own.
        "mount -t tmpfs -o mode=755 run /run\n"
        "mkdir /run/udev; : > /run/udev/control\n"
        "exec \"$@\"\n";
    manager = std::make_unique<qv::testing::ChildProcess>(
        "/usr/bin/unshare",
        std::vector<std::string>{"--mount", "--propagation", "private", "--net", "/bin/sh", "-c", kScript, "sh",
                                 scratch.path(), install.ProgramPath()},
        std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(manager->started());
    qv::testing::RawClient probe(bus->address(), "probe");
    ASSERT_TRUE(qv::testing::ServeUntil([&] { return probe.NameOwned() || manager->Exited(); }, std::chrono::seconds(20)) &&
                !manager->Exited());
    ASSERT_TRUE(qv::testing::ServeUntil([&] { return probe.U("GetConfigHandle") != 0; }, std::chrono::seconds(20)));
    dev = "/proc/" + std::to_string(manager->pid()) + "/root/dev";
  }

  // The adapter with the logger i (and, with a serial number, its stable name) as /dev/<node>.
  void Plug(int i, const std::string& node, bool serial_number = true) {
    const std::string pty = scratch.File("machine-dev/" + loggers[i].pty.path().substr(5));
    if (serial_number) fs::create_symlink("../../" + node, dev + "/serial/by-id/usb-Maker_Logger_" + std::to_string(i) + "-if00-port0");
    fs::create_symlink(pty, dev + "/" + node);
  }
  void Unplug(int i, const std::string& node) {
    fs::remove(dev + "/" + node);
    fs::remove(dev + "/serial/by-id/usb-Maker_Logger_" + std::to_string(i) + "-if00-port0");
  }

  // The loggers KORAX's add-device dialog lists ("Logger MX40 (COM2)"), without the offline lines:
  // after its search ("Search...": every present port searched), or as it opens, without one.
  std::vector<std::string> Loggers(bool search) {
    QdmDeviceManagerClient client;
    DriverDirectory directory(&client);
    directory.ReadDriverList();
    if (search) directory.SearchHardware();
    else directory.UpdateDeviceList();
    std::vector<std::string> found;
    for (const std::string& line : directory.Lines)
      if (line.find("(COM") != std::string::npos) found.push_back(line);
    return found;
  }
  std::vector<std::string> Search() { return Loggers(true); }
  std::vector<std::string> Listed() { return Loggers(false); }
  // The present ports the manager lists (every port: all).
  std::vector<std::string> PresentPorts(bool all = false) {
    qv::testing::RawClient client(bus->address(), "ports");
    const QByteArray names = client.Bytes(client.Call("GetPortNames", {all ? 1 : 0}));
    std::vector<std::string> ports;
    for (const QByteArray& name : names.split('\0'))
      if (!name.isEmpty()) ports.push_back(name.toStdString());
    return ports;
  }
  // Waits until the manager lists the ports.
  bool Lists(const std::vector<std::string>& expected) {
    return qv::testing::ServeUntil([&] { return PresentPorts() == expected; }, std::chrono::seconds(10));
  }
  std::vector<std::string> With(std::vector<std::string> ports, const std::vector<std::string>& more) {
    ports.insert(ports.end(), more.begin(), more.end());
    std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a.substr(3)) < std::stoi(b.substr(3));
    });
    return ports;
  }

  qv::testing::SettingsScope settings;  // first, so that the manager started later shares its registry
  qv::testing::ScratchDirectory scratch;
  qv::testing::ManagerInstallation install{QV_QVDEVMAN};
  qv::testing::SerialLogger loggers[3];
  std::unique_ptr<qv::testing::PrivateBus> bus;
  std::unique_ptr<qv::testing::ChildProcess> manager;
  std::string dev;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
};

TEST_F(SerialAdaptersOnBus, PlugUnplugAndPlugBackAreFollowedByTheSearch) {
  // The machine's own serial ports; the adapters' ports come after them.
  const std::vector<std::string> machine = PresentPorts();
  const std::string first = "COM" + std::to_string(machine.size() + 1);
  const std::string second = "COM" + std::to_string(machine.size() + 2);
  const std::string third = "COM" + std::to_string(machine.size() + 3);
  EXPECT_TRUE(Search().empty());

  // Plugged in after the start: a port, and the search finds its logger there.
  Plug(0, "ttyUSB0");
  ASSERT_TRUE(Lists(With(machine, {first}))) << "the new adapter got no port";
  EXPECT_EQ(Search(), std::vector<std::string>{"Logger MX40 (" + first + ")"});

  // Unplugged: the port goes, and so does the logger.
  Unplug(0, "ttyUSB0");
  ASSERT_TRUE(Lists(machine)) << "the unplugged adapter's port stays";
  EXPECT_TRUE(Search().empty());

  // Another adapter meanwhile, then a device that answers nothing: ports of their own.
  Plug(1, "ttyUSB0");
  Plug(2, "ttyUSB2", false);
  ASSERT_TRUE(Lists(With(machine, {second, third})));
  EXPECT_EQ(Search(), std::vector<std::string>{"Logger Other (" + second + ")"});

  // The first adapter plugged back under another node name: its port again, its logger found.
  Plug(0, "ttyUSB1");
  ASSERT_TRUE(Lists(With(machine, {first, second, third})));
  EXPECT_EQ(Search(), (std::vector<std::string>{"Logger MX40 (" + first + ")", "Logger Other (" + second + ")"}));
}

// The same on a desktop with udev (serial_adapter_play.h): the kernel makes the node, for root
// alone; udev gives it its group and makes its stable name a moment later, then sends its events.
// Each row is an order; in every one the adapter plugged back has its port again, its logger is
// listed at once, and the search finds it; no port is added on the way.
class SerialAdaptersOnAUdevDesktop : public SerialAdaptersOnBus,
                                     public ::testing::WithParamInterface<qv::testing::AdapterPlay> {
 protected:
  void SetUp() override {
    SerialAdaptersOnBus::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    udev = std::make_unique<qv::testing::UdevNetlinkEvents>(manager->pid());
    ASSERT_TRUE(udev->ok()) << "no udev event socket in the manager's network namespace";
    player = std::make_unique<qv::testing::AdapterPlayer>(
        dev, "/dev", dev + "/serial/by-id", *udev, [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); });
    adapter.pty = &loggers[0].pty;
    adapter.machine_dev = scratch.File("machine-dev");
    adapter.by_id = "usb-Maker_Logger_0-if00-port0";
  }
  bool ListsTheLogger(const std::vector<std::string>& expected) {
    return qv::testing::ServeUntil([&] { return Listed() == expected; }, std::chrono::seconds(10));
  }

  std::unique_ptr<qv::testing::UdevNetlinkEvents> udev;
  std::unique_ptr<qv::testing::AdapterPlayer> player;
  qv::testing::PlayedAdapter adapter;
};

TEST_P(SerialAdaptersOnAUdevDesktop, AnAdapterPluggedBackHasItsPortAndItsLoggerIsListedAtOnce) {
  const std::vector<std::string> machine = PresentPorts();
  const std::string port = "COM" + std::to_string(machine.size() + 1);
  const std::vector<std::string> logger = {"Logger MX40 (" + port + ")"};
  player->Plug(adapter, "ttyUSB0", GetParam());
  ASSERT_TRUE(Lists(With(machine, {port}))) << "the adapter got no port of its own";
  EXPECT_EQ(Search(), logger);
  // While a node is known by its path only (before udev made its link) it may take a spare port,
  // which then serves the next such node: the table holds at most the machine's ports, the
  // adapter's and that one.
  const size_t ports = std::max<size_t>(PresentPorts(true).size(), machine.size() + 2);
  std::string node = "ttyUSB0";
  for (const char* next : {"ttyUSB1", "ttyUSB0", "ttyUSB2"}) {
    SCOPED_TRACE(next);
    ASSERT_TRUE(player->Unplug(adapter, node, GetParam())) << "the adapter's line could not be hung up";
    ASSERT_TRUE(Lists(machine)) << "the unplugged adapter's port stays";
    node = next;
    player->Plug(adapter, node, GetParam());
    EXPECT_TRUE(ListsTheLogger(logger)) << "the known logger is not listed at once";
    EXPECT_EQ(PresentPorts(), With(machine, {port}));
    EXPECT_EQ(Search(), logger);
    EXPECT_LE(PresentPorts(true).size(), ports) << "ports were added";
  }
}

using std::chrono_literals::operator""ms;
INSTANTIATE_TEST_SUITE_P(
    Orders, SerialAdaptersOnAUdevDesktop,
    ::testing::Values(qv::testing::AdapterPlay{"LinkBeforeTheNode", -5ms, false},
                      qv::testing::AdapterPlay{"NodeClosedUntilUdevsAdd", 100ms, true},
                      qv::testing::AdapterPlay{"NodeClosedUntilUdevsChange", 100ms, true, true},
                      qv::testing::AdapterPlay{"TtyEventBeforeTheUsbDevices", 100ms, true, false, true}),
    [](const ::testing::TestParamInfo<qv::testing::AdapterPlay>& info) { return info.param.name; });

// The user does not wait: the adapter of a known logger (answering each byte 4 ms late, its line
// dead while unplugged) is pulled out 0.05 s after udev's "add", while the manager checks the
// logger, and plugged back. The manager keeps the logger and lists it again without a search.
class ALoggerPulledDuringItsCheck : public SerialAdaptersOnAUdevDesktop {};

TEST_P(ALoggerPulledDuringItsCheck, IsListedAgainWhenPluggedBack) {
  const std::vector<std::string> machine = PresentPorts();
  const std::vector<std::string> logger = {"Logger MX40 (COM" + std::to_string(machine.size() + 1) + ")"};
  adapter.logger = &loggers[0].logger;
  player->Plug(adapter, "ttyUSB0", GetParam());
  ASSERT_TRUE(Lists(With(machine, {"COM" + std::to_string(machine.size() + 1)})));
  ASSERT_EQ(Search(), logger);
  ASSERT_TRUE(player->Unplug(adapter, "ttyUSB0", GetParam())) << "the adapter's line could not be hung up";
  ASSERT_TRUE(Lists(machine));
  loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(4));
  loggers[0].logger.ClearLog();
  player->Plug(adapter, "ttyUSB0", GetParam());
  // Pulled while the manager's check runs: once the logger has been asked, 0.05 s later.
  ASSERT_TRUE(qv::testing::ServeUntil([&] { return !loggers[0].logger.Received().empty(); }, std::chrono::seconds(10)))
      << "the manager did not check the known logger";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(player->Unplug(adapter, "ttyUSB0", GetParam())) << "the adapter's line could not be hung up";
  ASSERT_TRUE(Lists(machine));
  loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(0));
  player->Plug(adapter, "ttyUSB0", GetParam());
  EXPECT_TRUE(ListsTheLogger(logger)) << "the logger pulled during its check is not listed again";
}

// The same during an update a client asked for: the manager's UpdatePort (a search of the port) and
// Update all ports (DirectControl 16), the adapter pulled 0.05 s and 0.2 s after the logger was first
// asked (each byte answered 8 ms late). The update ends, the logger stays known, and plugged back
// it is listed again without a search.
TEST_P(ALoggerPulledDuringItsCheck, DuringAnUpdateIsListedAgainWhenPluggedBack) {
  const std::vector<std::string> machine = PresentPorts();
  const std::string port = "COM" + std::to_string(machine.size() + 1);
  const std::vector<std::string> logger = {"Logger MX40 (" + port + ")"};
  adapter.logger = &loggers[0].logger;
  player->Plug(adapter, "ttyUSB0", GetParam());
  ASSERT_TRUE(Lists(With(machine, {port})));
  loggers[0].logger.ClearLog();
  ASSERT_EQ(Search(), logger);
  // What one whole exchange with the logger sends it.
  const size_t whole = loggers[0].logger.Received().size();
  qv::testing::RawClient client(bus->address(), "updater");
  struct Pull {
    bool all;
    std::chrono::milliseconds moment;
  };
  for (const Pull pull : {Pull{false, 50ms}, Pull{true, 200ms}, Pull{false, 200ms}, Pull{true, 50ms}}) {
    SCOPED_TRACE(std::string(pull.all ? "Update all ports" : "UpdatePort") + ", pulled " +
                 std::to_string(pull.moment.count()) + " ms after the logger was asked");
    loggers[0].logger.SetAnswerDelay(8ms);
    loggers[0].logger.ClearLog();
    std::future<bool> unplug = std::async(std::launch::async, [&] {
      const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (loggers[0].logger.Received().empty() && std::chrono::steady_clock::now() < asked)
        std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(pull.moment);
      return player->Unplug(adapter, "ttyUSB0", GetParam());
    });
    if (pull.all) client.Call("DirectControl", {16u, 0u});
    else client.Call("UpdatePort", {QByteArray(port.c_str(), static_cast<qsizetype>(port.size() + 1))});
    ASSERT_TRUE(unplug.get()) << "the line could not be hung up";
    EXPECT_LT(loggers[0].logger.Received().size(), whole) << "the exchange had ended before the pull";
    ASSERT_TRUE(Lists(machine));
    loggers[0].logger.SetAnswerDelay(0ms);
    player->Plug(adapter, "ttyUSB0", GetParam());
    EXPECT_TRUE(ListsTheLogger(logger)) << "the logger pulled during the update is not listed again";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, ALoggerPulledDuringItsCheck,
    ::testing::Values(qv::testing::AdapterPlay{"NodeClosedUntilUdevsAdd", 100ms, true},
                      qv::testing::AdapterPlay{"NodeGoes50msAfterTheHangUp", 100ms, true, false, false, 50ms},
                      qv::testing::AdapterPlay{"NodeGoesBeforeTheHangUp", 100ms, true, false, false, 10ms, true}),
    [](const ::testing::TestParamInfo<qv::testing::AdapterPlay>& info) { return info.param.name; });

// File > New's add-device dialog as the user works it: the lines shown, the line chosen, the buttons.
class AddDeviceDialogUser {
 public:
  explicit AddDeviceDialogUser(gui::TAddDeviceForm& dialog)
      : dialog_(dialog), list_(dialog.findChild<QListWidget*>("ListBox")), hint_(dialog.findChild<QLabel*>("Hint")) {}

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < list_->count(); ++i) lines.push_back(list_->item(i)->text().toStdString());
    return lines;
  }
  std::string Chosen() const {
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    return chosen.size() == 1 ? chosen[0]->text().toStdString() : "";
  }
  // What the note under the list says; empty while it is hidden.
  std::string Hint() const { return hint_->isVisible() ? hint_->text().toStdString() : ""; }
  void Choose(const std::string& line) {
    const QList<QListWidgetItem*> found = list_->findItems(QString::fromStdString(line), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << line;
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, list_->visualItemRect(found[0]).center());
  }
  void DoubleClick(const std::string& line) {
    const QList<QListWidgetItem*> found = list_->findItems(QString::fromStdString(line), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << line;
    QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, list_->visualItemRect(found[0]).center());
  }
  bool Searching() const { return !dialog_.findChild<QPushButton*>("Button4")->isEnabled(); }
  void Press(const char* button) { QTest::mouseClick(dialog_.findChild<QPushButton*>(button), Qt::LeftButton); }
  // "&Search...", and the program goes on until the search has ended (its button is back).
  void Search() {
    Press("Button4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog_.findChild<QPushButton*>("Button4")->isEnabled(); }, 30000))
        << "the search did not end";
  }
  // The program goes on (the manager's notifications arrive) until the list shows these lines.
  bool Shows(const std::vector<std::string>& lines) const {
    return QTest::qWaitFor([&] { return Lines() == lines; }, 10000);
  }

 private:
  gui::TAddDeviceForm& dialog_;
  QListWidget* list_;
  QLabel* hint_;
};

// KORAX on that desktop, its File > New dialog open while the adapter of a logger is pulled out and
// plugged back, and while its "Search..." runs. The user's hand plays on a thread of its own: the
// program goes on meanwhile, and nothing waits for a play to end before the user's next step.
class KoraxOnAUdevDesktop : public SerialAdaptersOnAUdevDesktop {
 protected:
  void SetUp() override {
    SerialAdaptersOnAUdevDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    adapter.logger = &loggers[0].logger;
    machine_ports = PresentPorts();
    port = "COM" + std::to_string(machine_ports.size() + 1);
    logger_line = "Logger MX40 (" + port + ")";
    with_logger = {logger_line, offline[0], offline[1]};
    player->Plug(adapter, "ttyUSB0", GetParam());
    ASSERT_TRUE(Lists(With(machine_ports, {port})));
    program = std::make_unique<KoraxProgram>(std::vector<std::string>{});
    program->Start();
  }
  void TearDown() override {
    program.reset();
    SerialAdaptersOnAUdevDesktop::TearDown();
  }

  std::future<void> Meanwhile(std::function<void()> play) { return std::async(std::launch::async, std::move(play)); }
  std::future<void> UnplugMeanwhile() {
    return Meanwhile([this] { player->Unplug(adapter, "ttyUSB0", GetParam()); });
  }
  std::future<void> PlugMeanwhile() {
    return Meanwhile([this] { player->Plug(adapter, "ttyUSB0", GetParam()); });
  }
  // The program goes on until the play has ended.
  static bool Ended(std::future<void>& play) {
    return QTest::qWaitFor(
        [&] { return play.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
  }
  // The device that the last Add put into the active document: "<Id> on \"<port>\"".
  std::string Added() {
    editor::TMDIChild* child = program->main_form().ActiveDocument();
    const tDevice* device = child ? child->document().GetFirstDevice() : nullptr;
    if (!device) return "nothing";
    return std::string(device->Id.text()) + " on \"" + std::string(device->Port.text(), device->Port.length()) + "\"";
  }

  const std::vector<std::string> offline = {"Logger MX40 (Offline)", "Logger Other (Offline)"};
  std::string port, logger_line;
  std::vector<std::string> machine_ports, with_logger;
  std::unique_ptr<KoraxProgram> program;
};

TEST_P(KoraxOnAUdevDesktop, FileNewsDialogFollowsAnUnplugAndAReplugAndAddsTheLineChosen) {
  int opened = 0;
  gui::ModalAnswerScope answer([&](gui::TAddDeviceForm& dialog) {
    AddDeviceDialogUser user(dialog);
    if (++opened == 1) {
      // The logger is not known yet: Search... finds it.
      user.Search();
      EXPECT_EQ(user.Lines(), with_logger);
      // An offline line chosen, the adapter pulled out: the list follows with the choice kept, and
      // Add, pressed as soon as the list has changed, adds that line.
      user.Choose("Logger Other (Offline)");
      std::future<void> unplug = UnplugMeanwhile();
      EXPECT_TRUE(user.Shows(offline)) << "the open dialog does not follow the unplug";
      EXPECT_EQ(user.Chosen(), "Logger Other (Offline)");
      user.Press("Button1");
      EXPECT_TRUE(Ended(unplug));
    } else {
      // No logger listed, the logger's offline line chosen, the adapter plugged back: the logger's
      // line comes without a search, above the line chosen, which stays chosen; then the logger's
      // line is chosen and added, before the play has ended.
      EXPECT_EQ(user.Lines(), offline);
      EXPECT_FALSE(user.Hint().empty());
      user.Choose("Logger MX40 (Offline)");
      std::future<void> plug = PlugMeanwhile();
      EXPECT_TRUE(user.Shows(with_logger)) << "the open dialog does not list the logger plugged back";
      EXPECT_EQ(user.Chosen(), "Logger MX40 (Offline)");
      EXPECT_EQ(user.Hint(), "");
      user.Choose(logger_line);
      user.Press("Button1");
      EXPECT_TRUE(Ended(plug));
    }
    return dialog.result();
  });
  program->main_form().Item("FileNewItem")->trigger();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(Added(), "Other on \"\"");
  program->main_form().Item("FileNewItem")->trigger();
  ASSERT_EQ(opened, 2);
  EXPECT_EQ(Added(), "MX40 on \"" + port + "\"");
}

// Search... from the dialog while the logger is pulled out during the search's check of it (each
// byte answered 4 ms late: the check lasts about 0.3 s), and while it is plugged back: the dialog
// answers while the search runs, the search ends with the logger listed or with the sentence that
// no logger answered (which stays while the manager's notifications come), the logger stays known
// and is listed when back, and the list is the manager's. Each row is one way the adapter is pulled: its line hung up, its
// node gone a moment later (or first), udev's events last.
class ASearchFromKoraxMeetsAPull : public KoraxOnAUdevDesktop {};

TEST_P(ASearchFromKoraxMeetsAPull, TheSearchEndsWithASentenceAndTheLoggerIsListedWhenBack) {
  int opened = 0;
  gui::ModalAnswerScope answer([&](gui::TAddDeviceForm& dialog) {
    ++opened;
    AddDeviceDialogUser user(dialog);
    user.Search();
    EXPECT_EQ(user.Lines(), with_logger);

    loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(4));
    loggers[0].logger.ClearLog();
    std::atomic<bool> pulled = false;
    std::future<void> pull = Meanwhile([this, &pulled] {
      const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (loggers[0].logger.Received().empty() && std::chrono::steady_clock::now() < asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pulled = true;
      player->Unplug(adapter, "ttyUSB0", GetParam());
    });
    user.Press("Button4");
    EXPECT_EQ(user.Hint(), gui::AddDevicePresenter::SearchingText());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !user.Searching(); }, 30000)) << "the search did not end";
    EXPECT_TRUE(pulled) << "the search had ended before the logger was pulled out";
    // The search ends with the logger listed (its node was still there) or with the sentence that
    // none answered, which stays while the manager drops the port on udev's events and tells KORAX.
    const bool listed = user.Lines() == with_logger;
    const std::string said = user.Hint();
    EXPECT_TRUE(listed || said.starts_with("No logger answered on ")) << said;
    EXPECT_TRUE(Ended(pull));
    EXPECT_TRUE(Lists(machine_ports));
    EXPECT_TRUE(user.Shows(offline)) << "the dialog does not show the manager's list after the search";
    if (!listed) { EXPECT_EQ(user.Hint(), said); }
    EXPECT_FALSE(user.Hint().empty()) << "no logger listed, and the dialog does not say why";
    loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(0));
    std::future<void> plug = PlugMeanwhile();
    EXPECT_TRUE(user.Shows(with_logger)) << "the logger pulled out during the search was forgotten";
    EXPECT_EQ(user.Hint(), "");
    EXPECT_TRUE(Ended(plug));

    // Pulled out again; plugged back while a search runs.
    std::future<void> unplug = UnplugMeanwhile();
    EXPECT_TRUE(user.Shows(offline));
    EXPECT_TRUE(Ended(unplug));
    loggers[0].logger.SetAnswerDelay(std::chrono::milliseconds(4));
    plug = PlugMeanwhile();
    user.Search();
    const std::string found = user.Hint();
    EXPECT_TRUE(user.Lines() == with_logger || found.starts_with("No logger answered on ")) << found;
    EXPECT_TRUE(user.Shows(with_logger)) << "the logger plugged back during the search is not listed";
    EXPECT_EQ(user.Hint(), "");
    EXPECT_TRUE(Ended(plug));
    user.Press("Button2");
    return dialog.result();
  });
  program->main_form().Item("FileNewItem")->trigger();
  EXPECT_EQ(opened, 1);
}

// Search... with the known logger gone silent (its adapter still plugged): the manager's check of it
// takes seconds. The dialog answers meanwhile and says that it searches; the user, 1 s in, chooses
// the third line as shown and double-clicks it: that line is added once the manager has answered,
// although the search drops the silent logger's line from the list.
TEST_P(KoraxOnAUdevDesktop, TheDialogAnswersDuringASlowSearchAndAddsTheLineTheUserChose) {
  int opened = 0;
  gui::TAddDeviceForm* shown = nullptr;
  gui::ModalAnswerScope answer([&](gui::TAddDeviceForm& dialog) {
    ++opened;
    shown = &dialog;
    AddDeviceDialogUser user(dialog);
    user.Search();
    EXPECT_EQ(user.Lines(), with_logger);
    loggers[0].logger.SetSilent(true);
    loggers[0].logger.ClearLog();
    user.Press("Button4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !loggers[0].logger.Received().empty(); }, 20000))
        << "the search did not ask the logger";
    QTest::qWait(1000);  // the user looks at the dialog for a second
    EXPECT_TRUE(user.Searching()) << "the search ended within 1 s: it was not slow";
    EXPECT_EQ(user.Hint(), gui::AddDevicePresenter::SearchingText());
    EXPECT_EQ(user.Lines(), with_logger);
    user.Choose(offline[1]);
    EXPECT_EQ(user.Chosen(), offline[1]) << "the click waited for the search";
    user.DoubleClick(offline[1]);
    EXPECT_TRUE(user.Searching()) << "the double click waited for the search";
    EXPECT_EQ(user.Hint(), gui::AddDevicePresenter::AddingText());
    // The line is added, and the dialog closes, once the manager has answered the port it checks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000)) << "the chosen line was never added";
    return dialog.result();
  });
  program->main_form().Item("FileNewItem")->trigger();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(Added(), "Other on \"\"");
  // The search goes on after the dialog closed; when it ends, the list has lost the silent logger.
  AddDeviceDialogUser user(*shown);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !user.Searching(); }, 30000)) << "the search did not end";
  EXPECT_TRUE(user.Shows(offline)) << "the list did not change when the search ended";
  EXPECT_EQ(Added(), "Other on \"\"");
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, KoraxOnAUdevDesktop, ::testing::Values(testing::AdapterPlay{"NodeClosedUntilUdevsAdd", 100ms, true}),
    [](const ::testing::TestParamInfo<testing::AdapterPlay>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Desktop, ASearchFromKoraxMeetsAPull,
    ::testing::Values(testing::AdapterPlay{"NodeGoesAtTheHangUp", 100ms, true},
                      testing::AdapterPlay{"NodeGoes10msAfterTheHangUp", 100ms, true, false, false, 10ms},
                      testing::AdapterPlay{"NodeGoes100msAfterTheHangUp", 100ms, true, false, false, 100ms},
                      testing::AdapterPlay{"NodeGoesBeforeTheHangUp", 100ms, true, false, false, 10ms, true}),
    [](const ::testing::TestParamInfo<testing::AdapterPlay>& info) { return info.param.name; });

}  // namespace
}  // namespace qv::app

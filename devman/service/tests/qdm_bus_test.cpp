// The device manager program on a private session bus, driven by raw Qt D-Bus clients: the methods'
// contract with simulated loggers on pseudo-terminals, the change signal, per-connection
// bookkeeping (a killed client, another connection's handle), hostile arguments, activation by the
// bus and the end after the last client, and the single instance.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDBusAbstractAdaptor>
#include <QDBusPendingCall>
#include <QFile>
#include <QObject>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "devman/link/comm.h"
#include "devman/link/device_identity.h"
#include "devman/service/command_line.h"
#include "devman/service/tests/qdm_bus_support.h"
#include "platform/byte_order.h"

namespace qv {
namespace {

using testing::ChildProcess;
using testing::ManagerInstallation;
using testing::PortInstallation;
using testing::PrivateBus;
using testing::RawClient;
using testing::SerialLogger;
using testing::ServeUntil;

// Texts for the manager carry their terminating zero.
QByteArray Text(const char* text) { return QByteArray(text, static_cast<qsizetype>(std::strlen(text) + 1)); }

std::string ServicesFolder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/dbus-1/services"; }

class SignalLog : public QObject {
  Q_OBJECT

 public:
  std::vector<std::pair<uint, uint>> seen;

 public slots:
  void Changed(uint message, uint cfg) { seen.emplace_back(message, cfg); }
};

class QdmBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApplication();
    PortInstallation::SetPortCounts(3, 0, 0);
    for (int i = 0; i < 2; ++i) PortInstallation::SetInternalName("COM" + std::to_string(i + 1), loggers_[i].pty.path());
    PortInstallation::SetInternalName("COM3", install_.program.File("no-such-tty"));
    StoreDevices();
    bus_ = std::make_unique<PrivateBus>(ServicesFolder());
    ASSERT_TRUE(bus_->ok());
    client_ = std::make_unique<RawClient>(bus_->address(), "client");
    ASSERT_TRUE(client_->bus().isConnected());
  }
  void TearDown() override {
    client_.reset();
    if (manager_) {
      EXPECT_EQ(manager_->Stop(), 0);
    }
    bus_.reset();
  }

  // The stored device list: COM1's logger, and a device on COM3, which is missing.
  void StoreDevices() {
    std::unique_ptr<tCommunication> table = install_.MakeTable();
    table->ReadRegistry();
    table->ProbeAllPorts();
    table->AssignGridRows();
    ASSERT_TRUE(table->LockPort(0, true));
    ASSERT_TRUE(table->RescanPort(0));
    table->ClosePortLink(0);
    table->LockPort(0, false);
    stored_ = table->Port(0)->identity;
    ASSERT_EQ(stored_.Name(), "MX40");
    table->SetIdentity(2, stored_);
    table->WriteRegistry();
  }

  void StartManager() {
    manager_ = install_.StartManager();
    ASSERT_TRUE(manager_->started());
    ASSERT_TRUE(ServeUntil([&] { return client_->NameOwned() || manager_->Exited(); }));
    ASSERT_FALSE(manager_->Exited());
    ASSERT_TRUE(ServeUntil([&] { return client_->U("GetConfigHandle") != 0; }));
  }

  // COM2's logger, which the stored list lacks, is found first; then Update all ports marks the list
  // for writing, and with nothing changed its one publication comes when all its scans have ended (a
  // scan still holding a port would keep the list from being written at the end, and an exit cannot
  // wait for scans as a close does). Waiting for the first publication of an update that finds the
  // logger could stop while ports are still scanned.
  void FindTheLoggerThenUpdateAllPortsToTheirEnd() {
    SignalLog seen;
    ASSERT_TRUE(client_->bus().connect("", kQdmObjectPath, kQdmInterface, "ConfigurationChanged", &seen,
                                       SLOT(Changed(uint, uint))));
    client_->Call("AddNotifyWindow", {5});
    ASSERT_EQ(client_->I("UpdatePort", {Text("COM2")}), 1);
    ASSERT_TRUE(ServeUntil([&] { return !seen.seen.empty(); }));
    seen.seen.clear();
    client_->Call("DirectControl", {16u, 0u});
    ASSERT_TRUE(ServeUntil([&] { return !seen.seen.empty(); }));
    ASSERT_EQ(client_->U("GetDeviceCount", {client_->U("GetConfigHandle")}), 2u);
  }

  // Opens device number no under the current handle.
  uint Open(RawClient& client, uint no = 0) { return client.U("OpenDevice", {client.U("GetConfigHandle"), no}); }

  // The client opens COM1's logger and reads its 32 KB memory in one call, the logger answering each
  // byte delay late (3 ms: each chunk takes about 1.5 s, the whole read more than 90 s); returns once
  // the logger has the read's command, with the call still under way.
  void StartLongBlockRead(RawClient& client, QDBusPendingCall& read,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(3)) {
    using namespace std::chrono_literals;
    testing::SimulatedLogger& logger = loggers_[0].logger;
    constexpr uint kBytes = 32 * 1024;
    logger.SetMemory(std::string(kBytes, '\x5A'));
    logger.SetDword("SY", 7);
    ASSERT_NO_FATAL_FAILURE(StartManager());
    const uint h = Open(client);
    ASSERT_NE(h, 0u);
    logger.ClearLog();
    logger.SetAnswerDelay(delay);
    QDBusMessage call = QDBusMessage::createMethodCall(kQdmServiceName, kQdmObjectPath, kQdmInterface, "DeviceF6ReadBlock");
    call.setArguments({h, 0u, kBytes});
    read = client.bus().asyncCall(call, 600000);
    ASSERT_TRUE(ServeUntil([&] {
      for (const std::string& line : logger.Lines())
        if (line.rfind("BR ", 0) == 0 || line.rfind("BG ", 0) == 0) return true;
      return false;
    })) << "the read did not start";
  }

  // A client reads COM1's memory in one call from a logger that answers each byte 40 ms late (a chunk
  // takes about 20 s); end comes in the middle of a chunk. The manager must end at once, give the
  // port back (its lock and the tty's exclusive hold) without finishing the chunk, and leave the
  // logger to end the chunk by itself, so that the next manager finds it between two commands.
  void EndDuringALongBlockRead(const std::function<void()>& end) {
    using namespace std::chrono_literals;
    testing::SimulatedLogger& logger = loggers_[0].logger;
    QDBusPendingCall read = QDBusPendingCall::fromError(QDBusError());
    ASSERT_NO_FATAL_FAILURE(StartLongBlockRead(*client_, read, 40ms));
    std::this_thread::sleep_for(300ms);  // well into the chunk's answers

    const std::string node = loggers_[0].pty.path();
    const auto ended = std::chrono::steady_clock::now();
    end();
    ASSERT_TRUE(ServeUntil([&] { return manager_->Exited(); }, 30s)) << "the manager went on reading for nobody";
    const auto exited = std::chrono::steady_clock::now();
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the port is still locked";
    int exclusive = 1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the tty is still held exclusively";
    ::close(fd);
    // The rest of the chunk would have held the port for about 20 s.
    EXPECT_LT(exited - ended, 2s) << "the manager ended "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(exited - ended).count()
                                  << " ms after it was told to";
    EXPECT_EQ(manager_->Wait(), 0);
    manager_.reset();
    if (client_->bus().isConnected()) {
      ASSERT_TRUE(ServeUntil([&] { return read.isFinished(); }));
      EXPECT_TRUE(read.isError()) << "a stopped read was answered as if it had worked";
    }

    // The logger answers the rest of the chunk it was sent; quickly now, while the next link asks.
    logger.SetAnswerDelay(0ms);
    LinkSettings settings;
    tComm link(settings);
    ASSERT_TRUE(link.Open(node + ",9600,n,8,1"));
    EXPECT_FALSE(link.InUseByOtherProgram());
    link.SetTimeout(200);
    uint32_t value = 0;
    EXPECT_TRUE(ServeUntil([&] { return link.GetDword("SY", value); }, 5s))
        << "the logger was left in the middle of a chunk";
    EXPECT_EQ(value, 7u);
  }

  ManagerInstallation install_{QV_QVDEVMAN};
  SerialLogger loggers_[2];
  tDeviceIDTag stored_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<RawClient> client_;
  std::unique_ptr<ChildProcess> manager_;
};

// The members of one interface in an introspection document, one line each in their order:
// "method Name(in u ConfigHandle, out ay DeviceName)"; an argument's name is left out where the
// document gives none, and a signal's arguments are all "out".
std::vector<std::string> InterfaceMembers(const QByteArray& xml, const char* interface) {
  std::vector<std::string> members;
  QXmlStreamReader reader(xml);
  bool inside = false;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    const QStringView element = reader.name();
    if (token == QXmlStreamReader::EndElement) {
      if (element == u"interface") inside = false;
      if (inside && (element == u"method" || element == u"signal")) members.back() += ")";
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes attributes = reader.attributes();
    if (element == u"interface") inside = attributes.value("name") == QLatin1String(interface);
    if (!inside) continue;
    if (element == u"method" || element == u"signal") {
      members.push_back(element.toString().toStdString() + " " + attributes.value("name").toString().toStdString() + "(");
    } else if (element == u"arg" && !members.empty()) {
      const bool is_signal = members.back().rfind("signal ", 0) == 0;
      std::string arg = is_signal || attributes.value("direction") == u"out" ? "out " : "in ";
      arg += attributes.value("type").toString().toStdString();
      if (attributes.hasAttribute("name")) arg += " " + attributes.value("name").toString().toStdString();
      std::string& member = members.back();
      member += (member.back() == '(' ? "" : ", ") + arg;
    }
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  return members;
}

TEST_F(QdmBusTest, TheObjectOffersExactlyTheInterfaceItsFileDescribes) {
  QFile file(QV_SOURCE_DIR "/devman/bus/org.quorvik.IQDM.xml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::vector<std::string> described = InterfaceMembers(file.readAll(), kQdmInterface);
  ASSERT_EQ(described.size(), 45u);  // 44 methods and the change signal

  ASSERT_NO_FATAL_FAILURE(StartManager());
  QDBusMessage call = QDBusMessage::createMethodCall(kQdmServiceName, kQdmObjectPath,
                                                     "org.freedesktop.DBus.Introspectable", "Introspect");
  const QDBusMessage reply = client_->bus().call(call, QDBus::Block, 120000);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(InterfaceMembers(reply.arguments().value(0).toString().toUtf8(), kQdmInterface), described);
}

// As users start it, the manager scans the ports that have no stored device: COM2's logger is found
// without an Update port.
TEST_F(QdmBusTest, AtItsStartTheManagerFindsLoggersNotYetStored) {
  ManagerInstallation::SetScanAtStart(true);
  StartManager();
  // (the scans run in threads of the manager's own; a busy machine gives them time)
  ASSERT_TRUE(ServeUntil([&] { return client_->U("GetDeviceCount", {client_->U("GetConfigHandle")}) == 2; },
                         std::chrono::seconds(120)));
  const uint cfg = client_->U("GetConfigHandle");
  std::vector<QByteArray> ports;
  for (uint no = 0; no < 2; ++no) ports.push_back(client_->Bytes(client_->Call("GetDevicePortName", {cfg, no})));
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<QByteArray>{"COM1", "COM2"}));
}

// A fresh installation (no "ScanAtStart" value) leaves the serial ports alone at the start: it sends
// nothing to what sits on them, publishes configuration handle 1 with the stored device list, and
// finds COM2's logger only when asked.
TEST_F(QdmBusTest, AFreshManagerScansOnlyWhenAsked) {
  {
    Registry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Quorvik\\Device Manager", true));
    registry.DeleteValue("ScanAtStart");
  }
  loggers_[1].logger.ClearLog();
  StartManager();
  // A scan at the start would run in the manager's own threads, right after its start.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(client_->U("GetConfigHandle"), 1u);
  EXPECT_EQ(client_->U("GetDeviceCount", {1u}), 1u);
  EXPECT_EQ(client_->Bytes(client_->Call("GetDevicePortName", {1u, 0u})), QByteArray("COM1"));
  EXPECT_TRUE(loggers_[1].logger.Received().empty()) << "the manager sent bytes to COM2's device";
  EXPECT_EQ(client_->I("UpdatePort", {Text("COM2")}), 1);
  EXPECT_EQ(client_->U("GetDeviceCount", {client_->U("GetConfigHandle")}), 2u);
}

TEST_F(QdmBusTest, ConfigurationMethodsAndTheirEdgeCases) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  RawClient& c = *client_;
  const uint cfg = c.U("GetConfigHandle");
  EXPECT_EQ(cfg, 1u);
  // Counted as device numbers walk: the stored device of the missing COM3 is not one.
  EXPECT_EQ(c.U("GetDeviceCount", {cfg}), 1u);
  EXPECT_EQ(c.U("GetDeviceCount", {0u}), 0u);
  EXPECT_EQ(c.U("GetDeviceCount", {cfg + 1}), 0u);

  QDBusMessage name = c.Call("GetDeviceName", {cfg, 0u});
  EXPECT_TRUE(name.arguments().value(0).toBool());
  EXPECT_EQ(c.Bytes(name), QByteArray("MX40"));
  EXPECT_EQ(c.Bytes(c.Call("GetDevicePortName", {cfg, 0u})), QByteArray("COM1"));
  const QByteArray id = c.Bytes(c.Call("GetDeviceID", {cfg, 0u}));
  ASSERT_EQ(id.size(), 493);
  EXPECT_EQ(std::memcmp(id.constData(), stored_.bytes.data(), 493), 0);
  // A stale handle or a number past the devices: failed, and told apart from empty.
  for (const QList<QVariant>& arguments : {QList<QVariant>{0u, 0u}, QList<QVariant>{cfg, 1u}, QList<QVariant>{cfg, 0xFFFFFFFFu}}) {
    QDBusMessage reply = c.Call("GetDeviceName", arguments);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(reply.arguments().value(0).toBool());
    EXPECT_TRUE(c.Bytes(reply).isEmpty());
    EXPECT_FALSE(c.Call("GetDeviceCommPar", arguments).arguments().value(0).toBool());
  }
  EXPECT_EQ(c.U("OpenDevice", {cfg, 1u}), 0u);  // the device count

  const QByteArray par = c.Bytes(c.Call("GetDeviceCommPar", {cfg, 0u}));
  ASSERT_EQ(par.size(), 288);
  EXPECT_STREQ(par.constData(), "slow");
  EXPECT_EQ(LoadLE32(par.constData() + 256), 60u);
  EXPECT_EQ(LoadLE32(par.constData() + 260 + 4), 19200u);  // the DCB's BaudRate

  // Behind the test's ports the machine's own serial devices have theirs.
  const std::string machine = qv::testing::MachinePortNamesFrom(4);
  EXPECT_EQ(c.Bytes(c.Call("GetPortNames", {1})), QByteArray::fromStdString(std::string("COM1\0COM2\0COM3\0", 15) + machine + '\0'));
  EXPECT_EQ(c.Bytes(c.Call("GetPortNames", {0})),
            QByteArray::fromStdString(std::string("COM1\0COM2\0", 10) + qv::testing::MachinePortNamesFrom(4, true) + '\0'));

  EXPECT_EQ(c.U("GetDeviceDriverNo", {0u, 77u}), 2u);  // the number of drivers
  EXPECT_EQ(c.U("GetDeviceDriverNo", {cfg, 0u}), 1u);
  EXPECT_EQ(c.I("LockDeviceDriverInfo", {1u}), 1);
  EXPECT_EQ(c.Bytes(c.Call("GetDeviceDriverInfoString", {1u, 1u, Text("ChannelsCount"), 0})), QByteArray("3"));
  EXPECT_EQ(c.Bytes(c.Call("GetDeviceDriverInfoString", {1u, 2u, Text("ShortName"), 0})), QByteArray("MX"));
  EXPECT_EQ(c.U("GetDeviceDriverInfoListSize", {1u, 1u, Text("Groups")}), 0u);  // no count key
  EXPECT_EQ(c.I("UnlockDeviceDriverInfo", {1u}), 1);
  EXPECT_EQ(c.I("LockDeviceDriverInfo", {3u}), 0);

  EXPECT_EQ(c.I("GetWindowHandle"), 0);
  EXPECT_EQ(c.U("GetStatus"), 4u);
  c.Call("SetStatus", {0u, 4u});
  EXPECT_EQ(c.U("GetStatus"), 0u);
  c.Call("SetStatus", {4u, 4u});
  EXPECT_EQ(c.U("GetStatus"), 4u);
  c.Call("SetStatus", {2u, 2u});  // the closing bit cannot be set
  EXPECT_EQ(c.U("GetStatus"), 4u);
  c.Call("SetStatus", {1u, 1u});
  EXPECT_EQ(c.U("GetStatus"), 5u);
  EXPECT_EQ(c.U("DirectControl", {1u, 0u}), 0u);  // no window here: nothing to show, and no harm
  EXPECT_EQ(c.U("DirectControl", {99u, 0u}), 0u);
}

TEST_F(QdmBusTest, DeviceOperationsThroughAnOpenedHandle) {
  loggers_[0].logger.SetValue(0x91, std::string("\x34\x12", 2));
  loggers_[0].logger.SetDword("XY", 0x1234ABCD);
  loggers_[0].logger.SetLineAnswer("VER", "1.07");
  loggers_[0].logger.SetMemory(std::string("0123456789abcdef") + std::string(4000, '\x5A'));
  ASSERT_NO_FATAL_FAILURE(StartManager());
  RawClient& c = *client_;
  const uint h = Open(c);
  ASSERT_EQ(h, 1u);
  const uint cfg = c.U("GetConfigHandle");
  EXPECT_EQ(c.U("OpenDevice", {cfg, 0u}), 0u);  // already open

  EXPECT_EQ(c.I("DeviceF6Read", {h}), 0);  // no request yet
  loggers_[0].logger.ClearLog();
  for (uint size : {0u, 5u}) EXPECT_EQ(c.I("DeviceF6GetValue", {h, QVariant::fromValue<uchar>(0x91), size}), 0);
  EXPECT_EQ(loggers_[0].logger.Received(), "");  // nothing was sent
  QDBusMessage value = c.Call("DeviceF6GetValue", {h, QVariant::fromValue<uchar>(0x91), 2u});
  EXPECT_EQ(value.arguments().value(0).toInt(), 1);
  EXPECT_EQ(value.arguments().value(1).toUInt(), 0x1234u);

  QDBusMessage executed = c.Call("DeviceF6Execute", {h, Text("VER")});
  EXPECT_EQ(executed.arguments().value(0).toInt(), 1);
  EXPECT_EQ(c.Bytes(executed), QByteArray("1.07"));
  QDBusMessage dword = c.Call("DeviceF6GetDword", {h, Text("XY")});
  EXPECT_EQ(dword.arguments().value(1).toUInt(), 0x1234ABCDu);
  EXPECT_EQ(c.I("DeviceF6PutDword", {h, Text("XY"), 7u}), 1);
  EXPECT_EQ(loggers_[0].logger.Dword("XY"), 7u);

  QDBusMessage block = c.Call("DeviceF6ReadBlock", {h, 4u, 8u});
  EXPECT_EQ(block.arguments().value(0).toInt(), 1);
  EXPECT_EQ(c.Bytes(block), QByteArray("456789ab"));
  EXPECT_EQ(c.I("DeviceF6WriteBlock", {h, 2u, QByteArray("XYZ")}), 1);
  EXPECT_EQ(loggers_[0].logger.MemoryAt(0, 6), "01XYZ5");

  EXPECT_EQ(c.I("DeviceF6Request", {h, QByteArray("\x91\xF6", 2)}), 1);
  QDBusMessage answers = c.Call("DeviceF6Read", {h});
  EXPECT_EQ(answers.arguments().value(0).toInt(), 1);
  EXPECT_EQ(c.Bytes(answers), QByteArray("\x34\x12", 2));

  EXPECT_EQ(c.Bytes(c.Call("DeviceGetPortName", {h})), QByteArray("COM1"));
  EXPECT_EQ(c.Bytes(c.Call("DeviceGetID", {h})).size(), 493);
  QDBusMessage read_id = c.Call("DeviceReadID", {h});
  EXPECT_NE(read_id.arguments().value(0).toInt(), 0);
  EXPECT_EQ(tDeviceIDTag{}.Name(), "");
  EXPECT_EQ(c.Bytes(read_id).mid(10, 4), QByteArray("MX40"));
  EXPECT_NE(c.U("DeviceGetHandle", {h}), 0xFFFFFFFFu);
  EXPECT_EQ(c.U("DeviceGetDriverNo", {h}), 1u);
  EXPECT_EQ(c.I("DevicePurge", {h}), 1);
  QDBusMessage baud = c.Call("DeviceF6GetBaudrate", {h});
  EXPECT_EQ(baud.arguments().value(0).toInt(), 1);
  EXPECT_EQ(baud.arguments().value(1).toUInt(), 19200u);
  // A serial port has no directly driven registers and no sample stream.
  EXPECT_EQ(c.U("DeviceDirectReadByte", {h, QVariant::fromValue<ushort>(1), 0xABCDu}), 0xABCDu);
  EXPECT_EQ(c.I("DeviceDirectWriteByte", {h, QVariant::fromValue<ushort>(0), QVariant::fromValue<uchar>(1)}), 0);
  EXPECT_EQ(c.I("DeviceF6DefSample", {h, QByteArray("abcd")}), 0);
  EXPECT_EQ(c.I("DeviceF6ReadSamples", {h, 64u, 10u}), 0);

  c.Call("CloseDevice", {h});
  EXPECT_EQ(c.Bytes(c.Call("DeviceGetID", {h})), QByteArray());  // closed: refused
  EXPECT_EQ(c.I("DevicePurge", {h}), 0);
  EXPECT_EQ(Open(c), 1u);  // and free for the next opening
}

TEST_F(QdmBusTest, ReopeningRestoresFrameSizeAndBlockModeFromTheStoredIdentity) {
  loggers_[0].logger.SetValue(0xA0, "\x01\x02\x03\x04");
  ASSERT_NO_FATAL_FAILURE(StartManager());
  RawClient& c = *client_;
  for (int round = 0; round < 2; ++round) {
    const uint h = Open(c);
    ASSERT_EQ(h, 1u);
    QDBusMessage value = c.Call("DeviceF6GetValue", {h, QVariant::fromValue<uchar>(0xA0), 4u});
    EXPECT_EQ(value.arguments().value(1).toUInt(), 0x04030201u) << "round " << round;
    loggers_[0].logger.ClearLog();
    EXPECT_EQ(c.Bytes(c.Call("DeviceF6ReadBlock", {h, 0u, 4u})).size(), 4);
    // The block command with CRC, not the plain one.
    const std::vector<std::string> lines = loggers_[0].logger.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("BG", 0) == 0; }))
        << "round " << round;
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("BR", 0) == 0; }))
        << "round " << round;
    c.Call("CloseDevice", {h});
  }
}

TEST_F(QdmBusTest, ChangeSignalAfterEachPublicationToEachRegistration) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  RawClient other(bus_->address(), "other");
  SignalLog mine, theirs;
  ASSERT_TRUE(client_->bus().connect("", kQdmObjectPath, kQdmInterface, "ConfigurationChanged", &mine, SLOT(Changed(uint, uint))));
  ASSERT_TRUE(other.bus().connect("", kQdmObjectPath, kQdmInterface, "ConfigurationChanged", &theirs, SLOT(Changed(uint, uint))));
  client_->Call("AddNotifyWindow", {5});
  client_->Call("AddNotifyWindowEx", {6, 0x8123});
  client_->Call("AddNotifyWindow", {5});
  client_->Call("AddNotifyWindow", {9});
  client_->Call("RemoveNotifyWindow", {9});
  other.Call("AddNotifyWindowEx", {5, 0x8200});
  other.Call("RemoveNotifyWindow", {6});  // not theirs: changes nothing

  // COM2's logger becomes known: a new configuration is published.
  EXPECT_EQ(client_->I("UpdatePort", {Text("com2")}), 1);
  const uint cfg = client_->U("GetConfigHandle");
  EXPECT_EQ(cfg, 2u);
  EXPECT_EQ(client_->U("GetDeviceCount", {cfg}), 2u);
  // Nothing changed: nothing is published.
  EXPECT_EQ(client_->I("UpdatePort", {Text("COM2")}), 0);
  EXPECT_EQ(client_->U("GetConfigHandle"), cfg);
  // Update all ports checks the known devices and searches the free ports: one publication per scan
  // that finds a change (here COM2's logger, which now answers as another one). Its last publication,
  // once seen by both connections, comes after every signal sent before it (one sender's signals
  // arrive in order).
  qv::testing::SimulatedIdentity other_logger;
  other_logger.name = "MX80";
  loggers_[1].logger.SetIdentityFrame(qv::testing::BuildIdentityFrame(other_logger));
  client_->Call("DirectControl", {16u, 0u});
  ASSERT_TRUE(ServeUntil([&] {
    const uint current = client_->U("GetConfigHandle");
    return current != cfg && client_->U("GetDeviceCount", {current}) == 2 && !mine.seen.empty() &&
           mine.seen.back().second == current &&
           !theirs.seen.empty() && theirs.seen.back().second == current;
  }));
  auto of_handle = [](const std::vector<std::pair<uint, uint>>& seen, uint handle) {
    std::vector<std::pair<uint, uint>> picked;
    for (const auto& signal : seen)
      if (signal.second == handle) picked.push_back(signal);
    return picked;
  };
  // Window 5 registered twice holds one registration.
  EXPECT_EQ(of_handle(mine.seen, cfg), (std::vector<std::pair<uint, uint>>{{0x9000, cfg}, {0x8123, cfg}}));
  EXPECT_EQ(of_handle(theirs.seen, cfg), (std::vector<std::pair<uint, uint>>{{0x8200, cfg}}));
  ASSERT_EQ(mine.seen.front().second, cfg) << "nothing was published before";
  // Each of update all's publications reached both registrations.
  const uint publications = client_->U("GetConfigHandle") - cfg;
  EXPECT_GE(publications, 1u);
  EXPECT_EQ(mine.seen.size(), 2 * (publications + 1));
  for (uint handle = cfg + 1; handle <= cfg + publications; ++handle)
    EXPECT_EQ(of_handle(mine.seen, handle), (std::vector<std::pair<uint, uint>>{{0x9000, handle}, {0x8123, handle}}));
}

// Update all ports when nothing changes: the known loggers are checked, not forgotten, and one new
// configuration is published when the checks have ended, so that a client that asked for the update
// learns that it ran.
TEST_F(QdmBusTest, UpdateAllPortsPublishesItsEndAlsoWhenNothingChanged) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  SignalLog seen;
  ASSERT_TRUE(client_->bus().connect("", kQdmObjectPath, kQdmInterface, "ConfigurationChanged", &seen, SLOT(Changed(uint, uint))));
  client_->Call("AddNotifyWindow", {5});
  ASSERT_EQ(client_->I("UpdatePort", {Text("COM2")}), 1);
  const uint cfg = client_->U("GetConfigHandle");
  ASSERT_EQ(client_->U("GetDeviceCount", {cfg}), 2u);
  ASSERT_TRUE(ServeUntil([&] { return !seen.seen.empty(); }));
  seen.seen.clear();
  const std::string asked_before = loggers_[0].logger.Received();
  client_->Call("DirectControl", {16u, 0u});
  ASSERT_TRUE(ServeUntil([&] { return !seen.seen.empty(); }));
  EXPECT_EQ(seen.seen, (std::vector<std::pair<uint, uint>>{{0x9000, cfg + 1}}));
  EXPECT_EQ(client_->U("GetConfigHandle"), cfg + 1);
  EXPECT_EQ(client_->U("GetDeviceCount", {cfg + 1}), 2u);
  EXPECT_NE(loggers_[0].logger.Received(), asked_before) << "the known logger was checked";
}

TEST_F(QdmBusTest, AnotherConnectionsHandleIsRefusedWithoutDeviceTraffic) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  RawClient other(bus_->address(), "other");
  const uint h = Open(other);
  ASSERT_EQ(h, 1u);
  loggers_[0].logger.ClearLog();
  EXPECT_EQ(client_->I("DeviceReadID", {h}), 0);
  EXPECT_EQ(client_->I("DeviceF6Execute", {h, Text("VER")}), 0);
  EXPECT_EQ(client_->I("DeviceF6Request", {h, QByteArray("\x91", 1)}), 0);
  EXPECT_EQ(client_->U("DeviceGetHandle", {h}), 0xFFFFFFFFu);
  client_->Call("CloseDevice", {h});
  EXPECT_EQ(loggers_[0].logger.Received(), "");
  // The owner still has it.
  EXPECT_EQ(other.Bytes(other.Call("DeviceGetPortName", {h})), QByteArray("COM1"));
  EXPECT_EQ(Open(*client_), 0u);
}

TEST_F(QdmBusTest, AKilledClientsDevicesLocksAndRegistrationsAreReleased) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  const std::string report = install_.program.File("crash-client.txt");
  ChildProcess crashing(QV_CRASH_CLIENT, {report});
  ASSERT_TRUE(crashing.WaitForPath(report, std::chrono::seconds(60)));
  uint h = 0;
  std::ifstream(report) >> h;
  ASSERT_EQ(h, 1u);
  EXPECT_EQ(Open(*client_), 0u);  // held by the client
  ::kill(crashing.pid(), SIGKILL);
  crashing.Wait();
  ASSERT_TRUE(ServeUntil([&] { return Open(*client_) == 1u; }, std::chrono::seconds(20)));
  // Its lock went with it: this client's lock is the only one.
  EXPECT_EQ(client_->I("Lock"), 1);
  EXPECT_EQ(client_->I("Unlock"), 0);
  // Unlocking without a lock of one's own changes nothing.
  EXPECT_EQ(client_->I("Unlock"), 0);
}

TEST_F(QdmBusTest, HostileArgumentsGetTheFailureValue) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  RawClient& c = *client_;
  const uint h = Open(c);
  ASSERT_EQ(h, 1u);
  const QByteArray no_zero("VER");
  const QByteArray long_key = QByteArray(255, 'K') + QByteArray(1, '\0');
  const QVariant addr = QVariant::fromValue<uchar>(0x91);
  struct Case {
    const char* method;
    QList<QVariant> arguments;
  };
  const std::vector<Case> cases = {
      // Handles: none, not opened, another port, beyond the table.
      {"DeviceF6Execute", {0u, Text("VER")}},
      {"DeviceF6Execute", {2u, Text("VER")}},
      {"DeviceF6Execute", {3u, Text("VER")}},
      {"DeviceF6Execute", {0xFFFFFFFFu, Text("VER")}},
      {"DeviceReadID", {2u}},
      {"DeviceF6ReadBlock", {9999u, 0u, 16u}},
      {"DeviceF6GetBaudrate", {0u}},
      {"DeviceGetDriverNo", {4u}},
      // Texts without their zero, empty ones, a key too long for the command.
      {"DeviceF6Execute", {h, no_zero}},
      {"DeviceF6Execute", {h, QByteArray()}},
      {"DeviceF6GetDword", {h, no_zero}},
      {"DeviceF6PutDword", {h, QByteArray(), 1u}},
      {"DeviceF6PutDword", {h, long_key, 0xFFFFFFFFu}},
      {"DeviceF6GetDword", {h, long_key}},
      {"UpdatePort", {QByteArray("COM1")}},
      {"UpdatePort", {QByteArray()}},
      {"GetDeviceDriverInfoString", {1u, 1u, no_zero, 0}},
      {"GetDeviceDriverInfoListSize", {1u, 1u, QByteArray()}},
      // Sizes and numbers out of range.
      {"DeviceF6ReadBlock", {h, 0u, 0xFFFFFFFFu}},
      {"DeviceF6ReadBlock", {h, 0xFFFFFFF0u, 0x7FFFFFFFu}},
      {"DeviceF6GetValue", {h, addr, 0xFFFFFFFFu}},
      {"DeviceF6GetThresholdValue", {h, addr, 0u, -1}},
      {"DeviceF6ReadSamples", {h, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"DeviceF6DefSample", {h, QByteArray()}},
      {"LockDeviceDriverInfo", {0xFFFFFFFFu}},
      {"UnlockDeviceDriverInfo", {0u}},
      {"GetDeviceDriverInfoString", {0xFFFFFFFFu, 0xFFFFFFFFu, Text("x"), -5}},
  };
  for (const Case& test : cases) {
    QDBusMessage reply = c.Call(test.method, test.arguments);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << test.method << " " << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toInt(), 0) << test.method;
  }
  EXPECT_EQ(c.U("DeviceGetHandle", {0u}), 0xFFFFFFFFu);
  EXPECT_EQ(c.U("DeviceDirectReadByte", {7u, QVariant::fromValue<ushort>(0xFFFF), 0x5Au}), 0x5Au);
  // Unknown numbers and bad device numbers.
  EXPECT_FALSE(c.Call("GetDeviceID", {c.U("GetConfigHandle"), 0x7FFFFFFFu}).arguments().value(0).toBool());
  c.Call("RemoveNotifyWindow", {12345});
  c.Call("SetStatus", {0xFFFFFFFFu, 0xFFFFFFFAu});  // only the closing bit besides: nothing but ports-active
  EXPECT_EQ(c.U("GetStatus"), 4u);
  // Still there, with the device open for its client.
  EXPECT_EQ(c.I("DeviceF6Execute", {h, Text("VER")}), 1);
  EXPECT_EQ(c.Bytes(c.Call("DeviceGetPortName", {h})), QByteArray("COM1"));
}

TEST_F(QdmBusTest, AnOversizedCallIsRefusedAndTheNextCallIsServed) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  {
    // A name of 64 MiB: more than the bus library keeps in flight for one connection by default.
    QDBusMessage call = QDBusMessage::createMethodCall("org.quorvik.DeviceManager", "/QDM", "org.quorvik.IQDM",
                                                       "UpdatePort");
    call << QByteArray(64 << 20, 'A');
    const QDBusMessage refused = client_->bus().call(call, QDBus::Block, 60000);
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QString("org.quorvik.IQDM.Error.Exception"));
  }
  RawClient other(bus_->address(), "other");
  QDBusMessage call = QDBusMessage::createMethodCall("org.quorvik.DeviceManager", "/QDM", "org.quorvik.IQDM",
                                                     "GetConfigHandle");
  const QDBusMessage served = other.bus().call(call, QDBus::Block, 30000);
  ASSERT_EQ(served.type(), QDBusMessage::ReplyMessage) << served.errorMessage().toStdString();
  EXPECT_NE(served.arguments().value(0).toUInt(), 0u);
  // A block read beyond one reply's bound is refused; one within it is served.
  const uint h = Open(*client_);
  ASSERT_EQ(h, 1u);
  EXPECT_EQ(client_->I("DeviceF6ReadBlock", {h, 0u, 16u << 20}), 0);
  EXPECT_EQ(client_->I("DeviceF6ReadBlock", {h, 0u, 16u}), 1);
}

// Asking for the usage starts no manager: no activation file is written and the bus name stays free.
TEST_F(QdmBusTest, HelpPrintsTheUsageAndNeitherRegistersNorRuns) {
  for (const char* help : {"--help", "-h", "/?", "--HELP", "help"}) {
    ChildProcess asking(install_.ProgramPath(), {help}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(asking.Wait(), 0) << help;
    EXPECT_FALSE(std::filesystem::exists(QdmActivationFilePath())) << help;
    EXPECT_FALSE(client_->NameOwned()) << help;
  }
  for (const char* help : {"-Help", "/HELP", "Help", "-H", "-?"}) EXPECT_TRUE(ParseCommandLine({"-show", help}).help) << help;
  for (const char* other : {"-show", "helper", "--h", "-Automation"}) EXPECT_FALSE(ParseCommandLine({other}).help) << other;
  EXPECT_NE(UsageText().find("-RegServer"), std::string::npos);
}

TEST_F(QdmBusTest, ActivationStartsTheManagerWhichEndsAfterItsLastClient) {
  ChildProcess registering(install_.ProgramPath(), {"/REGSERVER"});
  ASSERT_EQ(registering.Wait(), 0);
  const std::string file = QdmActivationFilePath();
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(file, ServicesFolder() + "/org.quorvik.DeviceManager.service");

  RawClient& c = *client_;
  EXPECT_FALSE(c.NameOwned());
  // The first call starts the manager through the bus.
  EXPECT_EQ(c.I("Lock"), 1);
  auto second = std::make_unique<RawClient>(bus_->address(), "second");
  EXPECT_EQ(second->I("Lock"), 2);
  const uint pid = c.bus().interface()->servicePid(kQdmServiceName).value();
  ASSERT_GT(pid, 0u);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
  } reaper{static_cast<pid_t>(pid)};
  EXPECT_EQ(c.I("Unlock"), 1);
  EXPECT_TRUE(c.NameOwned());
  // The last client vanishes: the manager closes and ends.
  second.reset();
  EXPECT_TRUE(ServeUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, std::chrono::seconds(20)));
  EXPECT_FALSE(c.NameOwned());

  // A start by hand runs on; unregistering removes the file, also while an instance runs.
  ASSERT_NO_FATAL_FAILURE(StartManager());
  EXPECT_EQ(c.I("Lock"), 1);
  EXPECT_EQ(c.I("Unlock"), 0);
  EXPECT_TRUE(c.NameOwned());
  ChildProcess unregistering(install_.ProgramPath(), {"-unregserver"});
  EXPECT_EQ(unregistering.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(c.NameOwned());
}

TEST_F(QdmBusTest, AManagerActivatedByAnyCallEndsWithItsLastClient) {
  ChildProcess registering(install_.ProgramPath(), {"/REGSERVER"});
  ASSERT_EQ(registering.Wait(), 0);
  RawClient& c = *client_;
  EXPECT_FALSE(c.NameOwned());
  // A client that only asks for the status starts the manager and never locks it.
  auto asking = std::make_unique<RawClient>(bus_->address(), "asking");
  EXPECT_EQ(asking->U("GetStatus") & 2u, 0u);
  const uint pid = c.bus().interface()->servicePid(kQdmServiceName).value();
  ASSERT_GT(pid, 0u);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
  } reaper{static_cast<pid_t>(pid)};
  asking.reset();
  EXPECT_TRUE(ServeUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, std::chrono::seconds(20)));
  EXPECT_FALSE(c.NameOwned());
}

// The session's bus going away (its daemon ends at logout, or with the program that ran the
// session) ends the manager as the session's end does: it writes the device list a window command
// marked for writing.
TEST_F(QdmBusTest, TheEndOfTheBusEndsTheManagerWhichWritesItsDeviceList) {
  ASSERT_NO_FATAL_FAILURE(StartManager());
  ASSERT_NO_FATAL_FAILURE(FindTheLoggerThenUpdateAllPortsToTheirEnd());

  ::kill(bus_->pid(), SIGTERM);
  ASSERT_TRUE(ServeUntil([&] { return manager_->Exited(); })) << "the manager outlived its bus";
  EXPECT_EQ(manager_->Wait(), 0);
  std::unique_ptr<tCommunication> table = install_.MakeTable();
  table->ReadRegistry();
  EXPECT_EQ(table->Port(0)->identity.Name(), "MX40");
  EXPECT_EQ(table->Port(1)->identity.Name(), "MX40");
}

TEST_F(QdmBusTest, ALongBlockReadStopsAtOnceWhenTheManagerIsToldToEnd) {
  EndDuringALongBlockRead([&] { ::kill(manager_->pid(), SIGTERM); });
}

TEST_F(QdmBusTest, ALongBlockReadStopsAtOnceWhenTheBusEnds) {
  EndDuringALongBlockRead([&] { ::kill(bus_->pid(), SIGKILL); });
}

// A client that leaves the bus in the middle of its long block read (killed, or its program ended)
// frees the manager within a few chunks' time, where the read went on for nobody, holding the other
// clients' calls and the manager's window for minutes. The port and the logger then serve the next
// client.
TEST_F(QdmBusTest, ALongBlockReadStopsBetweenChunksWhenItsCallerLeaves) {
  using namespace std::chrono_literals;
  testing::SimulatedLogger& logger = loggers_[0].logger;
  auto reader = std::make_unique<RawClient>(bus_->address(), "reader");
  QDBusPendingCall read = QDBusPendingCall::fromError(QDBusError());
  ASSERT_NO_FATAL_FAILURE(StartLongBlockRead(*reader, read));

  reader.reset();
  const auto left = std::chrono::steady_clock::now();
  EXPECT_NE(client_->U("GetConfigHandle"), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - left, 20s) << "the manager went on reading for a client that had left";

  logger.SetAnswerDelay(0ms);
  uint again = 0;
  ASSERT_TRUE(ServeUntil([&] { return (again = Open(*client_)) != 0; })) << "the device stayed with the client that left";
  const QDBusMessage dword = client_->Call("DeviceF6GetDword", {again, Text("SY")});
  EXPECT_EQ(dword.arguments().value(0).toInt(), 1) << "the logger was left in the middle of a chunk";
  EXPECT_EQ(dword.arguments().value(1).toUInt(), 7u);
}

// Two clients on two ports: while the first reads COM1's memory in one long call, the second's calls
// on COM2, and those that reach no port, are answered; a second call on COM1 waits behind the read.
TEST_F(QdmBusTest, ASecondClientIsServedOnAnotherPortDuringTheFirstsLongRead) {
  using namespace std::chrono_literals;
  loggers_[1].logger.SetDword("SY", 9);
  auto reader = std::make_unique<RawClient>(bus_->address(), "reader");
  QDBusPendingCall read = QDBusPendingCall::fromError(QDBusError());
  ASSERT_NO_FATAL_FAILURE(StartLongBlockRead(*reader, read));
  QDBusMessage behind = QDBusMessage::createMethodCall(kQdmServiceName, kQdmObjectPath, kQdmInterface, "DeviceF6GetDword");
  behind.setArguments({1u, Text("SY")});
  const QDBusPendingCall queued = reader->bus().asyncCall(behind, 600000);

  RawClient& second = *client_;
  const uint before = second.U("GetConfigHandle");
  EXPECT_NE(before, 0u);
  EXPECT_EQ(second.U("GetDeviceCount", {before}), 1u);
  EXPECT_FALSE(read.isFinished()) << "the read had ended before the other calls were answered";
  // COM2's logger is searched, opened and asked on its own port's worker.
  EXPECT_EQ(second.I("UpdatePort", {Text("COM2")}), 1);
  const uint cfg = second.U("GetConfigHandle");
  ASSERT_EQ(second.U("GetDeviceCount", {cfg}), 2u);
  ASSERT_EQ(second.Bytes(second.Call("GetDevicePortName", {cfg, 1u})), QByteArray("COM2"));
  const uint h = second.U("OpenDevice", {cfg, 1u});
  ASSERT_EQ(h, 2u);
  const QDBusMessage dword = second.Call("DeviceF6GetDword", {h, Text("SY")});
  EXPECT_EQ(dword.arguments().value(0).toInt(), 1);
  EXPECT_EQ(dword.arguments().value(1).toUInt(), 9u);
  second.Call("CloseDevice", {h});
  EXPECT_FALSE(read.isFinished()) << "the read had ended before the other port's calls were answered";
  // The reader's own next call on COM1 keeps its place behind the read.
  QCoreApplication::processEvents();
  EXPECT_FALSE(queued.isFinished()) << "a call on COM1 was answered before the read on it";

  reader.reset();  // the read stops between two chunks
}

// The display ending under the manager's window (the X server ends at logout) makes the window
// system's plugin end the program with exit(); the device list is written all the same. The display
// is an Xvfb of the test's own, which picks a free display number.
TEST_F(QdmBusTest, TheEndOfTheDisplayStillLetsTheManagerWriteItsDeviceList) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  int number_pipe[2];
  ASSERT_EQ(::pipe(number_pipe), 0);
  ChildProcess display("/usr/bin/Xvfb", {"-displayfd", std::to_string(number_pipe[1]), "-nolisten", "tcp"});
  ::close(number_pipe[1]);
  std::string number;
  char c = 0;
  while (::read(number_pipe[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(number_pipe[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";

  // The keyboard library of the display connection copies names of a known length that end without
  // a zero (strndup), which strict string checks of the sanitizer take for reads past their end; and
  // an exit() from inside the event loop leaves what the program holds unfreed.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  manager_ = std::make_unique<ChildProcess>(
      install_.ProgramPath(), std::vector<std::string>{},
      std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"},
                                         {"DISPLAY", ":" + number},
                                         {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":strict_string_checks=0:detect_leaks=0"}});
  ASSERT_TRUE(ServeUntil([&] { return client_->NameOwned() || manager_->Exited(); }));
  ASSERT_FALSE(manager_->Exited());
  ASSERT_TRUE(ServeUntil([&] { return client_->U("GetConfigHandle") != 0; }));
  ASSERT_NO_FATAL_FAILURE(FindTheLoggerThenUpdateAllPortsToTheirEnd());

  display.Stop();
  ASSERT_TRUE(ServeUntil([&] { return manager_->Exited(); })) << "the manager outlived its display";
  manager_.reset();  // ended by the plugin's exit(1), not by the fixture's SIGTERM
  std::unique_ptr<tCommunication> table = install_.MakeTable();
  table->ReadRegistry();
  EXPECT_EQ(table->Port(1)->identity.Name(), "MX40");
}

// What answers in place of a running manager: counts its DirectControl calls.
class FakeManager : public QObject {
  Q_OBJECT

 public:
  std::vector<std::pair<uint, uint>> controls;

 public slots:
  uint DirectControl(uint Command, uint Param) {
    controls.emplace_back(Command, Param);
    return 0;
  }
};

TEST_F(QdmBusTest, ASecondStartEndsAndWithShowAsksTheRunningInstanceToShow) {
  FakeManager running;
  ASSERT_TRUE(client_->bus().registerObject(kQdmObjectPath, kQdmInterface, &running, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(client_->bus().registerService(kQdmServiceName));
  for (const bool show : {false, true}) {
    ChildProcess second(install_.ProgramPath(), show ? std::vector<std::string>{"-show"} : std::vector<std::string>{},
                        {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(ServeUntil([&] { return second.Exited(); }));
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(running.controls.size(), show ? 1u : 0u);
  }
  EXPECT_EQ(running.controls.front(), (std::pair<uint, uint>{1, 0}));
  EXPECT_TRUE(client_->NameOwned());
  client_->bus().unregisterService(kQdmServiceName);

  // With a real instance running, a second start leaves it alone.
  ASSERT_NO_FATAL_FAILURE(StartManager());
  ChildProcess second(install_.ProgramPath(), {"-show"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_FALSE(manager_->Exited());
  EXPECT_EQ(client_->U("GetConfigHandle"), 1u);
}

}  // namespace
}  // namespace qv

#include "qdm_bus_test.moc"

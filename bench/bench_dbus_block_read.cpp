// A 1 MiB block read from a simulated logger on a pseudo-terminal, through the device manager on a
// private session bus (the manager program started against the logger, a raw Qt D-Bus client calling
// DeviceF6ReadBlock), timed in turn with the same read made in-process over the same kind of link.
// The bus adds one call and one 1 MiB reply; next to the link's thousands of exchanged pieces it
// should cost little (of_in_process near 1). A call of the manager is also timed in turn with the
// bus's own ping of the manager's connection.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devman/bus/qdm_names.h"
#include "paired.h"
#include "devman/link/comm.h"
#include "devman/ports/port_table.h"
#include "platform/registry.h"
#include "testing/child_process.h"
#include "testing/private_bus.h"
#include "testing/pty_front_end.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"
#include "testing/simulated_logger.h"

namespace {

using namespace qv;

constexpr size_t kBlock = 1 << 20;

std::string Memory() {
  std::string bytes(kBlock, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  return bytes;
}

// The same read made in-process over a link of its own to a second simulated logger.
struct InProcessRead {
  testing::SimulatedLogger logger;
  testing::PtyFrontEnd pty{logger};
  LinkSettings settings;
  tComm link{settings};
  std::vector<uint8_t> data = std::vector<uint8_t>(kBlock);
  bool ok = false;

  InProcessRead() {
    logger.SetMemory(Memory());
    tDeviceIDTag identity;
    ok = pty.ok() && link.Open(pty.path()) && link.ReadIdentity(identity);
    link.SetTimeout(200);
  }
  bool Run() { return link.ReadBlock(0, data.data(), data.size()); }
};

// The manager installation: program copy, its INI file, COM1 on the logger's pseudo-terminal.
struct BusSetUp {
  testing::SettingsScope settings;
  testing::ScratchDirectory program;
  testing::SimulatedLogger logger;
  testing::PtyFrontEnd pty{logger};
  std::unique_ptr<testing::PrivateBus> bus;
  std::unique_ptr<testing::ChildProcess> manager;
  QDBusConnection client{QString()};
  std::string error;

  BusSetUp() {
    logger.SetMemory(Memory());
    std::ofstream(program.File("qvdevman.INI"), std::ios::binary)
        << "[Version]\r\nId=QVDEVMAN\r\nMajorVersion=1\r\n[Scan]\r\nComDCB0=\"any\",\"\",200\r\n";
    std::filesystem::copy_file(QV_QVDEVMAN, program.File("qvdevman"));
    {
      Registry registry(HKEY_LOCAL_MACHINE);
      registry.OpenKey(tCommunication::kPortsKey, true);
      registry.WriteInteger("COM", 1);
      registry.WriteInteger("LPT", 0);
      registry.WriteInteger("PELIX", 0);
      Registry port(HKEY_LOCAL_MACHINE);
      port.OpenKey(std::string(tCommunication::kPortsKey) + "\\COM1", true);
      port.WriteString("InternalName", pty.path());
    }
    bus = std::make_unique<testing::PrivateBus>();
    if (!bus->ok()) {
      error = "no private bus";
      return;
    }
    client = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "bench");
    manager = std::make_unique<testing::ChildProcess>(program.File("qvdevman"), std::vector<std::string>{},
                                                      std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!client.interface()->isServiceRegistered(kQdmServiceName)) {
      if (std::chrono::steady_clock::now() > deadline || manager->Exited()) {
        error = "the manager did not start";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~BusSetUp() {
    manager.reset();
    QDBusConnection::disconnectFromBus("bench");
    client = QDBusConnection(QString());
    bus.reset();
  }

  QDBusMessage Call(const QString& method, const QList<QVariant>& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kQdmServiceName, kQdmObjectPath, kQdmInterface, method);
    call.setArguments(arguments);
    return client.call(call, QDBus::Block, INT_MAX);
  }
};

// The read through the bus timed in turn with the read in-process (counter "of_in_process": the
// in-process read's time over the bus read's).
void BM_BlockReadThroughBusAgainstInProcess(benchmark::State& state) {
  BusSetUp setup;
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  InProcessRead in_process;
  if (!in_process.ok) {
    state.SkipWithError("no link to the simulated logger");
    return;
  }
  setup.Call("UpdatePort", {QByteArray("COM1", 5)});
  const uint cfg = setup.Call("GetConfigHandle").arguments().value(0).toUInt();
  const uint handle = setup.Call("OpenDevice", {cfg, 0u}).arguments().value(0).toUInt();
  if (handle == 0) {
    state.SkipWithError("the device did not open");
    return;
  }
  qv::bench::RunPaired(
      state, "of_in_process",
      [&] {
        QDBusMessage reply = setup.Call("DeviceF6ReadBlock", {handle, 0u, uint(kBlock)});
        if (reply.arguments().value(0).toInt() != 1 ||
            reply.arguments().value(1).toByteArray().size() != qsizetype(kBlock))
          state.SkipWithError("block read failed");
      },
      [&] {
        if (!in_process.Run()) state.SkipWithError("block read failed");
      });
  setup.Call("CloseDevice", {handle});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

// A call of the manager (the current configuration's handle, a plain read of its state) against a
// ping of the same connection, which the bus library answers without the manager's code (counter
// "of_ping": the ping's time over the call's), 200 of each per iteration.
void BM_ManagerCallAgainstPing(benchmark::State& state) {
  BusSetUp setup;
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  QDBusMessage ping =
      QDBusMessage::createMethodCall(kQdmServiceName, kQdmObjectPath, "org.freedesktop.DBus.Peer", "Ping");
  qv::bench::RunPaired(
      state, "of_ping",
      [&] {
        for (int i = 0; i < 200; ++i)
          if (setup.Call("GetConfigHandle").type() != QDBusMessage::ReplyMessage) std::abort();
      },
      [&] {
        for (int i = 0; i < 200; ++i)
          if (setup.client.call(ping, QDBus::Block, INT_MAX).type() != QDBusMessage::ReplyMessage) std::abort();
      });
  state.SetItemsProcessed(state.iterations() * 200);
}

BENCHMARK(BM_ManagerCallAgainstPing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_BlockReadThroughBusAgainstInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

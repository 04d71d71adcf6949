// A device manager on a private session bus for tests and benchmarks: the program copied beside its
// configuration files in a scratch folder, serial ports on simulated loggers behind pseudo-terminals,
// and a raw Qt D-Bus client on a connection of its own.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "devman/bus/qdm_names.h"
#include "devman/ports/tests/port_test_support.h"
#include "testing/child_process.h"
#include "testing/private_bus.h"

namespace qv::testing {

// The program's application object: a GUI test program's own QApplication when it has one (a
// second application object would take its place and leave widgets without one), else one made here.
inline QCoreApplication& TestApplication() {
  if (QCoreApplication* running = QCoreApplication::instance()) return *running;
  static int argc = 1;
  static char name[] = "qdm_bus_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Serves the test's own events until done() or the time is up.
template <typename Done>
bool ServeUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One raw client connection.
class RawClient {
 public:
  RawClient(const std::string& address, const QString& name)
      : name_(name), bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {}
  ~RawClient() { QDBusConnection::disconnectFromBus(name_); }

  QDBusConnection& bus() { return bus_; }
  QString unique_name() const { return bus_.baseService(); }

  QDBusMessage Call(const QString& method, const QList<QVariant>& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kQdmServiceName, kQdmObjectPath, kQdmInterface, method);
    call.setArguments(arguments);
    return bus_.call(call, QDBus::Block, 120000);
  }
  uint U(const QString& method, const QList<QVariant>& arguments = {}) {
    return Call(method, arguments).arguments().value(0).toUInt();
  }
  int I(const QString& method, const QList<QVariant>& arguments = {}) {
    return Call(method, arguments).arguments().value(0).toInt();
  }
  // The second result (bytes or a number) of a two-result method.
  QByteArray Bytes(const QDBusMessage& reply) { return reply.arguments().value(1).toByteArray(); }
  bool NameOwned() { return bus_.interface()->isServiceRegistered(kQdmServiceName); }

 private:
  QString name_;
  QDBusConnection bus_;
};

// The installation with the manager program copied beside its files.
class ManagerInstallation : public PortInstallation {
 public:
  explicit ManagerInstallation(const std::string& built_program) {
    WriteStandardFiles();
    std::filesystem::copy_file(built_program, ProgramPath(), std::filesystem::copy_options::overwrite_existing);
  }

  // The manager's own default leaves ports alone at its start; SetScanAtStart(true) asks for the scan.
  static void SetScanAtStart(bool scan) {
    SetMachine("SOFTWARE\\Quorvik\\Device Manager", "ScanAtStart", scan ? 1 : 0);
  }

  // The manager started by hand (not by the bus), on the offscreen platform.
  std::unique_ptr<ChildProcess> StartManager(const std::vector<std::string>& arguments = {}) {
    return std::make_unique<ChildProcess>(ProgramPath(), arguments,
                                          std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
  }
};

}  // namespace qv::testing

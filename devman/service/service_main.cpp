#include "devman/service/service_main.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSocketNotifier>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devman/service/command_line.h"
#include "devman/service/qdm_adaptor.h"
#include "devman/service/termination.h"
#include "devman/bus/qdm_names.h"
#include "devman/bus/session_bus.h"
#include "platform/paths.h"

namespace qv {
namespace {

int signal_pipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  NoteTerminationSignal();
  const char byte = 1;
  // Nothing else is safe here; a full pipe already holds the request.
  [[maybe_unused]] ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

// The manager while its event loop runs. The window system's plugin ends the program with exit()
// when its display connection breaks (the display ends with the session, at logout): the exit
// handler then writes the device list as the manager's own close would (not while a scan still
// holds a port: an exit cannot wait for it). It writes from a thread of its own, because exit() has
// already destroyed this thread's thread-local objects, which the registry uses.
DeviceManager* running_manager = nullptr;

void WriteDeviceListAtExit() {
  if (!running_manager || !running_manager->Table().Modified()) return;
  std::thread writer([&table = running_manager->Table()] { table.WriteRegistry(); });
  writer.join();
}

void Report(const std::string& text) { std::fprintf(stderr, "qvdevman: %s\n", text.c_str()); }

// A manager must serve its clients also where no display exists (started by the bus in a session
// without one): then it runs on the offscreen platform unless told otherwise.
void ChoosePlatformWithoutDisplay() {
  if (std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void AskRunningInstanceToShow(QDBusConnection& bus) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kQdmServiceName), QString::fromLatin1(kQdmObjectPath),
                                                     QString::fromLatin1(kQdmInterface), QStringLiteral("DirectControl"));
  call << uint(1) << uint(0);
  // The running instance answers between its window events; a busy one gets a while.
  bus.call(call, QDBus::Block, 30000);
}

// The bus library stops reading a connection while the messages it has read and not yet freed
// exceed a limit (63 MiB unless set), and resumes from the thread that frees the last of them. Qt
// serves the connection on a thread of its own and cannot resume it from the main thread, where the
// methods run and free their calls, so one call of that size would leave the manager deaf to every
// client. Above the largest message a bus carries (128 MiB), no single call stops the reading; the
// methods refuse oversized arguments themselves. The function comes from the bus library that Qt
// has loaded.
void RaiseReceiveLimit(QDBusConnection& bus) {
  using SetMaxReceivedSize = void (*)(void*, long);
  auto set = reinterpret_cast<SetMaxReceivedSize>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
  void* connection = bus.internalPointer();
  if (set && connection) set(connection, 1L << 30);
}

}  // namespace

int RunDeviceManager(int argc, char** argv, ManagerWindowFactory window_factory) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const StartOptions options = ParseCommandLine(arguments);
  const std::string program = OwnProgramPath();
  std::string error;
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.unregister_server) {
    if (!RemoveActivationFile(&error)) Report("cannot remove the activation file: " + error);
    return 0;
  }
  if (options.register_server) {
    if (!WriteActivationFile(program, &error)) Report("cannot write the activation file: " + error);
    return 0;
  }
  if (!options.automation && !options.embedding && !WriteActivationFile(program, &error))
    Report("cannot write the activation file: " + error);

  ChoosePlatformWithoutDisplay();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(DeviceManager::kApplicationTitle));
  QApplication::setQuitOnLastWindowClosed(false);

  const QString connection_name = QStringLiteral("qvdevman");
  QDBusConnection bus = ConnectToSessionBus(connection_name);
  if (!bus.isConnected()) {
    Report("no session bus: " + bus.lastError().message().toStdString());
    return 1;
  }

  RaiseReceiveLimit(bus);

  // The configuration files lie in the program's data folder (share/quorvik of the install or build
  // tree), else beside the program.
  auto manager = std::make_unique<DeviceManager>(ProgramDataPath(program), options.automation);
  auto object = std::make_unique<QdmBus>(*manager, bus);
  if (!object->RegisterObject(&error)) {
    Report(error);
    return 1;
  }
  // The object is there before the name, so that the first call after the name appears finds it; it
  // is not served before the event loop runs, which is after the start-up below.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
      QString::fromLatin1(kQdmServiceName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    object->UnregisterObject();
    if (options.show) AskRunningInstanceToShow(bus);
    return 0;
  }

  // A termination signal ends the session: the manager closes without waiting for scan threads.
  std::unique_ptr<QSocketNotifier> termination;
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
    termination = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(termination.get(), &QSocketNotifier::activated, manager.get(), [&] {
      char drained[16];
      while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
      }
      manager->EndSession();
    });
  }
  // So does the end of the bus (its daemon ends with the session): no client can reach the manager
  // any more, and one left running would keep the device list from being written.
  bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
              QStringLiteral("Disconnected"), manager.get(), SLOT(EndSession()));
  QObject::connect(manager.get(), &DeviceManager::Finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);

  std::unique_ptr<ManagerWindow> window;
  if (window_factory) window = window_factory(*manager, options.show);
  manager->SetWindow(window.get());
  manager->Start(true);
  if (manager->Table().Options().ScanAtStart) manager->ScanFreePorts();

  // A long transfer that serves a method stops between two of its chunks when the manager is to end,
  // its bus is gone or the caller has left it, so that the manager ends and gives the port back, or
  // serves its other clients and its window again, instead of finishing the transfer for nobody.
  LinkSettings& link_settings = manager->Table().Settings();
  link_settings.StopTransfers = [bus, served = object.get()] { return ServingToStop(bus) || served->ServedCallerGone(); };
  // An ending manager does not even finish the chunk under way: from a slow device that can take
  // many seconds, during which the port stays held from the user's next manager or program.
  link_settings.AbandonTransfers = [bus, &workers = manager->Ports().Workers()] {
    return ServingToStop(bus) || workers.Stopping();
  };

  running_manager = manager.get();
  std::atexit(WriteDeviceListAtExit);
  application.exec();
  running_manager = nullptr;

  // Closing: new clients find no manager, then the manager goes (scan threads first, the port table
  // last, which writes the device list).
  bus.interface()->unregisterService(QString::fromLatin1(kQdmServiceName));
  // (the ports' workers end with the object: a block transfer under way stops at once)
  object.reset();
  link_settings.StopTransfers = nullptr;
  link_settings.AbandonTransfers = nullptr;
  manager->SetWindow(nullptr);
  window.reset();
  manager.reset();
  QDBusConnection::disconnectFromBus(connection_name);
  return 0;
}

}  // namespace qv

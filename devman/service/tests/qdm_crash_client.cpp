// A client of the device manager that dies holding a device: it takes a lock, opens device 0 and
// registers a notification id, writes the handle to the file named by its argument, and waits to be
// killed.
#include <QDBusConnection>
#include <QDBusMessage>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "devman/bus/qdm_names.h"

namespace {

QDBusMessage Call(QDBusConnection& bus, const char* method, const QList<QVariant>& arguments = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(qv::kQdmServiceName, qv::kQdmObjectPath, qv::kQdmInterface, method);
  call.setArguments(arguments);
  return bus.call(call, QDBus::Block, 60000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 3;
  Call(bus, "Lock");
  const QDBusMessage handle = Call(bus, "GetConfigHandle");
  const uint cfg = handle.arguments().value(0).toUInt();
  const QDBusMessage opened = Call(bus, "OpenDevice", {cfg, 0u});
  Call(bus, "AddNotifyWindow", {7});
  const std::string path = argv[1];
  std::ofstream(path + ".part") << opened.arguments().value(0).toUInt() << "\n";
  std::rename((path + ".part").c_str(), path.c_str());
  for (;;) ::pause();
}

// A named connection to the session bus whose address $DBUS_SESSION_BUS_ADDRESS gives at the time of
// the call. The bus library reads that variable once per process and keeps the answer, so a process
// that is pointed at another session bus later (a test starting a bus of its own) would still reach
// the first one; reading it for each connection follows the variable. Without the variable, the bus
// library's own way to find the session bus.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

namespace qv {

// The connection is registered under name; QDBusConnection::disconnectFromBus(name) ends it.
inline QDBusConnection ConnectToSessionBus(const QString& name) {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty()) return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  return QDBusConnection::connectToBus(QString::fromLocal8Bit(address), name);
}

}  // namespace qv

/*
 * Talks to the UDisks2 service over the system bus with blocking calls. Find turns a device node
 * into the service's object path, then reads the properties of that object and of its drive into a
 * Block. The paths stored there are the kind of argument Unmount, Eject and PowerOff take, so a
 * lookup normally comes first. Nothing is cached between calls, and a failure comes back as an
 * empty result or false, without the bus error text.
 */
#include "deviceops/qt/udisks_client.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

namespace qv {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManager = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
// Unmounting and ejecting wait for the disk; the bus's default of 25 s is kept.

QVariantMap Properties(const QString& object, const char* interface) {
  QDBusInterface properties(kService, object, "org.freedesktop.DBus.Properties", QDBusConnection::systemBus());
  if (!properties.isValid()) return {};
  QDBusReply<QVariantMap> reply = properties.call("GetAll", QString::fromLatin1(interface));
  // An error reply and an object without this interface both end as an empty map, which Find reads
  // as "not there".
  return reply.isValid() ? reply.value() : QVariantMap();
}

bool Call(const std::string& object, const char* interface, const char* method) {
  QDBusInterface target(kService, QString::fromStdString(object), interface, QDBusConnection::systemBus());
  if (!target.isValid()) return false;
  // The empty map is the options argument that these UDisks2 methods require. An error or a
  // timeout gives a message of another type, hence false.
  const QDBusMessage reply = target.call(method, QVariantMap());
  return reply.type() == QDBusMessage::ReplyMessage;
}

// The block device object of a device node: the manager resolves it.
QString ResolveBlock(const std::string& device) {
  QDBusInterface manager(kService, kManager, "org.freedesktop.UDisks2.Manager", QDBusConnection::systemBus());
  if (!manager.isValid()) return {};
  QVariantMap devspec;
  devspec.insert("path", QString::fromStdString(device));
  QDBusReply<QList<QDBusObjectPath>> reply = manager.call("ResolveDevice", devspec, QVariantMap());
  // Several objects can match one device path; the first is taken.
  if (!reply.isValid() || reply.value().isEmpty()) return {};
  return reply.value().front().path();
}

}  // namespace

std::optional<UDisksClient::Block> QtUDisksClient::Find(const std::string& device) {
  if (!QDBusConnection::systemBus().isConnected()) return std::nullopt;
  const QString object = ResolveBlock(device);
  if (object.isEmpty()) return std::nullopt;
  const QVariantMap block = Properties(object, kBlock);
  if (block.isEmpty()) return std::nullopt;
  Block result;
  result.object = object.toStdString();
  result.id_type = block.value("IdType").toString().toStdString();
  // Only a block device with a mountable file system carries this interface, so a non-empty
  // property map is the test.
  result.has_file_system = !Properties(object, kFilesystem).isEmpty();
  const QString drive = block.value("Drive").value<QDBusObjectPath>().path();
  // UDisks2 writes "/" for a block device without a drive; the drive fields then keep their
  // defaults.
  if (!drive.isEmpty() && drive != "/") {
    const QVariantMap properties = Properties(drive, kDrive);
    result.drive = drive.toStdString();
    result.removable = properties.value("Removable").toBool() || properties.value("MediaRemovable").toBool();
    result.ejectable = properties.value("Ejectable").toBool();
    result.can_power_off = properties.value("CanPowerOff").toBool();
  }
  return result;
}

bool QtUDisksClient::Unmount(const std::string& block_object) { return Call(block_object, kFilesystem, "Unmount"); }
bool QtUDisksClient::Eject(const std::string& drive_object) { return Call(drive_object, kDrive, "Eject"); }
bool QtUDisksClient::PowerOff(const std::string& drive_object) { return Call(drive_object, kDrive, "PowerOff"); }

}  // namespace qv
